// The service proxy against messages from the service's side of loopback channels: what the
// user gets to see for every message the proxy knows, for malformed ones, and for whole calls.
#include "tests/desktop_host/ProxyRig.h"

#include "controls/channel/UnixChannelFactory.h"
#include "desktop/host/DeskApp.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/records/CallRecordFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/settings/SettingsStore.h"
#include "tests/support/QtPrinters.h"

#include <QAction>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// The settings subkey for how incoming calls are shown; the tests set chkWhenCallerID and
// cmbCallDisplayStyleIncomming here.
const QString kStatus = QStringLiteral("Events\\TabInCommingCall");

// Turns C strings into message fields, reading each one as UTF-8.
QStringList f(std::initializer_list<const char *> parts)
{
    QStringList out;
    for (const char *p : parts)
        out << QString::fromUtf8(p);
    return out;
}

// Loads the proxy and lets its first greetings go out, then forgets everything recorded.
void loadQuiet(ProxyRig &rig)
{
    // With true, the proxy starts the child and greets it; waiting for the three greetings keeps
    // them out of what the test goes on to check.
    rig.proxy->load(true);
    QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSeen.size(), 3, 5000);
    // Clears everything loading recorded, so each test compares only the effects of its own
    // messages.
    rig.notifier.clear();
    rig.statusTexts.clear();
    rig.mainTexts.clear();
    rig.callStatuses.clear();
    rig.lineStates.clear();
}

// Waits until the proxy has handled everything sent so far: a probe message that every
// handler leaves visible comes last.
void settle(ProxyRig &rig)
{
    // Sends a MAIL message with the text "probe" on the events channel and waits until that text
    // reaches the main window.
    rig.serviceSends(ChannelNo::Events, f({ "MAIL", "0", "probe" }));
    QTRY_VERIFY_WITH_TIMEOUT(rig.mainTexts.contains(QStringLiteral("probe")), 5000);
    // The probe is taken out again, so mainTexts holds only what the messages under test showed.
    rig.mainTexts.removeAll(QStringLiteral("probe"));
}

// status lists the status-line texts, balloons the balloon bodies and callStatus the expected
// status, where an empty value means "NOTHING"; reloads, unloads and shows count what the rig
// recorded.
struct DispatchCase {
    const char *what;
    int channel;
    QStringList fields;
    QStringList status; // texts for both status lines
    QStringList balloons; // balloon texts, title always entry 802
    QString callStatus; // empty: unchanged ("NOTHING")
    int reloads = 0;
    QStringList mainTexts = {};
    int unloads = 0;
    int shows = 0;
};

class ProxyDispatch : public ::testing::TestWithParam<DispatchCase> { };

// Each case uses a fresh rig with one message, so every count starts from zero.
TEST_P(ProxyDispatch, ShowsWhatTheMessageSays)
{
    const DispatchCase &c = GetParam();
    ProxyRig rig;
    loadQuiet(rig);
    rig.serviceSends(c.channel, c.fields);
    settle(rig);
    EXPECT_EQ(rig.statusTexts, c.status) << c.what;
    EXPECT_EQ(rig.notifier.balloonTexts(), c.balloons) << c.what;
    for (const auto &b : rig.notifier.balloons()) {
        EXPECT_EQ(b.title, QStringLiteral("T802"));
        EXPECT_EQ(b.timeoutMs, 30000);
    }
    // An empty expected status stands for "NOTHING", the status before any call.
    EXPECT_EQ(rig.proxy->callStatus(),
              c.callStatus.isEmpty() ? QStringLiteral("NOTHING") : c.callStatus)
        << c.what;
    EXPECT_EQ(rig.reloads, c.reloads) << c.what;
    EXPECT_EQ(rig.mainTexts, c.mainTexts) << c.what;
    EXPECT_EQ(rig.unloads, c.unloads) << c.what;
    EXPECT_EQ(rig.shows, c.shows) << c.what;
}

// The first balloon of a call, before the caller is known. Name and number are joined by two
// spaces, as in "ALICE  5550101", while the status line uses one.
const QString U = QStringLiteral("UNKNOWN  UNKNOWN");

