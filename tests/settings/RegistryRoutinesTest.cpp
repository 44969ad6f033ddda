/*
 * Tests for RegistryRoutines, a store of named string values in backslash-separated sections kept
 * in one CRLF text file. Each test gets a fresh TempHome, and every object under test is built by
 * reg() on the settings path that DataHome derives from the environment. Most checks write through
 * one object and read through another, or inspect the file bytes directly, so they test what the
 * file holds and not only what one object caches. The tests cover the difference between absent
 * and empty values, number conversion, case-insensitive names, creation order, delete result
 * codes, damaged, oversized and legacy-encoded files, and symbolic links.
 */
#include "shared/settings/RegistryRoutines.h"
#include "shared/common/DataHome.h"
#include "shared/settings/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tests/settings/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::readFile;
using quorvel::test::TempHome;
using quorvel::test::writeFile;

namespace {

// The fixture builds independent RegistryRoutines objects on one shared file path.
class RegistryRoutinesTest : public ::testing::Test {
protected:
    // Returns a new object on each call, so a value written by one object and read by another must
    // have gone through the file or store. An empty section selects the root.
    RegistryRoutines reg(const QString &section = QString()) const
    {
        RegistryRoutines r(file);
        r.setSubkey(section);
        return r;
    }
    // Declared before file so it is constructed first, before DataHome reads the environment to
    // find the settings path.
    TempHome home;
    QString file = DataHome::fromEnvironment().settingsFile();
};

// Tests that an absent value stays distinct from an empty one, and tests the conversion table for
// settingToInt and settingToBool.
TEST_F(RegistryRoutinesTest, AbsentIsNotEmpty)
{
    auto r = reg(QStringLiteral("Properties\\TabDevices"));
    // No file at all: every read is absent, nothing is created by reading.
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("cmbSoundDev")), std::nullopt);
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("cmbSoundDev"), QStringLiteral("dflt")),
              QStringLiteral("dflt"));
    // Reading must not create the file or the section.
    EXPECT_FALSE(r.keyExists());
    EXPECT_FALSE(QFile::exists(file));

    // Storing an empty string makes the value present-but-empty. The read through a fresh object
    // below confirms it was written.
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("cmbSoundDev"), QString()));
    ASSERT_TRUE(
        r.setRegistryValue(QStringLiteral("chkDisplayRecomendedDevices"), QStringLiteral("0")));
    const auto empty = reg(QStringLiteral("Properties\\TabDevices"))
                           .getRegistryValue(QStringLiteral("cmbSoundDev"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    // The default applies only when the value is absent, so a stored "" comes back as "" and not
    // as "dflt".
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("cmbSoundDev"), QStringLiteral("dflt")), QString());
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("chkDisplayRecomendedDevices")),
              QStringLiteral("0"));

    // Absent converts to 0/false; "" is a conversion error; "0" is false; other numbers true.
    struct Conv {
        std::optional<QString> in;
        int number;
        bool boolean;
        bool ok;
    };
    // "2147483648" is one past the int maximum, so it fails with 0. The minimum is spelled
    // -2147483647 - 1 because a plain negated literal would not be an int. " 12 " shows that
    // surrounding spaces are accepted.
    const Conv conv[] = {
        { std::nullopt, 0, false, true },
        { QStringLiteral(""), 0, false, false },
        { QStringLiteral("0"), 0, false, true },
        { QStringLiteral("1"), 1, true, true },
        { QStringLiteral("-3"), -3, true, true },
        { QStringLiteral(" 12 "), 12, true, true },
        { QStringLiteral("2147483647"), 2147483647, true, true },
        { QStringLiteral("2147483648"), 0, false, false },
        { QStringLiteral("-2147483648"), -2147483647 - 1, true, true },
        { QStringLiteral("True"), 0, false, false },
        { QStringLiteral("1.5"), 0, false, false },
        { QStringLiteral("-"), 0, false, false },
        { QStringLiteral("12abc"), 0, false, false },
    };
    for (const Conv &c : conv) {
        const QString label = c.in ? *c.in : QStringLiteral("<absent>");
        // ok starts as the opposite of the expected flag, so the check proves the function
        // actually set it.
        bool ok = !c.ok;
        EXPECT_EQ(settingToInt(c.in, &ok), c.number) << label.toStdString();
        EXPECT_EQ(ok, c.ok) << label.toStdString();
        ok = !c.ok;
        EXPECT_EQ(settingToBool(c.in, &ok), c.boolean) << label.toStdString();
        EXPECT_EQ(ok, c.ok) << label.toStdString();
    }
}

