/*
 * Drives FrmSearch through its widgets in a temporary journal home: each test fills the fields,
 * clicks Search and waits until the window is idle before reading the results model. Record files
 * are written straight into folders under Data, so each test chooses which folders exist. A
 * ManualClock moves the magnifier animation only when the test advances it. Other tests hold a day
 * file's lock to stall the walk, run a helper process that appends while the search reads, and
 * give the results grid to FrmCallDetails, which writes notes back to the day file of the row
 * shown.
 */
#include "tests/desktop_details/DetailsFixtures.h"

#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/common/Clock.h"
#include "shared/common/FileLock.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Starts from call(0) and overwrites name and number. The flag is always written as "1" or "0",
// and notes only when they are non-empty.
CallRecord person(const QString &name, const QString &number, const QString &notes = {},
                  bool flagged = false)
{
    CallRecord r = call(0);
    r.setCallerName(name);
    r.setCallerNumber(number);
    if (!notes.isEmpty())
        r.setNotes(notes);
    r.setUserFlag(flagged ? QStringLiteral("1") : QStringLiteral("0"));
    return r;
}

// A folder's record file is the file named Data inside it, so writing to "Data/Log" fills
// Data/Log/Data.
void addTo(const DataHome &home, const QString &folder, const QList<CallRecord> &calls)
{
    CallRecordFile file(home.path(folder + QStringLiteral("/Data")));
    for (const CallRecord &r : calls)
        file.append(r);
}

// Owns the journal home, the manual clock and the window. The window is declared last because it
// is built from the other two.
struct SearchWindow {
    JournalHome h;
    ManualClock clock;
    FrmSearch window { h.home, h.translation, clock };

    template <typename T> T *child(const char *name) const
    {
        return window.findChild<T *>(QLatin1String(name));
    }
    void type(const QString &name, const QString &number, const QString &notes, bool flagged)
    {
        child<QLineEdit>("txtCallerName")->setText(name);
        child<QLineEdit>("txtCallerNumber")->setText(number);
        child<QLineEdit>("txtNotes")->setText(notes);
        child<QCheckBox>("chkWithFlag")->setChecked(flagged);
    }
    QString status() const { return child<QLabel>("statusPanel1")->text(); }
    // "folder key #record name - number" of every result, in list order.
    QStringList results() const
    {
        QStringList out;
        const CallsListModel *m = window.results();
        for (int row = 0; row < m->rowCount(); ++row)
            out.append(m->index(row, CallsListModel::ColMsgPath).data().toString() + '#'
                       + m->index(row, CallsListModel::ColIndex).data().toString() + ' '
                       + m->index(row, CallsListModel::ColCaller).data().toString());
        return out;
    }
    // Idle means the walk has ended and the controls are back: Search, New and the name field are
    // enabled and Stop is disabled. The tests wait on all of these, not on isSearching alone.
    bool idle() const
    {
        return !window.isSearching() && child<QPushButton>("cmdSearch")->isEnabled()
            && !child<QPushButton>("cmdStop")->isEnabled()
            && child<QPushButton>("cmdNew")->isEnabled()
            && child<QLineEdit>("txtCallerName")->isEnabled();
    }
};

} // namespace