// The fields are the message name, then "0", then the message's own values. Tapi_CID needs nine
// fields, and one with eight is ignored; its seventh field "False" hides the balloon. Only the
// first ring raises a balloon, and Comm_CID leaves the call status unchanged. The test names are
// indices because gtest does not accept the spaces in the descriptions.
INSTANTIATE_TEST_SUITE_P(
    Messages, ProxyDispatch,
    ::testing::Values(
        DispatchCase {
            "incoming", 407, f({ "Tapi_Incomming", "0", "False" }), { "T802" }, { U }, "INCOME" },
        DispatchCase { "serial incoming",
                       407,
                       f({ "Comm_Incomming", "0", "False" }),
                       { "T802" },
                       { U },
                       "INCOME" },
        DispatchCase {
            "incoming, no fields", 407, f({ "Tapi_Incomming" }), { "T802" }, { U }, "INCOME" },
        DispatchCase { "first ring",
                       407,
                       f({ "Tapi_Ring", "0", "1", "False" }),
                       { "T803 1" },
                       { U },
                       "INCOME" },
        DispatchCase { "third ring announces nothing",
                       407,
                       f({ "Tapi_Ring", "0", "3", "False" }),
                       { "T803 3" },
                       {},
                       "INCOME" },
        DispatchCase { "ring count not a number",
                       407,
                       f({ "Tapi_Ring", "0", "x1", "False" }),
                       {},
                       {},
                       "INCOME" },
        DispatchCase { "ring without count", 407, f({ "Tapi_Ring", "0" }), {}, {}, "INCOME" },
        DispatchCase { "caller ID on 409",
                       409,
                       f({ "Tapi_CID", "0", "ALICE", "5550101", "Alice", "", "", "", "" }),
                       { "ALICE 5550101" },
                       { "ALICE  5550101 - Alice" },
                       "INCOME" },
        DispatchCase { "caller ID on 407, no contact",
                       407,
                       f({ "Tapi_CID", "0", "", "5557777", "", "", "", "", "" }),
                       { " 5557777" },
                       { "  5557777" },
                       "INCOME" },
        DispatchCase { "serial caller ID keeps the call status",
                       407,
                       f({ "Comm_CID", "0", "BOB", "5550102", "", "", "", "", "" }),
                       { "BOB 5550102" },
                       { "BOB  5550102" },
                       "" },
        DispatchCase { "caller ID with eight fields does nothing",
                       409,
                       f({ "Tapi_CID", "0", "ALICE", "5550101", "Alice", "", "", "" }),
                       {},
                       {},
                       "" },
        DispatchCase { "caller ID hidden by the contact",
                       409,
                       f({ "Tapi_CID", "0", "ALICE", "5550101", "Alice", "", "False", "", "" }),
                       { "ALICE 5550101" },
                       {},
                       "INCOME" },
        DispatchCase { "connected", 407, f({ "Tapi_Connected", "0" }), { "T804" }, {}, "ANSWERED" },
        DispatchCase { "disconnected", 407, f({ "Tapi_Disconnected", "0" }), { "T807" }, {}, "" },
        DispatchCase { "idle on 410", 410, f({ "Tapi_Idle", "0", "0" }), { "T801" }, {}, "", 1 },
        DispatchCase { "idle on 407", 407, f({ "Tapi_Idle", "0", "0" }), { "T801" }, {}, "", 1 },
        DispatchCase { "serial idle", 407, f({ "Comm_Idle", "0" }), { "T801" }, {}, "", 1 },
        DispatchCase { "greeting", 407, f({ "PlayGreet", "0" }), { "T804 - T805" }, {}, "" },
        DispatchCase {
            "message recording", 407, f({ "RecMessage", "0" }), { "T804 - T806" }, {}, "" },
        DispatchCase { "call recording", 407, f({ "RecCall", "0" }), { "T804 - T809" }, {}, "" },
        DispatchCase { "digit", 407, f({ "Tapi_MonitorDigit", "0", "5" }), { "T298 : 5" }, {}, "" },
        DispatchCase { "remote access",
                       407,
                       f({ "Tapi_MonitorDigit", "0", "OpenRemotAccess" }),
                       { "Remote Access" },
                       {},
                       "" },
        DispatchCase { "refresh",
                       407,
                       f({ "Tapi_MonitorDigit", "0", "DoRefresh" }),
                       {},
                       {},
                       "",
                       1 },
        DispatchCase { "digit missing", 407, f({ "Tapi_MonitorDigit", "0" }), {}, {}, "" },
        DispatchCase { "mail", 407, f({ "MAIL", "0", "3 new" }), {}, {}, "", 0, { "3 new" } },
        DispatchCase { "dialing", 407, f({ "Tapi_Dialing", "0" }), {}, {}, "" },
        DispatchCase { "another copy asks to end", 407, f({ "UnLoad_Me" }), {}, {}, "", 0, {}, 1 },
        DispatchCase { "unknown name", 407, f({ "Tapi_Whatever", "0" }), {}, {}, "" },
        DispatchCase { "names are case-sensitive", 407, f({ "tapi_ring", "0", "1" }), {}, {}, "" },
        DispatchCase { "empty message", 407, f({ "" }), {}, {}, "" },
        DispatchCase {
            "409 takes only caller ID", 409, f({ "Tapi_Ring", "0", "1", "False" }), {}, {}, "" },
        DispatchCase { "410 takes only idle",
                       410,
                       f({ "Tapi_CID", "0", "A", "1", "", "", "", "", "" }),
                       {},
                       {},
                       "" },
        DispatchCase { "unload only on 407", 410, f({ "UnLoad_Me" }), {}, {}, "" },
        DispatchCase {
            "another copy asks to be shown", 407, f({ "Show_Me" }), {}, {}, "", 0, {}, 0, 1 },
        DispatchCase { "shown only on 407", 409, f({ "Show_Me" }), {}, {}, "" }),
    [](const ::testing::TestParamInfo<DispatchCase> &info) { return std::to_string(info.index); });

// emitted says whether a LineState is reported at all; a nullopt in closed, button or panel means
// the report leaves that part as it is.
struct LineCase {
    QStringList fields;
    bool emitted;
    std::optional<bool> closed;
    std::optional<QString> button;
    std::optional<QString> panel;
};

