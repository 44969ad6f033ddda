// The caller-ID dialog: the command list file, the choice of method, and "Test" against the
// simulated modem on a pseudo-terminal, whose real answers must reach the report.
#include "desktop/settings/FrmCallerID.h"
#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// This is the longest each wait may take: the simulator starting, its link appearing, and each
// modem answer reaching the report.
constexpr int kWaitMs = 10000;

// Each test gets a fresh temporary data home. make() collects every lineStateRequested value in
// restored, so a test can count how often the dialog asked for the line back and with which state.
struct CallerIdRig {
    CallerIdRig()
        : home(tmp.home())
        , settings(home.settingsFile())
    {
        home.ensure();
        // Port lock files go into this test's own runtime folder, so a held port is only seen by
        // this test.
        portSettings.lockDirectory = tmp.runtime();
    }
    // Each call builds a new dialog on the same settings and command file, so a test can open the
    // dialog again and see what the previous one stored.
    std::unique_ptr<FrmCallerID> make()
    {
        auto d = std::make_unique<FrmCallerID>(settings, texts, clock, home.atCommandsFile(),
                                               portSettings);
        QObject::connect(d.get(), &FrmCallerID::lineStateRequested,
                         [this](int s) { restored.append(s); });
        return d;
    }
    // get and set work on the CallerID subkey through a new RegistryRoutines each time. get
    // returns "<absent>" when the value is missing, which keeps a missing value apart from an
    // empty one.
    QString get(const QString &name) const
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey("Properties\\TabDevices\\CallerID");
        return reg.getRegistryValue(name).value_or("<absent>");
    }
    void set(const QString &name, const QString &value)
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey("Properties\\TabDevices\\CallerID");
        reg.setRegistryValue(name, value);
    }
    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    SystemClock clock;
    SerialPort::Settings portSettings;
    QList<int> restored;
};

// The simulated modem on a pty, as long as the test runs.
class SimulatedModem {
public:
    // The pseudo-terminal's link is "modem" in the given folder; the simulator writes its log and
    // capture next to it.
    explicit SimulatedModem(const QString &folder)
        : m_link(folder + "/modem")
    {
        m_process.start(
            binPath("quorvel-modemsim"),
            { "--link", m_link, "--log", folder + "/sim.log", "--capture", folder + "/capture" });
    }
    // The simulator is killed and then waited for up to 5000 ms, so no process outlives the test.
    ~SimulatedModem()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Ready only when the process has started and its link file exists, each within kWaitMs.
    // Without this wait, opening the port could race the simulator.
    bool ready()
    {
        return m_process.waitForStarted(kWaitMs)
            && QTest::qWaitFor([&] { return QFileInfo::exists(m_link); }, kWaitMs);
    }
    QString link() const { return m_link; }

private:
    QString m_link;
    QProcess m_process;
};

