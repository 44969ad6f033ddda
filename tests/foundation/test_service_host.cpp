/*
 * Runs the built service binary as a child process in a temporary data home and checks how it
 * starts, runs and ends in each run mode. Settings are written through RegistryRoutines before
 * start, and the journal is read back from the _Sys.txt files. The child is stopped either by an
 * UNLOAD message sent with the channel tool or by SIGTERM. A small datagram socket plays systemd's
 * notification socket so readiness and stopping messages can be checked. Two tests use a real
 * systemd user manager or systemd-analyze when present and skip otherwise.
 */
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::test::binPath;
using quorvel::test::TempHome;

namespace {

class ServiceHostTest : public ::testing::Test {
protected:
    // Every test starts with the system journal on so Opening and error lines appear.
    // NOTIFY_SOCKET and INVOCATION_ID are removed from this process's environment, because the
    // children inherit it and those variables would make a child believe systemd had started it.
    ServiceHostTest()
        : home(tmp.home())
    {
        setting("Properties\\TabLog", "chkLogSys", "1");
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("INVOCATION_ID");
    }

    void setting(const QString &section, const QString &name, const QString &value)
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey(section);
        reg.setRegistryValue(name, value);
    }

    // Joins every _Sys.txt file, not just today's, so a line written just after midnight is still
    // found.
    QString journalText() const
    {
        QString all;
        for (const QString &f : QDir(home.journalDir()).entryList({ "*_Sys.txt" }, QDir::Files))
            all += QString::fromUtf8(quorvel::test::readFile(home.journalDir() + '/' + f));
        return all;
    }

    // Only checks that the program started; each test waits for the end or for journal lines
    // itself.
    void start(QProcess &p, const QStringList &args)
    {
        p.setProgram(binPath("quorline"));
        p.setArguments(args);
        p.start();
        ASSERT_TRUE(p.waitForStarted());
    }

    // Exit code 0 means the message was delivered. Callers retry inside qWaitFor, since delivery
    // fails while nothing listens on channel 405.
    bool sendUnload()
    {
        return QProcess::execute(binPath("quorvel-chan"), { "send", "405", "UNLOAD" }) == 0;
    }

    TempHome tmp;
    DataHome home;
};

TEST_F(ServiceHostTest, EndsSilentlyWhenTheDesktopDidNotStartIt)
{
    setting("Properties\\TabGeneral", "ChkRunAsProc", "0");
    // An empty command line and "-gc " with a trailing blank both make the child end at once. Only
    // the exact "-gc" starts process mode when ChkRunAsProc is 0.
    for (const QStringList &args : { QStringList {}, QStringList { "-gc " } }) {
        QProcess p;
        start(p, args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(p.readAllStandardError().isEmpty());
    }
    EXPECT_FALSE(journalText().contains("Opening"));
}

TEST_F(ServiceHostTest, ProcessModeLoadsAndEndsOnUnload)
{
    setting("Properties\\TabGeneral", "ChkRunAsProc", "0");
    QProcess p;
    start(p, { "-gc" });
    // Waiting for the Opening line makes sure the first copy is running before the second is
    // started.
    QTRY_VERIFY_WITH_TIMEOUT(journalText().contains(" : ->Opening Quorvel 1.1 Process(0)\r\n"),
                             10000);

    // A second copy ends at once and silently while the first runs.
    QProcess second;
    // A second copy with the same arguments must end with 0 while the first still runs; a single
    // Opening line proves it never opened.
    start(second, { "-gc" });
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(journalText().count("Opening"), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return sendUnload(); }, 10000));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ServiceHostTest, AbsentModeRunsAsAProcessAndStopsOnSigterm)
{
    QProcess p;
    // With ChkRunAsProc absent, the child runs as a process even without -gc.
    start(p, {});
    QTRY_VERIFY_WITH_TIMEOUT(journalText().contains("Opening Quorvel 1.1 Process"), 10000);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    // SIGTERM must end the child normally with exit code 0 rather than kill it by the signal.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ServiceHostTest, DamagedSettingsFileIsJournalledAndTheServiceRunsOn)
{
    QByteArray bytes = quorvel::test::readFile(home.settingsFile());
    // The explicit length cuts the header short: the 13 bytes before '[' plus 11 more leave
    // "[Properties" with no closing bracket. A final line without an ending is appended as well.
    bytes.prepend(QByteArray("\x01\x02garbage\xff\xfe\r\n[Properties\\Tab", 24) + "\r\n");
    bytes.append("truncated line without an end");
    quorvel::test::writeFile(home.settingsFile(), bytes);
    QProcess p;
    start(p, { "-gc" });
    QTRY_VERIFY_WITH_TIMEOUT(journalText().contains("Opening Quorvel 1.1 Process"), 10000);
    // The damage is journalled under ErrSettings, while the service still reaches Opening and ends
    // normally on UNLOAD.
    EXPECT_TRUE(journalText().contains(" : ErrSettings->")) << journalText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendUnload(); }, 10000));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
}