// Tests that a differently cased section or value name reaches the same entry, and that the
// spelling first written is what enumeration and the file keep.
TEST_F(RegistryRoutinesTest, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling)
{
    auto r = reg(QStringLiteral("Properties\\TabLog"));
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("chkLogSys"), QStringLiteral("1")));
    auto other = reg(QStringLiteral("PROPERTIES\\tablog"));
    EXPECT_EQ(other.getRegistryValue(QStringLiteral("CHKLOGSYS")), QStringLiteral("1"));
    ASSERT_TRUE(other.setRegistryValue(QStringLiteral("CHKLOGSYS"), QStringLiteral("0")));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("chkLogSys")), QStringLiteral("0"));

    EXPECT_EQ(r.enumRegistryValues(QStringLiteral("properties\\tablog")),
              QStringList { QStringLiteral("chkLogSys") });
    EXPECT_EQ(r.enumRegistryKeys(QString()), QStringList { QStringLiteral("Properties") });
    EXPECT_EQ(r.enumRegistryKeys(QStringLiteral("PROPERTIES")),
              QStringList { QStringLiteral("TabLog") });
    // The file uses CRLF line ends and a bracketed section header. No uppercase variant may appear
    // in it.
    const QByteArray bytes = readFile(file);
    EXPECT_TRUE(bytes.contains("[Properties\\TabLog]\r\nchkLogSys=0\r\n")) << bytes.constData();
    EXPECT_FALSE(bytes.contains("CHKLOGSYS"));
    EXPECT_FALSE(bytes.contains("PROPERTIES"));
}

// Values and sections are listed in the order they were first created, regardless of case or
// alphabet.
TEST_F(RegistryRoutinesTest, ValuesAndSectionsEnumerateInCreationOrder)
{
    auto voices = reg(QStringLiteral("TTS51"));
    const QStringList names = { QStringLiteral("Zira"), QStringLiteral("alpha"),
                                QStringLiteral("Mike"), QStringLiteral("bravo") };
    for (const QString &n : names)
        ASSERT_TRUE(voices.setRegistryValue(n, QString()));
    EXPECT_EQ(voices.enumRegistryValues(QStringLiteral("TTS51")), names);

    // Rewriting keeps the place; deleting and writing again moves the value to the end.
    ASSERT_TRUE(voices.setRegistryValue(QStringLiteral("ZIRA"), QStringLiteral("x")));
    EXPECT_EQ(voices.enumRegistryValues(QStringLiteral("TTS51")), names);
    // Deleting and recreating a value with another case moves it to the end under its new spelling
    // "ALPHA".
    EXPECT_EQ(voices.deleteValue(QStringLiteral("alpha")), RegistryRoutines::kSuccess);
    ASSERT_TRUE(voices.setRegistryValue(QStringLiteral("ALPHA"), QString()));
    EXPECT_EQ(voices.enumRegistryValues(QStringLiteral("TTS51")),
              (QStringList { QStringLiteral("Zira"), QStringLiteral("Mike"),
                             QStringLiteral("bravo"), QStringLiteral("ALPHA") }));
    EXPECT_EQ(voices.enumRegistryValues(QStringLiteral("NoSuchSection")), QStringList());

    // Sections: direct children only, in creation order; parents exist through their children.
    for (const char *s : { "Access\\Phone\\Messages", "RemoteAccess\\TabPhoneAccess",
                           "Access\\Phone\\Digits", "Access\\Other", "Language" })
        ASSERT_EQ(reg().createKey(QString::fromLatin1(s)), QStringLiteral("0")) << s;
    // TTS51 comes first because its values were written before any createKey call. "Access" is
    // created only as a parent, yet it appears once, at its first child's position.
    auto r = reg();
    EXPECT_EQ(r.enumRegistryKeys(QString()),
              (QStringList { QStringLiteral("TTS51"), QStringLiteral("Access"),
                             QStringLiteral("RemoteAccess"), QStringLiteral("Language") }));
    EXPECT_EQ(r.enumRegistryKeys(QStringLiteral("Access")),
              (QStringList { QStringLiteral("Phone"), QStringLiteral("Other") }));
    EXPECT_EQ(r.enumRegistryKeys(QStringLiteral("Access\\Phone")),
              (QStringList { QStringLiteral("Messages"), QStringLiteral("Digits") }));
    EXPECT_EQ(r.enumRegistryKeys(QStringLiteral("Language")), QStringList());
    EXPECT_EQ(r.enumRegistryKeys(QStringLiteral("Nothing")), QStringList());
    r.setSubkey(QStringLiteral("Access\\Phone"));
    EXPECT_TRUE(r.keyExists());
    // A section name that is only a prefix of a real one does not count as existing.
    r.setSubkey(QStringLiteral("Access\\Ph"));
    EXPECT_FALSE(r.keyExists());
}

