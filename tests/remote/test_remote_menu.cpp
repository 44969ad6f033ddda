/*
 * Exercises RemoteAccessMenu on its own, without a line form. The fixture builds the menu on first
 * use of menu() from its options and from hooks that record every played path, cut, drop and
 * event, with the line index fixed at 2; call records appended for the manual clock's day supply
 * the calls and voice messages the menu reads. Tests drive the menu as a line would, through
 * callStarted, onDigit, onGreetingDone, onPlayDone and reset, and check the texts captured by
 * RecordingSpeech. Because the menu is built lazily, a test that changes options does so before
 * its first menu() call.
 */
#include "controls/speech/RecordingSpeech.h"
#include "service/remote/RemoteAccessMenu.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/HeardMarks.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace {

// Records carry the date "1/5/26", the same day as kToday, so the menu counts them as today's.
const QDate kToday(2026, 1, 5);
// US English locale given to the menu; the tests expect stored times such as "9:15:00 AM" to be
// spoken as "9:15 AM".
const QLocale kLocale(QLocale::English, QLocale::UnitedStates);

// A menu with its line recorded: what was played, how often the line was cut and dropped,
// and every 407 message.
class RemoteMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The allow flag matters as well as the code: the code-only case in
        // EmptySettingsDisableKeypadAccess gets no code access.
        options.allowRemoteAccess = true;
        options.digitsToEnter = QStringLiteral("4711");
        options.confirmDigit = QStringLiteral("#");
        // Placeholders are filled in when spoken: <FIRST> becomes the first key, <CALL_TYPE> the
        // kind of call, <NEXT> the next key.
        options.welcomeText = QStringLiteral("Hello owner, press <FIRST> to begin.");
        options.beforeText = QStringLiteral("Next is a <CALL_TYPE>.");
        options.afterText = QStringLiteral("Press <NEXT> for more.");
        options.keys.first = QStringLiteral("1");
        options.keys.next = QStringLiteral("2");
        options.keys.prev = QStringLiteral("3");
        options.keys.exit = QStringLiteral("0");
    }

    RemoteAccessMenu &menu()
    {
        // Built once per test; later calls reuse it, so reset() and a second callStarted() act on
        // the same menu.
        if (!m_menu) {
            RemoteAccessMenu::Hooks hooks;
            hooks.playToLine = [this](const QString &path) {
                played << path;
                // Returning playResult lets a test make a play fail by setting it nonzero.
                return playResult;
            };
            hooks.stopLine = [this]() { ++stops; };
            hooks.drop = [this]() { ++drops; };
            hooks.sendEvent = [this](const QStringList &fields) { events << fields; };
            // This index is the second field of every Tapi_MonitorDigit event the menu sends.
            hooks.lineIndex = []() { return 2; };
            m_menu
                = std::make_unique<RemoteAccessMenu>(options, &speech, home, clock, hooks, kLocale);
        }
        return *m_menu;
    }

    void storeCall(const QString &name, const QString &number, const QString &time,
                   const QString &kind = QStringLiteral("0"))
    {
        // Appends to the record file of the clock's current date, so moving the clock stores for
        // another day; ASSERT_GT only leaves this helper, not the test.
        CallRecord r;
        r.setCallKind(kind);
        r.setCallerName(name);
        r.setCallerNumber(number);
        r.setDate(QStringLiteral("1/5/26"));
        r.setTime(time);
        r.setDuration(QStringLiteral("0:00:00"));
        ASSERT_GT(CallRecordFile::forDay(home, clock.now().date()).append(r), 0);
    }

    // A voice message of today with its file in the day folder; returns the file's path.
    QString storeMessage(const QString &name, const QString &time)
    {
        CallRecord r;
        r.setMessageMark(QStringLiteral("1"));
        r.setCallKind(QStringLiteral("2"));
        r.setCallerName(name);
        r.setCallerNumber(QStringLiteral("555"));
        r.setDate(QStringLiteral("1/5/26"));
        r.setTime(time);
        r.setReserved(QStringLiteral("0"));
        CallRecordFile file = CallRecordFile::forDay(home, clock.now().date());
        EXPECT_GT(file.append(r), 0);
        // The message file goes into the folder of the day's record file under the record's
        // messageFileName(); 64 zero bytes make it exist.
        const QString path = QFileInfo(file.path()).path() + '/' + r.messageFileName();
        test::writeFile(path, QByteArray(64, '\0'));
        return path;
    }

    void type(const QString &digits)
    {
        for (QChar c : digits)
            menu().onDigit(c);
    }

    // The texts rendered for the line, in order.
    QStringList spoken() const
    {
        QStringList texts;
        for (const auto &c : speech.calls())
            if (c.operation == QStringLiteral("speakToWave"))
                texts << c.text;
        return texts;
    }
    // With no texts, value(-1) gives an empty string instead of failing.
    QString lastSpoken() const { return spoken().value(spoken().size() - 1); }

    test::TempHome temp;
    DataHome home { temp.home() };
    // Fixed at 18:00 on kToday; it moves only through set() and advance(), which the timeout and
    // file-watch tests below rely on.
    ManualClock clock { QDateTime(kToday, QTime(18, 0)) };
    RecordingSpeech speech;
    RemoteAccessOptions options;
    QStringList played;
    QList<QStringList> events;
    int stops = 0;
    int drops = 0;
    int playResult = 0;