// A small tree: the root record file (never searched), the Log folder's own file, day folders
// of two years, a hidden folder and a linked one.
TEST(Search, FindsWhatTheTextsContainAcrossEveryDayFolder)
{
    SearchWindow s;
    const DataHome &home = s.h.home;
    // The root file holds an Anna Smith with a 0612 number, but no case finds it.
    addTo(home, "Data", { person("Anna Smith", "0612345678") });
    addTo(home, "Data/Log", { person("Log Anna", "0612000000") });
    addTo(home, "Data/Log/2025/12/31",
          { person("Anna Smith", "0612345678", "call back tomorrow", true),
            person("Mr 0612", "111") });
    addTo(home, "Data/Log/2026/01/05",
          { person("ANNA SMITH", "0799"), person("Bob", "555 0612", "anna's friend"),
            person("Carl", "222", "Anna called", true) });
    // The hidden folder and the linked month folder also hold 0612 and Anna, yet neither appears
    // in any expected list.
    addTo(home, "Data/Log/.old", { person("Anna Hidden", "0612") });
    QDir().mkpath(home.path("elsewhere/9"));
    addTo(home, "elsewhere/9", { person("Anna Linked", "0612") });
    QFile::link(home.path("elsewhere/9"), home.path("Data/Log/2026/02"));

    // A result begins with the folder key and the record number; the Log folder's own file has the
    // key /Data/Log/ and no day part.
    const QString logFile = "/Data/Log/#1 ";
    const QString dec31 = "/Data/Log/2025/12/31/#";
    const QString jan5 = "/Data/Log/2026/01/05/#";
    struct Case {
        const char *what;
        QString name, number, notes;
        bool flagged;
        QStringList found;
    };
    // The cases share one window, and each search replaces the earlier results. The cases show how
    // the fields combine: a text matches only in its own field ("Mr 0612" is not found by number),
    // any filled text may match (Bob or "call back"), the flag narrows further, and a leading
    // blank is kept, so " Smith" misses "ANNA SMITH".
    for (const Case &c : {
             Case { "a number anywhere in the caller's number, not in the name",
                    "",
                    "0612",
                    "",
                    false,
                    { logFile + "Log Anna - 0612000000", dec31 + "1 Anna Smith - 0612345678",
                      jan5 + "2 Bob - 555 0612" } },
             Case { "case matters", "anna", "", "", false, {} },
             Case { "either text",
                    "Bob",
                    "",
                    "call back",
                    false,
                    { dec31 + "1 Anna Smith - 0612345678", jan5 + "2 Bob - 555 0612" } },
             Case {
                 "notes are case-sensitive too", "", "", "Anna", false, { jan5 + "3 Carl - 222" } },
             Case { "only flagged calls",
                    "Anna",
                    "",
                    "Anna",
                    true,
                    { dec31 + "1 Anna Smith - 0612345678", jan5 + "3 Carl - 222" } },
             Case { "texts are used as typed",
                    " Smith",
                    "",
                    "",
                    false,
                    { dec31 + "1 Anna Smith - 0612345678" } },
         }) {
        SCOPED_TRACE(c.what);
        s.type(c.name, c.number, c.notes, c.flagged);
        s.child<QPushButton>("cmdSearch")->click();
        // QTRY_VERIFY keeps processing events until the condition holds or the default timeout
        // runs out, so the walk can finish.
        QTRY_VERIFY(s.idle());
        EXPECT_EQ(s.results(), c.found);
        EXPECT_EQ(s.status(), QStringLiteral("Calls found: %1").arg(c.found.size()));
        EXPECT_TRUE(s.child<QWidget>("picFolder")->isVisibleTo(&s.window));
        // Each search that ends stops its animation timer.
        EXPECT_EQ(s.clock.pendingTimers(), 0) << "the animation stops with the search";
    }

    // Search with three empty texts changes nothing; New empties everything.
    const QStringList before = s.results();
    // The last case left one row. With all three texts empty, Search is idle at once, so no
    // waiting is needed, and the results stay as they were.
    s.type("", "", "", false);
    s.child<QPushButton>("cmdSearch")->click();
    EXPECT_TRUE(s.idle());
    EXPECT_EQ(s.results(), before);
    EXPECT_EQ(before.size(), 1);
    // New clears the fields, the results and the folder picture; checking the flag box first shows
    // it does not stop the reset.
    s.type("x", "y", "z", true);
    s.child<QPushButton>("cmdNew")->click();
    EXPECT_TRUE(s.child<QLineEdit>("txtCallerName")->text().isEmpty());
    EXPECT_TRUE(s.child<QLineEdit>("txtCallerNumber")->text().isEmpty());
    EXPECT_TRUE(s.child<QLineEdit>("txtNotes")->text().isEmpty());
    EXPECT_EQ(s.window.results()->rowCount(), 0);
    EXPECT_EQ(s.status(), QStringLiteral("Calls found: 0"));
    EXPECT_FALSE(s.child<QWidget>("picFolder")->isVisibleTo(&s.window));
}