// Covers the root section, and sections created on the first write.
TEST_F(RegistryRoutinesTest, RootSectionAndMissingSections)
{
    auto root = reg(QString());
    EXPECT_TRUE(root.keyExists());
    ASSERT_TRUE(root.setRegistryValue(QStringLiteral("bRun"), QStringLiteral("1")));
    ASSERT_TRUE(root.setRegistryValue(QStringLiteral("TreeWidth"), QStringLiteral("300")));
    // A lone backslash addresses the root as well as an empty section name does.
    EXPECT_EQ(reg(QStringLiteral("\\")).getRegistryValue(QStringLiteral("BRUN")),
              QStringLiteral("1"));
    EXPECT_EQ(root.enumRegistryValues(QString()),
              (QStringList { QStringLiteral("bRun"), QStringLiteral("TreeWidth") }));
    EXPECT_TRUE(readFile(file).contains("\r\nbRun=1\r\nTreeWidth=300\r\n"));

    // There is no installer to create sections: the first write does.
    auto answer = reg(QStringLiteral("Answer\\TabAnsweringMachine"));
    EXPECT_FALSE(answer.keyExists());
    EXPECT_EQ(answer.getRegistryValue(QStringLiteral("txtNumOfRing")), std::nullopt);
    ASSERT_TRUE(answer.setRegistryValue(QStringLiteral("txtNumOfRing"), QStringLiteral("4")));
    EXPECT_TRUE(answer.keyExists());

    // createKey with no name creates the current section; an existing one is left alone.
    auto tts = reg(QStringLiteral("TTS51"));
    EXPECT_FALSE(tts.keyExists());
    // createKey reports success as the string "0" and refusal as an empty string; see the bad-name
    // cases below.
    EXPECT_EQ(tts.createKey(), QStringLiteral("0"));
    EXPECT_TRUE(tts.keyExists());
    EXPECT_EQ(tts.enumRegistryValues(QStringLiteral("TTS51")), QStringList());
    // Creating an existing section under another case adds no duplicate.
    EXPECT_EQ(tts.createKey(QStringLiteral("tts51")), QStringLiteral("0"));
    EXPECT_EQ(root.enumRegistryKeys(QString()).filter(QStringLiteral("TTS51"), Qt::CaseInsensitive),
              QStringList { QStringLiteral("TTS51") });

    // A name the file cannot keep on one line is refused, not mangled.
    EXPECT_EQ(reg().createKey(QStringLiteral("Bad\nName")), QString());
    // A carriage return in a section name makes the write fail with nothing written.
    auto bad = reg(QStringLiteral("Bad\rSection"));
    EXPECT_FALSE(bad.setRegistryValue(QStringLiteral("x"), QStringLiteral("1")));
    EXPECT_FALSE(readFile(file).contains("Bad"));
}

