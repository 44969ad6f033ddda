/*
 * Checks the journal writer end to end in a temporary data home. Each test drives Journal through
 * journalWrite, journalSystem or journalCall, then reads the bytes back from the dated files in
 * the journal folder. A manual clock and a fixed locale keep file names and time stamps constant,
 * so whole lines can be compared byte for byte. Further tests cover how foreign text is cleaned,
 * unwritable or missing journals, switches read from settings, the next-day file and the retention
 * purge.
 */
#include "shared/journal/Journal.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::readFile;
using quorvel::test::TempHome;

namespace {

// A fixed locale so the expected bytes do not depend on the machine: en_US writes
// "12/11/26" and "9:05:03 PM".
class JournalTest : public ::testing::Test {
protected:
    // Creates the data home folders before any test runs, because the journal never creates its
    // own folder (see MissingJournalFolderLosesTheLineQuietly). It also turns the system switch on
    // so _Sys.txt entries are written without loading settings.
    JournalTest()
        : home(tmp.home())
        , clock(QDateTime(QDate(2026, 12, 11), QTime(21, 5, 3)))
        , journal(home, clock, LocaleText(QLocale(QLocale::English, QLocale::UnitedStates)))
    {
        home.ensure(QString());
        journal.setSystemSwitch(true);
    }

