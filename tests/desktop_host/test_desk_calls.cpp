// The call controller and the dialer: what each call state lets the user press, what reaches
// the service's command channel, the recent-numbers file, and the dial flags of the proxy.
#include "desktop/host/DeskApp.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/CommandSender.h"
#include "desktop/notify/FrmLineDisplay.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/tools/FrmDialer.h"
#include "desktop/tools/RecentNumbers.h"
#include "shared/channel/LoopbackChannelFactory.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quorvel::test {
namespace {

// The command channel: records every command; `listening` false is a service that is away.
class RecordingCommandSender final : public CommandSender {
public:
    // Returns false without recording anything while `listening` is false, so a test can check
    // both that a refused command leaves `sent` empty and how the window reacts to the failure:
    // the record toggle goes back, or the number is not remembered.
    bool sendCommand(const QStringList &fields) override
    {
        if (!listening)
            return false;
        sent.append(fields);
        return true;
    }
    bool listening = true;
    QList<QStringList> sent;
};

// Answers the startup checks with a playback device named "null" and an installed speech engine.
class ReadyProbe final : public StartupProbe {
public:
    QString firstPlaybackDevice() override { return QStringLiteral("null"); }
    bool speechEngineInstalled() override { return true; }
};

// Members are built in declaration order, which these need: `home` takes the temporary directory
// from `tmp`, and `settings` takes its file from `home`. Reordering the fields would hand them an
// unbuilt object.
struct Desk {
    Desk()
        : home(tmp.home())
        , settings(home.settingsFile())
    {
        // The numbered language file is written into the temporary home and then loaded, so entry
        // N reads "T<N>": the dialer's status "T366 0301" shows that entry 366 was used.
        writeNumberedLanguage(home.path("Trans/numbered.txt"));
        texts.loadLanguageFile(home.path("Trans/numbered.txt"));
    }
    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    RecordingCommandSender sender;
};

// Finds a child by object name; it gives null when the name is absent, so callers either assert on
// it or rely on the name being right.
QToolButton *tool(QWidget &w, const char *name)
{
    return w.findChild<QToolButton *>(QLatin1String(name));
}

QPushButton *push(QWidget &w, const char *name)
{
    return w.findChild<QPushButton *>(QLatin1String(name));
}

// ---- call controller -------------------------------------------------------------------

struct ButtonCase {
    const char *status;
    bool serviceOffersAll; // the service named "RecCall" and "StopProc" in its line status
    // record, answer, drop, let ring, stop
    std::array<bool, 5> enabled;
};

// Traced from the table: "NOTHING" with both commands offered enables all five buttons. "INCOME"
// without them keeps record and stop disabled but leaves answer, drop and let ring enabled. An
// unknown status such as "SOMETHING" disables all five.
TEST(CallController, ButtonsFollowTheCallStateAndWhatTheServiceOffers)
{
    const ButtonCase cases[] = {
        { "INCOME", true, { true, true, true, true, false } },
        { "ANSWERED", true, { false, false, false, false, true } },
        { "NOTHING", true, { true, true, true, true, true } },
        { "INCOME", false, { false, true, true, true, false } },
        { "ANSWERED", false, { false, false, false, false, false } },
        { "NOTHING", false, { false, true, true, true, false } },
        { "SOMETHING", true, { false, false, false, false, false } },
    };
    // Same order as `enabled` in each case: record, answer, drop, let ring, stop.
    const char *names[]
        = { "cmdRecCall", "cmdAnswerMachine", "cmdDropTheCall", "cmdDoNothing", "cmdStopProc" };
    // A single window goes through every case, so each `setSupportedCommands` plus `rangButtons`
    // pair must fully replace what the case before left behind.
    Desk d;
    FrmLineDisplay w(d.sender, d.settings, d.texts);
    for (const ButtonCase &c : cases) {
        w.setSupportedCommands(c.serviceOffersAll ? QStringList { "RecCall", "StopProc" }
                                                  : QStringList {});
        w.rangButtons(QString::fromLatin1(c.status), false);
        for (int i = 0; i < 5; ++i) {
            QToolButton *b = tool(w, names[i]);
            ASSERT_NE(b, nullptr) << names[i];
            EXPECT_EQ(b->isEnabled(), c.enabled[i]) << c.status << " " << names[i];
        }
        // A command the service ignores must say why its button cannot be pressed.
        EXPECT_EQ(tool(w, "cmdRecCall")->toolTip().isEmpty(), c.serviceOffersAll);
        EXPECT_EQ(tool(w, "cmdStopProc")->toolTip().isEmpty(), c.serviceOffersAll);
    }
    // The second argument sets the record toggle's checked state, independent of which buttons are
    // enabled.
    w.rangButtons("INCOME", true);
    EXPECT_TRUE(tool(w, "cmdRecCall")->isChecked());
    w.rangButtons("INCOME", false);
    EXPECT_FALSE(tool(w, "cmdRecCall")->isChecked());
}

TEST(CallController, CommandsGoOutWithTheirExactTexts)
{
    Desk d;
    FrmLineDisplay w(d.sender, d.settings, d.texts);
    w.setSupportedCommands({ "RecCall", "StopProc" });
    // "NOTHING" with both commands offered enables every button, so each click below reaches the
    // sender.
    w.rangButtons("NOTHING", false);
    QSignalSpy rec(&w, &FrmLineDisplay::recCallChanged);
    for (const char *name : { "cmdAnswerMachine", "cmdDropTheCall", "cmdDoNothing", "cmdStopProc",
                              "cmdRecCall", "cmdRecCall" })
        tool(w, name)->click();
    const QList<QStringList> expected { { "AnswerMachine" },   { "DropTheCall" },
                                        { "DoNothing" },       { "StopProc" },
                                        { "RecCall", "True" }, { "RecCall", "False" } };
    // The comparison covers both the order of the commands and their exact field texts; the record
    // toggle sends "True" and then "False" as it flips.
    EXPECT_EQ(d.sender.sent, expected);
    ASSERT_EQ(rec.size(), 2);
    EXPECT_TRUE(rec.at(0).at(0).toBool());
    EXPECT_FALSE(rec.at(1).at(0).toBool());
}

TEST(CallController, RecordToggleThatCannotBeSentStaysAsItWas)
{
    Desk d;
    FrmLineDisplay w(d.sender, d.settings, d.texts);
    w.setSupportedCommands({ "RecCall" });
    QSignalSpy rec(&w, &FrmLineDisplay::recCallChanged);
    d.sender.listening = false;
    // From unchecked and then from checked, a click that cannot be sent must leave the toggle
    // where it started, and no `recCallChanged` may fire.
    for (const bool before : { false, true }) {
        w.rangButtons("INCOME", before);
        tool(w, "cmdRecCall")->click();
        EXPECT_EQ(tool(w, "cmdRecCall")->isChecked(), before);
    }
    EXPECT_EQ(rec.size(), 0);
    EXPECT_TRUE(d.sender.sent.isEmpty());
}

// The caller's picture comes from Pics/: a picture shows, and a name a pipe took over is left
// alone rather than read, which would hold the window until something wrote into the pipe.
TEST(CallController, ShowsTheCallersPictureButNeverReadsAPipe)
{
    Desk d;
    QDir().mkpath(d.home.picsDir());
    const QString face = d.home.picsDir() + "/face.png";
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(face));
    const QString pipe = d.home.picsDir() + "/pipe.png";
    // mkfifo returns 0 on success; 0600 gives the owner read and write. The ".png" name makes the
    // pipe look like any other picture file.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    FrmLineDisplay w(d.sender, d.settings, d.texts);
    auto *picture = w.findChild<QLabel *>("imgContactPic");
    ASSERT_NE(picture, nullptr);
    w.setCaller("Alice", "123", "Alice", face);
    EXPECT_FALSE(picture->pixmap().isNull());
    w.setCaller("Bob", "456", "Bob", pipe);
    // The pixmap is null after the pipe, so Alice's picture was not left showing for Bob either.
    EXPECT_TRUE(picture->pixmap().isNull());
}