// deleteValue and deleteKey report kSuccess, kNotFound or kAccessDenied depending on the state of
// the file.
TEST_F(RegistryRoutinesTest, DeleteResultCodes)
{
    auto r = reg(QStringLiteral("CallController"));
    EXPECT_EQ(r.deleteValue(QStringLiteral("Left")), RegistryRoutines::kNotFound); // no file
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("Left"), QStringLiteral("10")));
    EXPECT_EQ(r.deleteValue(QStringLiteral("Top")), RegistryRoutines::kNotFound);
    EXPECT_EQ(r.deleteValue(QStringLiteral("LEFT")), RegistryRoutines::kSuccess);
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Left")), std::nullopt);
    EXPECT_EQ(r.deleteValue(QStringLiteral("Left")), RegistryRoutines::kNotFound);
    EXPECT_TRUE(r.keyExists()); // the section stays when its last value goes

    ASSERT_TRUE(
        reg(QStringLiteral("A\\B")).setRegistryValue(QStringLiteral("x"), QStringLiteral("1")));
    // A section that still has a child section cannot be deleted, while deleting the child leaves
    // the parent in place.
    EXPECT_EQ(r.deleteKey(QStringLiteral("A")), RegistryRoutines::kAccessDenied); // has "B"
    EXPECT_EQ(r.deleteKey(QStringLiteral("a\\b")), RegistryRoutines::kSuccess);
    EXPECT_EQ(reg(QStringLiteral("A\\B")).getRegistryValue(QStringLiteral("x")), std::nullopt);
    EXPECT_TRUE(reg(QStringLiteral("A")).keyExists()); // the parent stays
    EXPECT_EQ(r.deleteKey(QStringLiteral("A")), RegistryRoutines::kSuccess);
    EXPECT_EQ(r.deleteKey(QStringLiteral("A")), RegistryRoutines::kNotFound);
    // The root section can never be deleted.
    EXPECT_EQ(r.deleteKey(QString()), RegistryRoutines::kAccessDenied);
}

// trimNull cuts a string at its first NUL, so a leading NUL yields an empty string. Typed writes
// check their value against the declared type.
TEST_F(RegistryRoutinesTest, TrimNullAndValueTypes)
{
    struct Trim {
        QString in;
        QString out;
    };
    const Trim trims[] = {
        { QStringLiteral("abc") + QChar(0) + QStringLiteral("def"), QStringLiteral("abc") },
        { QStringLiteral("abc"), QStringLiteral("abc") },
        { QString(QChar(0)) + QStringLiteral("x"), QString() },
        { QString(), QString() },
    };
    for (const Trim &t : trims)
        EXPECT_EQ(RegistryRoutines::trimNull(t.in), t.out);

    // A kRegDword value is stored as its trimmed number, "42". A non-number, or the unknown type
    // 11, is refused.
    auto r = reg(QStringLiteral("Types"));
    EXPECT_TRUE(r.setRegistryValue(QStringLiteral("n"), QStringLiteral(" 42"),
                                   RegistryRoutines::kRegDword));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("n")), QStringLiteral("42"));
    EXPECT_FALSE(r.setRegistryValue(QStringLiteral("bad"), QStringLiteral("x"),
                                    RegistryRoutines::kRegDword));
    EXPECT_FALSE(r.setRegistryValue(QStringLiteral("other"), QStringLiteral("x"), 11));
    // kRegExpandSz stores the text as given; the refused writes above add no names to the section.
    EXPECT_TRUE(r.setRegistryValue(QStringLiteral("e"), QStringLiteral("%HOME%"),
                                   RegistryRoutines::kRegExpandSz));
    EXPECT_EQ(r.enumRegistryValues(QStringLiteral("Types")),
              (QStringList { QStringLiteral("n"), QStringLiteral("e") }));
}

