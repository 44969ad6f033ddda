#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/CallsSortProxy.h"
#include "desktop/journal/FolderTree.h"
#include "tests/desktop_journal/JournalFixtures.h"

#include <QFontMetrics>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

const QDate kDay(2026, 1, 5);
const QString kKey = FolderTree::dayKey(kDay);

QString cell(const CallsListModel &m, int row, int column)
{
    return m.data(m.index(row, column)).toString();
}

} // namespace

TEST(CallsListModel, FolderWithoutRecordFileIsAnEmptyList)
{
    JournalHome h;
    CallsListModel model(h.home, h.translation);
    EXPECT_FALSE(model.load(kKey));
    EXPECT_EQ(model.rowCount(), 0);
    // A key that leaves the data home is never read.
    EXPECT_TRUE(model.recordFilePath(QStringLiteral("/Data/../../")).isEmpty());
    EXPECT_FALSE(model.load(QStringLiteral("/Data/../../")));
}

TEST(CallsListModel, TheRootFolderShowsTheRootRecordFileAndNothingOutsideDataIsRead)
{
    JournalHome h;
    writeBytes(h.home.path("Data/Data"), call(1).bytes() + call(2).bytes());
    writeBytes(h.home.path("Journal/Data"), call(3).bytes());
    CallsListModel model(h.home, h.translation);
    EXPECT_TRUE(model.load(QStringLiteral("/Data/")));
    EXPECT_EQ(model.rowCount(), 2);
    for (const char *key : { "/Journal/", "/", "/Data/../", "/Data/Log/../../" }) {
        EXPECT_TRUE(model.recordFilePath(QLatin1String(key)).isEmpty()) << key;
        EXPECT_FALSE(model.load(QLatin1String(key))) << key;
        EXPECT_EQ(model.rowCount(), 0) << key;
    }
}

TEST(CallsListModel, RowShowsTheThirteenColumns)
{
    JournalHome h;
    CallRecord r = call(7, QStringLiteral("1/5/2026"), QStringLiteral("14:23:10"));
    r.setMessageMark(QStringLiteral("1"));
    r.setUserFlag(QStringLiteral("1"));
    h.addCalls(kDay, { call(1), r });
    CallsListModel model(h.home, h.translation);
    ASSERT_TRUE(model.load(kKey));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 13);
    EXPECT_EQ(cell(model, 1, CallsListModel::ColKind), "-");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColCaller), "Caller 7 - 7");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColDateTime), "1/5/2026 14:23:10");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColResult), "Result 7");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColMsgFile), "Caller 7_7_1-5-2026_14-23-10.wav");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColMsgPath), kKey);
    EXPECT_EQ(cell(model, 1, CallsListModel::ColIndex), "2");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColCallerName), "Caller 7");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColCallerNumber), "7");
    EXPECT_EQ(cell(model, 1, CallsListModel::ColSortDate), "01/05/2026 14:23:10");
    EXPECT_FALSE(
        model.data(model.index(1, CallsListModel::ColMessage), Qt::DecorationRole).isNull());
    EXPECT_FALSE(model.data(model.index(1, CallsListModel::ColFlag), Qt::DecorationRole).isNull());
    EXPECT_TRUE(model.data(model.index(0, CallsListModel::ColFlag), Qt::DecorationRole).isNull());
    EXPECT_EQ(model.headerData(CallsListModel::ColCaller, Qt::Horizontal, Qt::DisplayRole),
              h.translation.entry(136));
}

// The record count rounds the file length to the nearest record: a tail of at least half a
// record is one more, partly empty, row.
TEST(CallsListModel, PartialLastRecordCountsFromHalfARecord)
{
    struct Case {
        int tail;
        int rows;
    };
    for (const Case c :
         { Case { 0, 2 }, Case { 100, 2 }, Case { 233, 2 }, Case { 234, 3 }, Case { 466, 3 } }) {
        JournalHome h;
        QByteArray bytes = call(1).bytes() + call(2).bytes() + call(3).bytes().left(c.tail);
        writeBytes(h.dayFile(kDay), bytes);
        CallsListModel model(h.home, h.translation);
        ASSERT_TRUE(model.load(kKey));
        EXPECT_EQ(model.rowCount(), c.rows) << "tail " << c.tail;
        if (c.rows == 3) {
            EXPECT_EQ(cell(model, 2, CallsListModel::ColCallerName), "Caller 3");
        }
    }
}

// The date column sorts by date and time, not by its text; sorting again reverses.
TEST(CallsListModel, DateColumnSortsByDateAndTime)
{
    JournalHome h;
    h.addCalls(kDay,
               { call(1, "1/5/2026", "9:00:00"), call(2, "12/31/2025", "23:00:00"),
                 call(3, "1/5/2026", "10:00:00"), call(4, "1/10/2026", "08:00:00") });
    CallsListModel model(h.home, h.translation);
    ASSERT_TRUE(model.load(kKey));
    CallsSortProxy proxy;
    proxy.setSourceModel(&model);
    const auto order = [&] {
        QStringList out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out.append(proxy.index(r, CallsListModel::ColCallerNumber).data().toString());
        return out;
    };
    proxy.sort(CallsListModel::ColDateTime, Qt::AscendingOrder);
    EXPECT_EQ(order(), QStringList({ "2", "1", "3", "4" }));
    proxy.sort(CallsListModel::ColDateTime, Qt::DescendingOrder);
    EXPECT_EQ(order(), QStringList({ "4", "3", "1", "2" }));
    // By text the 12/31 call would come after 1/10.
    proxy.sort(CallsListModel::ColSortDate, Qt::AscendingOrder);
    EXPECT_EQ(order(), QStringList({ "2", "1", "3", "4" }));
}

