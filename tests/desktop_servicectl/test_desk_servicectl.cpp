// Service control: the unit text, the install/remove sequences with their bounded waits, the
// Service Manager window, the run-mode switch with its fall-back to the child process, and the
// systemd manager against fake systemctl and pkexec programs that log what they were asked.
#include "desktop/host/DeskApp.h"
#include "desktop/host/FrmProc.h"
#include "desktop/host/ServiceManagerControl.h"
#include "desktop/host/ServiceManagerRunMode.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/host/SystemdProcessRunner.h"
#include "desktop/host/SystemdServiceManager.h"
#include "desktop/host/SystemdUnitText.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/channel/ChannelMessage.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/desktop_servicectl/RecordingServiceManager.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace quorvel::test {
namespace {

using State = ServiceManager::State;
using Outcome = ServiceManagerControl::Outcome;

// Tests the service-control code in layers. It starts with the pure unit-text functions, then the
// install/remove sequencer against a RecordingServiceManager and the FrmProc window. It then
// covers the run-mode switch over a ProxyRig with loopback channels, whole DeskApp instances, and
// finally SystemdServiceManager running shell scripts placed first on PATH. Timed waits run on a
// ManualClock that the tests advance by hand, so a 30 s bound costs no real time; driveUntil
// combines that clock with real event processing where outside programs must answer. kShipped is a
// unit template with a hand-install comment first and default.target as its install target, which
// unitFor is expected to rewrite.
const QByteArray kShipped = "# how to install by hand\n"
                            "[Unit]\n"
                            "Description=line service\n"
                            "\n"
                            "[Service]\n"
                            "Type=notify\n"
                            "ExecStart=/usr/bin/quorline\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=default.target\n";

// Runs the manual clock's timers as they fall due and lets outside programs answer, until
// `done` says so (or a real-time bound passes).
bool driveUntil(ManualClock &clock, const std::function<bool()> &done, int realMs = 20000)
{
    // The real timer only bounds the loop; every wait the code under test sees runs on the manual
    // clock.
    QElapsedTimer real;
    real.start();
    // Events are handled first, so a reply that makes `done` true is seen before the clock moves.
    while (!done() && real.elapsed() < realMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The manual clock jumps straight to its next due timer only when nothing is done yet.
        // With no manual timer pending, the loop blocks up to 5 ms for real events, such as a
        // finished script process.
        if (!done() && clock.pendingTimers() > 0)
            clock.advance(std::max<qint64>(0, clock.msToNextTimer()));
        else
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // Checked again rather than returned as true, so a loop that ran out of its real-time bound
    // reports false to the EXPECT or ASSERT around the call.
    return done();
}

// ---- the unit text ----

TEST(SystemdUnitText, ExecStartQuotesWhatSystemdWouldExpandAndRefusesWhatCannotBeOneLine)
{
    const QList<std::pair<QString, QString>> cases {
        { "/usr/bin/quorline", "\"/usr/bin/quorline\"" },
        { "/home/a b/quorline", "\"/home/a b/quorline\"" },
        { "/opt/100%/quorline", "\"/opt/100%%/quorline\"" },
        { "/opt/$HOME/quorline", "\"/opt/$$HOME/quorline\"" },
        { "/opt/a\"b\\c/quorline", "\"/opt/a\\\"b\\\\c/quorline\"" },
        { "quorline", "" }, // not absolute
        { "/opt/a\nExecStartPre=/bin/evil", "" },
        { "", "" },
    };
    for (const auto &[program, expected] : cases)
        EXPECT_EQ(SystemdUnitText::execStart(program), expected) << program.toStdString();

    // Environment assignments are quoted whole with % doubled, but unlike ExecStart a $ stays
    // single, so q%$x becomes q%%$x. An empty value is allowed; a name with a space, an empty name
    // or a newline anywhere gives an empty string.
    const QList<std::pair<QString, QString>> environments {
        { "QUORVEL_HOME=/home/a b/q%$x", "\"QUORVEL_HOME=/home/a b/q%%$x\"" },
        { "QUORVEL_HOME=", "\"QUORVEL_HOME=\"" },
        { "BAD NAME=x", "" },
        { "=x", "" },
        { "X=a\nExecStartPre=/bin/evil", "" },
    };
    for (const auto &[assignment, expected] : environments)
        EXPECT_EQ(SystemdUnitText::environment(assignment), expected) << assignment.toStdString();
}

TEST(SystemdUnitText, OnlyPlainLoginNamesAreAccounts)
{
    // Accepted names start with a lowercase letter or underscore and may contain digits, hyphens,
    // underscores and a trailing $.
    for (const char *good : { "alice", "_quor", "line-svc", "svc_2", "machine$" })
        EXPECT_TRUE(SystemdUnitText::validAccount(good)) << good;
    // Rejected: an empty name, uppercase, a leading digit, a space, a newline, a backslash, a
    // path, and a 33-character name.
    for (const char *bad : { "", "Alice", "1st", "a b", "root\nExecStartPre=/x", "dom\\user",
                             "../etc", "averyveryveryveryveryverylongname" })
        EXPECT_FALSE(SystemdUnitText::validAccount(bad)) << bad;
}

TEST(SystemdUnitText, UserAndSystemUnitsAreMadeFromTheShippedOne)
{
    // The hand-install comment at the top is replaced by the generated header line, and ExecStart
    // is rewritten through execStart. Every other template line stays as it was, including
    // default.target for a user unit.
    EXPECT_EQ(SystemdUnitText::unitFor(kShipped, "/opt/q/quorline"),
              QByteArray("# Installed by quordesk; removing the service in quordesk deletes this "
                         "file.\n"
                         "[Unit]\nDescription=line service\n\n[Service]\nType=notify\n"
                         "ExecStart=\"/opt/q/quorline\"\n\n[Install]\nWantedBy=default.target\n"));
    // Passing an account makes a system unit: User= goes straight after [Service], and the install
    // target becomes multi-user.target with no default.target left anywhere.
    const QByteArray system = SystemdUnitText::unitFor(kShipped, "/opt/q/quorline", "alice");
    EXPECT_TRUE(system.contains("[Service]\nUser=alice\nType=notify\n")) << system.constData();
    EXPECT_TRUE(system.contains("WantedBy=multi-user.target\n"));
    EXPECT_FALSE(system.contains("default.target"));
    // Nothing to write: a bad account, a bad program, a template without ExecStart.
    EXPECT_TRUE(SystemdUnitText::unitFor(kShipped, "/opt/q/quorline", "a\nb").isEmpty());
    // Any input that execStart, validAccount or environment would refuse, or a template with no
    // ExecStart line to rewrite, yields an empty unit rather than a partial one.
    EXPECT_TRUE(SystemdUnitText::unitFor(kShipped, "relative/quorline").isEmpty());
    EXPECT_TRUE(SystemdUnitText::unitFor("[Service]\nType=notify\n", "/opt/q").isEmpty());
    // The desktop's folders go with the program.
    const QByteArray withHome
        = SystemdUnitText::unitFor(kShipped, "/opt/q/quorline", {}, { "QUORVEL_HOME=/h/q" });
    // Environment lines are placed just before the rewritten ExecStart line, after Type=notify.
    EXPECT_TRUE(withHome.contains(
        "Type=notify\nEnvironment=\"QUORVEL_HOME=/h/q\"\nExecStart=\"/opt/q/quorline\"\n"))
        << withHome.constData();
    EXPECT_TRUE(SystemdUnitText::unitFor(kShipped, "/opt/q/quorline", {}, { "X=a\nb" }).isEmpty());
    // The unit shipped with the program is the one in the resources.
    EXPECT_TRUE(SystemdUnitText::shippedUnit().contains("ExecStart=/usr/bin/quorline"));
}

TEST(SystemdUnitText, StateFromShowAnswers)
{
    // Only LoadState=loaded gives a known state. From there, active and reloading count as
    // Running, inactive and failed as Stopped, and activating and deactivating as the two pending
    // states. A missing LoadState, not-found, masked, empty output or an unlisted ActiveState all
    // map to Unknown.
    const QList<std::pair<QByteArray, State>> cases {
        { "LoadState=loaded\nActiveState=active\nSubState=running\n", State::Running },
        { "LoadState=loaded\nActiveState=reloading\n", State::Running },
        { "LoadState=loaded\nActiveState=inactive\nSubState=dead\n", State::Stopped },
        { "LoadState=loaded\nActiveState=failed\n", State::Stopped },
        { "LoadState=loaded\nActiveState=activating\n", State::StartPending },
        { "LoadState=loaded\nActiveState=deactivating\n", State::StopPending },
        { "LoadState=not-found\nActiveState=inactive\n", State::Unknown },
        { "LoadState=masked\nActiveState=inactive\n", State::Unknown },
        { "ActiveState=active\n", State::Unknown },
        { "", State::Unknown },
        { "LoadState=loaded\nActiveState=maintenance\n", State::Unknown },
    };
    for (const auto &[out, state] : cases)
        EXPECT_EQ(int(SystemdUnitText::stateFromShow(out)), int(state)) << out.constData();
}

// ---- install and remove, against the recording manager ----

struct ControlRig {
    // Wires a ServiceManagerControl with default timing ({}) to a recording manager and a manual
    // clock; the callbacks below store the single Outcome.
    RecordingServiceManager manager;
    ManualClock clock;
    ServiceManagerControl control { manager, clock, {} };
    std::optional<Outcome> outcome;

    // With no argument the request is for kSystemAccount, which the recording manager logs as
    // "install LocalSystem" in the cases below.
    void install(const QString &account = ServiceManager::kSystemAccount)
    {
        control.installRunServ(account, [this](const Outcome &o) { outcome = o; });
    }
    void uninstall()
    {
        control.unInstallRunServ([this](const Outcome &o) { outcome = o; });
    }
    // Lets the clock run until the operation ends; false if it never does.
    bool run()
    {
        // Jumps the clock to each next timer in turn. It stops when the outcome arrives, when no
        // timer is left (a stalled sequence then returns false), or after 1000 jumps.
        for (int i = 0; i < 1000 && !outcome && clock.pendingTimers() > 0; ++i)
            clock.advance(clock.msToNextTimer());
        return outcome.has_value();
    }
};

TEST(ServiceManagerControl, InstallRunServChecksEveryStepAndBoundsItsWaits)
{
    // Each row is one path through install: the manager's answers to install and start, the state
    // it reports after the start, the calls expected in order, a fragment of the message, and the
    // manual time the whole run should take.
    struct Case {
        const char *name;
        ServiceManager::Result install;
        bool alreadyInstalled;
        ServiceManager::Result start;
        State afterStart;
        bool ok;
        QStringList calls;
        QString message; // part of it
        qint64 tookMs;
    };
    // A default Result means success; refused carries a code and a text that must reappear in the
    // outcome message.
    const ServiceManager::Result fine;
    const ServiceManager::Result refused { 5, "Access denied" };
    // The tookMs column traces the waits. A refused install ends at 0 ms. Once install succeeds,
    // 3000 ms pass before the outcome, even if the start is refused or the service stops at once.
    // A service stuck in StartPending adds the 30 s bound: 3000 + 30000 = 33000. An install
    // refusal for a service that is already installed counts as installed and goes on to the
    // start.
    const QList<Case> cases {
        { "installed and running",
          fine,
          false,
          fine,
          State::Running,
          true,
          { "install LocalSystem", "start" },
          "",
          3000 },
        { "cannot install",
          refused,
          false,
          fine,
          State::Running,
          false,
          { "install LocalSystem" },
          "could not be installed: Access denied",
          0 },
        { "already there",
          refused,
          true,
          fine,
          State::Running,
          true,
          { "install LocalSystem", "start" },
          "",
          3000 },
        { "cannot start",
          fine,
          false,
          refused,
          State::Running,
          false,
          { "install LocalSystem", "start" },
          "could not be started: Access denied",
          3000 },
        { "ends at once",
          fine,
          false,
          fine,
          State::Stopped,
          false,
          { "install LocalSystem", "start" },
          "stopped right after its start",
          3000 },
        { "never comes up",
          fine,
          false,
          fine,
          State::StartPending,
          false,
          { "install LocalSystem", "start" },
          "had not started after 30 s",
          33000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControlRig r;
        r.manager.installResult = c.install;
        r.manager.installed = c.alreadyInstalled;
        // An already installed service begins Stopped; a fresh one reports Unknown until the
        // install turns it Stopped.
        r.manager.current = c.alreadyInstalled ? State::Stopped : State::Unknown;
        r.manager.afterInstall = State::Stopped;
        r.manager.startResult = c.start;
        r.manager.afterStart = c.afterStart;
        r.install();
        // ASSERT rather than EXPECT, because every later line dereferences outcome.
        ASSERT_TRUE(r.run());
        EXPECT_EQ(r.outcome->ok, c.ok);
        EXPECT_EQ(r.manager.calls, c.calls);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(r.outcome->message.contains(c.message)) << r.outcome->message.toStdString();
        } else {
            EXPECT_TRUE(r.outcome->message.isEmpty());
        }
        // Each run must end within one second after its expected time, so an extra or a missing
        // wait shows up.
        EXPECT_GE(r.clock.monotonicMs(), c.tookMs);
        EXPECT_LT(r.clock.monotonicMs(), c.tookMs + 1000);
        // After any outcome the control is free for another request and has cancelled every timer
        // it set.
        EXPECT_FALSE(r.control.busy());
        EXPECT_EQ(r.clock.pendingTimers(), 0);
    }
}

TEST(ServiceManagerControl, UnInstallRunServWaitsBoundedAndSaysWhatWentWrong)
{
    struct Case {
        const char *name;
        bool installed;
        ServiceManager::Result stop;
        State afterStop;
        ServiceManager::Result remove;
        bool ok;
        QString message;
        qint64 tookMs;
    };
    const ServiceManager::Result fine;
    const ServiceManager::Result missing { 1060, "not installed" };
    // A stop that reaches Stopped at once costs no manual time. A stop stuck in StopPending is
    // waited on for the full 30 s bound before the removal is asked anyway.
    const QList<Case> cases {
        { "running service removed", true, fine, State::Stopped, fine, true, "", 0 },
        // Nothing installed: both steps fail and nothing is waited for.
        { "nothing installed", false, missing, State::Stopped, missing, false,
          "could not be removed: not installed", 0 },
        { "never stops", true, fine, State::StopPending, fine, false, "had not stopped after 30 s",
          30000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ControlRig r;
        r.manager.installed = c.installed;
        // Every row starts from a running service, so the stop always has something to act on in
        // the recording manager.
        r.manager.current = State::Running;
        r.manager.stopResult = c.stop;
        r.manager.afterStop = c.afterStop;
        r.manager.removeResult = c.remove;
        r.uninstall();
        ASSERT_TRUE(r.run());
        EXPECT_EQ(r.outcome->ok, c.ok);
        // The call list is the same in every row: remove follows even a failed or timed-out stop.
        EXPECT_EQ(r.manager.calls, (QStringList { "stop", "remove" }));
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(r.outcome->message.contains(c.message)) << r.outcome->message.toStdString();
        }
        EXPECT_GE(r.clock.monotonicMs(), c.tookMs);
        EXPECT_LT(r.clock.monotonicMs(), c.tookMs + 1000);
    }
}

TEST(ServiceManagerControl, ASecondRequestWhileOneRunsIsRefusedAndADestroyedControlAnswersNobody)
{
    ControlRig r;
    r.manager.installResult = {};
    r.install();
    // The successful install leaves a timer pending, so the control stays busy until the clock is
    // moved.
    ASSERT_TRUE(r.control.busy());
    std::optional<Outcome> second;
    r.control.unInstallRunServ([&](const Outcome &o) { second = o; });
    // The refusal arrives at once, inside the call, and leaves the first request untouched; that
    // request still ends well below.
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->ok);
    ASSERT_TRUE(r.run());
    EXPECT_TRUE(r.outcome->ok);

    RecordingServiceManager manager;
    manager.installResult = {};
    ManualClock clock;
    bool answered = false;
    {
        // The control is destroyed with its request in flight, which must cancel its timers and
        // drop the callback.
        ServiceManagerControl control(manager, clock, {});
        control.installRunServ("LocalSystem", [&](const Outcome &) { answered = true; });
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
    // A minute of manual time is well past every wait in the sequence, so any surviving timer
    // would have fired.
    clock.advance(60000);
    EXPECT_FALSE(answered);
}

// ---- the Service Manager window ----

struct DialogRig {
    RecordingServiceManager manager;
    ManualClock clock;
    // Builds a FrmProc on a recording manager and a manual clock, and finds its widgets by object
    // name, so these tests rely on names such as cmdInstall and chkSystem.
    FrmProc dialog { manager, clock };

    template <typename T> T *find(const char *name)
    {
        return dialog.findChild<T *>(QString::fromLatin1(name));
    }
    QPushButton *install() { return find<QPushButton>("cmdInstall"); }
    QPushButton *start() { return find<QPushButton>("cmdStart"); }
    QCheckBox *system() { return find<QCheckBox>("chkSystem"); }
    QLineEdit *account() { return find<QLineEdit>("txtAccount"); }
    QLineEdit *password() { return find<QLineEdit>("txtPassword"); }
    QLabel *status() { return find<QLabel>("lblStatus"); }
};

TEST(FrmProc, RefreshShowsTheStateInCaptionsAndEnabledButtons)
{
    struct Row {
        const char *name;
        bool installed;
        State state;
        bool system;
        QString installText;
        bool installOn;
        QString startText;
        bool startOn;
        bool accountOn;
        bool systemOn;
    };
    // The rows encode these rules. The install button works only when nothing is running or
    // pending, and the start button only when the service is Stopped or Running. The account field
    // and its labels work only when nothing is installed and the system box is unchecked, and the
    // system box only when nothing is installed. The start caption says Stop only while Running.
    const QList<Row> rows {
        { "missing, own account", false, State::Unknown, true, "Install Service", true,
          "Start Service", false, false, true },
        { "missing, named account", false, State::Unknown, false, "Install Service", true,
          "Start Service", false, true, true },
        { "stopped", true, State::Stopped, true, "Uninstall Service", true, "Start Service", true,
          false, false },
        { "running", true, State::Running, true, "Uninstall Service", false, "Stop Service", true,
          false, false },
        { "starting", true, State::StartPending, true, "Uninstall Service", false, "Start Service",
          false, false, false },
        { "stopping", true, State::StopPending, false, "Uninstall Service", false, "Start Service",
          false, false, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DialogRig r;
        EXPECT_EQ(r.dialog.windowTitle(), QStringLiteral("Service Manager"));
        // The box is set before refresh because the account-field rules depend on it.
        r.system()->setChecked(row.system);
        r.manager.installed = row.installed;
        r.manager.current = row.state;
        r.dialog.refresh();
        EXPECT_EQ(r.dialog.installed(), row.installed);
        EXPECT_EQ(r.install()->text(), row.installText);
        EXPECT_EQ(r.install()->isEnabled(), row.installOn);
        EXPECT_EQ(r.start()->text(), row.startText);
        EXPECT_EQ(r.start()->isEnabled(), row.startOn);
        EXPECT_EQ(r.account()->isEnabled(), row.accountOn);
        EXPECT_EQ(r.find<QLabel>("lblAccount")->isEnabled(), row.accountOn);
        EXPECT_EQ(r.find<QLabel>("lblPassword")->isEnabled(), row.accountOn);
        EXPECT_EQ(r.system()->isEnabled(), row.systemOn);
        // systemd needs no password: the box is never usable, and says why.
        EXPECT_FALSE(r.password()->isEnabled());
        EXPECT_TRUE(r.password()->toolTip().contains("without a password"));
    }
}

TEST(FrmProc, ButtonsInstallStartStopAndRemoveThroughTheWholeLife)
{
    DialogRig r;
    r.dialog.show();
    // The system box starts checked, so an install goes to the user's own account.
    EXPECT_TRUE(r.system()->isChecked());
    // The box shows the user's own login name, never the token that stands for it.
    EXPECT_EQ(r.account()->text(), QStringLiteral("pat"));
    // An empty Result means success; afterInstall = Stopped makes the refresh after the click show
    // an installed, stopped service.
    r.manager.installResult = {};
    r.manager.afterInstall = State::Stopped;
    QTest::mouseClick(r.install(), Qt::LeftButton);
    // The checked box maps the request to kSystemAccount, not to the name shown in the field.
    EXPECT_EQ(r.manager.calls, QStringList { "install LocalSystem" });
    EXPECT_EQ(r.install()->text(), QStringLiteral("Uninstall Service"));
    EXPECT_EQ(r.start()->text(), QStringLiteral("Start Service"));
    QTest::mouseClick(r.start(), Qt::LeftButton);
    EXPECT_EQ(r.start()->text(), QStringLiteral("Stop Service"));
    EXPECT_FALSE(r.install()->isEnabled()); // a running service is stopped before its removal
    QTest::mouseClick(r.start(), Qt::LeftButton);
    QTest::mouseClick(r.install(), Qt::LeftButton);
    // Each click issues exactly one manager call; the stop is a second click on the start button,
    // whose caption had become Stop Service.
    EXPECT_EQ(r.manager.calls, (QStringList { "install LocalSystem", "start", "stop", "remove" }));
    EXPECT_EQ(r.install()->text(), QStringLiteral("Install Service"));
    EXPECT_FALSE(r.start()->isEnabled());
    EXPECT_TRUE(r.system()->isEnabled());

    // Something else changes the service: the once-a-second check shows it.
    r.manager.installed = true;
    r.manager.current = State::Running;
    // One check interval of manual time runs the periodic refresh once, which picks up the outside
    // change.
    r.clock.advance(FrmProc::kCheckMs);
    EXPECT_EQ(r.start()->text(), QStringLiteral("Stop Service"));
    r.dialog.hide();
    // Hiding the window stops the periodic check, so no timer is left on the clock.
    EXPECT_EQ(r.clock.pendingTimers(), 0);
}

// A service of another user could never reach this desktop (its own runtime folder, and the
// channels refuse another user's peers): such an account is refused with the reason, and
// nothing is asked of the system. A failure of the system is shown and clears the password.
TEST(FrmProc, ANamedAccountIsRefusedWithTheReasonAndAFailureIsShownAndClearsThePassword)
{
    DialogRig r;
    // Unchecking the box empties the account field and makes it editable.
    r.system()->setChecked(false);
    EXPECT_TRUE(r.account()->text().isEmpty());
    EXPECT_TRUE(r.account()->isEnabled());
    // No account typed: nothing is asked of the system.
    QTest::mouseClick(r.install(), Qt::LeftButton);
    // The status label must explain the refusal without any call to the manager.
    EXPECT_TRUE(r.manager.calls.isEmpty());
    EXPECT_FALSE(r.status()->text().isEmpty());

    // Both names belong to another user. One is padded with spaces, and the message must show it
    // trimmed inside quotes; the other contains markup, which must appear as literal text.
    for (const QString &typed : { QStringLiteral(" alice "), QStringLiteral("<b>root</b>") }) {
        SCOPED_TRACE(typed.toStdString());
        r.account()->setText(typed);
        r.password()->setText("secret");
        QTest::mouseClick(r.install(), Qt::LeftButton);
        EXPECT_TRUE(r.manager.calls.isEmpty());
        EXPECT_TRUE(r.status()->text().contains("\"" + typed.trimmed() + "\""))
            << r.status()->text().toStdString();
        EXPECT_TRUE(r.status()->text().contains("desktop of that user cannot be reached"));
        // Plain-text format keeps the label from rendering markup typed into the account field.
        EXPECT_EQ(r.status()->textFormat(), Qt::PlainText);
        // The password is cleared even though the manager was never asked.
        EXPECT_TRUE(r.password()->text().isEmpty());
        // The install is still offered.
        EXPECT_EQ(r.install()->text(), QStringLiteral("Install Service"));
        EXPECT_TRUE(r.install()->isEnabled());
    }

    r.system()->setChecked(true);
    // Checking the box again refills the field with the user's own login name and locks it.
    EXPECT_EQ(r.account()->text(), QStringLiteral("pat"));
    EXPECT_FALSE(r.account()->isEnabled());
    r.password()->setText("secret");
    r.manager.installResult = { 1, "systemctl --user enable failed." };
    QTest::mouseClick(r.install(), Qt::LeftButton);
    EXPECT_EQ(r.manager.calls, QStringList { "install LocalSystem" });
    // The manager's failure text is shown unchanged as the status.
    EXPECT_EQ(r.status()->text(), QStringLiteral("systemctl --user enable failed."));
    EXPECT_TRUE(r.password()->text().isEmpty());
    EXPECT_EQ(r.install()->text(), QStringLiteral("Install Service"));

    // The user's own name typed by hand is the user's own service, as the box says.
    r.system()->setChecked(false);
    r.account()->setText(QStringLiteral(" pat "));
    r.manager.installResult = {};
    QTest::mouseClick(r.install(), Qt::LeftButton);
    // The second identical log entry shows that the user's own name, typed with spaces, was
    // trimmed and turned into kSystemAccount rather than treated as a named account.
    EXPECT_EQ(r.manager.calls, (QStringList { "install LocalSystem", "install LocalSystem" }));
    EXPECT_EQ(r.install()->text(), QStringLiteral("Uninstall Service"));
}

// ---- switching the run mode ----

struct ModeRig {
    ProxyRig rig;
    ManualClock clock;
    // The run mode drives this control; the three-value timing list keeps its waits short on the
    // manual clock.
    ServiceManagerControl control { rig.manager, clock, { 10, 10, 1000 } };
    // The RegistryRoutines over the rig's settings file is where the switch stores ChkRunAsProc,
    // read back through rig.setting.
    ServiceManagerRunMode mode { *rig.proxy, rig.launcher,
                                 control,    RegistryRoutines(rig.home.settingsFile()),
                                 clock,      { 500, 200, 10, 100 } };
    // These three ends play the child's side of the Proc, Tts and Events channels.
    std::unique_ptr<Channel> svcProc = rig.factory.create();
    std::unique_ptr<Channel> svcTts = rig.factory.create();
    std::unique_ptr<Channel> svcEvents = rig.factory.create();
    QStringList procSeen;
    std::optional<Outcome> outcome;

    ModeRig()
    {
        // The child: it listens on 405 and ends on "UNLOAD".
        svcProc->openChannel(ChannelNo::Proc);
        svcTts->openChannel(ChannelNo::Tts);
        svcEvents->openChannel(ChannelNo::Events);
        // procSeen records everything the desktop sends on Proc. UNLOAD marks the recorded
        // launcher's child as ended, as a real child would.
        QObject::connect(svcProc.get(), &Channel::textArrived, [this](const QString &t) {
            procSeen << t;
            if (t == QLatin1String("UNLOAD"))
                rig.launcher.running = false;
        });
        rig.proxy->load(true);
        // Waits for the three commands that loading produced, then clears them, so later checks
        // see only what a switch sends.
        [&] { QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSeen.size(), 3, 5000); }();
        rig.commandsSeen.clear();
    }
    void switchTo(bool asService)
    {
        mode.switchTo(asService, [this](const Outcome &o) { outcome = o; });
        // driveUntil is used because a switch mixes manual-clock waits with real channel traffic.
        EXPECT_TRUE(driveUntil(clock, [this] { return outcome.has_value(); }));
    }
};

TEST(ServiceManagerRunMode, AFailedInstallBringsTheChildBackAndSaysSo)
{
    ModeRig m;
    // The rig's load started one child with -gc before any switch.
    ASSERT_EQ(m.rig.launcher.starts, QList<QStringList> { { "-gc" } });
    m.rig.manager.installResult = { 1, "no user manager" };
    m.switchTo(true);
    // UNLOAD goes out exactly once, before the install that then fails.
    EXPECT_EQ(m.procSeen, QStringList { "UNLOAD" });
    ASSERT_TRUE(m.outcome.has_value());
    EXPECT_FALSE(m.outcome->ok);
    EXPECT_TRUE(m.outcome->message.contains("no user manager"));
    EXPECT_TRUE(m.outcome->message.contains("runs as a process again"));
    // The line service runs again, as our child, and the stored mode says so.
    EXPECT_EQ(m.rig.launcher.starts, (QList<QStringList> { { "-gc" }, { "-gc" } }));
    EXPECT_TRUE(m.rig.launcher.running);
    EXPECT_FALSE(m.rig.proxy->serviceMode());
    EXPECT_EQ(m.rig.setting("Properties\\TabGeneral", "ChkRunAsProc"), QStringLiteral("0"));
    // HELLO on the commands channel shows the new child was connected to, not only launched.
    QTRY_VERIFY_WITH_TIMEOUT(m.rig.commandsSeen.contains("HELLO"), 5000);
}

TEST(ServiceManagerRunMode, AChildThatIgnoresUnloadIsEndedBeforeTheServiceStarts)
{
    ModeRig m;
    // Without the handler, UNLOAD no longer clears launcher.running, so the child looks alive
    // until the run mode stops waiting.
    QObject::disconnect(m.svcProc.get(), &Channel::textArrived, nullptr, nullptr);
    m.rig.manager.installResult = {};
    m.switchTo(true);
    // The child is terminated once, after at least 500 ms of manual time (the first timing value);
    // only then come the install and start.
    EXPECT_EQ(m.rig.launcher.terminations, 1);
    EXPECT_TRUE(m.outcome->ok) << m.outcome->message.toStdString();
    EXPECT_GE(m.clock.monotonicMs(), 500);
    EXPECT_TRUE(m.rig.proxy->serviceMode());
    EXPECT_EQ(m.rig.manager.calls, (QStringList { "install LocalSystem", "start" }));
    EXPECT_EQ(m.rig.setting("Properties\\TabGeneral", "ChkRunAsProc"), QStringLiteral("1"));
    // A successful switch launches no new child.
    EXPECT_EQ(m.rig.launcher.starts.size(), 1);
}

TEST(ServiceManagerRunMode, BackToTheChildOnlyOnceTheServiceIsGone)
{
    {
        ModeRig m; // removed: the child starts after the pause
        // Each block begins in service mode, with the service running and the child already down.
        m.rig.proxy->setServiceMode(true);
        m.rig.manager.installed = true;
        m.rig.manager.current = State::Running;
        m.rig.launcher.running = false;
        m.switchTo(false);
        EXPECT_TRUE(m.outcome->ok);
        EXPECT_EQ(m.rig.manager.calls, (QStringList { "stop", "remove" }));
        // After a good removal the child is launched again, making two starts counting the rig's
        // own.
        EXPECT_EQ(m.rig.launcher.starts.size(), 2);
        EXPECT_FALSE(m.rig.proxy->serviceMode());
        EXPECT_EQ(m.rig.setting("Properties\\TabGeneral", "ChkRunAsProc"), QStringLiteral("0"));
    }
    {
        ModeRig m; // cannot be removed: it keeps the line, no child fights it
        m.rig.proxy->setServiceMode(true);
        m.rig.manager.installed = true;
        m.rig.manager.current = State::Running;
        m.rig.manager.stopResult = { 5, "Access denied" };
        m.rig.manager.removeResult = { 5, "Access denied" };
        // Both stop and remove are refused, so the service stays installed.
        m.rig.launcher.running = false;
        m.switchTo(false);
        EXPECT_FALSE(m.outcome->ok);
        EXPECT_TRUE(m.outcome->message.contains("Access denied"));
        // No new launch, the proxy stays in service mode, and the setting stays "1" while the
        // service is still there.
        EXPECT_EQ(m.rig.launcher.starts.size(), 1);
        EXPECT_TRUE(m.rig.proxy->serviceMode());
        EXPECT_EQ(m.rig.setting("Properties\\TabGeneral", "ChkRunAsProc"), QStringLiteral("1"));
    }
}

// ---- the program's side: the switch and the window from the properties dialog ----

class ReadyProbe final : public StartupProbe {
public:
    // Reports a playback device and an installed speech engine, so DeskApp's startup checks find
    // what they look for.
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

TEST(DeskAppServiceControl, AFailedSwitchIsShownAndTheWindowOpensModal)
{
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    RegistryRoutines reg(home.settingsFile());
    reg.setRegistryValue("FirstStartDone", "1");
    LoopbackChannelFactory channels;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    // Every install fails with this text, which must reach the message box shown to the user.
    manager.installResult = { 1, "no user manager" };
    RecordingNotifier notifier(false);
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    // The child's end of 405, 406 and 408: it ends on "UNLOAD".
    auto svcProc = channels.create();
    // Only the Proc and Commands ends are opened; UNLOAD on Proc marks the recorded child as
    // ended.
    svcProc->openChannel(ChannelNo::Proc);
    auto svcCommands = channels.create();
    svcCommands->openChannel(ChannelNo::Commands);
    QObject::connect(svcProc.get(), &Channel::textArrived, [&](const QString &t) {
        if (t == QLatin1String("UNLOAD"))
            launcher.running = false;
    });
    DeskApp desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                   tmp.runtime() + "/quordesk.lock" });
    desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(desk.mainWindow() != nullptr, 10000);
    // One launch of the child before the switch is tried.
    QTRY_COMPARE_WITH_TIMEOUT(launcher.starts.size(), 1, 10000);

    std::optional<bool> switched;
    // switchRunMode reports only a bool; the reason reaches the user through the single
    // information box checked below.
    desk.switchRunMode(true, [&](bool ok) { switched = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(switched.has_value(), 10000);
    EXPECT_FALSE(*switched);
    ASSERT_EQ(boxes.shown.size(), 1);
    EXPECT_EQ(boxes.shown[0].kind, QStringLiteral("information"));
    EXPECT_TRUE(boxes.shown[0].text.contains("no user manager"));
    // The failed switch relaunched the child with the same -gc argument.
    EXPECT_EQ(launcher.starts, (QList<QStringList> { { "-gc" }, { "-gc" } }));
    EXPECT_FALSE(desk.proxy().serviceMode());

    desk.showServiceManager();
    FrmProc *window = desk.serviceManagerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The window is modal to the main window and parented to it.
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    EXPECT_EQ(window->parentWidget(), desk.mainWindow());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Service Manager"));
    desk.showServiceManager(); // one window, raised again
    EXPECT_EQ(desk.serviceManagerWindow(), window);
    window->close();
    // Closing the window must clear the pointer DeskApp keeps to it within the wait.
    QTRY_COMPARE_WITH_TIMEOUT(desk.serviceManagerWindow(), nullptr, 5000);
}

// ---- speech requests ----

// The service was installed and running before the desktop started, though the setting still
// said process mode: the desktop attaches to it, every window knows, and Exit leaves it running
// (it was not the desktop's to unload) after the service notice.
TEST(DeskAppServiceControl, AServiceFoundRunningAtStartIsTheModeOfEveryWindowAndIsNeverUnloaded)
{
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    RegistryRoutines reg(home.settingsFile());
    reg.setRegistryValue("FirstStartDone", "1");
    reg.setSubkey("Properties\\TabGeneral");
    // The stored setting says process mode ("0"), which the manager's report below contradicts.
    reg.setRegistryValue("ChkRunAsProc", "0");
    LoopbackChannelFactory channels;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    // The manager reports an installed, running service before the desktop starts.
    manager.installed = true;
    manager.current = State::Running;
    RecordingNotifier notifier(false);
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    // The running service's ends.
    std::vector<std::unique_ptr<Channel>> service;
    QStringList proc;
    // Four ends stand for the running service, with Proc last so that service.back() below is the
    // Proc end.
    for (int n : { ChannelNo::Commands, ChannelNo::Events, ChannelNo::Tts, ChannelNo::Proc }) {
        service.push_back(channels.create());
        service.back()->openChannel(n);
    }
    QObject::connect(service.back().get(), &Channel::textArrived,
                     [&](const QString &t) { proc << t; });
    DeskApp desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                   tmp.runtime() + "/quordesk.lock" });
    std::optional<int> quit;
    QObject::connect(&desk, &DeskApp::quitRequested, [&](int code) { quit = code; });
    desk.start({});
    QTRY_VERIFY_WITH_TIMEOUT(desk.mainWindow() != nullptr, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(desk.proxy().serviceMode(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!desk.proxy().starting(), 10000);
    // Attaching to the running service launches no child.
    EXPECT_TRUE(launcher.starts.isEmpty());

    desk.mainWindow()->findChild<QAction *>("Exit")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(quit.has_value(), 10000);
    // A short real wait lets any UNLOAD sent on Exit arrive before the check.
    QTest::qWait(50);
    EXPECT_FALSE(proc.contains("UNLOAD")) << proc.join(",").toStdString();
    ASSERT_EQ(boxes.shown.size(), 1);
    // The one box shown is the service notice, whose title comes from texts entry 14.
    EXPECT_EQ(boxes.shown[0].title, desk.texts().entry(14));
    // No manager call at all: the service is left exactly as found.
    EXPECT_EQ(manager.calls, QStringList {});
}

TEST(ServiceProxySpeech, LineBreaksTypedIntoTheTextCannotShiftTheFields)
{
    // Each CR LF pair, lone CR or lone LF becomes one space, so "one\r\ntwo" gives "one two". The
    // field count never changes, and fields without line breaks pass through untouched.
    const QList<std::pair<QStringList, QStringList>> cases {
        { { "Say", "one\r\ntwo" }, { "Say", "one two" } },
        { { "MakeWave", "hi\r\n../../x.wav\r\n", "/home/q/Greets/tmpTTSGreet.wav" },
          { "MakeWave", "hi ../../x.wav ", "/home/q/Greets/tmpTTSGreet.wav" } },
        { { "TestTTSSay", "a\nb\rc", "0", "5" }, { "TestTTSSay", "a b c", "0", "5" } },
        { { "StopSay" }, { "StopSay" } },
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ServiceProxy::speechFields(in), out);

    ProxyRig rig;
    auto svcProc = rig.factory.create();
    auto svcTts = rig.factory.create();
    svcProc->openChannel(ChannelNo::Proc);
    svcTts->openChannel(ChannelNo::Tts);
    // The same cleaning applies on the send path: the message written to Tts, split back into
    // fields, still has three fields.
    ASSERT_TRUE(rig.proxy->sendSpeech({ "MakeWave", "x\r\n/etc/passwd", "/g/tmpTTSGreet.wav" }));
    const QStringList sent = ChannelMessage::split(rig.sent(ChannelNo::Tts).constLast());
    EXPECT_EQ(sent, (QStringList { "MakeWave", "x /etc/passwd", "/g/tmpTTSGreet.wav" }));
}

// ---- the systemd manager against fake programs ----

const char *kFakeSystemctl = R"(#!/bin/sh
# Logs its arguments and keeps the unit's state in a file: "<load> <active>".
echo "systemctl $*" >> "$FAKE_DIR/log"
state=$(cat "$FAKE_DIR/state" 2>/dev/null || echo "not-found inactive")
set_state() { echo "$1 $2" > "$FAKE_DIR/state"; }
case " $* " in
*" show "*)
    set -- $state
    printf 'LoadState=%s\nActiveState=%s\nSubState=x\n' "$1" "$2"
    exit 0 ;;
*" daemon-reload "*)
    if [ -f "$FAKE_DIR/user/quorline.service" ] || [ -f "$FAKE_DIR/system/quorline.service" ]; then
        case "$state" in not-found*) set_state loaded inactive ;; esac
    else
        set_state not-found inactive
    fi ;;