private:
    std::unique_ptr<RemoteAccessMenu> m_menu;
};

TEST_F(RemoteMenuTest, CodeAndConfirmDuringGreetingCutItAndSpeakWelcome)
{
    storeCall(QStringLiteral("Ann Smith"), QStringLiteral("5551234"), QStringLiteral("9:15:00 AM"));
    // false: the caller is not known by caller ID, so the code must be typed.
    menu().callStarted(false);
    type(QStringLiteral("4711"));
    EXPECT_TRUE(spoken().isEmpty()) << "no text before the confirm key";
    EXPECT_EQ(stops, 0) << "the greeting plays on while the code is typed";
    // Only the confirm key checks the code; on success it cuts the greeting once and renders the
    // welcome into the work file, which is then played.
    type(QStringLiteral("#"));

    EXPECT_TRUE(menu().isAuthenticated());
    EXPECT_TRUE(menu().isActive());
    EXPECT_EQ(stops, 1) << "the greeting is cut";
    EXPECT_EQ(
        spoken(),
        QStringList { QStringLiteral("Hello owner, press 1 to begin. You have one call today.") });
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played.at(0), RemoteAccessMenu::workFilePath(home));
    EXPECT_TRUE(QFile::exists(played.at(0)));

    // The cut greeting's end and the menu's own ends are the menu's, never the machine's.
    EXPECT_TRUE(menu().onPlayDone());
    // Both return true, so the line form leaves these ends to the menu and does not drop.
    EXPECT_TRUE(menu().onGreetingDone());
    EXPECT_EQ(drops, 0);
}

TEST_F(RemoteMenuTest, StepsThroughTodaysCallsWithTemplatesAndRecordFields)
{
    storeCall(QStringLiteral("Ann Smith"), QStringLiteral("5551234"), QStringLiteral("9:15:00 AM"));
    // A name of "UNKNOWN" falls back to the number spoken digit by digit; the next record, with no
    // name and the number "UNKNOWN", is spoken as an unknown caller.
    storeCall(QStringLiteral("UNKNOWN"), QStringLiteral("5559876"), QStringLiteral("11:40:05 AM"));
    storeCall(QString(), QStringLiteral("UNKNOWN"), QStringLiteral("2:05:00 PM"));
    // Yesterday's call is not today's.
    clock.set(QDateTime(kToday.addDays(-1), QTime(10, 0)));
    storeCall(QStringLiteral("Old Call"), QStringLiteral("111"), QStringLiteral("10:00:00 AM"));
    clock.set(QDateTime(kToday, QTime(18, 0)));

    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    EXPECT_TRUE(lastSpoken().endsWith(QStringLiteral("You have 3 calls today.")));

    const QString first = QStringLiteral(
        "Next is a In Coming Call. Call 1 of 3, from Ann Smith, at 9:15 AM. Press 2 for more.");
    const QString second = QStringLiteral("Next is a In Coming Call. Call 2 of 3, from number "
                                          "5 5 5 9 8 7 6, at 11:40 AM. Press 2 for more.");
    const QString third = QStringLiteral("Next is a In Coming Call. Call 3 of 3, from an unknown "
                                         "caller, at 2:05 PM. Press 2 for more.");
    struct Step {
        QChar key;
        QString text;
        int index;
    };
    // At either end the index stays put: a fourth next at index 2 says kNoMoreText, a third
    // previous at 0 says kNoEarlierText; each row still costs one stop.
    const Step steps[] = {
        { '1', first, 0 },
        { '2', second, 1 },
        { '2', third, 2 },
        { '2', RemoteAccessMenu::kNoMoreText, 2 },
        { '3', second, 1 },
        { '3', first, 0 },
        { '3', RemoteAccessMenu::kNoEarlierText, 0 },
    };
    for (const Step &s : steps) {
        const int stopsBefore = stops;
        menu().onDigit(s.key); // each key comes while the previous text still plays
        EXPECT_EQ(lastSpoken(), s.text) << "key " << s.key.toLatin1();
        EXPECT_EQ(menu().currentIndex(), s.index);
        EXPECT_EQ(stops, stopsBefore + 1) << "a key cuts the text that plays";
    }
    EXPECT_EQ(drops, 0);
}

