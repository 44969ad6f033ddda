/*
 * Checks how TranslationTable reads language files. It covers how many lines each loader keeps,
 * how line endings split them, which line-10 markers turn right-to-left on, and what a short,
 * missing or non-UTF-8 file leaves behind. Files are generated into a temporary home by
 * languageFile, except the shipped English file, which is read from the source tree.
 */
#include "shared/translation/TranslationTable.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::TempHome;
using quorvel::test::writeFile;

namespace {

QByteArray languageFile(int lines, const QByteArray &line10, const QByteArray &line1 = "Basic")
{
    QByteArray out;
    for (int i = 1; i <= lines; ++i) {
        if (i == 1)
            out += line1;
        else if (i == 10)
            out += line10;
        else
            out += "Text " + QByteArray::number(i);
        out += "\r\n";
    }
    return out;
}

TEST(TranslationTable, DesktopDirectionNeedsAllLinesAndAnExactMarker)
{
    TempHome tmp;
    struct Case {
        int lines;
        QByteArray line10;
        bool rtl;
        int result;
    } cases[] = {
        { 1000, "RTL", true, 0 },
        { 1000, "RightToLeft", true, 0 }, // files written by earlier editors
        { 1000, "righttoleft", false, 0 },
        { 1000, "rtl", false, 0 },
        { 1000, "LTR", false, 0 },
        { 999, "RTL", false, TranslationTable::kErrorEndOfFile },
    };
    for (const Case &c : cases) {
        const QString path = tmp.path("lang.txt");
        writeFile(path, languageFile(c.lines, c.line10));
        TranslationTable table;
        EXPECT_EQ(table.loadLanguageFile(path), c.result) << c.lines << c.line10.constData();
        EXPECT_EQ(table.rightToLeft(), c.rtl) << c.lines << c.line10.constData();
        EXPECT_EQ(table.size(), TranslationTable::kDesktopEntries);
        EXPECT_EQ(table.entry(c.lines), "Text " + QString::number(c.lines));
        // Entries past the table's end come back empty.
        EXPECT_EQ(table.entry(1000 + 1), QString());
    }
}

TEST(TranslationTable, ShortFileKeepsWhatWasReadAndLoneCrEndsALine)
{
    TempHome tmp;
    const QString path = tmp.path("short.txt");
    // A lone CR, CR LF and LF each end a line, and the unterminated last line "fifth" still
    // counts.
    writeFile(path, "Unknown\rsecond\r\nthird\nfourth\r\nfifth");
    TranslationTable table;
    // Five lines fall short of the table, so the load reports end of file while keeping them.
    EXPECT_EQ(table.loadLanguageFile(path), TranslationTable::kErrorEndOfFile);
    EXPECT_EQ(table.entry(1), "Unknown");
    EXPECT_EQ(table.entry(2), "second");
    EXPECT_EQ(table.entry(3), "third");
    EXPECT_EQ(table.entry(4), "fourth");
    EXPECT_EQ(table.entry(5), "fifth");
    EXPECT_EQ(table.entry(6), QString());
}

// Files from other installations end their lines with CR LF; a Linux editor saves LF alone.
TEST(TranslationTable, LfCrLfAndCrEachEndALine)
{
    struct Case {
        QString text;
        QStringList lines;
    } cases[] = {
        { "a\r\nb\r\n", { "a", "b" } },     { "a\nb\n", { "a", "b" } },
        { "a\rb\r", { "a", "b" } },         { "a\nb\r\nc\rd", { "a", "b", "c", "d" } },
        { "a\r\n\r\nb", { "a", "", "b" } }, { "a\n\nb", { "a", "", "b" } },
        { "a\r\r\nb\n", { "a", "", "b" } }, { "", {} },
    };
    // A final line ending adds no empty line, and empty text gives no lines. In "a\r\r\nb\n", a
    // lone CR followed by CR LF leaves an empty line between a and b.
    for (const Case &c : cases)
        EXPECT_EQ(TranslationTable::splitFileLines(c.text), c.lines) << c.text.toStdString();

    TempHome tmp;
    for (const QByteArray ending : { "\r\n", "\n", "\r" }) {
        QByteArray file = languageFile(1000, "RTL");
        // Each pass rewrites the same 1000-line file with one kind of ending only, and both
        // loaders must read it the same way.
        file.replace("\r\n", ending);
        const QString path = tmp.path("lang.txt");
        writeFile(path, file);
        TranslationTable desktop;
        EXPECT_EQ(desktop.loadLanguageFile(path), 0) << ending.toHex().constData();
        EXPECT_EQ(desktop.entry(1), "Basic") << ending.toHex().constData();
        EXPECT_EQ(desktop.entry(802), "Text 802") << ending.toHex().constData();
        EXPECT_TRUE(desktop.rightToLeft()) << ending.toHex().constData();
        TranslationTable service;
        EXPECT_EQ(service.loadServiceTexts(path), 0) << ending.toHex().constData();
        EXPECT_EQ(service.entry(13), "Text 13") << ending.toHex().constData();
    }
}

TEST(TranslationTable, ServiceReadsTwentyLines)
{
    TempHome tmp;
    const QString path = tmp.path("user.txt");
    writeFile(path, languageFile(1000, "LTR", "1"));
    TranslationTable table;
    EXPECT_EQ(table.loadServiceTexts(path), 0);
    EXPECT_EQ(table.size(), TranslationTable::kServiceEntries);
    EXPECT_EQ(table.entry(1), "1"); // a user-made translation's marker is the display name
    EXPECT_EQ(table.entry(20), "Text 20");
    EXPECT_EQ(table.entry(21), QString());
}

TEST(TranslationTable, MissingFileOrFolderFailsAndLeavesEntriesEmpty)
{
    TempHome tmp;
    TranslationTable table;
    EXPECT_NE(table.loadServiceTexts(tmp.path("none.txt")), 0);
    // A folder given as the file also fails, and neither failure leaves an entry or the
    // right-to-left flag set.
    EXPECT_NE(table.loadLanguageFile(tmp.home()), 0);
    EXPECT_EQ(table.entry(1), QString());
    EXPECT_FALSE(table.rightToLeft());
}

TEST(TranslationTable, Windows1252FileReadsWithItsAccents)
{
    TempHome tmp;
    const QString path = tmp.path("fra.txt");
    // The lone 0xE9 bytes are not valid UTF-8, yet the loader returns them as é.
    writeFile(path, "Appel inconnu \xe9t\xe9\r\n");
    TranslationTable table;
    table.loadServiceTexts(path);
    EXPECT_EQ(table.entry(1), QString::fromUtf8("Appel inconnu été"));
}

TEST(TranslationTable, ShippedEnglishFileHasTheRolesTheProgramsNeed)
{
    TranslationTable desktop;
    const QString path = QStringLiteral(QUORVEL_TEST_SOURCE_DIR "/../data/Trans/eng.txt");
    ASSERT_EQ(desktop.loadLanguageFile(path), 0);
    EXPECT_NE(desktop.entry(1), "1"); // a basic translation
    EXPECT_FALSE(desktop.entry(1).isEmpty());
    EXPECT_EQ(desktop.entry(10), "LTR");
    EXPECT_FALSE(desktop.entry(13).isEmpty());
}

} // namespace