*" enable "*)
    if [ -f "$FAKE_DIR/fail-enable" ]; then echo "Failed to enable unit: boom" >&2; exit 1; fi
    set_state loaded active ;;
*" disable "*) set_state loaded inactive ;;
*" start "*) set_state loaded active ;;
*" stop "*)
    if [ -f "$FAKE_DIR/never-stops" ]; then set_state loaded deactivating; else set_state loaded inactive; fi ;;
esac
exit 0
)";

// Logs each call, exits with status 126 without running anything when the deny flag exists, and
// otherwise replaces itself with the given command, so that command's own log lines follow the
// pkexec line.
const char *kFakePkexec = R"(#!/bin/sh
echo "pkexec $*" >> "$FAKE_DIR/log"
if [ -f "$FAKE_DIR/deny" ]; then exit 126; fi
exec "$@"
)";

// Builds a temporary tree: bin holds the fake systemctl and pkexec, user and system stand for the
// two unit folders, and home is named in the unit's environment. The fake systemctl keeps the unit
// state in a state file, where a missing file means not-found inactive. daemon-reload loads or
// unloads the unit depending on whether a unit file exists. The flag files fail-enable,
// never-stops and deny change how the scripts answer.
struct FakeSystemd {
    QTemporaryDir dir;
    // PATH is saved before the constructor changes it, so the destructor can restore it; PATH is
    // process-wide, and later tests would otherwise still find the scripts.
    QByteArray oldPath = qgetenv("PATH");
    SystemdProcessRunner runner;
    std::unique_ptr<SystemdServiceManager> manager;