// A report says what the line does now; the stored state is the user's choice and stays, even
// when the report says the line closed (as it does while the service unloads).
TEST(ProxyLineStatus, SetsButtonPanelAndMenuButNeverTheStoredState)
{
    // The third field is the line state, where 1 is closed, 0 is open and anything else is not a
    // state. The fourth field must be True or False, or nothing is reported; True shows T102 and a
    // panel with a time.
    const QList<LineCase> cases {
        { f({ "LineStatus", "0", "1", "False" }), true, true, "T101", "T815" },
        { f({ "LineStatus", "0", "0", "False" }), true, false, "T100", "T814" },
        { f({ "LineStatus", "0", "0", "True" }), true, false, "T102", "T816 08:00:00" },
        { f({ "LineStatus", "0", "1", "True" }), true, true, "T102", "T817 16:00:00" },
        { f({ "LineStatus", "0", "7", "False" }), true, std::nullopt, std::nullopt, std::nullopt },
        { f({ "LineStatus", "0", "7", "True" }), true, std::nullopt, "T102", std::nullopt },
        { f({ "LineStatus", "0", "x", "False" }), true, std::nullopt, std::nullopt, std::nullopt },
        { f({ "LineStatus", "0", "1", "maybe" }), false, {}, {}, {} },
        { f({ "LineStatus", "0", "1" }), false, {}, {}, {} },
    };
    // Each case runs under two stored choices, and the stored value must come out unchanged under
    // both.
    for (const QString &chosen : { QStringLiteral("0"), QStringLiteral("2") }) {
        for (const LineCase &c : cases) {
            SCOPED_TRACE(chosen.toStdString() + " " + c.fields.join('|').toStdString());
            ProxyRig rig;
            rig.setting("Properties\\TabLineStat", "cmbLineStat", chosen);
            loadQuiet(rig);
            rig.serviceSends(ChannelNo::Events, c.fields);
            settle(rig);
            EXPECT_EQ(rig.setting("Properties\\TabLineStat", "cmbLineStat"), chosen);
            ASSERT_EQ(rig.lineStates.size(), c.emitted ? 1 : 0);
            if (!c.emitted)
                continue;
            const LineState &s = rig.lineStates.constFirst();
            EXPECT_EQ(s.closed, c.closed);
            EXPECT_EQ(s.buttonText, c.button);
            EXPECT_EQ(s.panelText, c.panel);
            // lineClosed is checked only when the report carried a state.
            if (c.closed) {
                EXPECT_EQ(rig.proxy->lineClosed(), *c.closed);
            }
        }
    }
}

TEST(ProxyStart, StartsTheServiceBesideTheProgramAndGreetsItThreeTimes)
{
    ProxyRig rig;
    rig.proxy->load(true);
    ASSERT_EQ(rig.launcher.starts.size(), 1);
    EXPECT_EQ(rig.launcher.starts.constFirst(), QStringList { "-gc" });
    // The first tooltip is entry 18, shown while starting, and the second is the program's name
    // once the start is over.
    EXPECT_EQ(rig.notifier.toolTips(), (QStringList { "T18", "Quorvel 1.1" }));
    EXPECT_FALSE(rig.proxy->starting());
    // The child is started and every channel, from 405 to 410, has been opened at least once.
    for (int n : { 408, 407, 406, 405, 409, 410 })
        EXPECT_GE(rig.factory.openCount(n), 1) << n;
    QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSeen.size(), 3, 5000);
    // The extra wait makes sure no fourth greeting follows the three.
    QTest::qWait(200);
    EXPECT_EQ(rig.commandsSeen, QStringList(3, QStringLiteral("HELLO")));
}

TEST(ProxyStart, WithoutTheMainWindowNothingStarts)
{
    ProxyRig rig;
    // Without the main window, loading starts no child, sends no greetings and leaves the call
    // status as "NOTHING".
    rig.proxy->load(false);
    QTest::qWait(100);
    EXPECT_TRUE(rig.launcher.starts.isEmpty());
    EXPECT_TRUE(rig.commandsSeen.isEmpty());
    EXPECT_EQ(rig.proxy->callStatus(), QStringLiteral("NOTHING"));
}

TEST(ProxyStart, AServiceThatCannotStartIsReported)
{
    ProxyRig rig;
    rig.launcher.startSucceeds = false;
    rig.proxy->load(true);
    // A failed start produces exactly one main-window text, and that text says the service could
    // not be started.
    ASSERT_EQ(rig.mainTexts.size(), 1);
    EXPECT_TRUE(rig.mainTexts.constFirst().contains("could not be started"));
}

TEST(ProxyStart, UnloadAppReachesTheRunningCopyOnly)
{
    ProxyRig rig;
    // Nobody listens on 407 yet.
    EXPECT_FALSE(rig.proxy->unLoadApp());
    loadQuiet(rig);
    // A second copy on the same switchboard.
    auto second = rig.factory.create();
    ASSERT_TRUE(second->openChannel(ChannelNo::Events));
    second->sendText(QStringLiteral("UnLoad_Me"));
    QTRY_COMPARE_WITH_TIMEOUT(rig.unloads, 1, 5000);
}

TEST(ProxyCalls, WaitingForCallerIdShowsTheCallOnlyWithTheName)
{
    ProxyRig rig;
    rig.setting(kStatus, "chkWhenCallerID", "1");
    loadQuiet(rig);
    rig.serviceSends(407, f({ "Tapi_Incomming", "0", "False" }));
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    settle(rig);
    // With chkWhenCallerID set, the announcement and the first ring produce no balloon, though
    // their status texts still appear.
    EXPECT_TRUE(rig.notifier.balloons().isEmpty());
    rig.serviceSends(409,
                     f({ "Tapi_CID", "0", "ALICE", "5550101", "Alice", "alice.png", "", "", "" }));
    settle(rig);
    // The announcement and the caller's balloon come together; the second replaces the first.
    EXPECT_EQ(rig.notifier.balloonTexts(), (QStringList { U, "ALICE  5550101 - Alice" }));
    // The sixth caller ID field becomes the contact picture.
    EXPECT_EQ(rig.proxy->contactPicture(), QStringLiteral("alice.png"));
    EXPECT_EQ(rig.statusTexts, (QStringList { "T802", "T803 1", "ALICE 5550101" }));
}