// The walk is held at one day's record file (the service holds its lock); Stop ends it there.
TEST(Search, StopKeepsTheCallsFoundSoFar)
{
    SearchWindow s;
    // Nine day folders, 01 to 09, each with call(day) and call(day * 100), give 18 records in all.
    for (int day = 1; day <= 9; ++day)
        addTo(s.h.home, QStringLiteral("Data/Log/2026/01/%1").arg(day, 2, 10, QLatin1Char('0')),
              { call(day), call(day * 100) });
    // An exclusive lock on day 05's file blocks the walk there until the lock is released.
    auto held = std::make_unique<FileLock>(s.h.home.path("Data/Log/2026/01/05/Data"),
                                           FileLock::Mode::Exclusive);
    QSignalSpy ended(&s.window, &FrmSearch::walkEnded);
    s.type("Caller", "", "", false);
    s.child<QPushButton>("cmdSearch")->click();
    EXPECT_FALSE(s.child<QPushButton>("cmdSearch")->isEnabled());
    EXPECT_TRUE(s.child<QPushButton>("cmdStop")->isEnabled());
    EXPECT_FALSE(s.child<QLineEdit>("txtNotes")->isEnabled());
    // Eight rows are the two calls of each of days 01 to 04, found before the walk stalls on day
    // 05.
    QTRY_COMPARE(s.window.results()->rowCount(), 8);

    // The magnifier moves while the search runs.
    const QPoint start = s.window.magnifierPosition();
    // Three steps of kAnimationMs bring the magnifier back to its start, so it cycles through
    // three positions.
    s.clock.advance(FrmSearch::kAnimationMs);
    const QPoint second = s.window.magnifierPosition();
    EXPECT_NE(second, start);
    s.clock.advance(FrmSearch::kAnimationMs);
    EXPECT_NE(s.window.magnifierPosition(), second);
    s.clock.advance(FrmSearch::kAnimationMs);
    EXPECT_EQ(s.window.magnifierPosition(), start);

    s.child<QPushButton>("cmdStop")->click();
    // Stop makes the window idle at once, although the walk is still blocked on the lock.
    EXPECT_TRUE(s.idle());
    EXPECT_EQ(s.status(), QStringLiteral("Calls found: 8"));
    // Releasing the lock lets the blocked walk finish; walkEnded then fires once, but no further
    // rows are added.
    held.reset();
    QTRY_COMPARE(ended.size(), 1);
    EXPECT_EQ(s.window.results()->rowCount(), 8) << "nothing is added after Stop";
    EXPECT_EQ(s.status(), QStringLiteral("Calls found: 8"));
    EXPECT_EQ(s.clock.pendingTimers(), 0);

    // The next search runs to the end.
    s.child<QPushButton>("cmdSearch")->click();
    QTRY_VERIFY(s.idle());
    EXPECT_EQ(s.window.results()->rowCount(), 18);
}

