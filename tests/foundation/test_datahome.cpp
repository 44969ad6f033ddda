#include "shared/common/DataHome.h"
#include "shared/common/HomeLinks.h"
#include "shared/common/SafeFile.h"
#include "shared/common/TextCodec.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvel;
using quorvel::test::readFile;
using quorvel::test::TempHome;
using quorvel::test::writeFile;

TEST(DataHome, ResolvesFromTheEnvironment)
{
    TempHome tmp;
    EXPECT_EQ(DataHome::fromEnvironment().root(), tmp.home());
    qunsetenv("QUORVEL_HOME");
    qputenv("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(DataHome::fromEnvironment().root(), "/tmp/xdg-data/quorvel");
}

TEST(DataHome, EnsureCreatesFoldersAndCopiesShippedFilesWithoutOverwriting)
{
    TempHome tmp;
    const QString shipped = tmp.path("../shipped");
    writeFile(shipped + "/Trans/eng.txt", "shipped");
    writeFile(shipped + "/Beep.wav", "beep");
    DataHome home(tmp.home());
    writeFile(home.path("Trans/eng.txt"), "user's own");

    ASSERT_TRUE(home.ensure(shipped));
    for (const char *folder : { "Data/Log", "Journal", "Trans", "Greets", "Sound", "Pics" })
        EXPECT_TRUE(QDir(home.path(folder)).exists()) << folder;
    EXPECT_EQ(readFile(home.path("Trans/eng.txt")), "user's own");
    EXPECT_EQ(readFile(home.beepFile()), "beep");
}

TEST(DataHome, ContainsRefusesPathsThatLeaveTheFolder)
{
    TempHome tmp;
    DataHome home(tmp.home());
    home.ensure(QString());
    QFile::link("/etc", home.path("Greets/escape"));
    struct Case {
        QString path;
        bool inside;
    } cases[] = {
        { home.path("Greets/tmpTTSGreet.wav"), true },
        { home.path("Greets/new/deeper.wav"), true },
        { home.path("Greets/../settings.ini"), false },
        { home.path("Greets/escape/passwd"), false },
        { "/etc/passwd", false },
        { home.path("Greets"), false },
        { QString(), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(home.contains(c.path, "Greets"), c.inside) << c.path.toStdString();
}

TEST(TextCodec, DecodesUtf8OrWindows1252AndCutsAtCharacters)
{
    EXPECT_EQ(TextCodec::decode("caf\xc3\xa9"), QString::fromUtf8("café"));
    EXPECT_EQ(TextCodec::decode("caf\xe9 \x80"), QString::fromUtf8("café €"));
    EXPECT_FALSE(TextCodec::isValidUtf8("\xc0\xaf")); // overlong
    EXPECT_FALSE(TextCodec::isValidUtf8("\xed\xa0\x80")); // surrogate
    EXPECT_FALSE(TextCodec::isValidUtf8("\xe2\x82")); // cut short
    EXPECT_EQ(TextCodec::encodeCut(QString::fromUtf8("aé"), 2), QByteArray("a"));
    EXPECT_EQ(TextCodec::encodeCut(QString::fromUtf8("aé"), 3), QByteArray("a\xc3\xa9"));
    EXPECT_EQ(TextCodec::encodeCut(QString::fromUtf8("€"), 2), QByteArray());
    EXPECT_EQ(TextCodec::splitLines("a\r\nb\rc\n\r\n"), QStringList({ "a", "b", "c", "" }));
}

namespace {

// A data home with the links a stranger could plant: a dangling link in Greets/ that names a
// file outside, and a linked folder in the record tree.
struct LinkedHome {
    LinkedHome()
        : home(tmp.home())
    {
        home.ensure(QString());
        outside = QDir::cleanPath(tmp.path("../outside"));
        QDir().mkpath(outside);
        QFile::link(outside + "/planted.wav", home.greetsDir() + "/Hello.wav");
        QFile::link(outside, home.logDir() + "/2026");
    }
    TempHome tmp;
    DataHome home;
    QString outside;
};

int writeThrough(const DataHome &home, const QString &file, bool createFolders = false)
{
    errno = 0;
    const int fd = home.openForWriting(file, O_WRONLY | O_CREAT | O_TRUNC, 0644, createFolders);
    const int err = errno;
    if (fd >= 0) {
        ::close(fd);
        return 0;
    }
    return err;
}

} // namespace

TEST(DataHome, WritesRefuseLinksOnTheWayAndAtTheName)
{
    LinkedHome h;
    const struct {
        QString file;
        bool createFolders;
        int error;
    } cases[] = {
        { h.home.greetsDir() + "/Hello.wav", false, ELOOP }, // dangling link at the name
        { h.home.logDir() + "/2026/01/05/Data", true, ELOOP }, // linked folder on the way
        { h.home.logDir() + "/2025/12/31/Data", true, 0 }, // real folders are made
        { h.home.greetsDir() + "/New.wav", false, 0 },
        { h.home.path("Missing/x.wav"), false, ENOENT },
        { h.home.path("../elsewhere.wav"), false, EXDEV },
        { "/etc/passwd", false, EXDEV },
    };
    for (const auto &c : cases)
        EXPECT_EQ(writeThrough(h.home, c.file, c.createFolders), c.error) << c.file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(h.outside + "/planted.wav"));
    EXPECT_TRUE(QDir(h.outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    EXPECT_EQ(SafeFile::linkOnPath(h.home.root(), h.home.greetsDir() + "/Hello.wav"),
              h.home.greetsDir() + "/Hello.wav");
    EXPECT_EQ(SafeFile::linkOnPath(h.home.root(), h.home.logDir() + "/2026/01/Data"),
              h.home.logDir() + "/2026");
    EXPECT_EQ(SafeFile::linkOnPath(h.home.root(), h.home.greetsDir() + "/New.wav"), QString());

    // The data home itself may be a link (moved to another disk); what is below it is checked.
    const QString alias = QDir::cleanPath(h.tmp.path("../alias"));
    ASSERT_TRUE(QFile::link(h.home.root(), alias));
    EXPECT_EQ(writeThrough(DataHome(alias), alias + "/Greets/Other.wav"), 0);
    EXPECT_EQ(writeThrough(DataHome(alias), alias + "/Greets/Hello.wav"), ELOOP);
}

TEST(DataHome, WriteProblemNamesTheFolderThatCannotBeWritten)
{
    TempHome tmp;
    const DataHome home(tmp.home());
    home.ensure(QString());
    EXPECT_EQ(home.writeProblem(), QString());
    // A file where the journal folder belongs fails for root too.
    QDir(home.journalDir()).removeRecursively();
    writeFile(home.journalDir(), "not a folder");
    EXPECT_TRUE(home.writeProblem().contains(home.journalDir()))
        << home.writeProblem().toStdString();
}

TEST(DataHome, RuntimeFolderMustBeOursAndClosed)
{
    TempHome tmp;
    const QString mine = tmp.path("run");
    ASSERT_TRUE(QDir().mkpath(mine));
    ::chmod(QFile::encodeName(mine).constData(), 0777);
    EXPECT_EQ(runtimeDirProblem(mine), QString());
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(mine).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_TRUE(runtimeDirProblem(tmp.path("none")).contains("cannot be used"));
    const QString link = tmp.path("link");
    ASSERT_TRUE(QFile::link(mine, link));
    EXPECT_TRUE(runtimeDirProblem(link).contains("is a link"));

    // Another user's folder, as one made first in a shared /tmp. Root can make one; anybody
    // else finds one in "/".
    QString theirs = "/";
    if (::geteuid() == 0) {
        theirs = tmp.path("theirs");
        ASSERT_TRUE(QDir().mkpath(theirs));
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    }
    const QString problem = runtimeDirProblem(theirs);
    EXPECT_TRUE(problem.contains("belongs to user")) << problem.toStdString();
}

namespace {

// A data home whose owner moved folders to another disk and left links in their place, next to
// links nobody should follow.
struct MovedHome {
    MovedHome()
        : home(tmp.home())
    {
        home.ensure(QString());
        disk = QDir::cleanPath(tmp.path("../disk"));
        QDir().mkpath(disk);
    }
    // Moves `name` of the data home to the other disk, behind a link.
    QString move(const QString &name)
    {
        const QString target = disk + '/' + name;
        QDir().mkpath(target);
        QDir(home.path(name)).removeRecursively();
        QFile::remove(home.path(name));
        EXPECT_TRUE(QFile::link(target, home.path(name)));
        return target;
    }
    TempHome tmp;
    DataHome home;
    QString disk;
};

} // namespace

// A folder moved to another disk is followed when the data home's owner made the link to a
// folder of its own; any other link stays refused, and each refused one is named for the start.
TEST(DataHome, FollowsAWholeFolderItsOwnerMovedAndNothingElse)
{
    const bool root = ::geteuid() == 0;
    enum Shape { Owners, ByAnother, ToAnother, ToFile, Dangling, Unknown };
    struct Case {
        const char *name;
        Shape shape;
        const char *file; // written below the link
        const char *reason; // "" when followed
    };
    const Case cases[] = {
        { "Data", Owners, "Log/2026/01/05/Data", "" },
        { "Journal", Owners, "12-01-26_Sys.txt", "" },
        { "Greets", ByAnother, "Hello.wav", "made by user" },
        { "Sound", ToAnother, "Ring.wav", "a folder of user" },
        { "Pics", ToFile, "face.png", "not a folder" },
        { "Trans", Dangling, "eng.txt", "cannot be reached" },
        { "Other", Unknown, "x.txt", "only a whole folder" },
    };
    MovedHome h;
    for (const Case &c : cases) {
        if (!root && c.shape == ByAnother)
            continue; // only root can make a link that belongs to another user
        const QString link = h.home.path(c.name);
        switch (c.shape) {
        case Owners:
        case ByAnother:
            h.move(c.name);
            if (c.shape == ByAnother) {
                ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
            }
            break;
        case ToAnother:
            // Root can give the folder away; anybody else finds one of another user in "/".
            if (root) {
                const QString target = h.move(c.name);
                ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
            } else {
                QDir(link).removeRecursively();
                ASSERT_TRUE(QFile::link("/", link));
            }
            break;
        case ToFile:
            QDir(link).removeRecursively();
            writeFile(h.disk + "/face.png", "png");
            ASSERT_TRUE(QFile::link(h.disk + "/face.png", link));
            break;
        case Dangling:
            QDir(link).removeRecursively();
            ASSERT_TRUE(QFile::link(h.disk + "/gone", link));
            break;
        case Unknown:
            h.move(c.name);
            break;
        }
    }
    const QStringList refused = HomeLinks::refusedLinks(h.home.root());
    for (const Case &c : cases) {
        if (!root && c.shape == ByAnother)
            continue;
        SCOPED_TRACE(c.name);
        const QString folder = h.home.path(c.name);
        const QString file = folder + '/' + c.file;
        const bool followed = !*c.reason;
        EXPECT_EQ(writeThrough(h.home, file, true), followed ? 0 : ELOOP);
        EXPECT_EQ(SafeFile::linkOnPath(h.home.root(), file), followed ? QString() : folder);
        EXPECT_EQ(h.home.contains(file, c.name), followed);
        EXPECT_TRUE(HomeLinks::refusal(h.home.root(), c.name).contains(c.reason))
            << HomeLinks::refusal(h.home.root(), c.name).toStdString();
        if (c.shape == Unknown)
            continue; // a name the programs never use is none of their business
        const bool named = std::any_of(refused.begin(), refused.end(), [&](const QString &l) {
            return l.startsWith(folder + ' ');
        });
        EXPECT_EQ(named, !followed) << refused.join('\n').toStdString();
    }
    // What was written through a followed link is on the other disk.
    EXPECT_TRUE(QFileInfo::exists(h.disk + "/Data/Log/2026/01/05/Data"));

    // Links below a moved folder stay refused, and are named too.
    QDir().mkpath(h.disk + "/elsewhere");
    ASSERT_TRUE(QFile::link(h.disk + "/elsewhere", h.home.path("Data/Log/2027")));
    EXPECT_EQ(writeThrough(h.home, h.home.path("Data/Log/2027/01/01/Data"), true), ELOOP);
    EXPECT_TRUE(
        HomeLinks::refusedLinks(h.home.root()).join('\n').contains(h.home.path("Data/Log/2027")));
}

TEST(DataHome, RefusedLinksAreCountedBeyondTheLimit)
{
    MovedHome h;
    EXPECT_TRUE(HomeLinks::refusedLinks(h.home.root()).isEmpty());
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(QFile::link("/etc", h.home.path(QStringLiteral("Greets/l%1").arg(i))));
    const QStringList lines = HomeLinks::refusedLinks(h.home.root(), 10);
    ASSERT_EQ(lines.size(), 10);
    EXPECT_TRUE(lines.last().startsWith("and 6 more links")) << lines.last().toStdString();
}