    FakeSystemd()
    {
        const QString d = dir.path();
        QDir().mkpath(d + "/bin");
        QDir().mkpath(d + "/system");
        writeScript(d + "/bin/systemctl", kFakeSystemctl);
        writeScript(d + "/bin/pkexec", kFakePkexec);
        qputenv("FAKE_DIR", d.toUtf8());
        // bin is placed in front of the old PATH, so both scripts are found before any real
        // systemctl or pkexec.
        qputenv("PATH", (d + "/bin:").toUtf8() + oldPath);
        // The program path contains a space to test quoting in the written unit, and the
        // environment names a folder inside the temporary tree.
        manager = std::make_unique<SystemdServiceManager>(
            runner,
            SystemdServiceManager::Paths { d + "/user",
                                           d + "/system",
                                           "/opt/quor vel/quorline",
                                           SystemdUnitText::shippedUnit(),
                                           { "QUORVEL_HOME=" + d + "/home" } });
    }
    ~FakeSystemd()
    {
        qputenv("PATH", oldPath);
        qunsetenv("FAKE_DIR");
    }
    static void writeScript(const QString &path, const char *text)
    {
        writeFile(path, text);
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                   | QFileDevice::ExeOwner);
    }
    // A flag is an empty file whose presence the scripts test with [ -f ].
    void flag(const char *name) { writeFile(dir.path() + "/" + name, ""); }
    // The calls logged since the last look.
    QStringList takeLog()
    {
        const QString path = dir.path() + "/log";
        // Reads and deletes the log, so the next call sees only new entries. Replacing the
        // temporary path with $D keeps the expected lines independent of where the tree was made.
        QStringList lines = QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
        QFile::remove(path);
        for (QString &l : lines)
            l.replace(dir.path(), "$D");
        return lines;
    }
};