TEST_F(RemoteMenuTest, WrongCodeThreeTimesHangsUp)
{
    menu().callStarted(false);
    type(QStringLiteral("1234#"));
    type(QStringLiteral("#")); // an empty code is wrong too
    EXPECT_EQ(menu().wrongAttempts(), 2);
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(spoken().isEmpty()) << "the greeting goes on after a wrong code";
    // The third wrong code drops the line at once.
    type(QStringLiteral("4712#"));
    EXPECT_EQ(drops, 1);
    // Keys after the hang-up change nothing, and the right code comes too late.
    type(QStringLiteral("4711#1"));
    EXPECT_EQ(drops, 1);
    EXPECT_FALSE(menu().isAuthenticated());
    EXPECT_TRUE(menu().onGreetingDone()) << "the machine must not drop a second time";
}

TEST_F(RemoteMenuTest, OverlongEntryCountsAsWrongCodeAndConfirmMayBeACodeDigit)
{
    menu().callStarted(false);
    // Forty 7s with no confirm key still count as one wrong attempt, without waiting for a
    // confirm.
    type(QString(40, QChar('7')));
    EXPECT_EQ(menu().wrongAttempts(), 1);

    options.digitsToEnter = QStringLiteral("1919");
    options.confirmDigit = QStringLiteral("9");
    RemoteAccessMenu::Hooks hooks;
    hooks.playToLine = [](const QString &) { return 0; };
    RemoteAccessMenu other(options, &speech, home, clock, hooks, kLocale);
    other.callStarted(false);
    // In "19199" the 9s that continue the code 1919 are taken as code digits even though 9 is the
    // confirm key, and only the last 9 confirms.
    for (QChar c : QStringLiteral("19199"))
        other.onDigit(c);
    EXPECT_TRUE(other.isAuthenticated());
}

TEST_F(RemoteMenuTest, CloseKeyDrops)
{
    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    // The exit key 0 drops once; a play end after that still belongs to the menu.
    type(QStringLiteral("0"));
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(menu().onPlayDone());
}

// The desktop shows the digits of a call as they come; the owner's code must not appear
// there, so nothing is reported until the code has been accepted.
TEST_F(RemoteMenuTest, DigitsAreReportedOnlyOnceTheCodeIsAccepted)
{
    // Checks that every event is a digit report for line index "2" and joins the digits into one
    // string.
    const auto reported = [this]() {
        QString digits;
        for (const QStringList &e : events) {
            EXPECT_EQ(e.value(0), QStringLiteral("Tapi_MonitorDigit"));
            EXPECT_EQ(e.value(1), QStringLiteral("2"));
            digits += e.value(2);
        }
        return digits;
    };
    menu().callStarted(false);
    type(QStringLiteral("47x1#")); // a wrong code
    type(QStringLiteral("4711#"));
    ASSERT_TRUE(menu().isAuthenticated());
    // Neither the wrong code with its stray 'x' nor the right code is reported; after acceptance
    // every key is, '*' included.
    EXPECT_EQ(reported(), QString());
    type(QStringLiteral("2*1"));
    EXPECT_EQ(reported(), QStringLiteral("2*1"));

    // The owner known by caller ID needs no code: every digit is reported.
    events.clear();
    // reset() forgets the call, so callStarted(true) begins one where the owner is known and no
    // code holds back the reports.
    menu().reset();
    menu().callStarted(true);
    type(QStringLiteral("12"));
    EXPECT_EQ(reported(), QStringLiteral("12"));
}

