// The journal viewer: which files each list position shows and in what order, showing,
// deleting and saving a file, and the retention applied when the window opens.
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/tools/FrmLog.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// US English puts month before day, matching names like 1-5-26.
const LocaleText kUs { QLocale(QLocale::English, QLocale::UnitedStates) };

// Bundles a temporary home, its settings file, a translation table, a fixed clock and preset boxes
// and dialogs; open() builds an FrmLog over them.
struct Viewer {
    Viewer()
        : home(tmp.home())
        , settings(home.settingsFile())
    {
        QDir().mkpath(home.journalDir());
        // With the numbered language loaded, each text is T plus its line number, which is why the
        // title is "T631" and the save error starts with "T641".
        writeNumberedLanguage(home.path("Trans/numbered.txt"));
        texts.loadLanguageFile(home.path("Trans/numbered.txt"));
    }
    void journal(const QString &name, const QByteArray &bytes = "line\r\n")
    {
        writeFile(home.journalDir() + "/" + name, bytes);
    }
    FrmLog &open()
    {
        // Each call replaces the earlier window; the retention test relies on construction and
        // showing doing the cleanup.
        window = std::make_unique<FrmLog>(home, texts, clock, boxes, dialogs, kUs);
        window->show();
        return *window;
    }
    QListWidget *files() { return window->findChild<QListWidget *>("List1"); }
    void pick(const QString &name)
    {
        // Exactly one exact match is required; a failing ASSERT only leaves this helper.
        const auto found = files()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        files()->setCurrentItem(found[0]);
    }
    void click(const char *name)
    {
        QTest::mouseClick(window->findChild<QPushButton *>(name), Qt::LeftButton);
    }
    void show(int position)
    {
        auto *box = window->findChild<QComboBox *>("cmbWhatToShow");
        // setCurrentIndex alone does not emit activated, which Qt emits only on user choice, so
        // the signal is sent by hand.
        box->setCurrentIndex(position);
        emit box->activated(position);
    }

    TempHome tmp;
    DataHome home;
    RegistryRoutines settings;
    TranslationTable texts;
    // All retention cutoffs are measured from this fixed moment, 2026-03-15 12:00.
    ManualClock clock { QDateTime(QDate(2026, 3, 15), QTime(12, 0)) };
    PresetMessageBoxes boxes;
    PresetFileDialogs dialogs;
    std::unique_ptr<FrmLog> window;
};

TEST(LogViewer, EachPositionListsItsFilesNewestDayFirst)
{
    Viewer v;
    for (const char *name : { "1-4-26_WWW.txt", "1-5-26_Calls.txt", "1-5-26_Sys.txt",
                              "12-30-25_Sys.txt", "notes.bin", "readme.txt", "3-1-26_Sys.log" })
        v.journal(name);
    FrmLog &log = v.open();
    EXPECT_EQ(log.windowTitle(), "T631");
    // Position 0 lists every file: dated names newest day first, files of the same day in name
    // order, then undated names; the .log dated 3-1-26 comes first.
    EXPECT_EQ(log.listedFiles(),
              QStringList({ "3-1-26_Sys.log", "1-5-26_Calls.txt", "1-5-26_Sys.txt",
                            "1-4-26_WWW.txt", "12-30-25_Sys.txt", "notes.bin", "readme.txt" }));
    // Positions 1 to 3 list only .txt files: all of them, those of Sys, and those of Calls.
    const QList<QStringList> expected = {
        { "1-5-26_Calls.txt", "1-5-26_Sys.txt", "1-4-26_WWW.txt", "12-30-25_Sys.txt",
          "readme.txt" },
        { "1-5-26_Sys.txt", "12-30-25_Sys.txt" },
        { "1-5-26_Calls.txt" },
    };
    for (int position = 1; position <= 3; ++position) {
        v.show(position);
        EXPECT_EQ(log.listedFiles(), expected[position - 1]) << position;
    }
}