// Positions are stored at 15 twips per pixel: 1500 and 3000 open the window at (100, 200), and a
// move to (40, 60) is saved as 600 and 900.
TEST(CallController, KeepsItsPositionInTwips)
{
    Desk d;
    catalogue::write(d.settings, catalogue::kCallControllerLeft, 1500);
    catalogue::write(d.settings, catalogue::kCallControllerTop, 3000);
    {
        // The inner scope destroys the window before the settings are read, after close has saved
        // its place.
        FrmLineDisplay w(d.sender, d.settings, d.texts);
        EXPECT_EQ(w.pos(), QPoint(100, 200));
        w.move(40, 60);
        w.close();
    }
    EXPECT_EQ(catalogue::readNumber(d.settings, catalogue::kCallControllerLeft), 600);
    EXPECT_EQ(catalogue::readNumber(d.settings, catalogue::kCallControllerTop), 900);
}

// Places from a settings file: a monitor since unplugged, hand-typed or absurd numbers. The
// controller opens wholly on the screen there is, and that place is what it saves.
TEST(CallController, AStoredPlaceOffEveryScreenOpensOnTheScreen)
{
    const struct {
        const char *what;
        int left; // twips
        int top;
    } cases[] = {
        { "on a monitor that is gone", 3000 * 15, 200 * 15 },
        { "above and left of the screen", -9000, -3000 },
        { "a billion", 1'000'000'000, 1'000'000'000 },
    };
    // A fresh Desk per case keeps one case's saved place from becoming the next case's start.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Desk d;
        catalogue::write(d.settings, catalogue::kCallControllerLeft, c.left);
        catalogue::write(d.settings, catalogue::kCallControllerTop, c.top);
        // The available area leaves out panels, so the window must fit within what the user can
        // reach.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        {
            FrmLineDisplay w(d.sender, d.settings, d.texts);
            w.show();
            // Where its frame starts, with the size of what it shows: the frame's own border
            // is the window manager's.
            EXPECT_TRUE(area.contains(QRect(w.pos(), w.size())))
                << w.x() << "," << w.y() << " " << w.width() << "x" << w.height();
            w.close();
        }
        // Twips back to pixels: saved values are divided by 15, as they were multiplied on saving.
        const QPoint saved(catalogue::readNumber(d.settings, catalogue::kCallControllerLeft) / 15,
                           catalogue::readNumber(d.settings, catalogue::kCallControllerTop) / 15);
        EXPECT_TRUE(area.contains(saved)) << saved.x() << "," << saved.y();
    }
}