// The rendered texts are work files: never in Greets/, where every greeting list would offer
// them, and never written through a link.
TEST_F(RemoteMenuTest, WorkFileStaysOutOfTheGreetingsAndRefusesLinks)
{
    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    ASSERT_EQ(played.size(), 1);
    EXPECT_EQ(played.at(0), RemoteAccessMenu::workFilePath(home));
    // home.contains shows the work file is not under Greets, and no file matching tmpRemote* is
    // left in the greetings folder either.
    EXPECT_FALSE(home.contains(played.at(0), QStringLiteral("Greets")));
    EXPECT_TRUE(QDir(home.greetsDir()).entryList({ "tmpRemote*" }).isEmpty());

    // A link planted where the work file goes is not written through.
    const QString target = temp.runtime() + QStringLiteral("/elsewhere.wav");
    QFile::remove(played.at(0));
    // With a link in the work file's place, key 1 renders and plays nothing, and the link's target
    // is never created.
    ASSERT_TRUE(QFile::link(target, played.at(0)));
    speech.clearCalls();
    menu().onDigit(QChar('1'));
    EXPECT_TRUE(spoken().isEmpty());
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(played.size(), 1);
}

TEST_F(RemoteMenuTest, NoCallsTodayIsSaidForEveryStepKey)
{
    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    EXPECT_TRUE(lastSpoken().endsWith(RemoteAccessMenu::kNoCallsText));
    // With no calls, keys 1, 2, 3 and 5 all answer with kNoCallsText, and 7, the messages key,
    // with kNoMessagesText.
    for (QChar key : QStringLiteral("1235")) {
        speech.clearCalls();
        menu().onDigit(key);
        EXPECT_EQ(spoken(), QStringList { RemoteAccessMenu::kNoCallsText });
    }
    speech.clearCalls();
    menu().onDigit('7');
    EXPECT_EQ(spoken(), QStringList { RemoteAccessMenu::kNoMessagesText });
    // Keys that are no command change nothing.
    speech.clearCalls();
    // 8, * and # are no commands after acceptance.
    type(QStringLiteral("8*#"));
    EXPECT_TRUE(spoken().isEmpty());
    EXPECT_EQ(drops, 0);
}

TEST_F(RemoteMenuTest, EmptySettingsDisableKeypadAccess)
{
    // Default options have neither flag nor code: all twelve keys are reported, none is taken for
    // a code, and both ends return false so the line form keeps them.
    options = RemoteAccessOptions();
    menu().callStarted(false);
    type(QStringLiteral("0123456789*#"));
    EXPECT_FALSE(menu().isAuthenticated());
    EXPECT_FALSE(menu().onGreetingDone()) << "the machine handles the greeting's end";
    EXPECT_FALSE(menu().onPlayDone());
    EXPECT_EQ(drops, 0);
    EXPECT_TRUE(spoken().isEmpty());
    EXPECT_EQ(events.size(), 12);

    // A code without the allow flag is no access either.
    RemoteAccessOptions codeOnly;
    codeOnly.digitsToEnter = QStringLiteral("1");
    // Empty hooks are enough here because only codeAccessEnabled() is asked.
    RemoteAccessMenu other(codeOnly, &speech, home, clock, {}, kLocale);
    EXPECT_FALSE(other.codeAccessEnabled());
}