TEST(CallerIdDialog, CommandListSkipsEmptyLinesAndComments)
{
    struct Case {
        QByteArray file;
        QStringList commands;
    };
    // Expected behaviour: an empty file gives no commands; CRLF and LF line ends both split lines;
    // lines starting with an apostrophe and blank lines are skipped; a last line with no line
    // break still counts; a leading blank is kept.
    const Case cases[] = {
        { "", {} },
        { "AT+VCID=1\r\nAT#CID=1\r\n", { "AT+VCID=1", "AT#CID=1" } },
        { "'Rockwell chips\nAT#CID=1\n\n'AT+VCID=1\nAT%CCID=1", { "AT#CID=1", "AT%CCID=1" } },
        { "\r\n\r\n AT+VCID=1\r\n", { " AT+VCID=1" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(FrmCallerID::parseCommandList(c.file), c.commands) << c.file.constData();
}

TEST(CallerIdDialog, MethodChoiceEnablesTheTestAreaAndOkStoresBoth)
{
    CallerIdRig rig;
    // One comment line and two commands, so the list holds 2 entries and the first command is
    // current.
    writeFile(rig.home.atCommandsFile(), "'common ones\r\nAT+VCID=1\r\nAT#CID=1\r\n");
    // "1" selects the driver method before the dialog is built.
    rig.set("Tapi", "1");
    auto d = rig.make();
    auto *tapi = d->findChild<QRadioButton *>("ptnTapi");
    auto *serial = d->findChild<QRadioButton *>("ptnATCommands");
    auto *commands = d->findChild<QComboBox *>("cmbATCommands");
    auto *test = d->findChild<QPushButton *>("cmdTestATCommand");
    auto *report = d->findChild<QPlainTextEdit *>("txtReport");
    EXPECT_TRUE(tapi->isChecked());
    EXPECT_EQ(commands->count(), 2);
    EXPECT_EQ(commands->currentText(), "AT+VCID=1");
    // With the driver method chosen, the command list, Test button and report start disabled;
    // clicking the AT-command option enables them and clicking the driver option disables them
    // again.
    for (QWidget *w : { static_cast<QWidget *>(commands), static_cast<QWidget *>(test),
                        static_cast<QWidget *>(report) })
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    serial->click();
    EXPECT_TRUE(test->isEnabled());
    EXPECT_TRUE(report->isEnabled());
    tapi->click();
    EXPECT_FALSE(test->isEnabled());

    // The typed command is stored with the driver's way chosen too.
    commands->setEditText("AT+VCID=2");
    // OK stores the typed command even though the driver method is chosen. It also emits
    // lineStateRequested exactly once, with 1.
    d->findChild<QPushButton *>("cmdOK")->click();
    EXPECT_EQ(rig.get("Tapi"), "1");
    EXPECT_EQ(rig.get("cmbATCommands"), "AT+VCID=2");
    EXPECT_EQ(rig.restored, QList<int> { 1 });

    // Cancel stores nothing; every way out restores the line once.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way);
        rig.restored.clear();
        rig.set("Tapi", "0");
        auto again = rig.make();
        // The state the line is returned to on the way out; the dialog emits it through
        // lineStateRequested.
        again->setLineState(2);
        again->show();
        EXPECT_TRUE(again->findChild<QRadioButton *>("ptnATCommands")->isChecked());
        EXPECT_EQ(again->findChild<QComboBox *>("cmbATCommands")->currentText(), "AT+VCID=2");
        again->findChild<QComboBox *>("cmbATCommands")->setEditText("ATI");
        if (way == 0)
            again->findChild<QPushButton *>("cmdCancel")->click();
        else
            again->close();
        EXPECT_EQ(rig.get("cmbATCommands"), "AT+VCID=2");
        EXPECT_EQ(rig.get("Tapi"), "0");
        // The dialog is destroyed before the check, so restored holding a single 2 shows that
        // destroying it emits no second request.
        again.reset();
        EXPECT_EQ(rig.restored, QList<int> { 2 });
    }
}

// A command pasted with its line break would reach the modem as two commands: OK and Test
// refuse it, say why in the report, and store or send nothing.
TEST(CallerIdDialog, ACommandWithALineBreakIsRefused)
{
    // CRLF, CR alone, LF alone and a tab: all are control characters that the dialog refuses.
    for (const char *typed :
         { "AT+VCID=1\r\nATH1", "AT+VCID=1\rATH1", "AT+VCID=1\nATH1", "AT+VCID=1\tX" }) {
        SCOPED_TRACE(QString(typed).toStdString());
        CallerIdRig rig;
        rig.set("cmbATCommands", "AT#CID=1");
        auto d = rig.make();
        d->findChild<QRadioButton *>("ptnATCommands")->click();
        auto *report = d->findChild<QPlainTextEdit *>("txtReport");
        d->findChild<QComboBox *>("cmbATCommands")->setEditText(typed);
        d->findChild<QPushButton *>("cmdTestATCommand")->click();
        EXPECT_TRUE(report->toPlainText().contains("control character"));
        // Without the "comm port" text the report shows no attempt to open a port, so Test sent
        // nothing.
        EXPECT_FALSE(report->toPlainText().contains("comm port")) << "nothing was sent";
        report->clear();
        d->findChild<QPushButton *>("cmdOK")->click();
        EXPECT_TRUE(report->toPlainText().contains("control character"));
        // OK does not accept the dialog, and the stored command stays "AT#CID=1".
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_EQ(rig.get("cmbATCommands"), "AT#CID=1");
    }
}

// The dialog shows the method the line service uses: the driver's caller ID unless "Tapi" says
// otherwise, so OK without a change changes nothing.
TEST(CallerIdDialog, ShowsTheMethodTheServiceUsesAndOkWithoutAChangeKeepsIt)
{
    struct Case {
        const char *stored; // nullptr: absent
        bool withCommand; // the section holds a command, so it exists
        bool driver;
    };
    // A missing "Tapi" means the driver method, whether or not the section holds a command. Only a
    // stored "0" selects AT commands.
    const Case cases[] = {
        { nullptr, false, true }, // a fresh data home
        { nullptr, true, true },  { "1", false, true }, { "0", false, false }, { "0", true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.stored ? c.stored : "<absent>")
                     + (c.withCommand ? " +cmd" : ""));
        CallerIdRig rig;
        if (c.stored)
            rig.set("Tapi", c.stored);
        if (c.withCommand)
            rig.set("cmbATCommands", "AT+VCID=1");
        auto d = rig.make();
        EXPECT_EQ(d->findChild<QRadioButton *>("ptnTapi")->isChecked(), c.driver);
        EXPECT_EQ(d->findChild<QRadioButton *>("ptnATCommands")->isChecked(), !c.driver);
        d->findChild<QPushButton *>("cmdOK")->click();
        // OK writes "Tapi" as "1" or "0" even where it was missing before, so the file then states
        // the method that was shown.
        EXPECT_EQ(rig.get("Tapi"), c.driver ? "1" : "0");
    }
}

TEST(CallerIdDialog, MissingCommandFileIsCreatedEmpty)
{
    CallerIdRig rig;
    // A fresh rig has no command file; building the dialog must create it.
    ASSERT_FALSE(QFileInfo::exists(rig.home.atCommandsFile()));
    auto d = rig.make();
    EXPECT_TRUE(QFileInfo::exists(rig.home.atCommandsFile()));
    EXPECT_EQ(d->findChild<QComboBox *>("cmbATCommands")->count(), 0);
}

TEST(CallerIdDialog, TestShowsTheSimulatedModemsAnswersToAtzAndTheCommand)
{
    CallerIdRig rig;
    // The simulator lives in the rig's runtime folder, the same folder the dialog uses for port
    // locks.
    SimulatedModem modem(rig.tmp.runtime());
    ASSERT_TRUE(modem.ready());
    writeFile(rig.home.atCommandsFile(), "AT+VCID=?\r\nAT+VCID=1\r\n");
    rig.set("Tapi", "0");
    auto d = rig.make();
    d->setDevice("Simulated Voice Modem", modem.link());
    d->appendReport("Device Name: Simulated Voice Modem\r\nPort: " + modem.link() + "\r\n");
    d->show();
    d->findChild<QPushButton *>("cmdTestATCommand")->click();
    // The modem echoes each command and answers it: "(0-1)" is its list of caller-ID modes.
    QTRY_VERIFY_WITH_TIMEOUT(d->report().contains("(0-1)"), kWaitMs);
    // At least two "OK" answers: one for ATZ and one for the command.
    QTRY_VERIFY_WITH_TIMEOUT(d->report().count("OK") >= 2, kWaitMs);
    const QString report = d->report();
    const qsizetype atz = report.indexOf("ATZ");
    const qsizetype command = report.indexOf("AT+VCID=?");
    ASSERT_GE(atz, 0) << report.toStdString();
    EXPECT_TRUE(report.startsWith("Device Name: Simulated Voice Modem\nPort: "));
    // Order in the report: ATZ comes first, then the command's echo, then the modem's answer.
    EXPECT_LT(atz, command);
    EXPECT_LT(command, report.indexOf("(0-1)"));
    EXPECT_TRUE(d->portOpen());

    // A second test opens the port again and starts from "ATZ" again; a command the modem
    // refuses shows its refusal.
    d->findChild<QComboBox *>("cmbATCommands")->setEditText("AT+VCID=7");
    d->findChild<QPushButton *>("cmdTestATCommand")->click();
    QTRY_VERIFY_WITH_TIMEOUT(d->report().contains("ERROR"), kWaitMs);
    // Only the text added by the second Test, so its ATZ is not confused with the first one.
    const QString second = d->report().mid(report.size());
    EXPECT_LT(second.indexOf("ATZ"), second.indexOf("AT+VCID=7")) << second.toStdString();

    d->findChild<QPushButton *>("cmdCancel")->click();
    EXPECT_FALSE(d->portOpen());
    // Cancel closes the port and asks once for the line state, 1, which the dialog has because
    // setLineState was never called.
    EXPECT_EQ(rig.restored, QList<int> { 1 });
}

TEST(CallerIdDialog, APortThatCannotBeOpenedIsReportedAndNothingIsSent)
{
    CallerIdRig rig;
    SimulatedModem modem(rig.tmp.runtime());
    ASSERT_TRUE(modem.ready());
    rig.set("Tapi", "0");
    rig.set("cmbATCommands", "AT+VCID=1");

    struct Case {
        const char *name;
        QString port;
        bool holdIt;
        QString expected;
    };
    // Three ways to fail: a path with no device, a port this process already holds, and an empty
    // port. Each report must start with a line break and the text shown.
    const Case cases[] = {
        { "no device", rig.tmp.runtime() + "/nothing", false, "\n8002 " },
        { "this program holds it", modem.link(), true,
          "\nUnable to connect to modem, port already open.\n" },
        { "no port known", QString(), false, "\nCannot open comm port \n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The holder opens the port with the same lock folder as the dialog, so the dialog finds
        // it taken.
        SerialPort holder;
        if (c.holdIt) {
            ASSERT_TRUE(holder.open(c.port, rig.portSettings));
        }
        auto d = rig.make();
        d->setDevice("Modem", c.port);
        d->findChild<QPushButton *>("cmdTestATCommand")->click();
        EXPECT_TRUE(d->report().startsWith(c.expected)) << d->report().toStdString();
        EXPECT_FALSE(d->portOpen());
        if (c.holdIt) {
            // Nothing reached the modem.
            QTest::qWait(200);
            // After 200 ms the holder has read nothing, so the dialog wrote no ATZ or command to
            // the port.
            EXPECT_EQ(holder.readAll(), QByteArray());
        }
    }
}

} // namespace
} // namespace quorvel::test