// The program ends with the controller still open: its place is kept as if it had been closed.
TEST(CallController, ItsPlaceIsSavedWhenTheProgramEndsWithItOpen)
{
    // Builds the whole program by hand, because the controller has to be open when the program
    // quits.
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure();
    RegistryRoutines settings(home.settingsFile());
    catalogue::write(settings, catalogue::kFirstStartDone, true);
    LoopbackChannelFactory channels;
    RecordingLineLauncher launcher;
    RecordingServiceManager manager;
    RecordingNotifier notifier(true);
    ReadyProbe probe;
    SystemClock clock;
    PresetMessageBoxes boxes;
    // The lock file lives in the test's own runtime directory, so parallel runs do not share it.
    DeskApp desk({ home, channels, launcher, manager, notifier, probe, clock, boxes,
                   tmp.runtime() + "/quordesk.lock" });
    desk.start({});
    // The main window appears asynchronously after start, so the check polls instead of testing
    // once.
    QTRY_VERIFY(desk.mainWindow() != nullptr);
    emit desk.mainWindow()->callControlRequested(false);
    FrmLineDisplay *controller = desk.callController();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(controller->isVisible());
    controller->move(40, 60);

    // The settings are read right after exitApp returns, so the controller's place must be written
    // during exitApp itself: (40, 60) becomes 600 and 900.
    desk.mainWindow()->exitApp();
    EXPECT_EQ(catalogue::readNumber(settings, catalogue::kCallControllerLeft), 600);
    EXPECT_EQ(catalogue::readNumber(settings, catalogue::kCallControllerTop), 900);
}

// ---- recent numbers ----------------------------------------------------------------------

