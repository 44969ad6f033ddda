// The desktop program on the real stack: DeskApp in this process, the real line service started
// by it as a child, the simulated modem playing a call from a contact over a pseudo-terminal.
#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/ProcessLineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/host/ServiceProxy.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/host/SystemEndSignals.h"
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/tools/FrmDialer.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/desktop_host/DeskOnLine.h"
#include "tests/e2e/LineRig.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <unistd.h>

namespace quorvel::test {
namespace {

// End-to-end tests of the desktop program against a simulated modem. Each test prepares a LineRig
// with settings, contacts and pictures, then starts the simulator. It builds a DeskOnLine around
// the rig and starts the desk, which launches the line service as a child process. The QTRY macros
// poll while running the event loop until the main window exists and the line has opened. The test
// then scripts the simulator and checks windows, notifier balloons, ServiceProxy state, stored
// records and settings. Most tests end by exiting and waiting for the child's process to vanish,
// and unset QUORVEL_AUDIO_DIR, which is process-wide and would otherwise leak into the next test.
QStringList resultsOf(const CallsListModel &model)
{
    QStringList out;
    // Results are read in row order; an empty model yields an empty list.
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.rowAt(r).record.result();
    return out;
}

bool processGone(qint64 pid)
{
    // Signal 0 only probes whether the process exists, so a non-zero return means it cannot be
    // reached. A pid of 0 or less returns false rather than gone, which matters because kill(0,
    // ...) would address the whole process group.
    return pid > 0 && ::kill(pid_t(pid), 0) != 0;
}

TEST(DeskEndToEnd, ACallFromAContactIsAnnouncedListedAndExitEndsTheService)
{
    LineRig rig;
    rig.addContact("Mum", "5550001", "3"); // rings on, never answered
    // Marks the first start as done, unlike the fresh home of the first-start test below where a
    // welcome runs.
    rig.setting("", "FirstStartDone", "1");
    rig.setting("Events\\TabInCommingCall", "chkICViewCD", "1");
    // Display style "1" makes the call show as a tray balloon; the popup test sets "0" and then
    // expects no balloons at all.
    rig.setting("Events\\TabInCommingCall", "cmbCallDisplayStyleIncomming", "1");
    QDir().mkpath(rig.temp().runtime() + "/audio");
    // Exported before the desk starts, so the audio directory is already in the environment when
    // the program and its child begin.
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());

    DeskOnLine on(rig);
    on.boxes.checkAnswer = true;
    QStringList status;
    // Every status text is kept in emission order, so the order checks further down can compare
    // positions.
    QObject::connect(&on.desk.proxy(), &ServiceProxy::statusText,
                     [&](const QString &t) { status << t; });

    on.desk.start({});
    // The main window appears only after start returns and events run, so it is polled for rather
    // than read at once.
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    FrmMain *main = on.desk.mainWindow();
    EXPECT_TRUE(main->isVisible());
    ASSERT_TRUE(on.launcher.isRunning());
    // The service opens the line on the simulated modem and says so.
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    EXPECT_FALSE(main->lineClosed());
    // Counting from the rows already present makes the later check count only the call scripted
    // here.
    const int rowsBefore = main->callsModel()->rowCount();