// With no XDG_RUNTIME_DIR the runtime folder sits in the shared /tmp, where another user can
// make it first and hold the lock; the service then ended without a word.
TEST_F(ServiceHostTest, ForeignRuntimeFolderIsRefusedOutLoud)
{
    // The root folder belongs to root, so for an ordinary user it is already owned by someone
    // else. Run as root, the test makes a folder and hands it to another user and group id.
    QString theirs = "/";
    if (::geteuid() == 0) {
        theirs = tmp.runtime() + "/theirs";
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This variable makes the child use the given folder as its runtime folder.
    env.insert("QUORVEL_RUNTIME_DIR", theirs);
    p.setProcessEnvironment(env);
    start(p, { "-gc" });
    ASSERT_TRUE(p.waitForFinished(10000));
    // The refusal gives exit code 1, a message on stderr and an ErrRuntimeFolder journal line
    // naming the folder.
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("belongs to user")) << err.toStdString();
    EXPECT_TRUE(journalText().contains("ErrRuntimeFolder->runtime folder " + theirs))
        << journalText().toStdString();
}

// With nowhere to keep calls or journal lines every later failure would pass in silence.
TEST_F(ServiceHostTest, UnwritableDataHomeIsToldOnStderr)
{
    QDir(home.journalDir()).removeRecursively();
    // A plain file at the journal folder's path means the folder can neither be created nor
    // written in.
    quorvel::test::writeFile(home.journalDir(), "a file where the journal folder belongs");
    QProcess p;
    start(p, { "-gc" });
    QByteArray err;
    // Stderr is gathered as it arrives because the child keeps running; the message must name the
    // journal folder, and UNLOAD still ends the child with 0.
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("cannot write in"), 10000);
    EXPECT_TRUE(err.contains(home.journalDir().toLocal8Bit())) << err.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendUnload(); }, 10000));
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
}

// The journal moved to another disk behind the owner's link kept nothing, and said so only in
// itself. Now it is followed; a link planted in the record tree is told on stderr at start.
TEST_F(ServiceHostTest, MovedJournalIsWrittenAndRefusedLinksAreToldOnStderr)
{
    // cleanPath resolves the "..", so the link target and the later folder listing use the same
    // plain path outside the data home.
    const QString disk = QDir::cleanPath(tmp.path("../disk/Journal"));
    ASSERT_TRUE(QDir().mkpath(disk));
    ASSERT_TRUE(QDir(home.journalDir()).removeRecursively());
    // The journal folder itself is replaced by a link, which the service is expected to follow.
    ASSERT_TRUE(QFile::link(disk, home.journalDir()));
    ASSERT_TRUE(QDir().mkpath(home.logDir()));
    const QString planted = home.logDir() + "/2026";
    // A second link, inside the log folder, is the one the service must refuse and report.
    ASSERT_TRUE(QFile::link(tmp.path("../disk"), planted));

    QProcess p;
    start(p, { "-gc" });
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("is a link"), 10000);
    EXPECT_TRUE(err.contains("quorline: " + planted.toLocal8Bit() + " is a link"))
        << err.constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendUnload(); }, 10000));
    ASSERT_TRUE(p.waitForFinished(10000));
    // The followed journal link must not be reported on stderr, the planted one must be journalled
    // under ErrDataHomeLink, and journal files must appear in the link's target.
    EXPECT_FALSE(err.contains(home.journalDir().toLocal8Bit() + " is")) << err.constData();
    EXPECT_TRUE(journalText().contains("ErrDataHomeLink->" + planted))
        << journalText().toStdString();
    EXPECT_FALSE(QDir(disk).entryList({ "*_Sys.txt" }, QDir::Files).isEmpty());
}

