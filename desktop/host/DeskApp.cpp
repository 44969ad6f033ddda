#include "desktop/host/DeskApp.h"

#include "desktop/host/LineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/SingleInstanceLock.h"
#include "desktop/journal/ContactPicture.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/MessagePlayback.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/Notifier.h"
#include "desktop/notify/TrayNotifier.h"
#include "desktop/tools/FrmDialer.h"
#include "shared/settings/SettingsCatalogue.h"

#include <QIcon>
#include <QMessageBox>
#include <QTableView>
#include <QTimer>

namespace quorvel {

namespace {
constexpr int kLinePanel = 5;
} // namespace

DeskApp::DeskApp(Parts parts, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_settings(m_parts.home.settingsFile())
{
    m_lock = std::make_unique<SingleInstanceLock>(
        m_parts.lockPath.isEmpty() ? SingleInstanceLock::defaultPath() : m_parts.lockPath);
    m_proxy = std::make_unique<ServiceProxy>(m_parts.channels, m_parts.launcher, m_parts.manager,
                                             m_parts.notifier, m_parts.clock, m_texts, m_settings);
    m_startup = std::make_unique<DeskStartup>(m_parts.home, m_settings, m_texts, m_parts.notifier,
                                              m_parts.manager, m_parts.probe, *m_lock, *m_proxy);
    if (m_parts.wave)
        m_playback = std::make_unique<MessagePlayback>(*m_parts.wave, m_settings);
    connect(m_startup.get(), &DeskStartup::finished, this, &DeskApp::onStartupFinished);
}

DeskApp::~DeskApp()
{
    delete m_controller.data();
    delete m_dialer.data();
    delete m_main.data();
}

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

void DeskApp::start(const QStringList &arguments)
{
    m_parts.home.ensure();
    m_startup->run(DeskStartup::parseCommandLine(arguments));
}

void DeskApp::onStartupFinished(DeskStartup::Outcome outcome)
{
    switch (outcome) {
    case DeskStartup::Outcome::Quit:
        quit(0);
        return;
    case DeskStartup::Outcome::SpeechMissing: {
        auto *box = new QMessageBox(QMessageBox::Information, ServiceProxy::kAppTitle,
                                    DeskStartup::speechMissingMessage(), QMessageBox::Ok);
        box->setObjectName(QStringLiteral("speechMissingMessage"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        if (m_texts.rightToLeft())
            box->setLayoutDirection(Qt::RightToLeft);
        connect(box, &QMessageBox::finished, this, [this] { quit(1); });
        box->open();
        return;
    }
    case DeskStartup::Outcome::ShowMain:
        createMainWindow(false);
        return;
    case DeskStartup::Outcome::ShowMainHidden:
        createMainWindow(true);
        return;
    }
}

void DeskApp::createMainWindow(bool hidden)
{
    Notifier &notifier = m_parts.notifier;
    auto *main = new FrmMain(m_parts.home, m_settings.store(), m_texts, m_parts.clock,
                             notifier.hasIcon(), m_parts.boxes);
    m_main = main;
    ServiceProxy *proxy = m_proxy.get();

    // The service mode needs a service that is really installed; otherwise the line service
    // runs as our child, whatever the setting says.
    const bool serviceMode = catalogue::readBool(m_settings, catalogue::kRunAsService)
        && m_parts.manager.isInstalled();
    proxy->setServiceMode(serviceMode);
    main->setServiceMode(serviceMode);

    connect(proxy, &ServiceProxy::statusText, main,
            [main](const QString &t) { main->setStatusText(kLinePanel, t); });
    connect(proxy, &ServiceProxy::mainStatusText, main,
            [main](const QString &t) { main->setStatusText(kLinePanel, t); });
    connect(proxy, &ServiceProxy::lineStatusReported, main, &FrmMain::setLineStatus);
    connect(proxy, &ServiceProxy::callStatusChanged, main, &FrmMain::setCallStatus);
    connect(proxy, &ServiceProxy::callsReloadRequested, main, &FrmMain::reloadCalls);
    connect(proxy, &ServiceProxy::startingChanged, main, &FrmMain::setStarting);
    connect(proxy, &ServiceProxy::callControlRequested, main,
            [main] { emit main->callControlRequested(false); });
    wireCallWindows(main);
    wireJournalWindows(main);
    // Another copy asked us to end: through the window's own exit, after this handler.
    connect(proxy, &ServiceProxy::unloadRequested, main, &FrmMain::exitApp, Qt::QueuedConnection);

    connect(main, &FrmMain::commandRequested, proxy,
            [proxy](const QStringList &f) { proxy->sendCommand(f); });
    connect(main, &FrmMain::controlRequested, proxy,
            [proxy](const QStringList &f) { proxy->sendControl(f); });
    connect(main, &FrmMain::balloonRequested, &notifier,
            [&notifier](const QString &title, const QString &text) {
                notifier.showBalloon(title, text, Notifier::Icon::Information,
                                     Notifier::kBalloonMs);
            });
    connect(main, &FrmMain::exitRequested, this, &DeskApp::onExitRequested);

    connect(&notifier, &Notifier::balloonClicked, main, &FrmMain::trayBalloonClicked);
    connect(&notifier, &Notifier::iconDoubleClicked, main, &FrmMain::showMain);
    connect(&notifier, &Notifier::iconPressed, main, [main](Notifier::Button b) {
        if (b == Notifier::Button::Left)
            main->trayLeftClicked();
    });
    m_popup = std::make_unique<FrmMessenger>(m_settings, m_texts, m_parts.clock);
    connect(proxy, &ServiceProxy::popupRequested, this, &DeskApp::showPopup);
    connect(proxy, &ServiceProxy::popupCallerUpdated, this, &DeskApp::updatePopup);
    connect(m_popup.get(), &FrmMessenger::controllerRequested, main,
            [main] { emit main->callControlRequested(false); });
    // A popup still up while the machine takes the message says so; a withdrawn one stays away.
    connect(proxy, &ServiceProxy::messageRecordingStarted, this, [this] {
        if (m_popup && m_popup->isLoaded())
            m_popup->setRecording(true);
    });
    connect(proxy, &ServiceProxy::callEnded, this, [this] {
        if (m_popup)
            m_popup->setRecording(false);
    });
    proxy->setPopupAvailable(true);

    if (auto *tray = qobject_cast<TrayNotifier *>(&notifier))
        tray->setMenu(main->trayMenu());

    if (!hidden)
        main->show();
    else if (!notifier.hasIcon())
        main->showMinimized(); // without a tray a hidden window could never be reached
    proxy->load(true);
    emit mainWindowReady();
}

void DeskApp::wireCallWindows(FrmMain *main)
{
    ServiceProxy *proxy = m_proxy.get();
    connect(main, &FrmMain::callControlRequested, this, &DeskApp::showCallControl);
    connect(main, &FrmMain::dialerRequested, this, &DeskApp::showDialer);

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

void DeskApp::wireJournalWindows(FrmMain *main)
{
    main->callsModel()->setMessagePlayback(m_playback.get());
    connect(main, &FrmMain::callDetailsRequested, this, [this, main] {
        showCallDetails(main->findChild<QTableView *>(QStringLiteral("vbalGrid1")));
    });
    connect(main, &FrmMain::searchRequested, this, &DeskApp::showSearch);
}

void DeskApp::showCallDetails(QTableView *list)
{
    if (!list)
        return;
    auto *details = new FrmCallDetails(m_texts, m_parts.boxes, list->window());
    details->setAttribute(Qt::WA_DeleteOnClose);
    details->setWindowModality(Qt::ApplicationModal);
    details->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
    details->setGrid(list);
    details->show();
}

FrmSearch *DeskApp::searchWindow() const
{
    return m_search;
}

void DeskApp::showSearch()
{
    if (!m_search) {
        m_search = new FrmSearch(m_parts.home, m_texts, m_parts.clock, m_main);
        m_search->setAttribute(Qt::WA_DeleteOnClose);
        m_search->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        connect(m_search, &FrmSearch::callDetailsRequested, this, &DeskApp::showCallDetails);
        m_search->results()->setMessagePlayback(m_playback.get());
    }
    m_search->show();
    m_search->raise();
    m_search->activateWindow();
}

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
        connect(m_controller, &FrmLineDisplay::recCallChanged, proxy, &ServiceProxy::setRecCall);
    }
    m_controller->setCaller(proxy->callerName(), proxy->callerNumber(), proxy->contactName(),
                            ContactPicture::path(m_parts.home, proxy->contactPicture()));
    m_controller->rangButtons(proxy->callStatus(), proxy->recCall());
    m_controller->show();
    m_controller->raise();
}

void DeskApp::showDialer()
{
    ServiceProxy *proxy = m_proxy.get();
    if (!m_dialer) {
        m_dialer = new FrmDialer(*proxy, m_parts.home.path(QStringLiteral("DialCalls")), m_texts,
                                 m_parts.clock);
        m_dialer->setAttribute(Qt::WA_DeleteOnClose);
        m_dialer->setWindowIcon(m_main ? m_main->windowIcon() : QIcon());
        m_dialer->setSupportedCommands(proxy->supportedCommands());
        connect(m_dialer, &FrmDialer::callPlaced, proxy, [proxy](bool recorded) {
            proxy->setDialKind(recorded ? ServiceProxy::DialKind::Recorded
                                        : ServiceProxy::DialKind::Standard);
        });
    }
    m_dialer->show();
    m_dialer->raise();
    m_dialer->activateWindow();
}

void DeskApp::onExitRequested()
{
    if (m_quitting)
        return;
    m_quitting = true;
    LineLauncher &launcher = m_parts.launcher;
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

void DeskApp::showPopup(const QString &title, const QString &name, const QString &number)
{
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
    popup.setTest(false);
    popup.display();
}

void DeskApp::updatePopup(const QString &title, const QString &name, const QString &number,
                          const QString &contact, const QString &picture)
{
    FrmMessenger &popup = *m_popup;
    // A popup the user already sent away stays away for this call.
    if (!popup.isLoaded())
        return;
    popup.setTitle(title);
    popup.setCallerName(name);
    popup.setCallerNumber(number);
    popup.setContact(contact);
    if (!picture.isEmpty())
        popup.setContactPicture(ContactPicture::path(m_parts.home, picture));
}

void DeskApp::quit(int code)
{
    // After the current handler: whoever emitted into us must not be destroyed under its feet.
    QTimer::singleShot(0, this, [this, code] { emit quitRequested(code); });
}

} // namespace quorvel