TEST(LogViewer, DayOfAJournalNameFollowsTheLocalesShortDate)
{
    const LocaleText de { QLocale(QLocale::German, QLocale::Germany) };
    const LocaleText iso { QLocale(QLocale::Swedish, QLocale::Sweden) };
    const struct {
        const LocaleText *locale;
        QString name;
        QDate day;
    } cases[] = {
        { &kUs, "1-5-26_Sys.txt", QDate(2026, 1, 5) },
        { &kUs, "12-31-99_Calls.txt", QDate(2099, 12, 31) },
        { &kUs, "13-5-26_Sys.txt", QDate() },
        { &kUs, "readme.txt", QDate() },
        { &kUs, "_Sys.txt", QDate() },
        { &de, "05.01.26_Sys.txt", QDate(2026, 1, 5) },
        { &iso, "2026-01-05_Sys.txt", QDate(2026, 1, 5) },
    };
    // The part before the underscore is read with the locale's short date: two-digit years fall in
    // 20xx (99 gives 2099), while month 13, no date part, or an empty prefix give an invalid
    // QDate.
    for (const auto &t : cases)
        EXPECT_EQ(FrmLog::dateOfName(t.name, *t.locale), t.day)
            << t.name.toStdString() << " " << t.locale->shortDateFormat().toStdString();
}

TEST(LogViewer, ClickingAFileShowsItsLines)
{
    Viewer v;
    // CRLF ends are stripped, UTF-8 is decoded, an empty line is kept and a last line without an
    // end is kept.
    v.journal("1-5-26_Sys.txt",
              "10:00:01 AM : Open->line (0)\r\n10:00:02 AM : caf\xc3\xa9\r\n\r\nlast");
    v.journal("1-4-26_Sys.txt", "other\r\n");
    v.open();
    v.pick("1-5-26_Sys.txt");
    EXPECT_EQ(
        v.window->shownLines(),
        QStringList({ "10:00:01 AM : Open->line (0)", "10:00:02 AM : caf\u00e9", "", "last" }));
    v.pick("1-4-26_Sys.txt");
    EXPECT_EQ(v.window->shownLines(), QStringList({ "other" }));
    // A file gone meanwhile shows nothing.
    QFile::remove(v.home.journalDir() + "/1-5-26_Sys.txt");
    v.pick("1-5-26_Sys.txt");
    // The stale entry stays in the list but shows no lines.
    EXPECT_TRUE(v.window->shownLines().isEmpty());
}

TEST(LogViewer, DeleteAsksOnlyWhenTheSettingSaysSo)
{
    Viewer v;
    v.journal("1-5-26_Sys.txt");
    v.journal("1-5-26_Calls.txt");
    v.journal("1-4-26_Sys.txt");
    // With this setting at "1", cmdDelete asks first.
    catalogue::write(v.settings, catalogue::kWarnBeforeDelete, "1");
    v.open();
    v.pick("1-5-26_Sys.txt");
    // Declined: one box names the file, and the list and shown lines stay as they were.
    v.boxes.confirmAnswer = false;
    v.click("cmdDelete");
    ASSERT_EQ(v.boxes.shown.size(), 1);
    EXPECT_EQ(v.boxes.shown[0].text, "Delete 1-5-26_Sys.txt ?");
    EXPECT_EQ(v.window->listedFiles().size(), 3);
    EXPECT_EQ(v.window->shownLines(), QStringList({ "line" }));

    v.boxes.confirmAnswer = true;
    v.click("cmdDelete");
    // Accepted: the file is gone, the list is refreshed and the shown lines are cleared, leaving
    // nothing selected.
    EXPECT_FALSE(QFile::exists(v.home.journalDir() + "/1-5-26_Sys.txt"));
    EXPECT_EQ(v.window->listedFiles(), QStringList({ "1-5-26_Calls.txt", "1-4-26_Sys.txt" }));
    EXPECT_TRUE(v.window->shownLines().isEmpty());

    // Without the warning: at once; with nothing selected: nothing.
    catalogue::write(v.settings, catalogue::kWarnBeforeDelete, "0");
    // Nothing is selected after the delete, so this click does nothing.
    v.click("cmdDelete");
    EXPECT_EQ(v.window->listedFiles().size(), 2);
    v.pick("1-4-26_Sys.txt");
    v.click("cmdDelete");
    EXPECT_EQ(v.window->listedFiles(), QStringList({ "1-5-26_Calls.txt" }));
    // The box count stays at 2 because only the two confirmations were shown.
    EXPECT_EQ(v.boxes.shown.size(), 2);
}

