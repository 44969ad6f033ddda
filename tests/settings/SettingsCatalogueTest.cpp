/*
 * Checks the settings catalogue against itself, against an empty settings file and against the
 * program sources. Each test that touches storage first builds a TempHome, so
 * DataHome::fromEnvironment resolves to a fresh settings file. Values are then reached either
 * through the catalogue's typed readers and writers or through a RegistryRoutines positioned with
 * setSubkey. The table tests walk cat::all() and check that each entry has a unique,
 * case-insensitive section and value name and a default that converts into its own range. The
 * source scan then requires every literal name the programs hand to the store to appear in that
 * table.
 */
#include "shared/settings/SettingsCatalogue.h"

#include "shared/common/DataHome.h"
#include "shared/settings/RegistryRoutines.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "tests/settings/QtPrinters.h"

#include <gtest/gtest.h>

using namespace quorvel;
namespace cat = quorvel::catalogue;
using quorvel::test::TempHome;

namespace {

// canonicalPath gives an empty string when the folder does not exist. In that case the scan below
// finds nothing, and the FrmLine.cpp existence check after it fails instead of passing silently.
QString sourceRoot()
{
    return QDir(QStringLiteral(QUORVEL_TEST_SOURCE_DIR "/..")).canonicalPath();
}

TEST(SettingsCatalogueTable, NamesAreUniqueAndDefaultsConvert)
{
    QSet<QString> seen;
    for (const cat::Setting &s : cat::all()) {
        // Section and value are joined with '|' and case-folded, so two entries that differ only
        // in letter case count as duplicates. This agrees with the case-insensitive lookup checked
        // just below.
        const QString key = (s.sectionName() + u'|' + s.valueName()).toCaseFolded();
        EXPECT_FALSE(seen.contains(key)) << "twice in the catalogue: " << key.toStdString();
        seen.insert(key);
        EXPECT_FALSE(s.valueName().isEmpty());
        EXPECT_EQ(s.sectionName(), s.sectionName().trimmed());
        // find must return the address of this very entry, not an equal copy, even with the
        // section upper-cased and the value name lower-cased.
        EXPECT_EQ(cat::find(s.sectionName().toUpper(), s.valueName().toLower()), &s);
        if (s.kind != cat::Kind::Text) {
            // No default text means 0; one that does not convert or lies outside the range
            // would read as a value the setting refuses.
            bool ok = false;
            // settingToInt clears ok for text that does not convert. An empty default is allowed,
            // and defaultNumber must then be 0: defaultText "" gives ok false, so the expected
            // value is 0.
            const int n = settingToInt(QString::fromLatin1(s.defaultText), &ok);
            EXPECT_TRUE(ok || !*s.defaultText) << s.name;
            EXPECT_EQ(s.defaultNumber(), ok ? n : 0) << s.name;
            // The default, whether converted or 0, must also lie within minimum..maximum, or an
            // absent value would read as one the setting refuses.
            EXPECT_GE(s.defaultNumber(), s.minimum) << s.name;
            EXPECT_LE(s.defaultNumber(), s.maximum) << s.name;
        }
    }
    // An unknown value name in a known section yields nullptr rather than some near match.
    EXPECT_EQ(cat::find(QStringLiteral("Properties\\TabGeneral"), QStringLiteral("nothing")),
              nullptr);
}

// What each reader gets from an empty settings file.
TEST(SettingsCatalogueTable, AbsentValuesReadAsTheirDefaults)
{
    TempHome home;
    const RegistryRoutines reg(DataHome::fromEnvironment().settingsFile());

    struct Number {
        const cat::Setting &setting;
        int expected;
    };
    for (const Number &c :
         { Number { cat::kModemRingTimeout, 8 }, Number { cat::kMaxHoldTime, 120 },
           Number { cat::kTreeWidth, 300 }, Number { cat::kMaxMessageLength, 120 },
           Number { cat::kSortColumn, 4 }, Number { cat::kRingsBeforeAnswer, 0 },
           Number { cat::kLineState, 0 }, Number { cat::kKeepLogsFor, 0 } }) {
        // ok must come back true for an absent value, because a missing number is its default and
        // not a failure. A stored empty text, by contrast, reports false in the next test.
        bool ok = false;
        EXPECT_EQ(cat::readNumber(reg, c.setting, &ok), c.expected) << c.setting.name;
        EXPECT_TRUE(ok) << c.setting.name;
    }
    struct Text {
        const cat::Setting &setting;
        const char *expected;
    };
    for (const Text &c :
         { Text { cat::kLanguageFile, "eng.txt" }, Text { cat::kPopupStyle, "Default" },
           Text { cat::kModemPorts, "" }, Text { cat::kGreeting, "" }, Text { cat::kTimeOn, "" } })
        EXPECT_EQ(cat::readText(reg, c.setting), QString::fromLatin1(c.expected)) << c.setting.name;

    // Every check box is off until a dialog saves it, but for the answering machine's messages
    // (an answering machine takes them unless told not to) and the caller-ID method (the modem
    // driver's unless the user picks the serial port).
    for (const cat::Setting &s : cat::all()) {
        if (s.kind == cat::Kind::Bool) {
            // Compares by section and value name rather than by address, so any catalogue entry
            // naming the same stored value as one of the two default-on settings also counts as
            // on.
            const auto is = [&s](const cat::Setting &t) {
                return s.sectionName() == t.sectionName() && s.valueName() == t.valueName();
            };
            EXPECT_EQ(cat::readBool(reg, s),
                      is(cat::kRecordMessages) || is(cat::kCallerIdFromTelephony))
                << s.name;
        }
    }
    // The desktop's running flag has no default that read reports: while absent it stays
    // std::nullopt instead of becoming a default text.
    EXPECT_EQ(cat::read(reg, cat::kDesktopRunning), std::nullopt);
    // The first-start times are QTime constants, not stored values, so they are checked directly.
    EXPECT_EQ(cat::kFirstStartTimeOn, QTime(16, 0));
    EXPECT_EQ(cat::kFirstStartTimeOff, QTime(8, 0));
}

TEST(SettingsCatalogueAccess, StoredTextConvertsOrFallsBackToTheDefault)
{
    TempHome home;
    RegistryRoutines reg(DataHome::fromEnvironment().settingsFile());

    struct Case {
        const cat::Setting &setting;
        const char *stored;
        int expected;
        bool ok;
    };
    // Each case is written as raw text and read back. Text that is out of range or does not
    // convert falls back to the default with ok false. For example, "2" for kModemRingTimeout is
    // below 3, so the result is the default 8 and ok is false.
    const Case cases[] = {
        { cat::kModemRingTimeout, "12", 12, true },
        { cat::kModemRingTimeout, " 3 ", 3, true },
        { cat::kModemRingTimeout, "2", 8, false }, // outside 3..60: a typing error
        { cat::kModemRingTimeout, "61", 8, false },
        { cat::kModemRingTimeout, "", 8, false }, // stored empty is not absent
        { cat::kModemRingTimeout, "ten", 8, false },
        { cat::kMaxHoldTime, "0", 120, false },
        { cat::kRingsBeforeAnswer, "-2", -2, true },
        { cat::kRingsBeforeAnswer, "99999999999", 0, false },
        { cat::kSortColumn, "0", 4, false },
        { cat::kTreeWidth, "-5", 300, false },
        { cat::kShowCall, "1", 1, true },
        { cat::kShowCall, "", 0, false },
        { cat::kShowCall, "True", 0, false },
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(cat::write(reg, c.setting, c.stored));
        // ok starts as the opposite of the expected result, so the check proves readNumber set it
        // rather than left it alone.
        bool ok = !c.ok;
        EXPECT_EQ(cat::readNumber(reg, c.setting, &ok), c.expected)
            << c.setting.name << " = '" << c.stored << "'";
        EXPECT_EQ(ok, c.ok) << c.setting.name << " = '" << c.stored << "'";
        // The stored text survives unchanged even when the number is rejected, so rejection
        // happens only when reading.
        EXPECT_EQ(cat::read(reg, c.setting), QString::fromLatin1(c.stored));
    }
}

TEST(SettingsCatalogueAccess, WritesStoredFormWithoutMovingTheCallersSection)
{
    TempHome home;
    RegistryRoutines reg(DataHome::fromEnvironment().settingsFile());
    // The caller's RegistryRoutines is left on an unrelated section, to show that each catalogue
    // writer reaches its own setting's section and leaves the caller's section as it was.
    reg.setSubkey(QStringLiteral("Language"));

    EXPECT_TRUE(cat::write(reg, cat::kLogSystem, true));
    EXPECT_TRUE(cat::write(reg, cat::kPlayOnCall, false));
    EXPECT_TRUE(cat::write(reg, cat::kPopupTitleColour, 16711680));
    EXPECT_TRUE(cat::write(reg, cat::kCallSpeechText, QStringLiteral("Call from %NAME%")));
    EXPECT_TRUE(cat::write(reg, cat::kDesktopRunning, true));
    EXPECT_EQ(reg.subkey(), QStringLiteral("Language"));

    // A second RegistryRoutines on the same store reads raw texts by section path and value name,
    // bypassing the catalogue, so the check sees what actually reached the file: true as "1",
    // false as "0", an int as its decimal digits.
    RegistryRoutines raw(reg.store());
    raw.setSubkey(QStringLiteral("Properties\\TabLog"));
    EXPECT_EQ(raw.getRegistryValue(QStringLiteral("chkLogSys")), QStringLiteral("1"));
    raw.setSubkey(QStringLiteral("Events\\TabInCommingCall"));
    // An unticked box is stored as "0", not left absent.
    EXPECT_EQ(raw.getRegistryValue(QStringLiteral("chkPlayInCall")), QStringLiteral("0"));
    EXPECT_EQ(raw.getRegistryValue(QStringLiteral("IC_txtTTS")),
              QStringLiteral("Call from %NAME%"));
    raw.setSubkey(QStringLiteral("Events\\Advanced"));
    EXPECT_EQ(raw.getRegistryValue(QStringLiteral("picTitle")), QStringLiteral("16711680"));
    // An empty subkey addresses the root section, where the desktop's running flag is stored as
    // bRun.
    raw.setSubkey(QString());
    EXPECT_EQ(raw.getRegistryValue(QStringLiteral("bRun")), QStringLiteral("1"));

    EXPECT_TRUE(cat::readBool(reg, cat::kLogSystem));
    EXPECT_TRUE(cat::remove(reg, cat::kLogSystem));
    EXPECT_EQ(cat::read(reg, cat::kLogSystem), std::nullopt);
    EXPECT_TRUE(cat::remove(reg, cat::kLogSystem)); // already absent
}

// Every value name and section that the programs pass to the store as a literal must be one of
// the catalogue's, so a misspelt name cannot read an always-absent value.
TEST(SettingsCatalogueTable, EveryNameTheProgramsUseIsCatalogued)
{
    // Names and sections are collected case-folded, so the scan accepts a literal that differs
    // from the catalogue only in letter case.
    QSet<QString> names;
    QSet<QString> sections;
    for (const cat::Setting &s : cat::all()) {
        names.insert(s.valueName().toCaseFolded());
        sections.insert(s.sectionName().toCaseFolded());
    }
    // The voices section holds names the catalogue does not list, so only the section itself is
    // added.
    sections.insert(QString::fromLatin1(cat::section::kVoices).toCaseFolded());

    // Group 1 captures the method name and group 2 the first string literal argument, whether bare
    // or wrapped in QStringLiteral, QString::fromLatin1 or QLatin1String. Escapes are kept as
    // written, so "A\\B" in source captures as A, two backslashes, B.
    static const QRegularExpression literal(QStringLiteral(
        R"re(\b(getRegistryValue|setRegistryValue|deleteValue|setSubkey)\(\s*(?:QStringLiteral|QString::fromLatin1|QLatin1String)?\(?\s*"((?:[^"\\]|\\.)*)")re"));
    // Catches names kept in constants such as kFooSetting = QStringLiteral("..."), which the call
    // pattern misses because the call then passes an identifier.
    static const QRegularExpression namedConstant(
        QStringLiteral(R"re(k\w*Setting\s*=\s*QStringLiteral\(\s*"([^"]*)")re"));

    const QString root = sourceRoot();
    for (const char *folder : { "shared", "controls", "service", "desktop" }) {
        QDirIterator it(root + '/' + QLatin1String(folder),
                        { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/shared/settings/")))
                continue; // the store itself
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const auto match = m.next();
                QString name = match.captured(2);
                // A doubled backslash in source is one backslash in the string, so a section
                // written as "Events\\Advanced" in code is looked up as Events\Advanced.
                name.replace(QLatin1String("\\\\"), QLatin1String("\\"));
                const bool isSection = match.captured(1) == QLatin1String("setSubkey");
                const auto &known = isSection ? sections : names;
                EXPECT_TRUE(known.contains(name.toCaseFolded()))
                    << path.mid(root.size() + 1).toStdString() << ": "
                    << (isSection ? "section " : "value ") << name.toStdString();
            }
            for (auto m = namedConstant.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                EXPECT_TRUE(names.contains(name.toCaseFolded()))
                    << path.mid(root.size() + 1).toStdString() << ": value " << name.toStdString();
            }
        }
    }
    // The scan must see the sources and the calls in them, or it proves nothing.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/service/line/FrmLine.cpp")));
    // Self-check of the pattern on known calls: a regex that matched nothing would otherwise let
    // every file pass.
    const auto sample = literal.match(
        QStringLiteral(R"(reg.getRegistryValue(QStringLiteral("chkBogus"), QString()))"));
    EXPECT_EQ(sample.captured(2), QStringLiteral("chkBogus"));
    EXPECT_EQ(literal.match(QStringLiteral(R"(r.setSubkey(QStringLiteral("A\\B"));)")).captured(2),
              QStringLiteral("A\\\\B"));
}

} // namespace
