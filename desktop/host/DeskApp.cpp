/*
 * Builds the desktop program from the injected Parts and keeps its windows alive, wired to the
 * line service proxy. The constructor makes the lock, proxy, run-mode switch and startup sequence.
 * start() runs that sequence, and its outcome either quits or creates the main window, which
 * connects the proxy's signals to the windows. The other windows are each made on first request
 * and reused while they live; their signal handlers check for null because any of them may not
 * exist yet. Help requests and F1 go to the injected HelpBrowser. Exit closes the windows that
 * save on close, then waits for the line service child before asking to quit.
 */
#include "desktop/host/DeskApp.h"

#include "controls/audio/SoundWave.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/contacts/FrmContactList.h"
#include "desktop/help/HelpBrowser.h"
#include "desktop/host/EndSignals.h"
#include "desktop/host/FrmProc.h"
#include "desktop/host/LineLauncher.h"
#include "desktop/host/ProxyServiceLink.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceManagerControl.h"
#include "desktop/host/ServiceManagerRunMode.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/SingleInstanceLock.h"
#include "desktop/journal/ContactPicture.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/MessageBoxes.h"
#include "desktop/journal/MessagePlayback.h"
#include "desktop/journal/QtFileDialogs.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/Notifier.h"
#include "desktop/notify/TrayNotifier.h"
#include "desktop/settings/FrmEvents.h"
#include "desktop/settings/FrmProperties.h"
#include "desktop/settings/ProbedModemList.h"
#include "desktop/settings/QtColourDialogs.h"
#include "desktop/settings/SystemSoundList.h"
#include "desktop/tools/FrmDialer.h"
#include "desktop/tools/FrmGreetCreator.h"
#include "desktop/tools/FrmLog.h"
#include "desktop/tools/FrmTranser.h"
#include "shared/contacts/ContactMatcher.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QTableView>
#include <QTimer>