TEST(ProxyCalls, AnnouncedAtTheFirstRingThenNamed)
{
    ProxyRig rig;
    loadQuiet(rig);
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "2", "False" }));
    rig.serviceSends(409, f({ "Tapi_CID", "0", "ALICE", "5550101", "", "", "", "", "True" }));
    settle(rig);
    EXPECT_EQ(rig.notifier.balloonTexts(), (QStringList { U, "ALICE  5550101" }));
    EXPECT_EQ(rig.controlRequests, 0); // the controller flag only counts from the next event
    rig.serviceSends(407, f({ "Tapi_Connected", "0" }));
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    rig.serviceSends(407, f({ "Tapi_Idle", "0", "0" }));
    settle(rig);
    // Repeated statuses are dropped, so the check is about order, not about how often each status
    // was reported.
    rig.callStatuses.removeDuplicates();
    EXPECT_EQ(rig.callStatuses, (QStringList { "INCOME", "ANSWERED", "NOTHING" }));
    EXPECT_EQ(rig.reloads, 1); // the idle of 407 repeats that of 410
    EXPECT_EQ(rig.statusTexts.constLast(), QStringLiteral("T801"));
}

// The seventh field "False" hides only this call. After the idle on 410 the next call uses the
// user's settings again.
TEST(ProxyCalls, DisplayFieldsOfCallerIdHoldForOneCall)
{
    ProxyRig rig;
    loadQuiet(rig);
    // The contact hides its calls: this call shows nothing more.
    rig.serviceSends(409, f({ "Tapi_CID", "0", "ALICE", "5550101", "Alice", "", "False", "", "" }));
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    settle(rig);
    EXPECT_TRUE(rig.notifier.balloons().isEmpty());
    // The next call is shown again with the user's own settings.
    rig.serviceSends(409, f({ "Tapi_CID", "0", "BOB", "5550102", "", "", "", "", "" }));
    settle(rig);
    EXPECT_EQ(rig.notifier.balloonTexts(), QStringList { "BOB  5550102" });
}

TEST(ProxyCalls, EveryCallIsAnnouncedAfterASerialCallAndAnIdleOfTheLine)
{
    ProxyRig rig;
    rig.setting(kStatus, "chkWhenCallerID", "1");
    loadQuiet(rig);
    // A call the line saw end: its idle is handled.
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    rig.serviceSends(409, f({ "Tapi_CID", "0", "A", "1", "", "", "", "", "" }));
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    // A call on the serial port that the line took over but that was never answered.
    rig.serviceSends(407, f({ "Comm_Incomming", "0", "False" }));
    rig.serviceSends(407, f({ "Comm_CID", "0", "B", "2", "", "", "", "", "" }));
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    settle(rig);
    EXPECT_EQ(rig.proxy->callStatus(), QStringLiteral("NOTHING"));
    // Each idle on 410 is one reload, and the serial call's Comm_Idle below brings the count to
    // three.
    EXPECT_EQ(rig.reloads, 2);
    // A call that ended on the serial port before the line took it.
    rig.serviceSends(407, f({ "Comm_Incomming", "0", "False" }));
    rig.serviceSends(407, f({ "Comm_CID", "0", "C", "3", "", "", "", "", "" }));
    rig.serviceSends(407, f({ "Comm_Idle", "0" }));
    settle(rig);
    EXPECT_EQ(rig.proxy->callStatus(), QStringLiteral("NOTHING"));
    EXPECT_EQ(rig.reloads, 3);
    // And the next call is announced.
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    rig.serviceSends(409, f({ "Tapi_CID", "0", "D", "4", "", "", "", "", "" }));
    settle(rig);
    // Even with chkWhenCallerID set, each call shows the announcement and then the name once the
    // caller ID has come.
    EXPECT_EQ(rig.notifier.balloonTexts(),
              (QStringList { U, "A  1", U, "B  2", U, "C  3", U, "D  4" }));
    EXPECT_EQ(rig.proxy->callStatus(), QStringLiteral("INCOME"));
}

TEST(ProxyCalls, GreetsAgainAfterACallEnds)
{
    ProxyRig rig;
    loadQuiet(rig);
    rig.commandsSeen.clear();
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    // After a call the child is greeted twice, not three times as at load.
    QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSeen.size(), 2, 5000);
    EXPECT_EQ(rig.commandsSeen, QStringList(2, QStringLiteral("HELLO")));
}

TEST(ProxyCalls, AnEndRequestDuringTheWaitAfterACallLeavesNothingBehind)
{
    ProxyRig rig;
    loadQuiet(rig);
    // Deleting the proxy later, from inside its own signal, lets the proxy finish its slot before
    // it is destroyed.
    QObject::connect(rig.proxy.get(), &ServiceProxy::unloadRequested, rig.proxy.get(),
                     [&rig] { rig.proxy.release()->deleteLater(); });
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    rig.serviceSends(407, f({ "UnLoad_Me" }));
    // release() empties rig.proxy, so a null pointer shows that the end request has been handled.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.proxy, 5000);
    // The greeting that was due after the call must not come from a proxy that is gone.
    rig.commandsSeen.clear();
    // 300 ms is enough for the greeting the idle would have scheduled; none may arrive after the
    // proxy is gone.
    QTest::qWait(300);
    EXPECT_TRUE(rig.commandsSeen.isEmpty());
}

