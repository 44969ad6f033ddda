#pragma once

#include "desktop/host/DeskStartup.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/notify/FrmMessenger.h"
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QComboBox;
class QTableView;

namespace quorvel {

class ChannelFactory;
class Clock;
class ColourDialogs;
class EndSignals;
class FileDialogs;
class FrmContact;
class FrmContactList;
class FrmDialer;
class FrmEvents;
class FrmCallDetails;
class FrmSearch;
class FrmGreetCreator;
class FrmLog;
class FrmLineDisplay;
class FrmMain;
class FrmMessenger;
class FrmProc;
class FrmProperties;
class ModemList;
class ServiceLink;
class SoundDeviceList;
class FrmTranser;
class HelpBrowser;
class LineLauncher;
class MessageBoxes;
class MessagePlayback;
class Notifier;
class ServiceManager;
class ServiceManagerControl;
class ServiceManagerRunMode;
class ServiceProxy;
class SingleInstanceLock;
class StartupProbe;
class Wave;

// The desktop program put together: start-up, the service proxy, the main window and the
// notification area, wired to each other. Everything from outside comes in through the parts,
// so a test runs the whole program in its own process.
class DeskApp : public QObject {
    Q_OBJECT
public:
    struct Parts {
        DataHome home;
        ChannelFactory &channels;
        LineLauncher &launcher;
        ServiceManager &manager;
        Notifier &notifier;
        StartupProbe &probe;
        Clock &clock;
        MessageBoxes &boxes;
        QString lockPath;
        // The local sound devices: voice messages play on it, and the greeting and sound
        // players use it. Without it messages cannot be played and each player opens the
        // machine's devices itself.
        Wave *wave = nullptr;
        // File choosers; the real ones when null.
        FileDialogs *files = nullptr;
        // Colour choosers; the real ones when null.
        ColourDialogs *colours = nullptr;
        // Requests from outside to end (a stop signal, the end of the session), each taken as
        // Exit; none when null.
        EndSignals *ends = nullptr;
        // Opens the user manual at a window's section; without it Help says there is none.
        HelpBrowser *help = nullptr;
        // Whether windows may place themselves (WindowSystem::placesWindows); not under Wayland,
        // where an incoming call is announced by a desktop notification instead of the popup
        // that slides into a corner, and windows take their stored size but not their place.
        bool placesWindows = true;
        // The desktop notifications that announce calls where windows cannot place themselves;
        // the notifier's balloons when null.
        Notifier *callNotifier = nullptr;
    };

    explicit DeskApp(Parts parts, QObject *parent = nullptr);
    ~DeskApp() override;

    // Runs the start-up for the command line (the arguments after the program's name).
    void start(const QStringList &arguments);

    ServiceProxy &proxy() { return *m_proxy; }
    // The main window once the start-up has created it.
    FrmMain *mainWindow() const;
    // The incoming-call popup, shared by every call; there once the main window is.
    FrmMessenger *popup() const { return m_popup.get(); }
    // The call controller and the dialer while they are open.
    FrmLineDisplay *callController() const;
    FrmDialer *dialer() const;
    // The contacts window while it is open, and the contact editor once it was needed.
    FrmContactList *contactList() const;
    FrmContact *contactEditor() const;
    // The properties dialog once it has been asked for.
    FrmProperties *properties() const;
    // The events dialog once it was asked for; kept hidden between uses.
    FrmEvents *eventsWindow() const;
    // The search window while it is open.
    FrmSearch *searchWindow() const;
    // The greeting creator and the journal viewer while they are open.
    FrmGreetCreator *greetingCreator() const;
    FrmLog *logViewer() const;
    FrmTranser *translationEditor() const;
    const TranslationTable &texts() const { return m_texts; }
    // The player of voice messages; null without a wave layer.
    MessagePlayback *messagePlayback() const { return m_playback.get(); }

    // Turns "Run as a service" on or off: ends the line service where it runs and starts it the
    // other way. A failure is shown, and the line service then runs as our child again.
    // `done(ok)` once the line service runs the way it now does.
    // `childTold`: "UNLOAD" has already gone to the child.
    void switchRunMode(bool asService, std::function<void(bool ok)> done = {},
                       bool childTold = false);
    // The Service Manager, modal over `parent` (the main window when none).
    void showServiceManager(QWidget *parent = nullptr);
    FrmProc *serviceManagerWindow() const;

