#pragma once

#include "desktop/host/DeskStartup.h"
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QTableView;

namespace quorvel {

class ChannelFactory;
class Clock;
class FrmDialer;
class FrmCallDetails;
class FrmSearch;
class FrmLineDisplay;
class FrmMain;
class FrmMessenger;
class LineLauncher;
class MessageBoxes;
class MessagePlayback;
class Notifier;
class ServiceManager;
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
        // The local sound devices voice messages play on; without it messages cannot be played.
        Wave *wave = nullptr;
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
    // The search window while it is open.
    FrmSearch *searchWindow() const;
    const TranslationTable &texts() const { return m_texts; }
    // The player of voice messages; null without a wave layer.
    MessagePlayback *messagePlayback() const { return m_playback.get(); }

    // How long the exit waits for the line service child to end after "UNLOAD".
    static constexpr int kChildExitMs = 5000;

signals:
    // The program should end with this exit code.
    void quitRequested(int code);
    // The main window exists and is shown (or sits in the tray).
    void mainWindowReady();

private:
    void onStartupFinished(DeskStartup::Outcome outcome);
    void createMainWindow(bool hidden);
    void showCallControl(bool close);
    void showDialer();
    void wireJournalWindows(FrmMain *main);
    void showCallDetails(QTableView *list);
    void showSearch();
    void wireCallWindows(FrmMain *main);
    void onExitRequested();
    void showPopup(const QString &title, const QString &name, const QString &number);
    void updatePopup(const QString &title, const QString &name, const QString &number,
                     const QString &contact, const QString &picture);
    void quit(int code);

    Parts m_parts;
    RegistryRoutines m_settings;
    TranslationTable m_texts;
    std::unique_ptr<SingleInstanceLock> m_lock;
    std::unique_ptr<ServiceProxy> m_proxy;
    std::unique_ptr<DeskStartup> m_startup;
    QPointer<FrmMain> m_main;
    QPointer<FrmLineDisplay> m_controller;
    QPointer<FrmDialer> m_dialer;
    QPointer<FrmSearch> m_search;
    bool m_quitting = false;
    std::unique_ptr<FrmMessenger> m_popup;
    std::unique_ptr<MessagePlayback> m_playback;
};

} // namespace quorvel