// Each of 200 alternating writes of "0" and "1" keeps the file the same size, so change detection
// cannot rely on size alone.
TEST_F(RegistryRoutinesTest, EveryWriteOfAnotherObjectIsSeenAtTheNextRead)
{
    // Same size, same inode number possibly reused, same clock tick: the reader must still
    // notice each change.
    auto reader = reg(QStringLiteral("Properties\\TabGeneral"));
    auto writer = reg(QStringLiteral("Properties\\TabGeneral"));
    ASSERT_TRUE(writer.setRegistryValue(QStringLiteral("ChkRunAsProc"), QStringLiteral("0")));
    for (int i = 0; i < 200; ++i) {
        const QString v = QString::number(i % 2);
        ASSERT_TRUE(writer.setRegistryValue(QStringLiteral("ChkRunAsProc"), v));
        ASSERT_EQ(reader.getRegistryValue(QStringLiteral("ChkRunAsProc")), v) << i;
    }
    // A change made behind the store's back (an editor) is seen as well.
    const QByteArray edited = readFile(file).replace("ChkRunAsProc=1", "ChkRunAsProc=7");
    QFile::remove(file);
    writeFile(file, edited);
    EXPECT_EQ(reader.getRegistryValue(QStringLiteral("ChkRunAsProc")), QStringLiteral("7"));
}

// The file contains a stretch of 300 generated bytes, and its last section header has no closing
// bracket. Readable sections on both sides must still be found.
TEST_F(RegistryRoutinesTest, DamagedFileIsReadNotRewrittenUntilAWriteAndThenKept)
{
    QByteArray damaged = "bRun=1\r\n[Language]\r\nSelect=eng.txt\r\n";
    for (int i = 0; i < 300; ++i)
        damaged.append(char(i * 31 % 256));
    damaged += "\r\n[Properties\\TabLog]\r\nchkLogSys=1\r\n[Properties\\TabGen";
    writeFile(file, damaged);

    auto r = reg(QStringLiteral("Language"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Select")), QStringLiteral("eng.txt"));
    r.setSubkey(QStringLiteral("Properties\\TabLog"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("chkLogSys")), QStringLiteral("1"));
    // lastReadProblems keeps reporting while the file stays as it is. takeReadProblems hands each
    // damaged version over only once.
    EXPECT_FALSE(r.lastReadProblems().isEmpty());
    // Each damaged version is journaled once, however often it is read.
    EXPECT_FALSE(r.takeReadProblems().isEmpty());
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("chkLogSys")), QStringLiteral("1"));
    EXPECT_TRUE(r.takeReadProblems().isEmpty());
    EXPECT_FALSE(r.lastReadProblems().isEmpty());
    EXPECT_EQ(readFile(file), damaged); // reading wrote nothing

    // The first write sets the damaged original aside as settings.ini.damaged-* with its exact
    // bytes, and the write note mentions the copy.
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("chkLogCalls"), QStringLiteral("0")));
    EXPECT_TRUE(r.lastWriteNote().contains(QStringLiteral(".damaged-")));
    const QStringList kept = QDir(QFileInfo(file).absolutePath())
                                 .entryList({ QStringLiteral("settings.ini.damaged-*") });
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(file).absolutePath() + u'/' + kept[0]), damaged);

    // The rewritten file reads without problems and keeps the values that were readable in the
    // damaged one, including the root's bRun.
    auto fresh = reg(QStringLiteral("Properties\\TabLog"));
    EXPECT_TRUE(fresh.lastReadProblems().isEmpty());
    EXPECT_EQ(fresh.getRegistryValue(QStringLiteral("chkLogSys")), QStringLiteral("1"));
    EXPECT_EQ(fresh.getRegistryValue(QStringLiteral("chkLogCalls")), QStringLiteral("0"));
    fresh.setSubkey(QString());
    EXPECT_EQ(fresh.getRegistryValue(QStringLiteral("bRun")), QStringLiteral("1"));
    // The next write of a clean file keeps nothing aside.
    ASSERT_TRUE(fresh.setRegistryValue(QStringLiteral("bRun"), QStringLiteral("0")));
    EXPECT_EQ(QDir(QFileInfo(file).absolutePath())
                  .entryList({ QStringLiteral("settings.ini.damaged-*") })
                  .size(),
              1);
}