TEST(ProxySend, CommandsControlAndSpeechGoOutOnlyToAListener)
{
    ProxyRig rig;
    loadQuiet(rig);
    rig.commandsSeen.clear();
    EXPECT_TRUE(rig.proxy->sendCommand(f({ "AUTO", "0", "16:00:00", "08:00:00" })));
    QTRY_COMPARE_WITH_TIMEOUT(rig.commandsSeen.size(), 1, 5000);
    // A command is sent as its fields joined by CRLF.
    EXPECT_EQ(rig.commandsSeen.constFirst(), QStringLiteral("AUTO\r\n0\r\n16:00:00\r\n08:00:00"));
    // Nobody has 405 open: the control message and the speech request are dropped.
    EXPECT_FALSE(rig.proxy->sendControl(f({ "UNLOAD" })));
    EXPECT_FALSE(rig.proxy->sendSpeech(f({ "Say", "hello" })));
    auto svcProc = rig.factory.create();
    auto svcTts = rig.factory.create();
    svcProc->openChannel(ChannelNo::Proc);
    svcTts->openChannel(ChannelNo::Tts);
    EXPECT_TRUE(rig.proxy->sendControl(f({ "UNLOAD" })));
    EXPECT_TRUE(rig.proxy->sendSpeech(f({ "Say", "hello" })));
    EXPECT_EQ(rig.sent(ChannelNo::Proc).constLast(), QStringLiteral("UNLOAD"));
    EXPECT_EQ(rig.sent(ChannelNo::Tts).constLast(), QStringLiteral("Say\r\nhello"));
}

// The child ends by itself (killed, crashed): the user is told that nothing screens the line,
// and the child starts again, each time later while it keeps ending soon after its start.
TEST(ProxySupervision, AChildThatEndsByItselfIsShownAndStartedAgainWithABackOff)
{
    // ranMs is how long the child ran on the manual clock before it ended. The next start comes 1
    // s, 2 s and then 4 s later while the child keeps ending soon after its start, and 1 s again
    // after a run of 60 s.
    struct Step {
        qint64 ranMs; // how long the child ran before it ended
        int restartMs; // when the next child starts
        const char *says;
    };
    const Step steps[] = {
        { 0, 1000, "stopped" },
        { 0, 2000, "keeps stopping" },
        { 500, 4000, "keeps stopping" },
        { 60000, 1000, "stopped" }, // it ran well: a fault of its own, not of its start
    };
    ManualClock clock;
    ProxyRig rig(ProxyRig::fastTiming(), &clock);
    loadQuiet(rig);
    ASSERT_EQ(rig.launcher.starts.size(), 1);
    for (const Step &s : steps) {
        SCOPED_TRACE(s.restartMs);
        clock.advance(s.ranMs);
        rig.notifier.clear();
        rig.mainTexts.clear();
        rig.lineStates.clear();
        const qsizetype starts = rig.launcher.starts.size();
        rig.launcher.running = false;
        // Exit code 9 stands for an end the proxy did not ask for.
        emit rig.launcher.finished(9);
        ASSERT_EQ(rig.notifier.balloons().size(), 1);
        const auto &b = rig.notifier.balloons().constFirst();
        EXPECT_EQ(b.icon, Notifier::Icon::Warning);
        EXPECT_TRUE(b.text.contains(s.says)) << b.text.toStdString();
        // The balloon gives the delay in whole seconds, for example " 2 s" for 2000 ms.
        EXPECT_TRUE(b.text.contains(QStringLiteral(" %1 s").arg(s.restartMs / 1000)))
            << b.text.toStdString();
        EXPECT_EQ(rig.mainTexts, QStringList { b.text });
        ASSERT_EQ(rig.lineStates.size(), 1);
        EXPECT_EQ(rig.lineStates[0].closed, std::optional<bool>(true));
        // While the child is down, the line must not be shown as open.
        EXPECT_NE(rig.lineStates[0].buttonText, std::optional<QString>("T100"));
        EXPECT_TRUE(rig.proxy->lineClosed());
        // The new start comes exactly after the delay: none at delay minus one millisecond, one at
        // the delay.
        clock.advance(s.restartMs - 1);
        EXPECT_EQ(rig.launcher.starts.size(), starts);
        clock.advance(1);
        ASSERT_EQ(rig.launcher.starts.size(), starts + 1);
        EXPECT_EQ(rig.launcher.starts.constLast(), QStringList { "-gc" });
        EXPECT_TRUE(rig.launcher.running);
        // The new child is greeted, so its report replaces the warning.
        rig.commandsSeen.clear();
        QTRY_VERIFY_WITH_TIMEOUT(rig.commandsSeen.contains("HELLO"), 5000);
    }
}

TEST(ProxySupervision, AChildThatCannotBeStartedAgainIsTriedLater)
{
    ManualClock clock;
    ProxyRig rig(ProxyRig::fastTiming(), &clock);
    loadQuiet(rig);
    rig.launcher.running = false;
    rig.launcher.startSucceeds = false;
    // A failed start counts as a child that ends at once, so the delay doubles to 2 s, and the
    // next attempt, which succeeds, is the third start.
    emit rig.launcher.finished(9);
    clock.advance(1000);
    ASSERT_EQ(rig.launcher.starts.size(), 2);
    const QString said = rig.notifier.balloonTexts().constLast();
    EXPECT_TRUE(said.contains("keeps stopping") && said.contains(" 2 s")) << said.toStdString();
    rig.launcher.startSucceeds = true;
    clock.advance(2000);
    EXPECT_EQ(rig.launcher.starts.size(), 3);
    EXPECT_TRUE(rig.launcher.running);
}

// A call the child was handling ends with it: nothing holds line commands back for good.
TEST(ProxySupervision, ACallInProgressEndsWithTheChild)
{
    ManualClock clock;
    ProxyRig rig(ProxyRig::fastTiming(), &clock);
    loadQuiet(rig);
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    settle(rig);
    ASSERT_EQ(rig.proxy->callStatus(), QStringLiteral("INCOME"));
    rig.launcher.running = false;
    emit rig.launcher.finished(9);
    // The child's end resets the call status and asks for a reload, so nothing waits for the end
    // of a call that is gone.
    EXPECT_EQ(rig.proxy->callStatus(), QStringLiteral("NOTHING"));
    EXPECT_EQ(rig.reloads, 1);
}