QStringList numbered(int from, int count)
{
    // numbered(1, 3) gives {"1", "2", "3"}.
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(from + i);
    return out;
}

// Traced: with {"1","2","1"} and "1", only the first "1" is removed and "1" goes in front, giving
// {"1","2","1"}. Thirty entries plus "99" become 31 and are cut to 30, dropping "30". Forty
// entries are cut to the first thirty.
TEST(RecentNumbers, PlacesTheNumberFirstOnceAndKeepsThirty)
{
    const struct {
        const char *what;
        QStringList old;
        QString number;
        QStringList expected;
    } cases[] = {
        { "empty list", {}, "555", { "555" } },
        { "new number", { "1", "2" }, "3", { "3", "1", "2" } },
        { "already first", { "3", "1" }, "3", { "3", "1" } },
        { "moved up, not doubled", { "1", "2", "3" }, "2", { "2", "1", "3" } },
        { "only the first copy goes", { "1", "2", "1" }, "1", { "1", "2", "1" } },
        { "case-sensitive", { "a1" }, "A1", { "A1", "a1" } },
        { "full list drops the oldest", numbered(1, 30), "99",
          QStringList { "99" } + numbered(1, 29) },
        { "full list keeps all when moving", numbered(1, 30), "30",
          QStringList { "30" } + numbered(1, 29) },
        { "overlong list is cut", numbered(1, 40), "1", numbered(1, 30) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecentNumbers::placedFirst(c.old, c.number), c.expected) << c.what;
}

TEST(RecentNumbers, FileIsCreatedAndRewrittenMostRecentFirst)
{
    TempHome tmp;
    const QString path = tmp.path("DialCalls");
    RecentNumbers recent(path);
    EXPECT_TRUE(recent.read().isEmpty());
    EXPECT_TRUE(QFile::exists(path)); // a missing file is created empty
    // After 31 adds the file keeps 30 numbers: "31" is newest, and "1" was the one dropped,
    // leaving "2" oldest. Each number ends in a newline, hence 30 line breaks.
    for (int i = 1; i <= 31; ++i)
        recent.add(QString::number(i));
    const QStringList stored = recent.read();
    ASSERT_EQ(stored.size(), 30);
    EXPECT_EQ(stored.first(), "31");
    EXPECT_EQ(stored.last(), "2");
    EXPECT_EQ(readFile(path).count('\n'), 30);
}

// ---- dialer ------------------------------------------------------------------------------

struct DialerDesk : Desk {
    // The base Desk is built first, then `clock`, then `dialer`; `clock` is declared before
    // `dialer`, so it exists when the dialer takes it.
    DialerDesk()
        : dialer(sender, home.path("DialCalls"), texts, clock)
    {
    }
    ManualClock clock;
    FrmDialer dialer;
    QComboBox *number() { return dialer.findChild<QComboBox *>("cmbCallNumber"); }
};

TEST(Dialer, KeypadAppendsEvenToANumberFromTheList)
{
    Desk d;
    // One number per line; the first line becomes the combo's current text.
    writeFile(d.home.path("DialCalls"), "0301234\n0405\n");
    ManualClock clock;
    FrmDialer w(d.sender, d.home.path("DialCalls"), d.texts, clock);
    auto *combo = w.findChild<QComboBox *>("cmbCallNumber");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "0301234");
    // Each key appends to the current text even though that text came from the list; "cmdLadder"
    // adds "#".
    for (const char *key : { "cmd5", "cmdAsterisk", "cmd0", "cmdLadder", "cmd9" })
        push(w, key)->click();
    EXPECT_EQ(combo->currentText(), "03012345*0#9");
}

