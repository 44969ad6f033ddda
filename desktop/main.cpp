// Quordesk, the desktop program of the call screener.
#include "controls/audio/SoundWave.h"
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/help/DesktopHelpBrowser.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/host/SystemEndSignals.h"
#include "desktop/host/SystemdProcessRunner.h"
#include "desktop/host/SystemdServiceManager.h"
#include "desktop/journal/QtMessageBoxes.h"
#include "desktop/layout/WindowSystem.h"
#include "desktop/notify/FreedesktopNotifier.h"
#include "desktop/notify/TrayNotifier.h"
#include "shared/common/Clock.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quordesk"));
    QApplication::setDesktopFileName(QStringLiteral("quordesk"));
    // The window lives in the tray; closing it must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("quordesk"), QIcon(QStringLiteral(":/quordesk.svg"))));

    using namespace quorvel;
    const QString title = QStringLiteral("Quorvel 1.1");
    std::unique_ptr<Notifier> notifier;
    if (QSystemTrayIcon::isSystemTrayAvailable())
        notifier = std::make_unique<TrayNotifier>(QApplication::windowIcon());
    else
        notifier = std::make_unique<FreedesktopNotifier>(title);

    // Under Wayland a window cannot place itself: calls come as desktop notifications there.
    const bool placesWindows = WindowSystem::placesWindows(QGuiApplication::platformName());
    std::unique_ptr<Notifier> callNotifier;
    if (!placesWindows && notifier->hasIcon())
        callNotifier = std::make_unique<FreedesktopNotifier>(title);

    UnixChannelFactory channels;
    ProcessLineLauncher launcher(ProcessLineLauncher::besideThisProgram());
    // Without systemctl the service cannot be installed, and the line service always runs as
    // our child.
    SystemdProcessRunner runner;
    std::unique_ptr<ServiceManager> manager;
    if (SystemdServiceManager::available())
        manager
            = std::make_unique<SystemdServiceManager>(runner, SystemdServiceManager::systemPaths());
    else
        manager = std::make_unique<NoServiceManager>();
    SystemStartupProbe probe;
    SystemClock clock;
    QtMessageBoxes boxes;
    // Local devices only: the desktop plays messages, never into the line.
    SoundWave wave(nullptr);
    wave.initialize();

    // The manual installed beside the program, opened in whatever shows HTML files.
    DesktopHelpBrowser help(DesktopHelpBrowser::findManual(QCoreApplication::applicationDirPath()));

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    // A stop signal and the end of the session end the program as Exit does.
    SystemEndSignals ends(&app);
    DeskApp desk({ DataHome::fromEnvironment(), channels, launcher, *manager, *notifier, probe,
                   clock, boxes, QString(), &wave, nullptr, nullptr, &ends, &help, placesWindows,
                   callNotifier.get() });
    QObject::connect(&desk, &DeskApp::quitRequested, &app,
                     [](int code) { QApplication::exit(code); });
    desk.start(arguments);
    return app.exec();
}