TEST_F(RemoteMenuTest, OwnerKnownByCallerIdGetsTheMenuAfterTheGreetingWithDefaultKeys)
{
    options = RemoteAccessOptions(); // no keys, no texts: defaults
    // Kind "1" is what makes the call text below say "to Ann Smith" rather than "from".
    storeCall(QStringLiteral("Ann Smith"), QStringLiteral("5551234"), QStringLiteral("9:15:00 AM"),
              QStringLiteral("1"));
    menu().callStarted(true);
    // For a caller known by caller ID the menu waits for the greeting's end, then claims it and
    // speaks the default welcome.
    EXPECT_TRUE(menu().onGreetingDone());
    EXPECT_TRUE(lastSpoken().startsWith(QStringLiteral("Welcome. Press 1 for the first call")));
    EXPECT_TRUE(menu().onPlayDone());
    menu().onDigit('1');
    EXPECT_EQ(lastSpoken(), QStringLiteral("Call 1 of 1, to Ann Smith, at 9:15 AM."));
    // With default keys, 9 drops the line.
    menu().onDigit('9');
    EXPECT_EQ(drops, 1);
}

TEST_F(RemoteMenuTest, CodeStillBeingTypedWhenGreetingEndsKeepsTheLineThenTimesOut)
{
    menu().callStarted(false);
    // A code wait of 200 ms after the greeting's end: the partial "47" keeps the line, and "11#"
    // still completes the code.
    menu().setCodeWaitMs(200);
    type(QStringLiteral("47"));
    EXPECT_TRUE(menu().onGreetingDone());
    type(QStringLiteral("11#"));
    EXPECT_TRUE(menu().isAuthenticated());

    // A second call where the caller stops typing: the line is dropped, not held for ever.
    menu().callStarted(false);
    menu().setCodeWaitMs(200);
    type(QStringLiteral("4"));
    EXPECT_TRUE(menu().onGreetingDone());
    // The wait runs on the manual clock: at 199 ms the line holds, at 200 ms it is dropped once.
    clock.advance(199);
    EXPECT_EQ(drops, 0);
    clock.advance(1);
    EXPECT_EQ(drops, 1);
}

TEST_F(RemoteMenuTest, FailingSpeechOrPlaybackLeavesTheMenuUsable)
{
    storeCall(QStringLiteral("Ann Smith"), QStringLiteral("5551234"), QStringLiteral("9:15:00 AM"));
    // The welcome's play reports 7, yet the menu stays authenticated and the next key plays
    // normally, so played holds both paths.
    playResult = 7;
    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    EXPECT_TRUE(menu().isAuthenticated());
    playResult = 0;
    menu().onDigit('1');
    EXPECT_EQ(menu().currentIndex(), 0);
    EXPECT_EQ(played.size(), 2);

    // Reset at idle forgets the call entirely.
    menu().reset();
    EXPECT_FALSE(menu().isActive());
    EXPECT_FALSE(menu().onPlayDone());
    // After reset, keys are ignored and play ends are not the menu's.
    menu().onDigit('1');
    EXPECT_EQ(played.size(), 2);
}

} // namespace