TEST(Dialer, StandardCallSendsTheNumberAndPutsItFirst)
{
    DialerDesk d;
    QSignalSpy placed(&d.dialer, &FrmDialer::callPlaced);
    const QString file = d.home.path("DialCalls");

    // Nothing to dial: nothing sent, the file untouched.
    d.number()->setEditText(QString());
    // An empty number sends nothing and leaves the recent-numbers file empty.
    push(d.dialer, "cndSend")->click();
    EXPECT_TRUE(d.sender.sent.isEmpty());
    EXPECT_EQ(readFile(file), QByteArray());

    // The service is away: the number is not remembered either.
    d.sender.listening = false;
    d.number()->setEditText("0301");
    push(d.dialer, "cndSend")->click();
    EXPECT_EQ(readFile(file), QByteArray());

    d.sender.listening = true;
    // A number pasted with its line break: refused with the reason, nothing sent or kept.
    d.number()->setEditText("0301\r\n0999");
    push(d.dialer, "cndSend")->click();
    EXPECT_TRUE(d.sender.sent.isEmpty());
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(d.dialer.findChild<QLabel *>("vbalStatusBar1")->text(), d.texts.entry(858));
    d.number()->setEditText("0301");

    push(d.dialer, "cndSend")->click();
    d.number()->setEditText("0402");
    push(d.dialer, "cndSend")->click();
    EXPECT_EQ(d.sender.sent, QList<QStringList>({ { "CallOut", "0301" }, { "CallOut", "0402" } }));
    // The file lists the newest number first, and the combo holds both numbers with the latest
    // current.
    EXPECT_EQ(readFile(file), QByteArray("0402\n0301\n"));
    EXPECT_EQ(d.number()->count(), 2);
    EXPECT_EQ(d.number()->currentText(), "0402");
    ASSERT_EQ(placed.size(), 2);
    // The flag is false for a plain call, as sent by "cndSend".
    EXPECT_FALSE(placed.at(0).at(0).toBool());

    push(d.dialer, "cmdEnd")->click();
    EXPECT_EQ(d.sender.sent.last(), QStringList({ "DropCall" }));
}

// Polls until the notice named "callReadyMessage" appears, then accepts it. On failure the QTRY
// macro returns from this function, and the test goes on without the box closed.
void closeReadyBox(FrmDialer &dialer)
{
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = dialer.findChild<QMessageBox *>("callReadyMessage")) != nullptr);
    box->accept();
}

TEST(Dialer, RecordedCallCountsItsDurationFromTheClock)
{
    DialerDesk d;
    d.dialer.setSupportedCommands({ "CallOutRec" });
    d.number()->setEditText("0301");
    push(d.dialer, "cmdRecCall")->click();
    // "CallOutRec" is sent only because it was listed in `setSupportedCommands` above.
    EXPECT_EQ(d.sender.sent.last(), QStringList({ "CallOutRec", "0301" }));

    d.dialer.setDialing();
    EXPECT_EQ(d.dialer.statusText(), "T366 0301");
    EXPECT_FALSE(push(d.dialer, "cndSend")->isEnabled());
    EXPECT_FALSE(push(d.dialer, "cmdRecCall")->isEnabled());

    d.dialer.callConnected(true);
    // While the notice is open, 5 s on the manual clock still count 0 seconds.
    d.clock.advance(5000); // the count waits for the notice to be closed
    EXPECT_EQ(d.dialer.seconds(), 0);
    closeReadyBox(d.dialer);
    // 65000 ms after the notice closes reads 65 s, shown as "0:01:05" before entry 368.
    d.clock.advance(65000);
    EXPECT_EQ(d.dialer.statusText(), "0:01:05 T368");

    d.dialer.callEnded();
    EXPECT_EQ(d.dialer.statusText(), "T801");
    EXPECT_EQ(d.dialer.seconds(), 0);
    EXPECT_TRUE(push(d.dialer, "cndSend")->isEnabled());
    EXPECT_TRUE(push(d.dialer, "cmdRecCall")->isEnabled());
    d.clock.advance(5000);
    EXPECT_EQ(d.dialer.statusText(), "T801");
    // No timer remains after the call ends, so further clock advances cannot change the status
    // text.
    EXPECT_EQ(d.clock.pendingTimers(), 0);
}

TEST(Dialer, StandardCallShowsNoDuration)
{
    DialerDesk d;
    // A plain call shows entry 367 and never adds a duration, even after 10 s.
    d.dialer.callConnected(false);
    EXPECT_EQ(d.dialer.statusText(), "T367");
    closeReadyBox(d.dialer);
    d.clock.advance(10000);
    EXPECT_EQ(d.dialer.statusText(), "T367");
}