    // Ends the program as Exit does (notes of open call details saved, window placement saved,
    // the running flag cleared, the child ended), without asking anything.
    void endFromOutside();

    // How long the exit waits for the line service child to end after "UNLOAD".
    static constexpr int kChildExitMs = 5000;

public slots:
    // The translation editor, opened from the main window's menu or the properties dialog.
    void showTranslationEditor();

signals:
    // The program should end with this exit code.
    void quitRequested(int code);
    // The main window exists and is shown (or sits in the tray).
    void mainWindowReady();
    // The greeting creator wrote Greets/<name>.wav: greeting lists add and select it.
    void greetingCreated(const QString &name);

public slots:
    // Opens the greeting creator, modal over `opener` (the main window when none); a greeting
    // made in it is added to `list` and chosen there.
    void showGreetingCreator(QWidget *opener = nullptr, QComboBox *list = nullptr);
    // Opens the journal viewer, or raises the open one.
    void showLogViewer();

private:
    void onStartupFinished(DeskStartup::Outcome outcome);
    void createMainWindow(bool hidden);
    void showCallControl(bool close);
    void showDialer();
    void showProperties(FrmMain::PropertiesPage page);
    void showEvents(int tab, bool modal);
    void testPopup(const FrmMessenger::Options &options, const QString &title, bool reloadLook);
    void wireJournalWindows(FrmMain *main);
    void showCallDetails(QTableView *list);
    void showSearch();
    void wireCallWindows(FrmMain *main);
    FrmContact &contactEditorInstance();
    FileDialogs &fileDialogs();
    void showContacts();
    void editContactOfCaller(const QString &name, const QString &number);
    void onExitRequested();
    void showPopup(const QString &title, const QString &name, const QString &number);
    void updatePopup(const QString &title, const QString &name, const QString &number,
                     const QString &contact, const QString &picture);
    void quit(int code);
    // Where windows cannot place themselves: the call in a desktop notification.
    bool announcesCallsByNotification() const { return !m_parts.placesWindows; }
    Notifier &callNotifier() const;
    static QString notifiedCaller(const QString &name, const QString &number);
    void notifyCall(const QString &title, const QString &caller);
    // The manual at `anchor`; where it cannot be opened the user is told, over `over`.
    void showHelp(const QString &anchor, QWidget *over);
    // F1 in `window` opens the manual at its section.
    void addHelpKey(QWidget *window, const char *anchor);

    Parts m_parts;
    RegistryRoutines m_settings;
    TranslationTable m_texts;
    std::unique_ptr<SingleInstanceLock> m_lock;
    std::unique_ptr<ServiceProxy> m_proxy;
    std::unique_ptr<ServiceManagerControl> m_control;
    std::unique_ptr<ServiceManagerRunMode> m_runMode;
    QPointer<FrmProc> m_serviceManager;
    std::unique_ptr<DeskStartup> m_startup;
    QPointer<FrmMain> m_main;
    QPointer<FrmLineDisplay> m_controller;
    QPointer<FrmDialer> m_dialer;
    std::unique_ptr<Wave> m_ownWave;
    std::unique_ptr<FileDialogs> m_ownFiles;
    QPointer<FrmContact> m_contactEditor;
    QPointer<FrmContactList> m_contactList;
    std::unique_ptr<ServiceLink> m_serviceLink;
    std::unique_ptr<ModemList> m_modems;
    std::unique_ptr<SoundDeviceList> m_sounds;
    QPointer<FrmProperties> m_properties;
    QPointer<FrmSearch> m_search;
    QPointer<FrmGreetCreator> m_greetCreator;
    QPointer<FrmLog> m_logViewer;
    // The desktop's own sound devices, made when a window first needs them.
    std::unique_ptr<Wave> m_localWave;
    std::unique_ptr<FileDialogs> m_fileDialogs;
    QPointer<FrmTranser> m_transer;
    bool m_quitting = false;
    std::unique_ptr<FrmMessenger> m_popup;
    // The events dialog's own player and colour choosers; they outlive the dialog.
    std::unique_ptr<Wave> m_eventsWave;
    std::unique_ptr<ColourDialogs> m_ownColours;
    QPointer<FrmEvents> m_events;
    // Open call details windows: their notes are saved when the program ends.
    QList<QPointer<FrmCallDetails>> m_details;
    std::unique_ptr<MessagePlayback> m_playback;
};

} // namespace quorvel
