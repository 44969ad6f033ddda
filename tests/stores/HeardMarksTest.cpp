/*
 * Checks HeardMarks, which keeps a list of .wav names, one per line, in a file inside a day
 * folder. parse is tested alone on raw bytes. The fixture tests create a Data/Log day folder in a
 * temporary data home and drive isHeard and markHeard against the real file, including damaged
 * contents, bad names and symbolic links in place of the file or the folder.
 */
#include "shared/records/HeardMarks.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// parse returns each good name once, in first-seen order. It drops a single bad line, whether
// empty, path-like, holding a NUL or not UTF-8, rather than rejecting the whole file.
TEST(HeardMarksTest, ParseKeepsEachMessageNameOnceAndDropsDamagedLines)
{
    // The NUL case passes an explicit length of 14, so the array keeps the bytes after the NUL,
    // which a bare C string would cut off.
    const struct {
        const char *what;
        QByteArray bytes;
        QStringList names;
    } cases[] = {
        { "empty file", "", {} },
        { "one name", "a.wav\n", { "a.wav" } },
        { "last line without LF", "a.wav\nb.wav", { "a.wav", "b.wav" } },
        { "CR LF lines", "a.wav\r\nb.wav\r\n", { "a.wav", "b.wav" } },
        { "duplicates", "a.wav\nb.wav\na.wav\n", { "a.wav", "b.wav" } },
        { "empty lines", "\n\na.wav\n\n", { "a.wav" } },
        { "names leading out of the folder",
          "../x.wav\n/etc/passwd\nsub/a.wav\n..\n.\nok.wav\n",
          { "ok.wav" } },
        { "NUL inside a line", QByteArray("a\0b.wav\nc.wav\n", 14), { "c.wav" } },
        { "not UTF-8", "\xff\xfe.wav\nc.wav\n", { "c.wav" } },
        { "UTF-8 name", "J\xc3\xbcrgen 555.wav\n", { QString::fromUtf8("J\xc3\xbcrgen 555.wav") } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(HeardMarks::parse(c.bytes), c.names) << c.what;
}

// SetUp makes an empty day folder under the temporary home. Each test passes temp.home() to
// markHeard together with that folder.
class HeardMarksFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = temp.path(QStringLiteral("Data/Log/2026/01/05"));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    TempHome temp;
    QString folder;
};

TEST_F(HeardMarksFileTest, MarksAreAddedOnceAndSurviveAReread)
{
    // With no marks file present, isHeard reports false rather than an error.
    EXPECT_FALSE(HeardMarks::isHeard(folder, QStringLiteral("a.wav"))) << "no file: nothing heard";
    QString error;
    ASSERT_TRUE(HeardMarks::markHeard(temp.home(), folder, QStringLiteral("a.wav"), &error))
        << error.toStdString();
    ASSERT_TRUE(HeardMarks::markHeard(temp.home(), folder, QStringLiteral("b c.wav"), &error));
    // Marking a name that is already listed succeeds without adding a second line.
    ASSERT_TRUE(HeardMarks::markHeard(temp.home(), folder, QStringLiteral("a.wav"), &error));
    EXPECT_EQ(readFile(HeardMarks::path(folder)), QByteArray("a.wav\nb c.wav\n"));
    EXPECT_TRUE(HeardMarks::isHeard(folder, QStringLiteral("a.wav")));
    EXPECT_FALSE(HeardMarks::isHeard(folder, QStringLiteral("c.wav")));
    // After the writes, no .heard.part file is left in the folder.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.heard.part")));
}

TEST_F(HeardMarksFileTest, DamagedFileIsRewrittenWithItsGoodLinesOnly)
{
    // A CR LF line, a path that leads out of the folder, a duplicate and a byte that is not UTF-8.
    // Marking b.wav rewrites the file keeping a.wav once, with an LF ending.
    writeFile(HeardMarks::path(folder), "a.wav\r\n../../x.wav\na.wav\n\xff\n");
    ASSERT_TRUE(HeardMarks::markHeard(temp.home(), folder, QStringLiteral("b.wav")));
    EXPECT_EQ(readFile(HeardMarks::path(folder)), QByteArray("a.wav\nb.wav\n"));
}

TEST_F(HeardMarksFileTest, BadNamesAndLinksAreRefusedAndNothingIsWrittenThroughThem)
{
    // An empty name, "..", a path and a name holding a newline are each refused with an error
    // text, and no marks file is created.
    for (const char *bad : { "", "..", "../a.wav", "a\nb.wav" }) {
        QString error;
        EXPECT_FALSE(HeardMarks::markHeard(temp.home(), folder, QString::fromLatin1(bad), &error))
            << bad;
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(HeardMarks::path(folder)));

    // A link at the marks file: neither read nor followed nor replaced.
    const QString elsewhere = temp.path(QStringLiteral("elsewhere"));
    writeFile(elsewhere, "a.wav\n");
    // A link in place of the marks file: isHeard does not read through it, markHeard fails, the
    // link stays a link, and its target keeps its contents.
    ASSERT_TRUE(QFile::link(elsewhere, HeardMarks::path(folder)));
    EXPECT_FALSE(HeardMarks::isHeard(folder, QStringLiteral("a.wav")));
    QString error;
    EXPECT_FALSE(HeardMarks::markHeard(temp.home(), folder, QStringLiteral("b.wav"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(HeardMarks::path(folder)).isSymLink());
    EXPECT_EQ(readFile(elsewhere), QByteArray("a.wav\n"));

    // A linked day folder below the data home.
    const QString real = temp.path(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    // A day folder that is a link to a folder elsewhere is refused. Hidden entries are listed too,
    // so a leftover hidden file in the real folder would fail the check.
    const QString linked = temp.path(QStringLiteral("Data/Log/2026/01/06"));
    ASSERT_TRUE(QFile::link(real, linked));
    EXPECT_FALSE(HeardMarks::markHeard(temp.home(), linked, QStringLiteral("b.wav")));
    EXPECT_TRUE(
        QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