namespace quorvel {

namespace {
// The main window status panel that takes the line service's texts; both statusText and
// mainStatusText write into this same panel.
constexpr int kLinePanel = 5;
} // namespace

// Only builds objects and connections; nothing runs until start().
DeskApp::DeskApp(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_settings(m_parts.home.settingsFile())
{
    // An empty lockPath in Parts means the lock's default path.
    m_lock = std::make_unique<SingleInstanceLock>(
        m_parts.lockPath.isEmpty() ? SingleInstanceLock::defaultPath() : m_parts.lockPath);
    m_proxy = std::make_unique<ServiceProxy>(m_parts.channels, m_parts.launcher, m_parts.manager,
                                             m_parts.notifier, m_parts.clock, m_texts, m_settings);
    // Construction order matters: the run-mode switch and the startup sequence take references to
    // the proxy and the manager control, so both must exist first.
    m_control = std::make_unique<ServiceManagerControl>(m_parts.manager, m_parts.clock);
    m_runMode = std::make_unique<ServiceManagerRunMode>(*m_proxy, m_parts.launcher, *m_control,
                                                        m_settings, m_parts.clock);
    m_startup = std::make_unique<DeskStartup>(m_parts.home, m_settings, m_texts, m_parts.notifier,
                                              *m_control, m_parts.probe, *m_lock, *m_proxy);
    // Without an injected wave player there is no message playback, and the call lists get a null
    // playback.
    if (m_parts.wave)
        m_playback = std::make_unique<MessagePlayback>(*m_parts.wave, m_settings);
    // Startup reports its outcome once through finished; onStartupFinished decides whether a main
    // window appears.
    connect(m_startup.get(), &DeskStartup::finished, this, &DeskApp::onStartupFinished);
    // The end-signal source is optional; without it, only the window's own exit ends the program.
    if (m_parts.ends)
        connect(m_parts.ends, &EndSignals::endRequested, this, &DeskApp::endFromOutside);
}

// Every window is deleted here through its guarded pointer; deleting null is a no-op, so windows
// that are already gone or were never made are skipped. The main window goes last, after the
// windows opened over it.
DeskApp::~DeskApp()
{
    delete m_serviceManager.data();
    delete m_properties.data();
    delete m_events.data();
    delete m_controller.data();
    delete m_dialer.data();
    // Before the player they use goes.
    delete m_contactList.data();
    delete m_contactEditor.data();
    delete m_greetCreator.data();
    delete m_logViewer.data();
    delete m_transer.data();
    delete m_main.data();
}

// Null until startup has created the main window.
FrmMain *DeskApp::mainWindow() const
{
    return m_main.data();
}

FrmLineDisplay *DeskApp::callController() const
{
    return m_controller.data();
}

FrmDialer *DeskApp::dialer() const
{
    return m_dialer.data();
}

FrmProc *DeskApp::serviceManagerWindow() const
{
    return m_serviceManager.data();
}

// A failed switch that carries a message is shown in a box over the main window before `done`
// learns the result. `childTold` is passed through, so the switch knows whether the line service
// child has already been told to end.
void DeskApp::switchRunMode(bool asService, std::function<void(bool ok)> done, bool childTold)
{
    m_runMode->switchTo(
        asService,
        [this, done](const ServiceManagerControl::Outcome &outcome) {
            if (!outcome.ok && !outcome.message.isEmpty())
                m_parts.boxes.information(m_main, ServiceProxy::kAppTitle, outcome.message);
            if (done)
                done(outcome.ok);
        },
        childTold);
}

// One service manager window at a time. `parent` only takes effect when the window is first made;
// later calls reuse the existing window over its first parent. The window deletes itself on close,
// so the next call builds a new one.
void DeskApp::showServiceManager(QWidget *parent)
{
    if (!m_serviceManager) {
        m_serviceManager = new FrmProc(m_parts.manager, m_parts.clock,
                                       parent ? parent : static_cast<QWidget *>(m_main.data()));
        m_serviceManager->setAttribute(Qt::WA_DeleteOnClose);
        m_serviceManager->setWindowModality(Qt::WindowModal);
        if (m_texts.rightToLeft())
            m_serviceManager->setLayoutDirection(Qt::RightToLeft);
        addHelpKey(m_serviceManager, HelpAnchor::kServiceManager);
    }
    m_serviceManager->show();
    m_serviceManager->raise();
}

FrmContactList *DeskApp::contactList() const
{
    return m_contactList.data();
}

FrmContact *DeskApp::contactEditor() const
{
    return m_contactEditor.data();
}

FrmProperties *DeskApp::properties() const
{
    return m_properties.data();
}

FrmEvents *DeskApp::eventsWindow() const
{
    return m_events.data();
}

FrmTranser *DeskApp::translationEditor() const
{
    return m_transer.data();
}

// The home folder must exist before startup reads settings and files from it.
void DeskApp::start(const QStringList &arguments)
{
    m_parts.home.ensure();
    m_startup->run(DeskStartup::parseCommandLine(arguments));
}

// Each outcome ends in exactly one action. Quit goes through the deferred quit(), so the startup
// object is not destroyed inside its own signal.
void DeskApp::onStartupFinished(DeskStartup::Outcome outcome)
{
    switch (outcome) {
    case DeskStartup::Outcome::Quit:
        quit(0);
        return;
    case DeskStartup::Outcome::ShowMain:
        createMainWindow(false);
        return;
    case DeskStartup::Outcome::ShowMainHidden:
        createMainWindow(true);
        return;
    }
}

// Creates the main window once startup succeeds, then connects the proxy, the tray notifier and
// the popup to it. The proxy is loaded last, after the manager has reported the service state.
void DeskApp::createMainWindow(bool hidden)
{
    Notifier &notifier = m_parts.notifier;
    auto *main = new FrmMain(m_parts.home, m_settings.store(), m_texts, m_parts.clock,
                             notifier.hasIcon(), m_parts.boxes, m_parts.placesWindows);
    m_main = main;
    ServiceProxy *proxy = m_proxy.get();

    // The service mode needs a service that is really installed; otherwise the line service
    // runs as our child, whatever the setting says.
    const bool serviceMode = catalogue::readBool(m_settings, catalogue::kRunAsService)
        && m_parts.manager.isInstalled();
    // The proxy is told the wanted mode first, and the window then takes the proxy's answer, which
    // may differ.
    proxy->setServiceMode(serviceMode);
    // The proxy holds the run mode; it may still change it (it finds the service running at its
    // load, or the user switches), and the window follows.
    main->setServiceMode(proxy->serviceMode());
    connect(proxy, &ServiceProxy::serviceModeChanged, main, &FrmMain::setServiceMode);

    // Both status signals land in the same panel, so whichever arrives later wins.
    connect(proxy, &ServiceProxy::statusText, main,
            [main](const QString &t) { main->setStatusText(kLinePanel, t); });
    connect(proxy, &ServiceProxy::mainStatusText, main,
            [main](const QString &t) { main->setStatusText(kLinePanel, t); });
    connect(proxy, &ServiceProxy::lineStatusReported, main, &FrmMain::setLineStatus);
    connect(proxy, &ServiceProxy::callStatusChanged, main, &FrmMain::setCallStatus);
    connect(proxy, &ServiceProxy::callsReloadRequested, main, &FrmMain::reloadCalls);
    connect(proxy, &ServiceProxy::startingChanged, main, &FrmMain::setStarting);
    // false means open, matching showCallControl(bool close).
    connect(proxy, &ServiceProxy::callControlRequested, main,
            [main] { emit main->callControlRequested(false); });
    // The call and journal windows are wired before the exit and show handlers, so their
    // connections on shared proxy signals run in that order.
    wireCallWindows(main);
    wireJournalWindows(main);
    // Another copy asked us to end: through the window's own exit, after this handler.
    connect(proxy, &ServiceProxy::unloadRequested, main, &FrmMain::exitApp, Qt::QueuedConnection);
    // Another copy was started: the user wants this window, wherever it is.
    connect(proxy, &ServiceProxy::showRequested, main, &FrmMain::showMain);

    // The window's line commands, held back during a call too: one that finds no service says
    // so instead of leaving "sending" up for good.
    connect(main, &FrmMain::commandRequested, proxy, [proxy, main](const QStringList &f) {
        // sendCommand returns false when no service received the command; the status line then
        // replaces any "sending" text.
        if (!proxy->sendCommand(f))
            main->setStatusText(kLinePanel,
                                QStringLiteral("The line service is not running; the line "
                                               "command was not sent."));
    });
    // Control messages are sent without checking the result.
    connect(main, &FrmMain::controlRequested, proxy,
            [proxy](const QStringList &f) { proxy->sendControl(f); });
    connect(main, &FrmMain::balloonRequested, &notifier,
            [&notifier](const QString &title, const QString &text) {
                notifier.showBalloon(title, text, Notifier::Icon::Information,
                                     Notifier::kBalloonMs);
            });
    connect(main, &FrmMain::exitRequested, this, &DeskApp::onExitRequested);
    // Help from the main window appears over the main window, so the error box has a parent.
    connect(main, &FrmMain::helpRequested, this,
            [this](const QString &anchor) { showHelp(anchor, m_main); });

    connect(&notifier, &Notifier::balloonClicked, main, &FrmMain::trayBalloonClicked);
    connect(&notifier, &Notifier::iconDoubleClicked, main, &FrmMain::showMain);
    // Only a left press reaches the window; other buttons are left to the notifier, for example
    // its menu.
    connect(&notifier, &Notifier::iconPressed, main, [main](Notifier::Button b) {
        if (b == Notifier::Button::Left)
            main->trayLeftClicked();
    });
    // The popup exists only from here on. showPopup and updatePopup dereference it without a
    // check, which relies on their connections being made just after this line.
    m_popup = std::make_unique<FrmMessenger>(m_settings, m_texts, m_parts.clock);
    connect(proxy, &ServiceProxy::popupRequested, this, &DeskApp::showPopup);
    connect(proxy, &ServiceProxy::popupCallerUpdated, this, &DeskApp::updatePopup);
    // The popup's controller button opens the call controller the same way a tray request does.
    connect(m_popup.get(), &FrmMessenger::controllerRequested, main,
            [main] { emit main->callControlRequested(false); });
    // A click on a call's notification does what one on the popup does.
    if (announcesCallsByNotification() && &callNotifier() != &notifier)
        connect(&callNotifier(), &Notifier::balloonClicked, main,
                [main] { emit main->callControlRequested(false); });
    // A popup still up while the machine takes the message says so; a withdrawn one stays away.
    connect(proxy, &ServiceProxy::messageRecordingStarted, this, [this] {
        // isLoaded keeps a popup the user already closed from being brought back by the recording
        // flag.
        if (m_popup && m_popup->isLoaded())
            m_popup->setRecording(true);
    });
    connect(proxy, &ServiceProxy::callEnded, this, [this] {
        if (m_popup)
            m_popup->setRecording(false);
    });
    // Told only now, so the proxy does not ask for a popup before one can be shown.
    proxy->setPopupAvailable(true);

    // Only a tray notifier has a menu; other notifiers keep none.
    if (auto *tray = qobject_cast<TrayNotifier *>(&notifier))
        tray->setMenu(main->trayMenu());

    // Hidden with a tray icon means not shown at all, so the icon is the only way back to the
    // window.
    if (!hidden)
        main->show();
    else if (!notifier.hasIcon())
        main->showMinimized(); // without a tray a hidden window could never be reached
    // The proxy decides between attaching and starting a child from the service's state, which
    // the manager learns from systemctl: it loads once that answer is in.
    QPointer<DeskApp> self(this);
    // The answer may come after this object is gone; the guarded `self` drops it then, so the
    // captured proxy is never used after destruction.
    m_parts.manager.queryState([self, proxy](ServiceManager::State) {
        if (self)
            proxy->load(true);
    });
    // Emitted before the proxy load has run, since the load waits for the manager's answer.
    emit mainWindowReady();
}

// Routes the main window's window requests to this object and forwards proxy events to the call
// controller and dialer. Each handler first checks that its window currently exists.
void DeskApp::wireCallWindows(FrmMain *main)
{
    ServiceProxy *proxy = m_proxy.get();
    connect(main, &FrmMain::callControlRequested, this, &DeskApp::showCallControl);
    connect(main, &FrmMain::dialerRequested, this, &DeskApp::showDialer);
    connect(main, &FrmMain::contactsRequested, this, &DeskApp::showContacts);
    connect(main, &FrmMain::contactEditRequested, this, &DeskApp::editContactOfCaller);
    connect(main, &FrmMain::propertiesRequested, this, &DeskApp::showProperties);
    connect(main, &FrmMain::eventsRequested, this, &DeskApp::showEvents);
    connect(main, &FrmMain::translationEditorRequested, this, &DeskApp::showTranslationEditor);

    // The controller's buttons depend on both the call status and whether the call is being
    // recorded.
    connect(proxy, &ServiceProxy::callStatusChanged, this, [this, proxy](const QString &status) {
        if (m_controller)
            m_controller->rangButtons(status, proxy->recCall());
    });
    connect(proxy, &ServiceProxy::statusText, this, [this](const QString &text) {
        if (m_controller)
            m_controller->setStatusText(text);
    });
    connect(proxy, &ServiceProxy::callerIdentified, this,
            [this](const QString &name, const QString &number, const QString &contact,
                   const QString &picture) {
                if (m_controller)
                    m_controller->setCaller(name, number, contact,
                                            ContactPicture::path(m_parts.home, picture));
            });
    // Both windows get the new command list, so each one only offers commands the service
    // supports.
    connect(proxy, &ServiceProxy::supportedCommandsChanged, this, [this](const QStringList &names) {
        if (m_controller)
            m_controller->setSupportedCommands(names);
        if (m_dialer)
            m_dialer->setSupportedCommands(names);
    });
    connect(proxy, &ServiceProxy::dialingStarted, this, [this] {
        if (m_dialer)
            m_dialer->setDialing();
    });
    connect(proxy, &ServiceProxy::outgoingConnected, this, [this](bool recorded) {
        if (m_dialer)
            m_dialer->callConnected(recorded);
    });
    // The proxy clears its dial flags itself at every call's end, open dialer or not.
    connect(proxy, &ServiceProxy::callEnded, this, [this] {
        if (m_dialer)
            m_dialer->callEnded();
    });
}

// The playback may be null (no wave player); the call list model receives it as it is.
void DeskApp::wireJournalWindows(FrmMain *main)
{
    main->callsModel()->setMessagePlayback(m_playback.get());
    connect(main, &FrmMain::callDetailsRequested, this, [this, main] {
        // The grid is looked up by object name; if no widget has that name, showCallDetails gets
        // null and shows nothing.
        showCallDetails(main->findChild<QTableView *>(QStringLiteral("vbalGrid1")));
    });
    connect(main, &FrmMain::searchRequested, this, &DeskApp::showSearch);
}

// Each request opens a new, independent details window over the window holding the grid, the main
// window or the search window. Before the new window is added, m_details drops the pointers of
// windows already closed. For example, with three details opened and two closed, the list [null,
// live, null] becomes [live] and then [live, new].
void DeskApp::showCallDetails(QTableView *list)
{
    if (!list)
        return;
    auto *details = new FrmCallDetails(m_texts, m_parts.boxes, list->window());
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->setWindowModality(Qt::WindowModal);
    details->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
    details->setGrid(list);
    addHelpKey(details, HelpAnchor::kCallDetails);
    details->show();
    m_details.removeAll(nullptr);
    m_details.append(details);
}

FrmSearch *DeskApp::searchWindow() const
{
    return m_search;
}

// A single search window, made over the main window, deleted on close and rebuilt on the next
// request.
void DeskApp::showSearch()
{
    if (!m_search) {
        m_search = new FrmSearch(m_parts.home, m_texts, m_parts.clock, m_main);
        m_search->setAttribute(Qt::WA_DeleteOnClose);
        m_search->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        // Details opened from the search results use the same path as those from the main list.
        connect(m_search, &FrmSearch::callDetailsRequested, this, &DeskApp::showCallDetails);
        m_search->results()->setMessagePlayback(m_playback.get());
        addHelpKey(m_search, HelpAnchor::kSearch);
    }
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

// `close` only closes an existing controller and never creates one. Opening refreshes the caller
// and the buttons from the proxy's current state, because a controller that was closed missed the
// signals sent meanwhile.
void DeskApp::showCallControl(bool close)
{
    if (close) {
        if (m_controller)
            m_controller->close();
        return;
    }
    ServiceProxy *proxy = m_proxy.get();
    if (!m_controller) {
        m_controller = new FrmLineDisplay(*proxy, m_settings, m_texts);
        m_controller->setAttribute(Qt::WA_DeleteOnClose);
        m_controller->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        m_controller->setSupportedCommands(proxy->supportedCommands());
        // The controller's record choice goes back to the proxy, which then reports it in
        // recCall().
        connect(m_controller, &FrmLineDisplay::recCallChanged, proxy, &ServiceProxy::setRecCall);
        addHelpKey(m_controller, HelpAnchor::kCallController);
    }
    m_controller->setCaller(proxy->callerName(), proxy->callerNumber(), proxy->contactName(),
                            ContactPicture::path(m_parts.home, proxy->contactPicture()));
    m_controller->rangButtons(proxy->callStatus(), proxy->recCall());
    m_controller->show();
    m_controller->raise();
}

// Makes the dialer once per life of the window and brings it to the front on each request.
void DeskApp::showDialer()
{
    ServiceProxy *proxy = m_proxy.get();
    if (!m_dialer) {
        m_dialer = new FrmDialer(*proxy, m_parts.home.path(QStringLiteral("DialCalls")), m_texts,
                                 m_parts.clock);
        m_dialer->setAttribute(Qt::WA_DeleteOnClose);
        m_dialer->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        m_dialer->setSupportedCommands(proxy->supportedCommands());
        addHelpKey(m_dialer, HelpAnchor::kDialer);
        // Each placed call tells the proxy which kind of dial it was, recorded or standard.
        connect(m_dialer, &FrmDialer::callPlaced, proxy, [proxy](bool recorded) {
            proxy->setDialKind(recorded ? ServiceProxy::DialKind::Recorded
                                        : ServiceProxy::DialKind::Standard);
        });
    }
    m_dialer->show();
    m_dialer->raise();
    m_dialer->activateWindow();
}

// Needs the main window, which is the dialog's parent and the path for its line commands. The
// dialog is not deleted on close, so `created` is true only on the first call. Its helpers are
// kept for the life of this object and built at most once.
void DeskApp::showProperties(FrmMain::PropertiesPage page)
{
    FrmMain *main = m_main.data();
    if (!main)
        return;
    ServiceProxy *proxy = m_proxy.get();
    const bool created = !m_properties;
    if (created) {
        if (!m_serviceLink)
            m_serviceLink = std::make_unique<ProxyServiceLink>(*proxy);
        if (!m_modems)
            m_modems
                = std::make_unique<ProbedModemList>(VoiceModemConfig::fromSettings(m_settings));
        if (!m_sounds)
            m_sounds = std::make_unique<SystemSoundList>();
        // The autostart entry points at the running executable, so an autostart set from here
        // starts this same program.
        FrmProperties::Parts parts {
            m_settings,
            m_texts,
            m_parts.clock,
            *m_serviceLink,
            *m_modems,
            *m_sounds,
            m_parts.boxes,
            AutostartEntry(QCoreApplication::applicationFilePath()),
            m_parts.home.atCommandsFile(),
        };
        m_properties = new FrmProperties(std::move(parts), main);
        // Over the main window only: the journal viewer it opens, the call's popup and its
        // controller stay usable while it is open.
        m_properties->setWindowModality(Qt::WindowModal);
        addHelpKey(m_properties, HelpAnchor::kProperties);
        // Line commands go through the main window, which holds one back during a call.
        connect(m_properties, &FrmProperties::lineStateRequested, main, &FrmMain::sendLineState);
        connect(m_properties, &FrmProperties::diaryFolderChanged, main,
                &FrmMain::setDiaryFolderShown);
        // The completion handler reads the proxy's mode back rather than trusting `asService`,
        // because a failed switch leaves the old mode.
        connect(m_properties, &FrmProperties::runModeChangeRequested, this, [this](bool asService) {
            // The dialog's OK has told the child to go before it asks for the service.
            switchRunMode(
                asService,
                [this](bool) {
                    if (m_properties)
                        m_properties->setServiceMode(m_proxy->serviceMode());
                },
                asService);
        });
        // The dialog is the context object, so this connection ends when the dialog is destroyed.
        connect(proxy, &ServiceProxy::serviceModeChanged, m_properties.data(), [this](bool on) {
            if (m_properties)
                m_properties->setServiceMode(on);
        });
        connect(m_properties, &FrmProperties::serviceManagerRequested, this,
                [this] { showServiceManager(m_properties); });
        connect(m_properties, &FrmProperties::logViewerRequested, this, &DeskApp::showLogViewer);
        connect(m_properties, &FrmProperties::translationEditorRequested, main,
                &FrmMain::translationEditorRequested);
        // After the main window's own connection: a line command the window held back during
        // the call goes out before the dialog's.
        connect(proxy, &ServiceProxy::callStatusChanged, m_properties.data(),
                &FrmProperties::setCallStatus);
        // A newly made dialog takes the current status from the main window, since it has not seen
        // any callStatusChanged yet.
        m_properties->setCallStatus(main->callStatus());
    }
    // Offered once the main window offers that window itself.
    const QAction *translation = main->findChild<QAction *>(QStringLiteral("Translation"));
    // A missing Translation action counts as unavailable.
    m_properties->setTranslationEditorAvailable(translation && translation->isEnabled());
    m_properties->setLogViewerAvailable(true);
    m_properties->setServiceMode(proxy->serviceMode());
    // Line states: 2 when the proxy is in auto mode, else 1 when the main window shows the line
    // closed, else 0. For example, auto mode off and line closed gives 1.
    m_properties->setCurrentLineState(proxy->autoMode() ? 2 : (main->lineClosed() ? 1 : 0));
    // Values are loaded only when the dialog is not already showing, so a second request does not
    // drop edits that have not been saved.
    if (!m_properties->isVisible()) {
        m_properties->loadValues();
        // A modem plugged in since the last showing joins the list.
        if (!created)
            m_modems->refresh();
    }
    // Only the AutoMode request opens the line state page; every other page request opens General.
    m_properties->showPage(page == FrmMain::PropertiesPage::AutoMode
                               ? FrmProperties::Page::LineState
                               : FrmProperties::Page::General);
    m_properties->show();
    m_properties->raise();
    m_properties->activateWindow();
}

// The events dialog is made once and kept. Each call only chooses the tab and whether it runs
// modal.
void DeskApp::showEvents(int tab, bool modal)
{
    if (!m_events) {
        // A player of its own: the dialog closes it when it goes, and the contact editor may
        // still be using its one.
        Wave *wave = m_parts.wave;
        if (!wave) {
            m_eventsWave = std::make_unique<SoundWave>(nullptr);
            wave = m_eventsWave.get();
        }
        // Without an injected colour dialog provider, a Qt one of its own is made and kept for the
        // dialog's lifetime.
        ColourDialogs *colours = m_parts.colours;
        if (!colours) {
            m_ownColours = std::make_unique<QtColourDialogs>();
            colours = m_ownColours.get();
        }
        m_events = new FrmEvents(m_parts.home, m_settings, m_texts, m_parts.clock, *wave,
                                 m_parts.boxes, fileDialogs(), *colours, m_main);
        m_events->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        ServiceProxy *proxy = m_proxy.get();
        // Dropped when the service does not listen: a test of speech needs no message box.
        connect(m_events, &FrmEvents::speechRequested, proxy,
                [proxy](const QStringList &fields) { proxy->sendSpeech(fields); });
        connect(m_events, &FrmEvents::popupTestRequested, this, &DeskApp::testPopup);
        connect(m_events, &FrmEvents::helpRequested, this,
                [this](const QString &anchor) { showHelp(anchor, m_events); });
        // The contact editor offers the defaults' rings and greeting to a new rule.
        connect(m_events, &FrmEvents::greetingCreatorRequested, this, [this] {
            if (m_events)
                showGreetingCreator(m_events, m_events->greetingList());
        });
        // A greeting recorded from any opener refreshes this dialog's greeting list too.
        connect(this, &DeskApp::greetingCreated, m_events.data(), &FrmEvents::refreshGreetings);
        m_events->setGreetingCreatorAvailable(true);
        connect(m_events, &FrmEvents::answeringDefaultsChanged, this, [this] {
            if (m_contactEditor)
                m_contactEditor->setDefaultAnswering();
        });
        Notifier &notifier = m_parts.notifier;
        connect(m_events, &FrmEvents::balloonTestRequested, &notifier,
                [&notifier](const QString &title, const QString &text) {
                    notifier.showBalloon(title, text, Notifier::Icon::Information,
                                         Notifier::kBalloonMs);
                });
    }
    m_events->showPage(tab, modal);
}

// Shows the popup with the options being edited, marked as a test. In notification mode a fixed
// sample caller text is sent instead.
void DeskApp::testPopup(const FrmMessenger::Options &options, const QString &title, bool reloadLook)
{
    if (!m_popup)
        return;
    if (announcesCallsByNotification()) {
        notifyCall(title, QStringLiteral("UNKNOWN  UNKNOWN"));
        return;
    }
    FrmMessenger &popup = *m_popup;
    // Unloading first makes load() rebuild the popup, so changed look settings take effect.
    if (reloadLook)
        popup.unload();
    popup.load();
    popup.setOptions(options);
    popup.setTitle(title);
    popup.setTest(true);
    popup.display();
}

FrmGreetCreator *DeskApp::greetingCreator() const
{
    return m_greetCreator.data();
}

FrmLog *DeskApp::logViewer() const
{
    return m_logViewer.data();
}

// Only one greeting creator at a time; a second request just brings the existing one forward, and
// its opener and list stay as first given.
void DeskApp::showGreetingCreator(QWidget *opener, QComboBox *list)
{
    if (m_greetCreator) {
        m_greetCreator->raise();
        m_greetCreator->activateWindow();
        return;
    }
    // Recording uses a wave player of its own, made and initialised once, separate from the
    // injected one.
    if (!m_localWave) {
        m_localWave = std::make_unique<SoundWave>(nullptr);
        m_localWave->initialize();
    }
    Wave &wave = *m_localWave;
    // The program's sound device is stored by name; the microphone is the input of the same
    // name (a headset), else the first one.
    const QString device = catalogue::readText(m_settings, catalogue::kSoundDevice);
    FrmGreetCreator::Devices devices;
    // The last device whose name matches is chosen. If none matches, the default from Devices is
    // kept.
    for (int i = 0; i < wave.outputDeviceCount(); ++i) {
        if (wave.outputDeviceName(i) == device)
            devices.output = i;
    }
    for (int i = 0; i < wave.inputDeviceCount(); ++i) {
        if (wave.inputDeviceName(i) == device)
            devices.input = i;
    }
    // Over the window that opened it, which alone it blocks, and whose list gets the new name.
    m_greetCreator = new FrmGreetCreator(wave, *m_proxy, m_parts.boxes, m_texts, m_parts.clock,
                                         m_parts.home, devices, opener ? opener : m_main.data());
    // The opener's combo box receives the new greeting's name.
    m_greetCreator->setCombList(list);
    m_greetCreator->setAttribute(Qt::WA_DeleteOnClose);
    m_greetCreator->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
    connect(m_greetCreator, &FrmGreetCreator::greetingCreated, this, &DeskApp::greetingCreated);
    addHelpKey(m_greetCreator, HelpAnchor::kGreetingCreator);
    m_greetCreator->show();
}

// A single journal viewer, deleted on close. It uses a QtFileDialogs of its own, made once, not
// the one fileDialogs() returns.
void DeskApp::showLogViewer()
{
    if (!m_logViewer) {
        if (!m_fileDialogs)
            m_fileDialogs = std::make_unique<QtFileDialogs>();
        m_logViewer
            = new FrmLog(m_parts.home, m_texts, m_parts.clock, m_parts.boxes, *m_fileDialogs);
        m_logViewer->setAttribute(Qt::WA_DeleteOnClose);
        m_logViewer->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        addHelpKey(m_logViewer, HelpAnchor::kJournalViewer);
    }
    m_logViewer->show();
    m_logViewer->raise();
    m_logViewer->activateWindow();
}

void DeskApp::showTranslationEditor()
{
    if (!m_transer) {
        m_transer = new FrmTranser(m_parts.home, m_texts, m_parts.boxes);
        m_transer->setAttribute(Qt::WA_DeleteOnClose);
        m_transer->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        addHelpKey(m_transer, HelpAnchor::kTranslationEditor);
    }
    m_transer->show();
    m_transer->raise();
    m_transer->activateWindow();
}

// Ending requested from outside the program, ignored once exit has begun.
void DeskApp::endFromOutside()
{
    if (m_quitting)
        return;
    // Through the window's own exit, which saves what it shows; before it exists there is
    // nothing to save.
    if (m_main) {
        m_main->exitApp();
        return;
    }
    // With no main window, nothing else sets the flag, so it is set here before quitting.
    m_quitting = true;
    quit(0);
}

// Runs the exit sequence at most once. Windows that save on close are closed first, and only then
// is the line service child waited for.
void DeskApp::onExitRequested()
{
    if (m_quitting)
        return;
    m_quitting = true;
    // Closing writes the notes typed into each into its call's record.
    for (const QPointer<FrmCallDetails> &details : std::as_const(m_details)) {
        if (details)
            details->close();
    }
    // Closing saves where the controller stands, for the next call.
    if (m_controller)
        m_controller->close();
    // The events dialog is not deleted on close, so it must be told that this close is final.
    if (m_events) {
        // Now the close box really closes it, and its player with it.
        m_events->setExiting(true);
        m_events->close();
    }
    LineLauncher &launcher = m_parts.launcher;
    // With no child running, nothing needs to be waited for.
    if (!launcher.isRunning()) {
        quit(0);
        return;
    }
    // The child ends on "UNLOAD"; one that does not is stopped, never left behind.
    connect(&launcher, &LineLauncher::finished, this, [this] { quit(0); });
    QPointer<DeskApp> self(this);
    QTimer::singleShot(kChildExitMs, this, [self] {
        if (self && self->m_parts.launcher.isRunning())
            self->m_parts.launcher.terminate(2000);
    });
}

// A separate notifier for calls when Parts provides one, else the tray notifier.
Notifier &DeskApp::callNotifier() const
{
    return m_parts.callNotifier ? *m_parts.callNotifier : m_parts.notifier;
}

// Name and number are joined by two spaces and the result is trimmed, so a missing part leaves no
// stray spaces. An empty name with number 123 gives "123", and both empty gives an empty string.
QString DeskApp::notifiedCaller(const QString &name, const QString &number)
{
    return QStringList { name, number }.join(QStringLiteral("  ")).trimmed();
}

void DeskApp::notifyCall(const QString &title, const QString &caller)
{
    callNotifier().showBalloon(title, caller, Notifier::Icon::Information, Notifier::kBalloonMs);
}

// In notification mode a balloon replaces the popup. Otherwise the popup is filled with the new
// caller, with the contact cleared, since the caller has not been matched yet.
void DeskApp::showPopup(const QString &title, const QString &name, const QString &number)
{
    if (announcesCallsByNotification()) {
        notifyCall(title, notifiedCaller(name, number));
        return;
    }
    FrmMessenger &popup = *m_popup;
    popup.load();
    popup.setTitle(title);
    popup.setCallerName(name);
    popup.setCallerNumber(number);
    popup.setContact(QString());
    // Read at every call, so what the events dialog stored applies to the next one.
    FrmMessenger::Options options;
    options.animate = catalogue::readBool(m_settings, catalogue::kPopupAnimate);
    options.animateFaster = catalogue::readNumber(m_settings, catalogue::kPopupAnimateSpeed);
    options.close = catalogue::readBool(m_settings, catalogue::kPopupAutoClose);
    options.closeAfterSeconds = catalogue::readNumber(m_settings, catalogue::kPopupCloseAfter);
    popup.setOptions(options);
    // Clears any test flag left over from testPopup.
    popup.setTest(false);
    popup.display();
}

// Second stage of a call's announcement, after the caller has been matched. In notification mode
// the balloon is sent again with the contact on a second line, such as "name  number" followed by
// the contact.
void DeskApp::updatePopup(const QString &title, const QString &name, const QString &number,
                          const QString &contact, const QString &picture)
{
    if (announcesCallsByNotification()) {
        // The same notification, now with the contact the caller was found as.
        QStringList lines { notifiedCaller(name, number) };
        if (!contact.isEmpty())
            lines << contact;
        notifyCall(title, lines.join(QLatin1Char('\n')));
        return;
    }
    FrmMessenger &popup = *m_popup;
    // A popup the user already sent away stays away for this call.
    if (!popup.isLoaded())
        return;
    popup.setTitle(title);
    popup.setCallerName(name);
    popup.setCallerNumber(number);
    popup.setContact(contact);
    // An empty picture keeps whatever picture the popup already shows.
    if (!picture.isEmpty())
        popup.setContactPicture(ContactPicture::path(m_parts.home, picture));
}

// A missing browser, or one that reports failure, leads to the same box. `over` may be null when
// the window is already gone.
void DeskApp::showHelp(const QString &anchor, QWidget *over)
{
    if (m_parts.help && m_parts.help->showManual(anchor))
        return;
    m_parts.boxes.information(
        over, ServiceProxy::kAppTitle,
        QStringLiteral("The user manual could not be opened. It is installed with the program "
                       "in share/doc/quorvel/html (the quorvel documentation); install it, or "
                       "make sure a web browser is set up to open HTML files."));
}

// Adds an F1 action owned by `window`, so it is destroyed together with the window. A shortcut on
// an action added to a widget works anywhere in that window by default. The window is held through
// a guarded pointer, so help for a window that is closing opens without a parent.
void DeskApp::addHelpKey(QWidget *window, const char *anchor)
{
    auto *key = new QAction(window);
    key->setObjectName(QStringLiteral("actHelpKey"));
    key->setShortcut(QKeySequence(Qt::Key_F1));
    window->addAction(key);
    // The anchor is copied now, so the lambda does not depend on the lifetime of the char array.
    const QString section = QString::fromLatin1(anchor);
    QPointer<QWidget> over(window);
    connect(key, &QAction::triggered, this, [this, section, over] { showHelp(section, over); });
}

// Listeners of quitRequested do the actual ending of the program.
void DeskApp::quit(int code)
{
    // After the current handler: whoever emitted into us must not be destroyed under its feet.
    QTimer::singleShot(0, this, [this, code] { emit quitRequested(code); });
}

// The contact editor is shared by the contact list and by editing a caller, and it is never
// deleted on close. Without an injected wave player it uses its own, which is not the events
// dialog's.
FrmContact &DeskApp::contactEditorInstance()
{
    if (!m_contactEditor) {
        Wave *wave = m_parts.wave;
        if (!wave) {
            if (!m_ownWave)
                m_ownWave = std::make_unique<SoundWave>(nullptr);
            wave = m_ownWave.get();
        }
        m_contactEditor = new FrmContact(
            { m_parts.home, m_settings, m_texts, m_parts.boxes, fileDialogs(), *wave });
        m_contactEditor->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        addHelpKey(m_contactEditor, HelpAnchor::kContact);
        // The greeting creator opens over the editor and fills the editor's greeting list.
        connect(m_contactEditor, &FrmContact::greetingCreatorRequested, this, [this] {
            if (m_contactEditor)
                showGreetingCreator(m_contactEditor, m_contactEditor->greetingList());
        });
        connect(this, &DeskApp::greetingCreated, m_contactEditor.data(),
                &FrmContact::refreshGreetings);
    }
    return *m_contactEditor;
}

// The injected file dialogs when Parts provides them, else Qt ones made once and reused.
FileDialogs &DeskApp::fileDialogs()
{
    if (m_parts.files)
        return *m_parts.files;
    if (!m_ownFiles)
        m_ownFiles = std::make_unique<QtFileDialogs>();
    return *m_ownFiles;
}

// The list opens contacts in the shared editor, so the editor exists before the list does.
void DeskApp::showContacts()
{
    if (!m_contactList) {
        m_contactList
            = new FrmContactList(m_parts.home, contactEditorInstance(), m_texts, m_parts.boxes);
        m_contactList->setAttribute(Qt::WA_DeleteOnClose);
        m_contactList->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        addHelpKey(m_contactList, HelpAnchor::kContacts);
    }
    m_contactList->show();
    m_contactList->raise();
    m_contactList->activateWindow();
}

// Opens the contact that matches the caller's number for editing. When there is no match, the
// record cannot be read, or openEdit declines, a new contact is started from the call's name and
// number.
void DeskApp::editContactOfCaller(const QString &name, const QString &number)
{
    FrmContact &editor = contactEditorInstance();
    // The editor is shared, so it is placed over the main window on each request.
    editor.setOwner(m_main);
    // The contact the line service would match this caller with, if any.
    const FixedRecordFile file(m_parts.home.contactsFile(), ContactRecord::kSize);
    // `n` is the matching record's index in the fixed-size contacts file, and the same index is
    // passed to openEdit.
    if (const auto n = ContactMatcher::scanMatch(file, number)) {
        if (const auto bytes = file.read(*n)) {
            const ContactRecord r = ContactRecord::fromBytes(*bytes);
            if (editor.openEdit(r.name(), *n, r.field(ContactRecord::Field::CallerName),
                                r.callerNumber()))
                return;
        }
    }
    editor.openNew(name, number);
}

} // namespace quorvel
