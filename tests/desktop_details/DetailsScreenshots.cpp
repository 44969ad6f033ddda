// Renders the call details and search windows with sample calls for scripts/screenshots.
#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/FrmSearch.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/common/Clock.h"
#include "shared/records/CallRecordFile.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace quorvel;

namespace {

// Builds one sample call with a fixed date and duration. Only the caller, time, result, notes and
// flag differ between the calls written below.
CallRecord sample(const QString &name, const QString &number, const QString &time,
                  const QString &result, const QString &notes = {}, bool flagged = false)
{
    CallRecord r;
    r.setMessageMark(QStringLiteral("0"));
    r.setUserFlag(flagged ? QStringLiteral("1") : QStringLiteral("0"));
    r.setCallKind(QStringLiteral("0"));
    r.setCallerName(name);
    r.setCallerNumber(number);
    r.setDate(QStringLiteral("1/5/2026"));
    r.setTime(time);
    r.setDuration(QStringLiteral("0:00:21"));
    r.setResult(result);
    // Notes are set only when given, so calls without notes keep the record's default.
    if (!notes.isEmpty())
        r.setNotes(notes);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    // Exit code 2 is kept for a missing output folder; code 1 means a screenshot or the wait
    // failed.
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    TranslationTable texts;
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    // Writes three day files, 3 to 5 January 2026, with two calls each. Dana's call on day 3 is at
    // 9:13:12, and only her day 5 call has notes. Only her day 4 call is flagged.
    for (int day = 3; day <= 5; ++day) {
        CallRecordFile file = CallRecordFile::forDay(home, QDate(2026, 1, day));
        file.append(sample(QStringLiteral("Dana Whitfield"), QStringLiteral("0612 445 901"),
                           QStringLiteral("9:%1:12").arg(10 + day),
                           QStringLiteral("Greeted (Hang Up)"),
                           day == 5 ? QStringLiteral("Asked about the delivery on Friday.\r\n"
                                                     "Call back after 3 pm.")
                                    : QString(),
                           day == 4));
        file.append(sample(QStringLiteral("Unknown"), QStringLiteral("0800 200 300"),
                           QStringLiteral("11:0%1:40").arg(day), QStringLiteral("Blocked")));
    }

    ManualClock clock;
    FrmSearch search(home, texts, clock);
    search.findChild<QLineEdit *>(QStringLiteral("txtCallerNumber"))
        ->setText(QStringLiteral("0612"));
    search.resize(640, 420);
    search.show();
    // The search is started by calling it directly, so the result picture needs no button click.
    search.search();
    // Waits up to 5000 ms for the walk to end; if it times out, the picture is still saved but the
    // program exits with 1.
    bool ok = QTest::qWaitFor([&] { return !search.isSearching(); }, 5000);
    // saveScreenshot comes before && ok, so it runs even when the wait has already failed.
    ok = test::saveScreenshot(&search, out + QStringLiteral("/details-search.png")) && ok;

    PresetMessageBoxes boxes;
    QTableView *grid = search.resultsView();
    // Row 2 becomes the current row, and setGrid shows the current row in the details window.
    grid->selectRow(2);
    grid->setCurrentIndex(grid->model()->index(2, CallsListModel::ColCaller));
    FrmCallDetails details(texts, boxes);
    details.setGrid(grid);
    ok = test::saveScreenshot(&details, out + QStringLiteral("/details-call.png")) && ok;
    return ok ? 0 : 1;
}