TEST_F(ServiceHostTest, ServiceModeWithoutSystemdRefusesToRun)
{
    // Service mode with no notification socket is refused with exit code 1 and exactly this single
    // stderr line.
    setting("Properties\\TabGeneral", "ChkRunAsProc", "1");
    QProcess p;
    start(p, { "-gc" });
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(p.readAllStandardError(), "This program must be started as a service.\n");
}

// Stands in for systemd's notification socket.
class NotifySocket {
public:
    // Binds a non-blocking datagram socket at path. The address is zeroed first and the copy
    // leaves the last byte of sun_path zero, so a long path is cut but stays terminated.
    // SOCK_CLOEXEC keeps the socket out of the child.
    explicit NotifySocket(const QString &path)
        : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(),
                    std::min<size_t>(p.size(), sizeof addr.sun_path - 1));
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    ~NotifySocket() { ::close(m_fd); }

    // Drains every waiting datagram without blocking, since recv returns -1 once the queue is
    // empty. All messages seen so far are kept, one per line, so later calls still find READY=1.
    QString received()
    {
        char buf[512];
        ssize_t n;
        while ((n = ::recv(m_fd, buf, sizeof buf, 0)) > 0)
            m_text += QString::fromUtf8(buf, static_cast<int>(n)) + '\n';
        return m_text;
    }

private:
    QString m_path;
    int m_fd = -1;
    QString m_text;
};

TEST_F(ServiceHostTest, ServiceModeNotifiesSystemdAndOutlivesUnloadUntilSigterm)
{
    setting("Properties\\TabGeneral", "ChkRunAsProc", "1");
    // The socket is bound before the child starts, so its first message has somewhere to go.
    NotifySocket notify(tmp.runtime() + "/notify");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NOTIFY_SOCKET", tmp.runtime() + "/notify");
    p.setProcessEnvironment(env);
    start(p, {});
    // With ChkRunAsProc 1 and a notification socket, the child runs as a service and reports
    // READY=1 without any -gc.
    QTRY_VERIFY_WITH_TIMEOUT(notify.received().contains("READY=1"), 10000);
    EXPECT_TRUE(journalText().contains("Opening Quorvel 1.1 Process"));

    // "UNLOAD" unloads the forms; a service keeps running until systemd stops it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sendUnload(); }, 10000));
    // Channel 405 closed with the forms: nobody takes the next control message.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Exit code 1 means nothing takes messages on channel 405 any more, while the process
            // itself must still be running.
            return QProcess::execute(binPath("quorvel-chan"), { "send", "405", "GETSOUNDINDEX" })
                == 1;
        },
        10000));
    EXPECT_EQ(p.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 0);
    // STOPPING=1 must have been sent before the child ended on SIGTERM.
    EXPECT_TRUE(notify.received().contains("STOPPING=1"));
}