TEST(LogViewer, SaveAsCopiesTheFileWhereTheUserChose)
{
    Viewer v;
    const QByteArray bytes = "10:00:01 AM : Open->line (0)\r\nsecond\r\n";
    v.journal("1-5-26_Sys.txt", bytes);
    QTemporaryDir out;
    v.open();

    // Nothing selected: no dialog.
    v.click("cmdSaveAs");
    EXPECT_TRUE(v.dialogs.shown.isEmpty());

    v.pick("1-5-26_Sys.txt");
    v.dialogs.answer = out.filePath("copy.txt");
    // An existing file at the target shows the copy replaces it.
    writeFile(v.dialogs.answer, "an older file the user chose to replace");
    v.click("cmdSaveAs");
    ASSERT_EQ(v.dialogs.shown.size(), 1);
    EXPECT_EQ(v.dialogs.shown[0].kind, "save");
    EXPECT_EQ(v.dialogs.shown[0].title, "Save");
    EXPECT_TRUE(v.dialogs.shown[0].filter.contains("*.txt"));
    EXPECT_EQ(readFile(out.filePath("copy.txt")), bytes);

    // Cancelled: nothing written; a target that cannot be written is said.
    v.dialogs.answer.clear();
    // An empty answer means cancelled: nothing is written and no box appears.
    v.click("cmdSaveAs");
    v.dialogs.answer = out.filePath("missing/folder/copy.txt");
    v.click("cmdSaveAs");
    ASSERT_EQ(v.boxes.shown.size(), 1);
    EXPECT_TRUE(v.boxes.shown[0].text.startsWith("T641")) << v.boxes.shown[0].text.toStdString();
    // The failed target adds nothing to the output folder.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList({ "copy.txt" }));
}

TEST(LogViewer, AnEmptyFolderListsNothingAndTheButtonsDoNothing)
{
    Viewer v;
    v.open();
    // All four list positions stay empty.
    for (int position = 0; position < 4; ++position) {
        v.show(position);
        EXPECT_TRUE(v.window->listedFiles().isEmpty());
    }
    v.click("cmdDelete");
    v.click("cmdSaveAs");
    EXPECT_TRUE(v.boxes.shown.isEmpty());
    EXPECT_TRUE(v.dialogs.shown.isEmpty());
}

TEST(LogViewer, OpeningAppliesTheRetention)
{
    const struct {
        const char *keep; // "cmbLogFor"; nullptr: not set
        bool oldKept;
    } cases[] = { { "0", false }, { "2", false }, { "3", true }, { nullptr, true } };
    for (const auto &t : cases) {
        Viewer v;
        if (t.keep)
            catalogue::write(v.settings, catalogue::kKeepLogsFor, t.keep);
        // Today is 2026-03-15: one month back is 2026-02-15, three months 2025-12-15.
        const QString old = v.home.journalDir() + "/11-20-25_Sys.txt";
        const QString recent = v.home.journalDir() + "/3-10-26_Sys.txt";
        // The marker gets the old date too, yet must survive every retention value.
        const QString marker = v.home.journalDir() + "/LogDir";
        for (const QString &path : { old, recent, marker }) {
            writeFile(path, "x\r\n");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Times are set after writing: the old file and the marker get 2025-11-20 and the
            // recent one 2026-03-10.
            const QDateTime when = path == recent ? QDateTime(QDate(2026, 3, 10), QTime(8, 0))
                                                  : QDateTime(QDate(2025, 11, 20), QTime(8, 0));
            ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
        }
        v.open();
        EXPECT_EQ(QFile::exists(old), t.oldKept) << (t.keep ? t.keep : "unset");
        EXPECT_TRUE(QFile::exists(recent));
        EXPECT_TRUE(QFile::exists(marker));
        // Deletion happens before listing, so a removed file is not listed.
        EXPECT_EQ(v.window->listedFiles().contains("11-20-25_Sys.txt"), t.oldKept);
    }
}

} // namespace
} // namespace quorvel::test