TEST(Dialer, RecordedCallIsOfferedOnlyWhenTheServiceActsOnIt)
{
    DialerDesk d;
    for (const char *name : { "cmdRecCall", "Picture1" }) {
        EXPECT_FALSE(push(d.dialer, name)->isEnabled()) << name;
        // Both the record button and the picture button carry entry 916 as their reason until the
        // service lists "CallOutRec".
        EXPECT_EQ(push(d.dialer, name)->toolTip(), "T916") << name;
    }
    d.dialer.setSupportedCommands({ "CallOutRec" });
    for (const char *name : { "cmdRecCall", "Picture1" })
        EXPECT_TRUE(push(d.dialer, name)->isEnabled()) << name;
}

TEST(Dialer, DurationText)
{
    // Hours are not padded, minutes and seconds are two digits; 36061 s = 10 h 1 min 1 s.
    const std::pair<int, const char *> cases[]
        = { { 0, "0:00:00" }, { 65, "0:01:05" }, { 3599, "0:59:59" }, { 36061, "10:01:01" } };
    for (const auto &[s, text] : cases)
        EXPECT_EQ(FrmDialer::durationText(s), text);
}

// ---- the proxy's side --------------------------------------------------------------------

TEST(ProxyDialFlags, ClearedAtEveryCallsEnd)
{
    ProxyRig rig;
    QSignalSpy outgoing(rig.proxy.get(), &ServiceProxy::outgoingConnected);
    QSignalSpy dialing(rig.proxy.get(), &ServiceProxy::dialingStarted);
    QSignalSpy ended(rig.proxy.get(), &ServiceProxy::callEnded);

    rig.proxy->setDialKind(ServiceProxy::DialKind::Recorded);
    // Each message is its fields joined by CR LF: the event name, then its arguments.
    rig.proxy->handle(407, "Tapi_Dialing\r\n0");
    rig.proxy->handle(407, "Tapi_Connected\r\n0");
    ASSERT_EQ(outgoing.size(), 1);
    EXPECT_TRUE(outgoing.at(0).at(0).toBool());
    EXPECT_EQ(dialing.size(), 1);
    // The call ends with no dialer open; the next call is an incoming one.
    rig.proxy->handle(410, "Tapi_Idle\r\n0\r\n0");
    EXPECT_EQ(ended.size(), 1);
    EXPECT_EQ(rig.proxy->dialKind(), ServiceProxy::DialKind::None);
    rig.proxy->handle(407, "Tapi_Ring\r\n0\r\n1");
    rig.proxy->handle(407, "Tapi_Connected\r\n0");
    EXPECT_EQ(outgoing.size(), 1);
}

TEST(ProxySupportedCommands, LearnedFromTheLineStatus)
{
    ProxyRig rig;
    QSignalSpy changes(rig.proxy.get(), &ServiceProxy::supportedCommandsChanged);
    // Four fields carry no commands; any fields after the fourth are the commands the service acts
    // on. Going from empty to empty emits no change.
    rig.proxy->handle(407, "LineStatus\r\n0\r\n0\r\nFalse");
    EXPECT_TRUE(rig.proxy->supportedCommands().isEmpty());
    EXPECT_EQ(changes.size(), 0);
    rig.proxy->handle(407, "LineStatus\r\n0\r\n0\r\nFalse\r\nRecCall\r\nStopProc");
    EXPECT_EQ(rig.proxy->supportedCommands(), QStringList({ "RecCall", "StopProc" }));
    EXPECT_EQ(changes.size(), 1);
}

TEST(ProxyRecordFlag, IsThisCallsWhenTheStatusChanges)
{
    ProxyRig rig;
    QList<bool> seen;
    // The lambda reads `recCall()` at the moment the status signal fires, so the "True" in the
    // same ring message must already have been stored.
    QObject::connect(rig.proxy.get(), &ServiceProxy::callStatusChanged, rig.proxy.get(),
                     [&] { seen.append(rig.proxy->recCall()); });
    rig.proxy->handle(407, "Tapi_Ring\r\n0\r\n1\r\nTrue");
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first());
}

} // namespace
} // namespace quorvel::test