TEST(CallsListModel, FlagTwiceRestoresTheByteAndChangesNothingElse)
{
    JournalHome h;
    h.addCalls(kDay, { call(1), call(2), call(3) });
    const QByteArray before = fileBytes(h.dayFile(kDay));
    CallsListModel model(h.home, h.translation);
    ASSERT_TRUE(model.load(kKey));

    ASSERT_TRUE(model.toggleFlag(1));
    QByteArray after = fileBytes(h.dayFile(kDay));
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (int i = 0; i < before.size(); ++i)
        changed += before[i] != after[i];
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(after[CallRecord::kSize + 1], '1');
    EXPECT_FALSE(model.data(model.index(1, CallsListModel::ColFlag), Qt::DecorationRole).isNull());

    ASSERT_TRUE(model.toggleFlag(1));
    after = fileBytes(h.dayFile(kDay));
    EXPECT_EQ(after[CallRecord::kSize + 1], '0');
    EXPECT_TRUE(model.data(model.index(1, CallsListModel::ColFlag), Qt::DecorationRole).isNull());
}

// Deleting rows 2 and 4 removes records 2 and 4; the rows behind each removal are renumbered.
TEST(CallsListModel, DeletingRowsTwoAndFourRenumbersTheRest)
{
    JournalHome h;
    h.addCalls(kDay, { call(1), call(2), call(3), call(4), call(5) });
    CallsListModel model(h.home, h.translation);
    ASSERT_TRUE(model.load(kKey));
    EXPECT_EQ(model.removeRowsAndRecords({ 1, 3 }), 2);
    EXPECT_EQ(numbersIn(h.dayFile(kDay)), QStringList({ "1", "3", "5" }));
    ASSERT_EQ(model.rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(cell(model, row, CallsListModel::ColIndex), QString::number(row + 1));
        // The renumbered row still points at its own call.
        EXPECT_EQ(CallRecordFile(h.dayFile(kDay)).read(row + 1)->callerNumber(),
                  cell(model, row, CallsListModel::ColCallerNumber));
    }
}

// The file changed after the list was read (records removed or appended by others): flag and
// delete still reach the call the row shows, and a call that is gone is not replaced by
// another one.
TEST(CallsListModel, FlagAndDeleteFollowTheCallNotItsOldNumber)
{
    JournalHome h;
    h.addCalls(kDay, { call(1), call(2), call(3), call(4) });
    CallsListModel model(h.home, h.translation);
    ASSERT_TRUE(model.load(kKey));
    CallRecordFile file(h.dayFile(kDay));
    ASSERT_TRUE(file.remove(1)); // calls 2, 3, 4 move down
    file.append(call(5));

    ASSERT_TRUE(model.toggleFlag(2)); // call 3, now record 2
    EXPECT_EQ(file.read(2)->userFlag(), "1");
    EXPECT_EQ(file.read(3)->userFlag(), "");

    EXPECT_EQ(model.removeRowsAndRecords({ 3 }), 1); // call 4, now record 3
    EXPECT_EQ(numbersIn(file.path()), QStringList({ "2", "3", "5" }));

    // Call 1 is already gone: its row leaves the list, the file keeps every other call.
    EXPECT_EQ(model.removeRowsAndRecords({ 0 }), 0);
    EXPECT_EQ(numbersIn(file.path()), QStringList({ "2", "3", "5" }));
    EXPECT_FALSE(model.toggleFlag(-1));
}

// Notes make the row taller by their wrapped height plus room for each line break.
TEST(CallsListModel, NotesRowsAreTallerByTheirLines)
{
    JournalHome h;
    h.addCalls(kDay,
               { call(1), call(2, "1/5/2026", "10:00:00", "one line"),
                 call(3, "1/5/2026", "10:00:00", "first\r\nsecond\r\nthird"),
                 call(4, "1/5/2026", "10:00:00", "1\r\n2\r\n3\r\n4\r\n5\r\n6") });
    CallsListModel model(h.home, h.translation);
    const QFont font;
    model.setNotesFont(font);
    ASSERT_TRUE(model.load(kKey));
    const QFontMetrics fm(font);
    const auto textHeight = [&](const QString &notes) {
        return fm
            .boundingRect(QRect(0, 0, CallsListModel::kNotesWidth, 100000),
                          Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, notes)
            .height();
    };
    const auto height = [&](int row) {
        return model.data(model.index(row, 0), CallsListModel::NotesHeightRole).toInt();
    };
    EXPECT_EQ(height(0), 0);
    EXPECT_TRUE(model.data(model.index(0, 0), CallsListModel::NotesRole).toString().isEmpty());
    EXPECT_EQ(height(1), textHeight("one line") + 2);
    EXPECT_EQ(height(2), textHeight("first\r\nsecond\r\nthird") + 30);
    EXPECT_EQ(height(3), textHeight("1\r\n2\r\n3\r\n4\r\n5\r\n6") + 54);
    EXPECT_EQ(model.data(model.index(2, 0), Qt::SizeHintRole).toSize().height(),
              CallsListModel::kDefaultRowHeight + height(2));
}