// Only an end nobody asked for is a fault: not the end of a child told to go, nor of one while
// the installed service has the line.
TEST(ProxySupervision, OnlyAnEndNobodyAskedForStartsTheChildAgain)
{
    struct Case {
        const char *what;
        std::function<void(ProxyRig &)> before;
        bool fault;
    };
    const Case cases[] = {
        { "nobody asked", [](ProxyRig &) {}, true },
        { "after UNLOAD", [](ProxyRig &r) { r.proxy->sendControl(f({ "UNLOAD" })); }, false },
        { "in service mode", [](ProxyRig &r) { r.proxy->setServiceMode(true); }, false },
        { "UNLOAD while a restart waits",
          [](ProxyRig &r) {
              r.launcher.running = false;
              // This first end schedules a restart; the UNLOAD that follows must cancel it.
              emit r.launcher.finished(9);
              r.notifier.clear();
              r.proxy->sendControl(f({ "UNLOAD" }));
          },
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        ProxyRig rig(ProxyRig::fastTiming(), &clock);
        loadQuiet(rig);
        c.before(rig);
        rig.launcher.running = false;
        // Even exit code 0 counts as a fault when nobody asked for the end.
        emit rig.launcher.finished(0);
        // Ten minutes is far beyond any delay the back-off reaches, so a restart that was due
        // would have happened.
        clock.advance(600000);
        EXPECT_EQ(rig.launcher.starts.size(), c.fault ? 2 : 1);
        EXPECT_EQ(rig.notifier.balloons().size(), c.fault ? 1 : 0);
    }
}

// "UNLOAD" closes the line of whoever listens on 405: only a child of ours is told.
TEST(ProxySend, UnloadGoesOnlyToTheChildThisProgramStarted)
{
    // An installed, running service that this program did not start listens on 405, so the proxy
    // takes service mode and does not launch a child.
    ProxyRig rig;
    auto svcProc = rig.factory.create();
    svcProc->openChannel(ChannelNo::Proc);
    rig.manager.installed = true;
    rig.manager.current = ServiceManager::State::Running;
    auto svcEvents = rig.factory.create();
    auto svcTts = rig.factory.create();
    svcTts->openChannel(ChannelNo::Tts);
    svcEvents->openChannel(ChannelNo::Events);
    rig.proxy->load(true);
    ASSERT_TRUE(rig.proxy->serviceMode());
    ASSERT_FALSE(rig.launcher.isRunning());
    // UNLOAD reports success but is not sent, since the child is not ours; GETSOUNDINDEX does go
    // out.
    EXPECT_TRUE(rig.proxy->sendControl(f({ "UNLOAD" })));
    EXPECT_TRUE(rig.proxy->sendControl(f({ "GETSOUNDINDEX" })));
    EXPECT_EQ(rig.sent(ChannelNo::Proc), QStringList { "GETSOUNDINDEX" });
}

TEST(ProxyServiceMode, AttachingGivesUpEachWaitAfterItsBoundAndGoesOn)
{
    ManualClock clock;
    ProxyRig rig(ProxyRig::fastTiming(), &clock);
    // Without a listener on 408, the attach must go through both of its bounded waits.
    rig.svcCommands.reset(); // the service does not answer on 408
    rig.manager.installed = true;
    rig.manager.current = ServiceManager::State::Running;
    rig.proxy->load(true);
    EXPECT_TRUE(rig.proxy->serviceMode());
    // Finding an installed, running service stores ChkRunAsProc as 1 and asks the manager to stop
    // it, not to launch a child.
    EXPECT_EQ(rig.setting("Properties\\TabGeneral", "ChkRunAsProc"), QStringLiteral("1"));
    EXPECT_TRUE(rig.launcher.starts.isEmpty());
    EXPECT_EQ(rig.manager.calls, QStringList { "stop" });
    EXPECT_TRUE(rig.proxy->starting());

    // The service never reports stopped.
    QTest::qWait(50);
    EXPECT_EQ(rig.attachDone, 0);
    // The first 30 s bound runs out on the stop; the second text in the main window reports it.
    clock.advanceMs(30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.mainTexts.size(), 2, 5000);
    EXPECT_TRUE(rig.mainTexts.at(1).contains("did not stop within 30 s"));
    // 408 never opens.
    clock.advanceMs(30000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.mainTexts.size(), 3, 5000);
    EXPECT_TRUE(rig.mainTexts.at(2).contains("did not open within 30 s"));
    EXPECT_EQ(rig.attachDone, 0);
    // After both waits the attach goes on by itself: the manager starts the service and the
    // tooltip returns to the program's name.
    clock.advanceMs(4000);
    QTRY_COMPARE_WITH_TIMEOUT(rig.attachDone, 1, 5000);
    EXPECT_EQ(rig.manager.calls, (QStringList { "stop", "start" }));
    EXPECT_FALSE(rig.proxy->starting());
    EXPECT_EQ(rig.notifier.toolTip(), QStringLiteral("Quorvel 1.1"));
}

// Nothing reports an installed service that goes away during a call; its call must not hold
// the notifications, and the line commands waiting for its end, for good.
TEST(ProxyServiceMode, ACallEndsWhenTheServiceStopsListeningDuringIt)
{
    struct Case {
        const char *what;
        bool serviceGoes;
    };
    const Case cases[] = { { "the service stays", false }, { "the service goes", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ManualClock clock;
        ProxyRig rig(ProxyRig::fastTiming(), &clock);
        rig.manager.installed = true;
        rig.manager.current = ServiceManager::State::Stopped;
        rig.proxy->setServiceMode(true);
        loadQuiet(rig);
        rig.serviceSends(ChannelNo::Events, f({ "Tapi_Ring", "0", "1", "False" }));
        settle(rig);
        ASSERT_EQ(rig.proxy->callStatus(), QStringLiteral("INCOME"));
        rig.notifier.clear();
        rig.lineStates.clear();

        if (c.serviceGoes)
            rig.svcCommands.reset();
        // Three times the default watch period: long enough for a call whose service has gone to
        // be ended, while a service that stays keeps its call.
        clock.advance(ServiceProxy::Timing().callWatchMs * 3);
        EXPECT_EQ(rig.proxy->callStatus(), c.serviceGoes ? "NOTHING" : "INCOME");
        EXPECT_EQ(rig.reloads, c.serviceGoes ? 1 : 0);
        ASSERT_EQ(rig.notifier.balloons().size(), c.serviceGoes ? 1 : 0);
        if (!c.serviceGoes)
            continue;
        const auto &b = rig.notifier.balloons().constFirst();
        EXPECT_EQ(b.icon, Notifier::Icon::Warning);
        EXPECT_TRUE(b.text.contains("went away during a call")) << b.text.toStdString();
        ASSERT_EQ(rig.lineStates.size(), 1);
        EXPECT_EQ(rig.lineStates[0].closed, std::optional<bool>(true));
        EXPECT_TRUE(rig.proxy->lineClosed());
    }
}

// A line command asked for during a call waits for the call's end; when that end is the service
// going away, the command is dropped and the window says so.
TEST(ProxyServiceMode, ALineCommandHeldByACallIsSentAtItsEndOrDroppedWithWords)
{
    // Answers the start-up checks with a playback device and an installed speech engine.
    class ReadyProbe final : public StartupProbe {
    public:
        QString firstPlaybackDevice() override { return QStringLiteral("null"); }
        bool speechEngineInstalled() override { return true; }
    };
    struct Case {
        const char *what;
        bool serviceGoes;
    };
    const Case cases[] = { { "the call ends", false }, { "the service goes", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome tmp;
        DataHome home(tmp.home());
        home.ensure();
        RegistryRoutines settings(home.settingsFile());
        // The settings DeskApp starts from: first start done, run as a service, and line state 0.
        catalogue::write(settings, catalogue::kFirstStartDone, true);
        catalogue::write(settings, catalogue::kRunAsService, true);
        catalogue::write(settings, catalogue::kLineState, 0);
        LoopbackChannelFactory channels;
        auto service = channels.create();
        ASSERT_FALSE(service->openChannel(ChannelNo::Commands));
        QStringList commands;
        QObject::connect(service.get(), &Channel::textArrived,
                         [&commands](const QString &t) { commands << t; });
        auto serviceSend = channels.create();
        // Opens the events channel before each send and sends only when that open succeeds.
        const auto serviceSends = [&serviceSend](const QStringList &fields) {
            if (serviceSend->openChannel(ChannelNo::Events))
                serviceSend->sendText(ChannelMessage::join(fields));
        };
        RecordingLineLauncher launcher;
        RecordingServiceManager manager;
        manager.installed = true;
        manager.current = ServiceManager::State::Stopped;
        RecordingNotifier notifier(true);
        ReadyProbe probe;
        ManualClock clock;
        PresetMessageBoxes boxes;
        // DeskApp gets the fakes for channels, launcher, service manager, notifier, probe, clock
        // and message boxes, and its lock file in the temporary runtime folder.
        DeskApp desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                       tmp.runtime() + "/quordesk.lock" });
        desk.start({});
        QTRY_VERIFY(desk.mainWindow() != nullptr);
        FrmMain *main = desk.mainWindow();
        ASSERT_TRUE(desk.proxy().serviceMode());
        auto *panel = main->findChild<QLabel *>("statusPanel5");
        ASSERT_NE(panel, nullptr);

        serviceSends(f({ "Tapi_Ring", "0", "1", "False" }));
        QTRY_COMPARE(desk.proxy().callStatus(), QStringLiteral("INCOME"));
        commands.clear();
        // Closing the line during a call holds the command: the panel shows entry 915, while the
        // stored line state becomes 1 at once.
        main->findChild<QAction *>("stCloseLine")->trigger();
        EXPECT_EQ(panel->text(), desk.texts().entry(915));
        EXPECT_EQ(catalogue::readNumber(settings, catalogue::kLineState), 1)
            << "the choice is kept for the service's next start";

        if (c.serviceGoes) {
            service.reset();
            // One watch period after the service has gone, the call ends and the held command is
            // dropped with words in the panel.
            clock.advance(ServiceProxy::Timing().callWatchMs);
            EXPECT_EQ(desk.proxy().callStatus(), QStringLiteral("NOTHING"));
            EXPECT_TRUE(panel->text().contains("was not sent")) << panel->text().toStdString();
        } else {
            serviceSends(f({ "Tapi_Idle", "0", "0" }));
            QTRY_COMPARE(desk.proxy().callStatus(), QStringLiteral("NOTHING"));
            // A normal end of the call sends the held command, OFF.
            QTRY_VERIFY(commands.contains("OFF"));
            EXPECT_FALSE(panel->text().contains("was not sent")) << panel->text().toStdString();
        }
    }
}

TEST(ProxyServiceMode, AServiceThatIsNotRunningIsNotStarted)
{
    ProxyRig rig;
    rig.svcCommands.reset();
    rig.proxy->setServiceMode(true);
    rig.manager.installed = true;
    rig.manager.current = ServiceManager::State::Stopped;
    // When the service is installed but not running, load finishes the attach at once and neither
    // starts it nor launches a child.
    rig.proxy->load(true);
    EXPECT_EQ(rig.attachDone, 1);
    EXPECT_TRUE(rig.manager.calls.isEmpty());
    EXPECT_TRUE(rig.launcher.starts.isEmpty());
}

TEST(ProxyCalls, ThePopupStyleAnnouncesAndNamesTheCallInThePopup)
{
    ProxyRig rig;
    // Style 0 shows calls in the popup, which applies only once setPopupAvailable(true) is called.
    rig.setting(kStatus, "cmbCallDisplayStyleIncomming", "0");
    loadQuiet(rig);
    rig.proxy->setPopupAvailable(true);
    QStringList shown;
    QStringList named;
    QObject::connect(rig.proxy.get(), &ServiceProxy::popupRequested,
                     [&](const QString &t, const QString &n, const QString &num) {
                         shown << QStringList { t, n, num }.join('|');
                     });
    QObject::connect(rig.proxy.get(), &ServiceProxy::popupCallerUpdated,
                     [&](const QString &t, const QString &n, const QString &num, const QString &c,
                         const QString &pic) {
                         named << QStringList { t, n, num, c, pic }.join('|');
                     });
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    rig.serviceSends(409,
                     f({ "Tapi_CID", "0", "ALICE", "5550101", "Alice", "alice.png", "", "", "" }));
    rig.serviceSends(410, f({ "Tapi_Idle", "0", "0" }));
    settle(rig);
    EXPECT_TRUE(rig.notifier.balloons().isEmpty());
    // The ring opens the popup with the title and UNKNOWN for name and number; the caller ID then
    // updates it with contact and picture, and no balloon appears.
    EXPECT_EQ(shown, QStringList { "T802|UNKNOWN|UNKNOWN" });
    EXPECT_EQ(named, QStringList { "T802|ALICE|5550101|Alice|alice.png" });

    // A contact whose rule asks for the balloon gets the balloon, and only that.
    rig.serviceSends(409, f({ "Tapi_CID", "0", "BOB", "5550102", "", "", "", "1", "" }));
    settle(rig);
    EXPECT_EQ(rig.notifier.balloonTexts(), QStringList { "BOB  5550102" });
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(named.size(), 1);
}

TEST(ProxyCalls, WithoutAPopupWindowThePopupStyleFallsBackToTheBalloon)
{
    ProxyRig rig;
    rig.setting(kStatus, "cmbCallDisplayStyleIncomming", "0");
    loadQuiet(rig);
    rig.serviceSends(407, f({ "Tapi_Ring", "0", "1", "False" }));
    rig.serviceSends(409, f({ "Tapi_CID", "0", "ALICE", "5550101", "", "", "", "", "" }));
    settle(rig);
    // Without setPopupAvailable the popup style falls back to balloons: the announcement, then the
    // name.
    EXPECT_EQ(rig.notifier.balloonTexts(), (QStringList { U, "ALICE  5550101" }));
}

// A remote caller's keys come as fast as the line sends them, and the service may send
// "DoRefresh" for each: on the real channel, a burst of them reads the day a few times, not once
// each, and the window takes every message meanwhile.
TEST(ProxyCallsList, ABurstOfDoRefreshOnTheChannelReadsTheDayAFewTimes)
{
    // 5000 records in today's file make each read of the day slow enough for several refresh
    // requests to arrive while one read runs.
    constexpr int kCalls = 5000;
    constexpr int kRefreshes = 2000;
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    writeNumberedLanguage(home.path("Trans/numbered.txt"));
    TranslationTable texts;
    texts.loadLanguageFile(home.path("Trans/numbered.txt"));
    SystemClock clock;
    QList<QByteArray> records;
    for (int i = 0; i < kCalls; ++i) {
        CallRecord r;
        r.setCallerName(QStringLiteral("Caller %1").arg(i));
        r.setCallerNumber(QString::number(i));
        r.setDate(QStringLiteral("1/5/2026"));
        r.setTime(QStringLiteral("10:00:00"));
        records.append(r.bytes());
    }
    FixedRecordFile(CallRecordFile::forDay(home, clock.now().date()).path(), CallRecord::kSize)
        .appendMany(records, true);

    UnixChannelFactory channels(tmp.runtime());
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier;
    ServiceProxy proxy(channels, launcher, manager, notifier, clock, texts,
                       RegistryRoutines(home.settingsFile()), ProxyRig::fastTiming());
    PresetMessageBoxes boxes;
    FrmMain main(home, std::make_shared<SettingsStore>(home.settingsFile()), texts, clock, true,
                 boxes);
    int requests = 0;
    QObject::connect(&proxy, &ServiceProxy::callsReloadRequested, [&] { ++requests; });
    // The counter is connected first, so it counts every request, including those that come while
    // a read is running.
    QObject::connect(&proxy, &ServiceProxy::callsReloadRequested, &main, &FrmMain::reloadCalls);
    proxy.load(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.callsLoading(); }, 30000));
    ASSERT_EQ(main.callsModel()->rowCount(), kCalls);

    QSignalSpy resets(main.callsModel(), &QAbstractItemModel::modelReset);
    QProcess sender;
    // A separate process sends the 2000 DoRefresh messages over the real Unix channels, not over
    // loopback.
    sender.start(binPath("quorvel-chan"),
                 { "send", "--repeat", QString::number(kRefreshes), "407", "Tapi_MonitorDigit", "0",
                   "DoRefresh" });
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == kRefreshes; }, 120000)) << requests;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main.callsLoading(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sender.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
    // Each read takes the requests that came while it ran: a few reads for the whole burst.
    EXPECT_LE(resets.size(), kRefreshes / 20) << resets.size() << " reads";
    EXPECT_EQ(main.callsModel()->rowCount(), kCalls);
}

} // namespace
} // namespace quorvel::test