TEST_F(RemoteMenuTest, MessagesKeyPlaysTodaysMessagesNewestFirstAndLetsGoOfADeletedOne)
{
    // Two messages and a call without one; the messages' files sit in the day folder.
    const QString folder
        = QFileInfo(CallRecordFile::forDay(home, clock.now().date()).path()).path();
    QStringList files;
    for (const auto &[name, time] :
         { std::pair { "Ann", "9:15:00 AM" }, std::pair { "Bob", "10:00:00 AM" } }) {
        CallRecord r;
        r.setMessageMark(QStringLiteral("1"));
        r.setCallKind(QStringLiteral("2"));
        r.setCallerName(QString::fromLatin1(name));
        r.setCallerNumber(QStringLiteral("555"));
        r.setDate(QStringLiteral("1/5/26"));
        r.setTime(QString::fromLatin1(time));
        r.setReserved(QStringLiteral("0"));
        ASSERT_GT(CallRecordFile::forDay(home, clock.now().date()).append(r), 0);
        files << folder + '/' + r.messageFileName();
        test::writeFile(files.last(), QByteArray(64, '\0'));
    }
    // A plain call, so three records exist but only two have message files.
    storeCall(QStringLiteral("Cid"), QStringLiteral("556"), QStringLiteral("11:00:00 AM"));
    // With keys 1, 2, 3 and 0 set in SetUp, the messages key comes out as 7.
    ASSERT_EQ(menu().messagesKey(), "7") << "the first key the menu leaves free";

    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    // Clearing played after the welcome leaves only the message plays in the list.
    played.clear();
    const struct {
        QChar key;
        QString played; // "" when a text is spoken instead
    } steps[] = {
        { '7', files[1] }, // newest first
        { '2', files[0] }, // next
        { '2', QString() }, // no more
        { '3', files[1] }, // previous
        { '5', files[1] }, // again
    };
    // Each row checks for exactly one new play, or for kNoMoreMessagesText once the list has run
    // out.
    for (const auto &s : steps) {
        const qsizetype before = played.size();
        menu().onDigit(s.key);
        if (s.played.isEmpty()) {
            EXPECT_EQ(lastSpoken(), RemoteAccessMenu::kNoMoreMessagesText);
        } else {
            ASSERT_EQ(played.size(), before + 1) << "key " << s.key.toLatin1();
            EXPECT_EQ(played.last(), s.played) << "key " << s.key.toLatin1();
        }
    }
    EXPECT_TRUE(menu().inMessages());

    // The desktop deletes the message that plays: the line lets go of it.
    const int stopsBefore = stops;
    QFile::remove(files[1]);
    // Advancing the clock 300 ms lets the menu notice the deleted file and cut its play once.
    clock.advance(300);
    EXPECT_EQ(stops, stopsBefore + 1);
    // The first-call key goes back to the calls.
    menu().onDigit('1');
    EXPECT_FALSE(menu().inMessages());
    // Back in the calls, all three records count, messages included.
    EXPECT_TRUE(lastSpoken().contains(QStringLiteral("Call 1 of 3")));
}

TEST_F(RemoteMenuTest, AMessagePlayedToItsEndIsMarkedHeardAndACutOneIsNot)
{
    // Stored oldest first; key 7 starts with the newest, third.
    const QString older = storeMessage(QStringLiteral("Ann"), QStringLiteral("9:15:00 AM"));
    const QString newer = storeMessage(QStringLiteral("Bob"), QStringLiteral("10:00:00 AM"));
    const QString third = storeMessage(QStringLiteral("Cid"), QStringLiteral("11:00:00 AM"));
    const QString folder = QFileInfo(newer).path();
    const auto heard = [&folder](const QString &path) {
        return HeardMarks::isHeard(folder, QFileInfo(path).fileName());
    };
    menu().callStarted(false);
    type(QStringLiteral("4711#"));
    EXPECT_TRUE(menu().onPlayDone()) << "the welcome ends";
    played.clear();

    menu().onDigit('7'); // the newest plays...
    ASSERT_EQ(played.value(0), third);
    menu().onDigit('2'); // ...and is skipped before its end
    ASSERT_EQ(played.value(1), newer);
    // Only this play reaches its end, so only its file name is written to the heard marks.
    EXPECT_TRUE(menu().onPlayDone()) << "this one plays to its end";
    menu().onDigit('2');
    ASSERT_EQ(played.value(2), older);
    // A new callStarted while the older one plays ends it without a play end, so it stays unheard.
    menu().callStarted(false); // the caller hangs up while it plays

    EXPECT_EQ(HeardMarks::read(folder), QStringList { QFileInfo(newer).fileName() });
    EXPECT_FALSE(heard(third));
    EXPECT_FALSE(heard(older));

    // Played again to its end: still one line. The end of a spoken text marks nothing.
    type(QStringLiteral("4711#"));
    EXPECT_TRUE(menu().onPlayDone());
    // After re-entry the welcome's end marks nothing; "72" plays third and then newer again, and
    // newer's second end adds no duplicate, leaving the one name and a newline.
    type(QStringLiteral("72"));
    EXPECT_TRUE(menu().onPlayDone());
    EXPECT_EQ(HeardMarks::read(folder), QStringList { QFileInfo(newer).fileName() });
    EXPECT_EQ(test::readFile(HeardMarks::path(folder)),
              QFileInfo(newer).fileName().toUtf8() + '\n');
}