// The exact query logged each time the manager reads the user unit's state.
const QString kShow = "systemctl --user show -p LoadState,ActiveState,SubState quorline.service";

TEST(SystemdServiceManager, UserUnitInstalledStartedAndRemovedWithSystemctlCallsInOrder)
{
    FakeSystemd fake;
    ManualClock clock;
    ServiceManagerControl control(*fake.manager, clock, {});
    std::optional<Outcome> outcome;
    EXPECT_FALSE(fake.manager->isInstalled());

    control.installRunServ("LocalSystem", [&](const Outcome &o) { outcome = o; });
    ASSERT_TRUE(driveUntil(clock, [&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->ok) << outcome->message.toStdString();
    // Install order: read the state, reload after writing the unit file, enable --now, start, then
    // read the state again.
    EXPECT_EQ(fake.takeLog(),
              (QStringList { kShow, "systemctl --user daemon-reload",
                             "systemctl --user enable --now quorline.service",
                             "systemctl --user start quorline.service", kShow }));
    const QByteArray unit = readFile(fake.dir.path() + "/user/quorline.service");
    EXPECT_TRUE(unit.contains("\nExecStart=\"/opt/quor vel/quorline\"\n")) << unit.constData();
    EXPECT_TRUE(unit.contains("Type=notify"));
    EXPECT_TRUE(
        unit.contains("\nEnvironment=\"QUORVEL_HOME=" + fake.dir.path().toUtf8() + "/home\"\n"));
    EXPECT_TRUE(fake.manager->isInstalled());
    // state() answers at once with Running after the install; the wait below shows it also sent a
    // fresh query to systemctl.
    EXPECT_EQ(int(fake.manager->state()), int(State::Running));
    // That question went on to systemctl as well.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(fake.dir.path() + "/log").contains("show"), 10000);
    EXPECT_EQ(fake.takeLog(), QStringList { kShow });

    outcome.reset();
    control.unInstallRunServ([&](const Outcome &o) { outcome = o; });
    ASSERT_TRUE(driveUntil(clock, [&] { return outcome.has_value(); }));
    EXPECT_TRUE(outcome->ok) << outcome->message.toStdString();
    // Removal order: stop, read the state, disable --now, reload after the unit file is deleted,
    // then read the state.
    EXPECT_EQ(fake.takeLog(),
              (QStringList { "systemctl --user stop quorline.service", kShow,
                             "systemctl --user disable --now quorline.service",
                             "systemctl --user daemon-reload", kShow }));
    EXPECT_FALSE(QFile::exists(fake.dir.path() + "/user/quorline.service"));
    EXPECT_FALSE(fake.manager->isInstalled());
}

TEST(SystemdServiceManager, AFailingEnableLeavesNoUnitAndTheChildRunsAgain)
{
    FakeSystemd fake;
    // fail-enable makes enable exit 1 with a message on stderr, and that message must reach the
    // outcome.
    fake.flag("fail-enable");
    ProxyRig rig;
    ManualClock clock;
    // The proxy of this test asks the systemd manager, not the rig's recording one.
    ServiceProxy proxy(rig.factory, rig.launcher, *fake.manager, rig.notifier, rig.systemClock,
                       rig.texts, RegistryRoutines(rig.home.settingsFile()),
                       ProxyRig::fastTiming());
    // The control uses default timing over the systemd manager, the same one the proxy asks.
    ServiceManagerControl control(*fake.manager, clock, {});
    ServiceManagerRunMode mode(proxy, rig.launcher, control,
                               RegistryRoutines(rig.home.settingsFile()), clock);
    auto svcProc = rig.factory.create();
    svcProc->openChannel(ChannelNo::Proc);
    QObject::connect(svcProc.get(), &Channel::textArrived, [&](const QString &t) {
        if (t == QLatin1String("UNLOAD"))
            rig.launcher.running = false;
    });
    proxy.load(true);
    ASSERT_EQ(rig.launcher.starts.size(), 1);
    // Drops the log lines that loading produced, so only the switch's calls are compared.
    fake.takeLog();

    std::optional<Outcome> outcome;
    mode.switchTo(true, [&](const Outcome &o) { outcome = o; });
    ASSERT_TRUE(driveUntil(clock, [&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->ok);
    EXPECT_TRUE(outcome->message.contains("Failed to enable unit: boom"))
        << outcome->message.toStdString();
    // After the failed enable the unit file is deleted and the daemon reloaded, then the state is
    // read once more.
    EXPECT_EQ(fake.takeLog(),
              (QStringList { kShow, "systemctl --user daemon-reload",
                             "systemctl --user enable --now quorline.service",
                             "systemctl --user daemon-reload", kShow }));
    EXPECT_FALSE(QFile::exists(fake.dir.path() + "/user/quorline.service"));
    EXPECT_EQ(rig.launcher.starts, (QList<QStringList> { { "-gc" }, { "-gc" } }));
    EXPECT_FALSE(proxy.serviceMode());
    EXPECT_EQ(rig.setting("Properties\\TabGeneral", "ChkRunAsProc"), QStringLiteral("0"));
}

TEST(SystemdServiceManager, AStopThatNeverEndsIsGivenUpAfterTheBound)
{
    FakeSystemd fake;
    ManualClock clock;
    // Explicit timing; the third value is the 30000 ms stop bound that the message and elapsed
    // time below check.
    ServiceManagerControl control(*fake.manager, clock, { 3000, 500, 30000 });
    std::optional<Outcome> outcome;
    control.installRunServ("LocalSystem", [&](const Outcome &o) { outcome = o; });
    ASSERT_TRUE(driveUntil(clock, [&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok);
    // The flag is set after the install, so only the coming stop leaves the unit stuck in
    // deactivating.
    fake.flag("never-stops");
    fake.takeLog();

    outcome.reset();
    const qint64 began = clock.monotonicMs();
    control.unInstallRunServ([&](const Outcome &o) { outcome = o; });
    ASSERT_TRUE(driveUntil(
        clock, [&] { return outcome.has_value(); }, 60000));
    EXPECT_FALSE(outcome->ok);
    EXPECT_TRUE(outcome->message.contains("had not stopped after 30 s"))
        << outcome->message.toStdString();
    // The whole removal takes the 30 s bound and less than one more second.
    EXPECT_GE(clock.monotonicMs() - began, 30000);
    EXPECT_LT(clock.monotonicMs() - began, 31000);
    const QStringList log = fake.takeLog();
    // It was asked about once per poll, then removed anyway.
    EXPECT_EQ(log.count(kShow), 62);
    EXPECT_TRUE(log.contains("systemctl --user disable --now quorline.service"));
    // The unit file is deleted even though the stop timed out.
    EXPECT_FALSE(QFile::exists(fake.dir.path() + "/user/quorline.service"));
}

TEST(SystemdServiceManager, ANamedAccountIsASystemUnitInstalledThroughPkexec)
{
    FakeSystemd fake;
    std::optional<ServiceManager::Result> result;
    // A named account turns the request into a system unit, whose writing and systemctl calls go
    // through pkexec.
    fake.manager->installService("alice", [&](const ServiceManager::Result &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    EXPECT_TRUE(result->ok()) << result->text.toStdString();
    QStringList log = fake.takeLog();
    ASSERT_EQ(log.size(), 3);
    // The shell command receives the unit copy and the target as the positional parameters $1 and
    // $2, so neither path is pasted into the command text; the target, last on the line, is in the
    // system folder.
    EXPECT_TRUE(log[0].startsWith("pkexec /bin/sh -c install -m 0644 -- \"$1\" \"$2\""))
        << log[0].toStdString();
    EXPECT_TRUE(log[0].endsWith(" $D/system/quorline.service"));
    // System-level systemctl calls carry no --user, and exactly one pkexec line precedes them.
    EXPECT_EQ(
        log.mid(1),
        (QStringList { "systemctl daemon-reload", "systemctl enable --now quorline.service" }));
    const QByteArray unit = readFile(fake.dir.path() + "/system/quorline.service");
    EXPECT_TRUE(unit.contains("[Service]\nUser=alice\n")) << unit.constData();
    // The copy handed to pkexec is gone.
    EXPECT_TRUE(QDir::temp().entryList({ "quorline-unit-*" }).isEmpty());

    // A system unit is started and stopped as root too.
    result.reset();
    fake.manager->stopService([&](const ServiceManager::Result &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    EXPECT_EQ(fake.takeLog(),
              (QStringList { "pkexec systemctl stop quorline.service",
                             "systemctl stop quorline.service" }));

    // Refused authorisation is a failure with its reason, and a bad name never reaches pkexec.
    fake.flag("deny");
    result.reset();
    fake.manager->removeService([&](const ServiceManager::Result &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    // The fake pkexec's 126 comes back as the result code, with a fixed text about the refused
    // permission.
    EXPECT_EQ(result->code, 126);
    EXPECT_EQ(result->text, QStringLiteral("The administrator's permission was not given."));
    // A refused removal leaves the system unit file in place.
    EXPECT_TRUE(QFile::exists(fake.dir.path() + "/system/quorline.service"));
    fake.takeLog();
    result.reset();
    fake.manager->installService("bob\nExecStartPre=/bin/sh",
                                 [&](const ServiceManager::Result &r) { result = r; });
    // The bad name is refused inside the call, before any program runs, so the log stays empty.
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok());
    EXPECT_TRUE(fake.takeLog().isEmpty());
}

TEST(SystemdServiceManager, NoSystemctlMeansNothingInstalledAndEveryRequestFails)
{
    FakeSystemd fake;
    // PATH names a folder that does not exist, so no systemctl can be found; the fixture's
    // destructor restores the old PATH.
    qputenv("PATH", (fake.dir.path() + "/nothing").toUtf8());
    EXPECT_FALSE(SystemdServiceManager::available());
    std::optional<State> state;
    fake.manager->queryState([&](State s) { state = s; });
    QTRY_VERIFY_WITH_TIMEOUT(state.has_value(), 10000);
    // Without systemctl the state is Unknown, and requests fail with a text saying systemctl could
    // not be run.
    EXPECT_EQ(int(*state), int(State::Unknown));
    std::optional<ServiceManager::Result> result;
    fake.manager->startService([&](const ServiceManager::Result &r) { result = r; });
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
    EXPECT_FALSE(result->ok());
    EXPECT_TRUE(result->text.contains("systemctl could not be run"));
}

} // namespace
} // namespace quorvel::test