    // Members are built in declaration order, so tmp must stay first: home is initialised from
    // tmp.home(), and journal takes home and clock, which must already exist.
    TempHome tmp;
    DataHome home;
    ManualClock clock;
    Journal journal;
};

// Each entry is the time, " : ", the tag, "->", the text and the code in parentheses, ended by CR
// LF. With no tag the entry starts straight with "->", and a missing code prints as 0. The file
// name is the short date with its slashes turned into dashes, plus _Sys.txt.
TEST_F(JournalTest, ServiceLineHasExactBytes)
{
    journal.journalWrite("Opening Quorvel 1.1 Process");
    journal.journalWrite("file not found", 53, "ErrTapi1_Idle");
    journal.journalWrite("Ring", 0, "Tapi_Ring(0)");
    EXPECT_EQ(readFile(home.journalDir() + "/12-11-26_Sys.txt"),
              QByteArray("9:05:03 PM : ->Opening Quorvel 1.1 Process(0)\r\n"
                         "9:05:03 PM : ErrTapi1_Idle->file not found(53)\r\n"
                         "9:05:03 PM : Tapi_Ring(0)->Ring(0)\r\n"));
}

// Text that reaches the journal from a channel must stay within its own entry and within
// reason: "AUTO" with a time of "1\n9:05:03 PM : ->Opening..." would otherwise add a forged entry.
TEST_F(JournalTest, ForeignTextCannotForgeLinesOrFloodTheFile)
{
    // Continuation lines of one entry start with this many blanks, so a line without the time
    // prefix must start with the pad to belong to the entry above it.
    const QString pad(Journal::kContinuationIndent, ' ');
    // CR LF inside the tag and LF inside the text each become a line break plus the pad, so the
    // forged time stamp ends up indented and cannot start an entry.
    journal.journalWrite("Bad AUTO time \"1\n9:05:03 PM : ->Opening Quorvel 1.1 Process(0)\"", 0,
                         "Err\r\nAuto");
    journal.journalSystem(QString("a\rb\x01") + QChar(0x2028) + QChar(0x85) + "c");
    // The 60000-character quoted path is cut to its first 256 characters plus "..." inside the
    // quotes; the closing quote and the rest of the text survive.
    journal.journalWrite("MakeWave path \"" + QString(60000, 'x') + "\" refused", 22,
                         "ErrMakeWave");
    // Unquoted text is cut at kMaxText characters and followed by "...".
    journal.journalWrite(QString(5000, 'y'));
    // Text that already breaks with CR LF plus the full pad is kept exactly as written.
    journal.journalWrite("Device Details -\r\n" + pad + "Line Index: 0");
    const QByteArray bytes = readFile(home.journalDir() + "/12-11-26_Sys.txt");
    // Splitting on LF leaves each CR at the end of its line and an empty last element after the
    // final CR LF, which the loop skips.
    const QList<QByteArray> lines = bytes.split('\n');
    int entries = 0;
    for (const QByteArray &line : lines) {
        if (line.startsWith("9:05:03 PM : ")) {
            ++entries;
        } else if (!line.isEmpty()) {
            EXPECT_TRUE(line.startsWith(pad.toLatin1())) << line.constData();
        }
    }
    // Five writes give exactly five lines with the time prefix; the forged prefix sits after the
    // pad and is not counted.
    EXPECT_EQ(entries, 5) << bytes.left(600).constData();
    const QByteArray pad8 = pad.toLatin1();
    EXPECT_EQ(lines[0], "9:05:03 PM : Err\r");
    EXPECT_EQ(lines[1], pad8 + "Auto->Bad AUTO time \"1\r");
    EXPECT_EQ(lines[2], pad8 + "9:05:03 PM : ->Opening Quorvel 1.1 Process(0)\"(0)\r");
    EXPECT_EQ(lines[3], "9:05:03 PM : a\r");
    EXPECT_EQ(lines[4], pad8 + "b\\x01\\u2028\\x85c\r");
    EXPECT_EQ(lines[5],
              "9:05:03 PM : ErrMakeWave->MakeWave path \"" + QByteArray(256, 'x')
                  + "...\" refused(22)\r");
    EXPECT_EQ(lines[6], "9:05:03 PM : ->" + QByteArray(Journal::kMaxText, 'y') + "...(0)\r");
    // The service's own multi-line entries keep their exact bytes.
    EXPECT_EQ(lines[7], "9:05:03 PM : ->Device Details -\r");
    EXPECT_EQ(lines[8], pad8 + "Line Index: 0(0)\r");
}

// A quoted run longer than 256 characters is cut inside its quotes. With 255 a's and an emoji, the
// cut at 256 would fall between the pair's halves, so the whole character goes. A line already
// starting with 26 blanks is kept; one with 25 counts as unindented and gets 26 more, giving 51.
TEST(JournalText, CutsKeepQuotesAndWholeCharacters)
{
    struct Case {
        QString text;
        QString clean;
    } cases[] = {
        { "plain", "plain" },
        { "", "" },
        { "\"" + QString(256, 'a') + "\"", "\"" + QString(256, 'a') + "\"" },
        { "\"" + QString(257, 'a') + "\" and \"b\"", "\"" + QString(256, 'a') + "...\" and \"b\"" },
        // An unclosed quote runs to the end of the text and is cut there.
        { "x \"" + QString(300, 'a'), "x \"" + QString(256, 'a') + "..." },
        // A surrogate pair astride the cut is kept whole or dropped whole.
        { "\"" + QString(255, 'a') + QString::fromUtf16(u"\U0001F600") + "\"",
          "\"" + QString(255, 'a') + "...\"" },
        { "tab\there", "tab\\there" },
        { "a\nb", "a\r\n" + QString(26, ' ') + "b" },
        { "a\r\n" + QString(26, ' ') + "b", "a\r\n" + QString(26, ' ') + "b" },
        { "a\r\n" + QString(25, ' ') + "b", "a\r\n" + QString(51, ' ') + "b" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(Journal::cleanText(c.text), c.clean) << c.text.left(40).toStdString();
}

// A journal that cannot be written (a read-only data home, a link planted at today's name) is
// said once on stderr, and each kind of error line is passed on once, so the cause of a lost
// call record is not lost with the journal.
TEST_F(JournalTest, UnwritableJournalIsToldOnStderrOncePerKind)
{
    // The link target lies outside the data home; its absence afterwards shows the journal did not
    // follow the link planted at today's file name.
    const QString outside = tmp.path("../outside.txt");
    ASSERT_TRUE(QFile::link(outside, home.journalDir() + "/12-11-26_Sys.txt"));
    // Stderr is captured around these writes only, so the counts below see just what the journal
    // reported.
    testing::internal::CaptureStderr();
    journal.journalWrite("Ring", 0, "Tapi_Ring(0)");
    journal.journalWrite("cannot write: Data: No space left on device", 28, "ErrTapi1_Idle");
    // Writing the same error twice must still show it on stderr once.
    journal.journalWrite("cannot write: Data: No space left on device", 28, "ErrTapi1_Idle");
    journal.journalWrite("again", 5, "ErrWriteRecord");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(QFileInfo::exists(outside));
    const QString text = QString::fromStdString(err);
    EXPECT_EQ(text.count("cannot write the journal"), 1) << err;
    EXPECT_EQ(text.count("ErrTapi1_Idle->cannot write: Data: No space left on device(28)"), 1)
        << err;
    EXPECT_EQ(text.count("ErrWriteRecord->again(5)"), 1) << err;
    // The Ring entry with code 0 is lost with the journal and not copied to stderr.
    EXPECT_FALSE(text.contains("Ring")) << err;
}

TEST_F(JournalTest, LineAfterMidnightStartsTheNextDaysFile)
{
    // One second before midnight; advancing two seconds crosses into the next day, so each line
    // goes to the file named after its own date.
    clock.set(QDateTime(QDate(2026, 12, 11), QTime(23, 59, 59)));
    journal.journalWrite("before");
    clock.advanceMs(2000);
    journal.journalWrite("after");
    EXPECT_EQ(readFile(home.journalDir() + "/12-11-26_Sys.txt"),
              QByteArray("11:59:59 PM : ->before(0)\r\n"));
    EXPECT_EQ(readFile(home.journalDir() + "/12-12-26_Sys.txt"),
              QByteArray("12:00:01 AM : ->after(0)\r\n"));
}

TEST_F(JournalTest, SwitchOffWritesNoFileAndSwitchesComeFromSettings)
{
    RegistryRoutines reg(home.settingsFile());
    reg.setSubkey("Properties\\TabLog");
    // With no chkLogSys stored, the system switch turns off, overriding the true set by the
    // fixture.
    journal.loadSwitches(reg); // absent: off
    journal.journalWrite("nothing");
    EXPECT_TRUE(QDir(home.journalDir()).entryList(QDir::Files).isEmpty());

    reg.setRegistryValue("chkLogSys", "1");
    reg.setRegistryValue("chkLogCalls", "0");
    journal.loadSwitches(reg);
    EXPECT_TRUE(journal.systemSwitch());
    EXPECT_FALSE(journal.callsSwitch());
    journal.journalCall("a call"); // calls switch off
    EXPECT_FALSE(QFile::exists(home.journalDir() + "/12-11-26_Calls.txt"));
}

TEST_F(JournalTest, DottedDateFormatKeepsItsDots)
{
    // A German locale writes its short date with dots, and these are kept in the file name, unlike
    // the en_US slashes.
    Journal german(home, clock, LocaleText(QLocale(QLocale::German, QLocale::Germany)));
    german.setSystemSwitch(true);
    german.journalWrite("x");
    EXPECT_TRUE(QFile::exists(home.journalDir() + "/11.12.26_Sys.txt"));
}

TEST_F(JournalTest, MissingJournalFolderLosesTheLineQuietly)
{
    QDir(home.journalDir()).removeRecursively();
    journal.journalWrite("lost");
    // The write does not recreate the removed folder; the line is simply dropped.
    EXPECT_FALSE(QFile::exists(home.journalDir()));
}

TEST_F(JournalTest, RetentionDeletesOnlyFilesOlderThanTheLimit)
{
    // Writes a file, then sets its modification time, which is the only thing that differs between
    // old and recent files below.
    auto make = [&](const QString &name, const QDateTime &modified) {
        const QString path = home.journalDir() + '/' + name;
        quorvel::test::writeFile(path, "x\r\n");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const QDateTime now = clock.now();
    // These two ages straddle one month by 60 seconds either way, so purging at one month deletes
    // old_Sys.txt and keeps recent_Calls.txt.
    make("old_Sys.txt", now.addMonths(-1).addSecs(-60));
    make("recent_Calls.txt", now.addMonths(-1).addSecs(60));
    // LogDir is three years old yet survives every purge, so files are chosen by name as well as
    // by age.
    make("LogDir", now.addYears(-3));
    make("older_WWW.txt", now.addMonths(-2).addDays(-1));

    RegistryRoutines reg(home.settingsFile());
    reg.setSubkey("Properties\\TabLog");
    struct Case {
        const char *stored; // nullptr = absent
        int months;
    };
    // A stored 0, 1 or 2 maps to one, two or three months; an absent, out-of-range or non-numeric
    // value gives 0.
    for (const Case &c : { Case { nullptr, 0 }, Case { "3", 0 }, Case { "x", 0 }, Case { "2", 3 },
                           Case { "1", 2 }, Case { "0", 1 } }) {
        if (c.stored)
            reg.setRegistryValue("cmbLogFor", c.stored);
        EXPECT_EQ(Journal::monthsToKeep(reg), c.months) << (c.stored ? c.stored : "absent");
    }

    // Zero months deletes nothing, and the return value counts the files removed.
    EXPECT_EQ(journal.purgeJournal(0), 0);
    EXPECT_EQ(journal.purgeJournal(2), 1); // older_WWW.txt only
    EXPECT_EQ(journal.purgeJournal(1), 1); // then old_Sys.txt
    QStringList left = QDir(home.journalDir()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, QStringList({ "LogDir", "recent_Calls.txt" }));
}

} // namespace