    rig.script({ "ring", "cid 5550001 MUM", "ringing 6", "hangup" });
    // The balloon joins the caller-ID name, two spaces, the number, " - " and the contact's name,
    // e.g. "MUM  5550001 - Mum".
    QTRY_VERIFY_WITH_TIMEOUT(on.notifier.balloonTexts().contains("MUM  5550001 - Mum"), 30000);
    EXPECT_EQ(on.notifier.balloons().constLast().title, QStringLiteral("Incoming call"));
    // The row is checked only after the call status falls back to "NOTHING", since the finished
    // call is what gets listed.
    QTRY_COMPARE_WITH_TIMEOUT(on.desk.proxy().callStatus(), QStringLiteral("NOTHING"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(main->callsModel()->rowCount(), rowsBefore + 1, 10000);
    EXPECT_TRUE(resultsOf(*main->callsModel()).contains("Mum (Nothing)"))
        << resultsOf(*main->callsModel()).join(", ").toStdString();

    // What the status line showed, in order: the call, its rings, the caller, its end.
    const int incoming = int(status.indexOf("Incoming call"));
    const int ring = int(status.indexOf("Ring 1"));
    const int caller = int(status.indexOf("MUM 5550001"));
    // lastIndexOf is used so that the final "Call ended" counts even if that text was shown more
    // than once.
    const int ended = int(status.lastIndexOf("Call ended"));
    ASSERT_GE(incoming, 0) << status.join(" / ").toStdString();
    EXPECT_LT(incoming, ring);
    EXPECT_LT(ring, caller);
    EXPECT_LT(caller, ended);

    // Exit: "UNLOAD" ends the child, and the program asks to quit once it is gone.
    const qint64 pid = on.launcher.processId();
    main->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    EXPECT_EQ(*on.quitCode, 0);
    EXPECT_FALSE(on.launcher.isRunning());
    // The process is polled separately because the launcher saying it stopped does not prove the
    // operating system has removed the process.
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

TEST(DeskEndToEnd, ACallInThePopupStyleShowsTheContactsNameAndPicture)
{
    LineRig rig;
    rig.addContact("Mum", "5550001", "3", { { ContactRecord::Field::Picture, "mum.png" } });
    // Any valid PNG serves here; only the presence of a contact picture is checked, not its
    // pixels.
    QImage picture(24, 24, QImage::Format_RGB32);
    picture.fill(Qt::green);
    QDir().mkpath(rig.home().picsDir());
    // The file name matches the contact's Picture field, which is how the popup is expected to
    // find it.
    ASSERT_TRUE(picture.save(rig.home().picsDir() + "/mum.png", "PNG"));
    rig.setting("", "FirstStartDone", "1");
    rig.setting("Events\\TabInCommingCall", "chkICViewCD", "1");
    rig.setting("Events\\TabInCommingCall", "cmbCallDisplayStyleIncomming", "0");
    // With animation on, the popup moves into place, which is why its final position is polled at
    // the end rather than read at once.
    rig.setting("Events\\Advanced", "chkAnimate", "1");
    QDir().mkpath(rig.temp().runtime() + "/audio");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());

    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    // The popup window already exists once the line is open, before any call arrives.
    FrmMessenger *popup = on.desk.popup();
    ASSERT_NE(popup, nullptr);
    auto *name = popup->findChild<QLabel *>("popupCallerName");
    auto *contact = popup->findChild<QLabel *>("popupContact");

    rig.script({ "ring", "cid 5550001 MUM", "ringing 6", "hangup" });
    QTRY_COMPARE_WITH_TIMEOUT(name->text(), QStringLiteral("MUM"), 30000);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(contact->text(), QStringLiteral("Mum"));
    EXPECT_TRUE(popup->hasContactPicture());
    // It slid all the way down.
    QTRY_COMPARE_WITH_TIMEOUT(popup->y(), popup->screen()->availableGeometry().top(), 5000);
    // In popup style nothing goes to the tray balloons.
    EXPECT_TRUE(on.notifier.balloons().isEmpty());

    on.desk.mainWindow()->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(!on.launcher.isRunning(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

TEST(DeskEndToEnd, TheDialerPlacesACallThroughTheServiceAndFollowsIt)
{
    LineRig rig;
    rig.setting("", "FirstStartDone", "1");
    QDir().mkpath(rig.temp().runtime() + "/audio");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());

    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);

    auto *open = on.desk.mainWindow()->findChild<QAction *>("Dialer");
    ASSERT_NE(open, nullptr);
    // The Dialer action must be enabled once the line is open.
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    FrmDialer *dialer = on.desk.dialer();
    ASSERT_NE(dialer, nullptr);
    auto *send = dialer->findChild<QPushButton *>("cndSend");
    // The buttons while the line dials, seen at the moment the service says so.
    std::optional<bool> enabledWhileDialing;
    // A queued call runs from the event loop after dialingStarted's emission returns, so any
    // direct reaction to that signal has already run when the button is read. Using dialer as the
    // context drops the call if the dialer is gone.
    QObject::connect(
        &on.desk.proxy(), &ServiceProxy::dialingStarted, dialer,
        [&] { enabledWhileDialing = send->isEnabled(); }, Qt::QueuedConnection);

    dialer->findChild<QComboBox *>("cmbCallNumber")->setEditText("5551234");
    send->click();
    // The simulator waits for a dial command, answers, then hangs up after a pause, playing the
    // far end.
    rig.script({ "expect ATD 10", "wait 0.3", "answer", "wait 1", "hangup" });
    QTRY_VERIFY_WITH_TIMEOUT(dialer->findChild<QMessageBox *>("callReadyMessage") != nullptr,
                             20000);
    // The exact command string the modem received, semicolon included, shows the number went
    // through the service unchanged.
    EXPECT_TRUE(rig.modemCommands().contains("ATD5551234;"))
        << rig.modemCommands().join(" ").toStdString();
    ASSERT_TRUE(enabledWhileDialing.has_value());
    EXPECT_FALSE(*enabledWhileDialing);
    EXPECT_EQ(dialer->statusText(), on.desk.texts().entry(367));

    // The far end hangs up: the buttons are back and the next call is not taken for ours.
    QTRY_COMPARE_WITH_TIMEOUT(on.desk.proxy().callStatus(), QStringLiteral("NOTHING"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(send->isEnabled(), 10000);
    EXPECT_EQ(dialer->statusText(), on.desk.texts().entry(801));
    // The dial kind is reset, so a following incoming call is not treated as the one this dialer
    // placed.
    EXPECT_EQ(on.desk.proxy().dialKind(), ServiceProxy::DialKind::None);
    // The dial history holds exactly the number dialled, followed by one newline.
    EXPECT_EQ(readFile(rig.home().path("DialCalls")), QByteArray("5551234\n"));

    on.desk.mainWindow()->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(!on.launcher.isRunning(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

TEST(DeskEndToEnd, TheCallControllerDropsARingingCall)
{
    LineRig rig;
    rig.addContact("Mum", "5550001", "3"); // lets it ring: only the user ends it
    rig.setting("", "FirstStartDone", "1");
    QDir().mkpath(rig.temp().runtime() + "/audio");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());

    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);

    rig.script({ "ring", "cid 5550001 MUM", "ringing 30" });
    // Waiting for the caller's number ensures the controller will have a ringing call to show.
    QTRY_COMPARE_WITH_TIMEOUT(on.desk.proxy().callerNumber(), QStringLiteral("5550001"), 20000);
    // A click on the call balloon opens the controller on the ringing call.
    on.desk.mainWindow()->trayBalloonClicked();
    FrmLineDisplay *controller = on.desk.callController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->findChild<QLabel *>("lblContactInf")->text(), "Mum");
    auto *drop = controller->findChild<QToolButton *>("cmdDropTheCall");
    ASSERT_TRUE(drop->isEnabled());
    drop->click();
    QTRY_COMPARE_WITH_TIMEOUT(on.desk.proxy().callStatus(), QStringLiteral("NOTHING"), 20000);
    // Any command starting with ATH counts as the hang-up sent to the modem.
    EXPECT_FALSE(rig.modemCommands().filter(QRegularExpression("^ATH")).isEmpty())
        << rig.modemCommands().join(" ").toStdString();
    ASSERT_TRUE(rig.waitRecords(1));
    EXPECT_EQ(rig.records()[0].result(), "Manual (Hang Up)"); // the user decided

    on.desk.mainWindow()->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(!on.launcher.isRunning(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

// A fresh data home: the line service is started as the window comes, before the welcome's
// first balloon, and "quordesk -uia" closes the program while the welcome still runs.
TEST(DeskEndToEnd, TheFirstStartScreensCallsAtOnceAndObeysACloseDuringTheWelcome)
{
    LineRig rig;
    // There is no FirstStartDone setting here, so the desk sees a fresh home and runs its welcome.
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());
    DeskOnLine on(rig);
    std::optional<bool> serviceAtWelcome;
    // The first time the welcome's text shows up among the balloons, this records whether the
    // service child was already running. The guard keeps later balloons from overwriting that
    // answer.
    QObject::connect(&on.notifier, &RecordingNotifier::balloonRecorded, [&] {
        if (!serviceAtWelcome && on.notifier.balloonTexts().contains(on.desk.texts().entry(390)))
            serviceAtWelcome = on.launcher.isRunning();
    });
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(serviceAtWelcome.has_value(), 20000);
    EXPECT_TRUE(*serviceAtWelcome);
    const qint64 pid = on.launcher.processId();

    QProcess other;
    // A second copy of the program run with -uia must exit with 0 and make the running copy ask to
    // quit.
    other.start(binPath("quordesk"), { "-uia" });
    ASSERT_TRUE(other.waitForFinished(15000));
    EXPECT_EQ(other.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

// Started again from the launcher while it runs, the program brings back the window it has,
// wherever the user put it, and the new copy ends.
TEST(DeskEndToEnd, StartingTheProgramAgainBringsBackTheRunningWindow)
{
    LineRig rig;
    rig.setting("", "FirstStartDone", "1");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());
    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    // Any line report will do here; the test only needs the service to be talking before it hides
    // the window.
    QTRY_VERIFY_WITH_TIMEOUT(!on.lineReports.isEmpty(), 30000);
    FrmMain *main = on.desk.mainWindow();
    const struct {
        const char *where;
        std::function<void()> putAway;
    } cases[] = {
        { "in the tray", [main] { main->hide(); } },
        { "minimised", [main] { main->showMinimized(); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        c.putAway();
        // Precondition for each case: the window is either hidden or minimised before the second
        // copy starts.
        ASSERT_TRUE(!main->isVisible() || main->isMinimized());
        QProcess other;
        other.start(binPath("quordesk"), {});
        ASSERT_TRUE(other.waitForFinished(15000));
        EXPECT_EQ(other.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(main->isVisible() && !main->isMinimized(), 5000);
    }
    // Neither second start may make the running copy quit.
    EXPECT_FALSE(on.quitCode.has_value());
    const qint64 pid = on.launcher.processId();
    main->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

QString storedLineState(LineRig &rig)
{
    RegistryRoutines reg(rig.home().settingsFile());
    reg.setSubkey("Properties\\TabLineStat");
    // A missing value comes back as "<absent>", so it fails visibly instead of comparing as an
    // empty string.
    return reg.getRegistryValue("cmbLineStat").value_or("<absent>");
}

// The line service closes the line as it unloads and says so; the next start must still find
// the line state the user chose.
TEST(DeskEndToEnd, AnOrdinaryExitKeepsTheLineStateTheUserChose)
{
    struct Case {
        const char *how;
        const char *chosen;
        std::function<void(DeskOnLine &)> exit;
    };
    const Case cases[] = {
        { "File > Exit", "0",
          [](DeskOnLine &on) { on.desk.mainWindow()->findChild<QAction *>("Exit")->trigger(); } },
        { "quordesk -uia", "0",
          [](DeskOnLine &) {
              QProcess other;
              other.start(binPath("quordesk"), { "-uia" });
              ASSERT_TRUE(other.waitForFinished(15000));
              EXPECT_EQ(other.exitCode(), 0);
          } },
    };
    // Each case gets its own rig and data home, so one exit path's saved settings cannot reach the
    // next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        LineRig rig;
        rig.setting("", "FirstStartDone", "1");
        rig.setting("Properties\\TabLineStat", "cmbLineStat", c.chosen);
        qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
        ASSERT_TRUE(rig.startSimulator());
        DeskOnLine on(rig);
        on.desk.start({});
        QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!on.lineReports.isEmpty(), 30000);
        const qint64 pid = on.launcher.processId();
        c.exit(on);
        QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
        // The service did report the line closing on its way out.
        QTRY_VERIFY_WITH_TIMEOUT(on.lineReports.contains(std::pair<int, bool>(1, false)), 5000);
        // The line closing on unload must not overwrite the choice stored before the start.
        EXPECT_EQ(storedLineState(rig), QString::fromLatin1(c.chosen));
        qunsetenv("QUORVEL_AUDIO_DIR");
    }
}

QString rootSetting(LineRig &rig, const QString &name)
{
    RegistryRoutines reg(rig.home().settingsFile());
    // Read without choosing a subkey; a missing value comes back as "<absent>".
    return reg.getRegistryValue(name).value_or("<absent>");
}

// A stop signal (a shutdown, the session's end) ends the desktop as Exit does: the notes typed
// into an open call details window reach the record, the window's placement is saved, the
// running flag is cleared and the line service child ends.
TEST(DeskEndToEnd, ASigtermIsAnExitThatLosesNothing)
{
    LineRig rig;
    rig.addContact("Mum", "5550001", "3");
    rig.setting("", "FirstStartDone", "1");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());
    SystemEndSignals ends;
    // Only this test gives DeskOnLine a SystemEndSignals, which is what lets the SIGTERM below end
    // the desk as Exit does.
    DeskOnLine on(rig, nullptr, nullptr, &ends);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    FrmMain *main = on.desk.mainWindow();
    rig.script({ "ring", "cid 5550001 MUM", "ringing 2", "hangup" });
    // The record must exist before its details window is opened and a note typed into it.
    ASSERT_TRUE(rig.waitRecords(1));
    QTRY_VERIFY_WITH_TIMEOUT(main->callsModel()->rowCount() > 0, 20000);
    // The running flag is "1" while the desk runs; after the signal it must read "0".
    EXPECT_EQ(rootSetting(rig, "bRun"), "1");

    auto *list = main->findChild<QTableView *>("vbalGrid1");
    // The first row is selected so that Edit opens the details of the scripted call.
    list->setCurrentIndex(list->model()->index(0, 0));
    main->findChild<QAction *>("Edit")->trigger();
    auto *details = main->findChild<FrmCallDetails *>();
    ASSERT_NE(details, nullptr);
    details->findChild<QPlainTextEdit *>("txtNote")->setPlainText("Call back after six");
    // Moving the window makes the saved placement differ from any earlier value.
    main->move(137, 91);
    const qint64 pid = on.launcher.processId();

    ::kill(::getpid(), SIGTERM);
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    EXPECT_EQ(*on.quitCode, 0);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 10000);
    ASSERT_EQ(rig.records().size(), 1);
    EXPECT_EQ(rig.records()[0].notes(), "Call back after six");
    EXPECT_EQ(rootSetting(rig, "bRun"), "0");
    // The stored left position must equal the window's x times 15.
    EXPECT_EQ(rootSetting(rig, "lLeft"), QString::number(main->geometry().x() * 15));
    qunsetenv("QUORVEL_AUDIO_DIR");
}

// The line service child is killed: the desktop says that nothing screens the line, starts a
// new child, and the new child opens the line again.
TEST(DeskEndToEnd, AKilledLineServiceIsShownAndStartedAgain)
{
    LineRig rig;
    rig.setting("", "FirstStartDone", "1");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());
    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    FrmMain *main = on.desk.mainWindow();
    auto *button = main->findChild<QToolButton *>("cmdLine");
    auto *panel = main->findChild<QLabel *>("statusPanel5");
    // This is the button's text while the line is on; it must change when the line closes and come
    // back after the restart.
    ASSERT_EQ(button->text(), on.desk.texts().entry(100));

    const qint64 pid = on.launcher.processId();
    // Old reports from the first child are cleared so they cannot satisfy the checks that follow.
    on.lineReports.clear();
    ::kill(pid_t(pid), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(main->lineClosed(), 10000);
    EXPECT_NE(button->text(), on.desk.texts().entry(100));
    EXPECT_TRUE(panel->text().contains("not screened")) << panel->text().toStdString();
    ASSERT_FALSE(on.notifier.balloons().isEmpty());
    EXPECT_EQ(on.notifier.balloons().constLast().icon, Notifier::Icon::Warning);
    EXPECT_TRUE(on.notifier.balloons().constLast().text.contains("not screened"));

    // A different pid shows a new child was started, not the old one still running.
    QTRY_VERIFY_WITH_TIMEOUT(on.launcher.isRunning() && on.launcher.processId() != pid, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    EXPECT_FALSE(main->lineClosed());
    EXPECT_EQ(button->text(), on.desk.texts().entry(100));
    // The crash must leave the stored line state the user chose.
    EXPECT_EQ(storedLineState(rig), "0");

    main->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

// Switching to service mode fails (no service manager here) while a call rings: the child
// that comes back in its place opens the line again, as the user had it.
TEST(DeskEndToEnd, AFailedSwitchToServiceModeDuringACallLeavesTheLineOn)
{
    LineRig rig;
    rig.addContact("Mum", "5550001", "3");
    rig.setting("", "FirstStartDone", "1");
    qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(rig.temp().runtime() + "/audio"));
    ASSERT_TRUE(rig.startSimulator());
    DeskOnLine on(rig);
    on.desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(on.desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    rig.script({ "ring", "cid 5550001 MUM", "ringing 30" });
    QTRY_COMPARE_WITH_TIMEOUT(on.desk.proxy().callerNumber(), QStringLiteral("5550001"), 20000);

    const qint64 pid = on.launcher.processId();
    on.lineReports.clear();
    std::optional<bool> switched;
    // The callback reports whether the switch to service mode succeeded; with no service manager
    // here it reports false.
    on.desk.switchRunMode(true, [&](bool ok) { switched = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(switched.has_value(), 30000);
    EXPECT_FALSE(*switched);
    EXPECT_FALSE(on.desk.proxy().serviceMode());
    // The desk falls back to a new child process in place of the old one.
    QTRY_VERIFY_WITH_TIMEOUT(on.launcher.isRunning() && on.launcher.processId() != pid, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(on.lineOpened(), 30000);
    EXPECT_FALSE(on.desk.mainWindow()->lineClosed());
    EXPECT_EQ(storedLineState(rig), "0");

    on.desk.mainWindow()->exitApp();
    QTRY_VERIFY_WITH_TIMEOUT(on.quitCode.has_value(), 15000);
    qunsetenv("QUORVEL_AUDIO_DIR");
}

// Children of `pid` that run `name`.
QList<qint64> childrenNamed(qint64 pid, const QString &name)
{
    QList<qint64> out;
    // Linux lists the main thread's child pids in this file, separated by spaces.
    const QByteArray list = readFile(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    for (const QByteArray &c : list.split(' ')) {
        // toLongLong gives 0 for empty or bad tokens, and the child > 0 test skips them.
        const qint64 child = c.trimmed().toLongLong();
        // comm holds the process's short name, compared as bytes with the wanted name.
        if (child > 0
            && readFile(QStringLiteral("/proc/%1/comm").arg(child)).trimmed() == name.toUtf8())
            out << child;
    }
    return out;
}

TEST(DeskEndToEnd, AKilledDesktopTakesItsLineServiceWithIt)
{
    TempHome tmp;
    RegistryRoutines reg(tmp.home() + "/settings.ini");
    reg.setSubkey("");
    reg.setRegistryValue("FirstStartDone", "1");
    QProcess desk;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The real program runs here as its own process, with the offscreen platform so it needs no
    // display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVEL_AUDIO_DIR", tmp.runtime());
    desk.setProcessEnvironment(env);
    desk.start(binPath("quordesk"), {});
    ASSERT_TRUE(desk.waitForStarted(10000));
    QList<qint64> service;
    // Polls until the desk has a child running quorline, keeping the last list found.
    QTRY_VERIFY_WITH_TIMEOUT(!(service = childrenNamed(desk.processId(), "quorline")).isEmpty(),
                             20000);
    // Killing the desk gives it no chance to unload its child, so the child must notice the loss
    // and end by itself.
    desk.kill();
    // Waiting for the killed desk to finish reaps it before the child's process is checked.
    desk.waitForFinished(5000);
    QTRY_VERIFY_WITH_TIMEOUT(processGone(service.constFirst()), 15000);
}

} // namespace
} // namespace quorvel::test
