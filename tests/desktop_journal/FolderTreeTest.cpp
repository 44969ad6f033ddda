/*
 * Checks that FolderTree gives each node a folder key under "/Data/", fills the diary node only
 * when asked and leaves out a link that leads out of the journal. It also checks that
 * ContactPicture turns a name into a path only for a trimmed plain file inside the picture folder,
 * and gives an empty string for anything else.
 */
#include "desktop/journal/FolderTree.h"
#include "desktop/journal/ContactPicture.h"
#include "tests/desktop_journal/JournalFixtures.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

TEST(FolderTree, NodesAndKeys)
{
    JournalHome h;
    // Three day folders over two years give the diary node two year children, with "2025" first.
    for (const char *d : { "2025/12/31", "2026/01/04", "2026/01/05" })
        QDir().mkpath(h.home.path(QStringLiteral("Data/Log/") + d));
    // A link out of the journal is not a folder of it.
    QTemporaryDir outside;
    QFile::link(outside.path(), h.home.path("Data/Log/2027"));

    FolderTree tree(h.home, h.translation);
    // With false the diary node stays empty, though the day folders exist.
    tree.build(QDate(2026, 1, 5), false);
    EXPECT_EQ(FolderTree::keyOf(tree.rootNode()), "/Data/");
    EXPECT_EQ(FolderTree::keyOf(tree.todayNode()), "/Data/Log/2026/01/05/");
    EXPECT_EQ(FolderTree::keyOf(tree.diaryNode()), "/Data/Log/");
    // The today node is labelled with translation entry 122 rather than with its date.
    EXPECT_EQ(tree.todayNode()->text(0), h.translation.entry(122));
    EXPECT_EQ(tree.diaryNode()->childCount(), 0) << "no diary folders unless asked";

    tree.build(QDate(2026, 1, 5), true);
    ASSERT_EQ(tree.diaryNode()->childCount(), 2);
    EXPECT_EQ(tree.diaryNode()->child(0)->text(0), "2025");
    QTreeWidgetItem *day = tree.findDiaryFolder("/Data/Log/2026/01/04/");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(FolderTree::keyOf(day), "/Data/Log/2026/01/04/");
    EXPECT_EQ(FolderTree::kindOf(day), FolderTree::Kind::DiaryFolder);
    // A folder reached only through the link is not found.
    EXPECT_EQ(tree.findDiaryFolder("/Data/Log/2027/"), nullptr);

    // The today key moves to the new date.
    tree.setToday(QDate(2026, 1, 6));
    EXPECT_EQ(FolderTree::keyOf(tree.todayNode()), "/Data/Log/2026/01/06/");
}

// A contact's picture name comes from the caller-ID message: only a plain file name inside
// the picture folder is ever opened.
TEST(ContactPicture, OnlyPlainNamesInsideThePictureFolder)
{
    JournalHome h;
    QDir().mkpath(h.home.picsDir());
    QTemporaryDir outside;
    writeBytes(outside.path() + "/face.png", "png");
    QFile::link(outside.path() + "/face.png", h.home.path("Pics/escape.png"));
    EXPECT_EQ(ContactPicture::path(h.home, "ada.png"), h.home.root() + "/Pics/ada.png");
    // Spaces around the name are trimmed before it is joined to the picture folder.
    EXPECT_EQ(ContactPicture::path(h.home, " ada.png "), h.home.root() + "/Pics/ada.png");
    // Every one of these gives an empty path, including "escape.png", which does sit in the folder
    // but links to a file outside it.
    for (const char *bad : { "", "  ", ".", "..", "../settings.ini", "sub/x.png", "..\\x.png",
                             "/etc/passwd", "escape.png" })
        EXPECT_TRUE(ContactPicture::path(h.home, bad).isEmpty()) << bad;
}