// Byte 0xE0 is not valid UTF-8, so the file is read as Windows-1252 and gives "à", with one read
// problem noted. The next write stores it as UTF-8 (C3 A0) and clears the problem.
TEST_F(RegistryRoutinesTest, OldWindows1252FileIsReadAndRewrittenAsUtf8)
{
    writeFile(file, "[Answer\\TabAnsweringMachine]\r\nCmbGreetsMessages=Bienvenue \xE0 tous\r\n");
    auto r = reg(QStringLiteral("Answer\\TabAnsweringMachine"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("CmbGreetsMessages")),
              QStringLiteral("Bienvenue \u00E0 tous"));
    EXPECT_EQ(r.lastReadProblems().size(), 1);
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("txtNumOfRing"), QStringLiteral("3")));
    EXPECT_TRUE(readFile(file).contains("CmbGreetsMessages=Bienvenue \xC3\xA0 tous\r\n"));
    EXPECT_TRUE(r.lastReadProblems().isEmpty());
}

// A directory at the settings path makes every write fail. Reads return absent, deleteValue
// reports kAccessDenied, and the directory stays.
TEST_F(RegistryRoutinesTest, UnreadableFileIsNeverReplaced)
{
    // Something that cannot be read as the settings file: a folder in its place.
    ASSERT_TRUE(QDir().mkpath(file));
    auto r = reg(QStringLiteral("Language"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Select")), std::nullopt);
    EXPECT_FALSE(r.lastReadProblems().isEmpty());
    EXPECT_FALSE(r.setRegistryValue(QStringLiteral("Select"), QStringLiteral("eng.txt")));
    EXPECT_FALSE(r.lastWriteNote().isEmpty());
    EXPECT_EQ(r.deleteValue(QStringLiteral("Select")), RegistryRoutines::kAccessDenied);
    EXPECT_EQ(r.createKey(QStringLiteral("New")), QString());
    EXPECT_TRUE(QFileInfo(file).isDir());
}

// Creating file + ".tmp/x" turns the temporary name into a directory. Two failed writes with the
// same cause must print "settings not saved" only once.
TEST_F(RegistryRoutinesTest, FailedWritesAreToldOnStderrOncePerCause)
{
    // The folder cannot take the temporary file: a file stands where it would go.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/x")));
    auto r = reg(QStringLiteral("Language"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(r.setRegistryValue(QStringLiteral("Select"), QStringLiteral("eng.txt")));
    EXPECT_FALSE(r.setRegistryValue(QStringLiteral("Select"), QStringLiteral("deu.txt")));
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.count(QStringLiteral("settings not saved")), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral(".tmp"))) << err.toStdString();
}

// When the settings name is a symbolic link, the write replaces the target's contents and leaves
// the link in place.
TEST_F(RegistryRoutinesTest, LinkedFileIsReplacedBehindItsLink)
{
    const QString real = home.path(QStringLiteral("elsewhere/real.ini"));
    writeFile(real, "[Language]\r\nSelect=deu.txt\r\n");
    ASSERT_TRUE(QFile::link(real, file));
    auto r = reg(QStringLiteral("Language"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Select")), QStringLiteral("deu.txt"));
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("Select"), QStringLiteral("eng.txt")));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(readFile(real).contains("Select=eng.txt"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Select")), QStringLiteral("eng.txt"));
}

// A file far over the size cap (17 MB, with old Windows-1252 text that grows when written back
// as UTF-8) was rewritten over the cap at every write, and each write kept another copy.
TEST_F(RegistryRoutinesTest, OversizedFileIsKeptOnceAndRewrittenToReadCleanly)
{
    QByteArray big = "bRun=1\r\n[Language]\r\nSelect=eng.txt\r\n[Junk]\r\n";
    const QByteArray filler = "v=" + QByteArray(1000, '\xE9') + "\r\n"; // 2000 bytes as UTF-8
    for (int i = 0; big.size() < 17 * 1024 * 1024; ++i)
        big += "v" + QByteArray::number(i) + filler;
    big += "[Properties\\TabLog]\r\nchkLogSys=1\r\n";
    writeFile(file, big);

    auto r = reg(QStringLiteral("Language"));
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Select")), QStringLiteral("eng.txt"));
    // The read reports the size problem but still finds sections on both sides of the junk.
    EXPECT_TRUE(r.lastReadProblems().join(u'\n').contains(QStringLiteral("larger than")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r.setRegistryValue(QStringLiteral("n%1").arg(i), QStringLiteral("x")))
            << r.lastWriteNote().toStdString();

    const QStringList kept = QDir(QFileInfo(file).absolutePath())
                                 .entryList({ QStringLiteral("settings.ini.damaged-*") });
    // Three writes keep only one aside copy, and the kept copy has the original size. The
    // rewritten file must be at most 16 MiB.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath() + u'/' + kept[0]).size(), big.size());
    EXPECT_LE(QFileInfo(file).size(), 16 * 1024 * 1024);

    auto fresh = reg(QStringLiteral("Language"));
    EXPECT_TRUE(fresh.lastReadProblems().isEmpty())
        << fresh.lastReadProblems().join(u'\n').toStdString();
    EXPECT_EQ(fresh.getRegistryValue(QStringLiteral("Select")), QStringLiteral("eng.txt"));
    EXPECT_EQ(fresh.getRegistryValue(QStringLiteral("n2")), QStringLiteral("x"));
    fresh.setSubkey(QString());
    EXPECT_EQ(fresh.getRegistryValue(QStringLiteral("bRun")), QStringLiteral("1"));

    // A clean file is never grown past the cap by an edit: the write is refused instead.
    auto edit = reg(QStringLiteral("Language"));
    // A 17 MiB value would push a clean file past the cap. It is refused with "not written" and
    // leaves no value behind.
    EXPECT_FALSE(edit.setRegistryValue(QStringLiteral("huge"), QString(17 * 1024 * 1024, u'x')));
    EXPECT_TRUE(edit.lastWriteNote().contains(QStringLiteral("not written")));
    EXPECT_EQ(edit.getRegistryValue(QStringLiteral("huge")), std::nullopt);
}

// A settings file name that is a link to nothing would have the write create its target,
// which may lie anywhere; a stale temporary name that is a link is never written through.
TEST_F(RegistryRoutinesTest, WritesNeverGoThroughDanglingOrPlantedLinks)
{
    const QString outside = home.path(QStringLiteral("outside/target.ini"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).absolutePath()));
    ASSERT_TRUE(QFile::link(outside, file));
    auto r = reg(QStringLiteral("Language"));
    EXPECT_FALSE(r.setRegistryValue(QStringLiteral("Select"), QStringLiteral("eng.txt")));
    EXPECT_TRUE(r.lastWriteNote().contains(QStringLiteral("does not exist")));
    EXPECT_FALSE(QFileInfo::exists(outside));

    QFile::remove(file);
    const QString victim = home.path(QStringLiteral("outside/victim.txt"));
    writeFile(victim, "keep me");
    // A leftover link at the temporary name must not be followed. The write succeeds, the link's
    // target keeps its text, and the settings file ends up as a regular file.
    ASSERT_TRUE(QFile::link(victim, file + QStringLiteral(".tmp")));
    ASSERT_TRUE(r.setRegistryValue(QStringLiteral("Select"), QStringLiteral("eng.txt")));
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_EQ(r.getRegistryValue(QStringLiteral("Select")), QStringLiteral("eng.txt"));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
}

// Two objects built on one SettingsStore see each other's writes across case-different section
// names, and filePath comes from that store.
TEST_F(RegistryRoutinesTest, ObjectsSharingAStoreShareItsCopy)
{
    auto store = std::make_shared<SettingsStore>(file);
    RegistryRoutines a(store);
    RegistryRoutines b(store);
    a.setSubkey(QStringLiteral("Dater"));
    b.setSubkey(QStringLiteral("dater"));
    ASSERT_TRUE(a.setRegistryValue(QStringLiteral("Left"), QStringLiteral("5")));
    EXPECT_EQ(b.getRegistryValue(QStringLiteral("left")), QStringLiteral("5"));
    EXPECT_EQ(b.filePath(), file);
}

} // namespace