// The service appends to a day's file while the search reads it: every call found is whole,
// and at least those that were there when the search began are found.
TEST(Search, CallsAppendedDuringTheSearchAreWholeOrNotSeen)
{
    SearchWindow s;
    QList<CallRecord> first;
    // 28 days of 200 calls each give 5600 records, so the walk is still reading while the helper
    // appends.
    for (int id = 1; id <= 200; ++id)
        first.append(call(id));
    for (int day = 1; day <= 28; ++day)
        addTo(s.h.home, QStringLiteral("Data/Log/2026/02/%1").arg(day, 2, 10, QLatin1Char('0')),
              first);
    const QString target = s.h.home.path("Data/Log/2026/02/28/Data");

    QProcess helper;
    helper.start(binPath("journal_append_helper"), { target, "1001", "3000" });
    ASSERT_TRUE(helper.waitForStarted());
    // The search starts only once the helper has written its first line, so appends are under way
    // during the walk.
    QTRY_VERIFY(helper.canReadLine());
    s.type("Caller", "", "", false);
    s.child<QPushButton>("cmdSearch")->click();
    QTRY_VERIFY_WITH_TIMEOUT(s.idle(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 20000);
    EXPECT_EQ(helper.exitCode(), 0);

    const CallsListModel *m = s.window.results();
    // Every call present before the search must be found; the upper bound leaves room for at most
    // 3000 more from the helper.
    ASSERT_GE(m->rowCount(), 28 * 200);
    EXPECT_LE(m->rowCount(), 28 * 200 + 3000);
    for (int row = 0; row < m->rowCount(); ++row) {
        const auto &r = m->rowAt(row);
        // A torn record would break the pairing of name and number, so this checks that every row
        // is whole.
        ASSERT_EQ(r.name, QStringLiteral("Caller ") + r.number_) << "row " << row;
        const CallRecord again
            = *CallRecordFile(s.h.home.path(r.folderKey.mid(1) + "Data")).read(r.number);
        ASSERT_EQ(again.callerNumber(), r.number_) << "row " << row;
    }
}

// Notes written from the search results go to that day's record file.
TEST(Search, DetailsOpenOnTheResults)
{
    SearchWindow s;
    // Number 2 matches call(2) on 01/04 and call(42), record 2 on 01/05, but not calls 1 and 3.
    addTo(s.h.home, "Data/Log/2026/01/04", { call(1), call(2) });
    addTo(s.h.home, "Data/Log/2026/01/05", { call(3), call(42) });
    QSignalSpy asked(&s.window, &FrmSearch::callDetailsRequested);
    s.type("", "2", "", false);
    s.child<QPushButton>("cmdSearch")->click();
    QTRY_VERIFY(s.idle());
    ASSERT_EQ(s.window.results()->rowCount(), 2);

    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    QTableView *grid = s.window.resultsView();
    grid->selectRow(1);
    grid->setCurrentIndex(grid->model()->index(1, CallsListModel::ColCaller));
    const QRect cell = grid->visualRect(grid->model()->index(1, CallsListModel::ColCaller));
    // The view takes a double click only on the cell its press went to.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(asked.size(), 1);
    // The signal carries the grid the double click came from.
    ASSERT_EQ(asked[0][0].value<QTableView *>(), grid);

    PresetMessageBoxes boxes;
    FrmCallDetails details(s.h.translation, boxes);
    details.setGrid(grid);
    EXPECT_EQ(details.findChild<QLabel *>("lblFromInf")->text(), QStringLiteral("Caller 42 - 42"));
    details.findChild<QPlainTextEdit *>("txtNote")->setPlainText("from the search");
    // Stepping back saves the notes to the shown call, record 2 of day 05's file, and then shows
    // Caller 2 on row 0.
    details.step(-1);
    EXPECT_EQ(CallRecordFile(s.h.home.path("Data/Log/2026/01/05/Data")).read(2)->notes(),
              QStringLiteral("from the search"));
    // The results model gets the new notes as well as the file.
    EXPECT_EQ(s.window.results()->rowAt(1).notes, QStringLiteral("from the search"));
    // The notes make the row taller than the default row height.
    EXPECT_GT(grid->rowHeight(1), CallsListModel::kDefaultRowHeight)
        << "a row with notes is taller";
    EXPECT_EQ(details.findChild<QLabel *>("lblFromInf")->text(), QStringLiteral("Caller 2 - 2"));
}