// Started by systemd before any desktop chose a mode ("ChkRunAsProc" absent) or with the
// process mode stored: the unit still hears READY=1 and SIGTERM stops the service.
TEST_F(ServiceHostTest, NotifyUnitGetsReadinessWhateverTheStoredMode)
{
    // The absent case must come first: the fresh data home has no ChkRunAsProc, and once "0" is
    // written it stays for the next pass. Each pass binds its own socket path.
    for (const char *mode : { "", "0" }) {
        SCOPED_TRACE(*mode ? mode : "absent");
        if (*mode)
            setting("Properties\\TabGeneral", "ChkRunAsProc", mode);
        const QString path = tmp.runtime() + "/notify-" + (*mode ? mode : "absent");
        NotifySocket notify(path);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NOTIFY_SOCKET", path);
        p.setProcessEnvironment(env);
        start(p, {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return notify.received().contains("READY=1"); }, 10000));
        EXPECT_EQ(p.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(notify.received().contains("STOPPING=1"));
    }
}

// The same under a real user manager, where the machine has one.
TEST_F(ServiceHostTest, TransientUserUnitBecomesActive)
{
    QProcess probe;
    probe.start(QStringLiteral("systemctl"), { "--user", "is-system-running" });
    // Skips unless a user manager answers and both systemd-run and the user environment are
    // usable.
    if (!probe.waitForFinished(5000) || probe.exitStatus() != QProcess::NormalExit
        || probe.readAllStandardOutput().trimmed().isEmpty()
        || QProcess::execute(QStringLiteral("systemd-run"), { "--user", "--version" }) != 0
        || QProcess::execute(QStringLiteral("systemctl"), { "--user", "show-environment" }) != 0)
        GTEST_SKIP() << "no systemd user manager here";

    // The process id in the unit name keeps concurrent runs from sharing one unit.
    const QString unit = QStringLiteral("quorline-test-%1").arg(::getpid());
    QProcess run;
    // Type=notify makes systemd-run wait for READY=1. The two variables point the unit at this
    // test's data home and runtime folder, since a user unit does not inherit the test's
    // environment.
    run.start(QStringLiteral("systemd-run"),
              { "--user", "--unit=" + unit, "--property=Type=notify",
                "--setenv=QUORVEL_HOME=" + home.root(),
                "--setenv=QUORVEL_RUNTIME_DIR=" + tmp.runtime(), binPath("quorline") });
    // systemd-run returns once the unit started, which for a notify unit is after READY=1.
    ASSERT_TRUE(run.waitForFinished(30000));
    const QByteArray errors = run.readAllStandardError();
    // The unit is stopped and its failed state cleared before the exit code is checked, so a
    // failed start leaves no unit behind.
    QProcess::execute(QStringLiteral("systemctl"), { "--user", "stop", unit });
    QProcess::execute(QStringLiteral("systemctl"), { "--user", "reset-failed", unit });
    EXPECT_EQ(run.exitCode(), 0) << errors.constData();
}

TEST_F(ServiceHostTest, ShippedUnitPassesSystemdVerification)
{
    const QString analyze = QStringLiteral("/usr/bin/systemd-analyze");
    if (!QFile::exists(analyze))
        GTEST_SKIP() << "systemd-analyze not installed";
    QByteArray unit = quorvel::test::readFile(
        QStringLiteral(QUORVEL_TEST_SOURCE_DIR "/../packaging/quorline.service"));
    ASSERT_FALSE(unit.isEmpty());
    // Verify against the binary of this build: the unit names the installed path.
    unit.replace("/usr/bin/quorline", binPath("quorline").toUtf8());
    const QString copy = tmp.runtime() + "/quorline.service";
    quorvel::test::writeFile(copy, unit);
    QProcess verify;
    // Merged channels count warnings printed on stderr as output, so any warning fails the
    // empty-output check.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, { "verify", copy });
    ASSERT_TRUE(verify.waitForFinished(30000));
    EXPECT_EQ(verify.exitCode(), 0) << verify.readAll().constData();
    EXPECT_TRUE(verify.readAll().trimmed().isEmpty());
}

} // namespace
