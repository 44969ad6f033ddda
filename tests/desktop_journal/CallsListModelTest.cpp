#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/CallsSortProxy.h"
#include "desktop/journal/DayFileReader.h"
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

// A damaged record file shows the records in it at their own record numbers (a flag or a
// delete must still hit the right record), leaves out the records of bytes no text has, says
// what was wrong, and is never written to.
TEST(CallsListModel, DamagedFileShowsItsRecordsAndStaysAsItWas)
{
    const auto rec = [](int id) { return call(id).bytes(); };
    const auto records
        = [](int count, char byte) { return QByteArray(count * CallRecord::kSize, byte); };
    // Bytes of no text: what a disk error or a stray writer leaves.
    QByteArray noise;
    quint32 seed = 12345;
    for (int i = 0; i < 4 * CallRecord::kSize; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(char(seed >> 24));
    }
    struct Case {
        const char *name;
        QByteArray bytes;
        QList<qint64> numbers; // record numbers of the rows, in order
        int secondCall; // row of call 2
        qint64 blankRecords;
        qint64 damagedRecords;
        qint64 strayBytes;
    };
    const Case cases[] = {
        { "whole records", rec(1) + rec(2) + rec(3), { 1, 2, 3 }, 1, 0, 0, 0 },
        { "short tail", rec(1) + rec(2) + rec(3) + rec(4).left(100), { 1, 2, 3 }, 1, 0, 0, 100 },
        { "half a record at the end",
          rec(1) + rec(2) + rec(3).left(300),
          { 1, 2, 3 },
          1,
          0,
          0,
          300 },
        { "blank tail", rec(1) + rec(2) + records(1, '\0').left(240), { 1, 2, 3 }, 1, 0, 0, 240 },
        { "zero-filled block", rec(1) + records(3, '\0') + rec(2), { 1, 2, 3, 4, 5 }, 4, 3, 0, 0 },
        { "noise and blanks",
          rec(1) + noise + rec(2) + records(2, ' ') + rec(3) + rec(4).left(50),
          { 1, 6, 7, 8, 9 },
          1,
          2,
          4,
          50 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JournalHome h;
        writeBytes(h.dayFile(kDay), c.bytes);
        const DayFile day = DayFileReader::read(h.dayFile(kDay), kKey);
        QList<qint64> numbers;
        for (const auto &row : day.rows)
            numbers.append(row.number);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(day.blankRecords, c.blankRecords);
        EXPECT_EQ(day.damagedRecords, c.damagedRecords);
        EXPECT_EQ(day.strayBytes, c.strayBytes);
        EXPECT_EQ(day.damaged(), c.blankRecords + c.damagedRecords + c.strayBytes != 0);

        CallsListModel model(h.home, h.translation);
        ASSERT_TRUE(model.load(kKey));
        ASSERT_EQ(model.rowCount(), c.numbers.size());
        EXPECT_EQ(cell(model, c.secondCall, CallsListModel::ColCallerName), "Caller 2");
        EXPECT_EQ(fileBytes(h.dayFile(kDay)), c.bytes) << "reading never writes";
        // The second call's flag lands in its own record.
        ASSERT_TRUE(model.toggleFlag(c.secondCall));
        QByteArray flagged = c.bytes;
        flagged[(c.numbers[c.secondCall] - 1) * CallRecord::kSize + 1] = '1';
        EXPECT_EQ(fileBytes(h.dayFile(kDay)), flagged);
    }
}

// However long a damaged file has grown, the list makes no more rows than a day can have.
TEST(CallsListModel, OverlongFileShowsTheFirstCallsAndCountsTheRest)
{
    JournalHome h;
    const QByteArray one = call(1).bytes();
    QByteArray bytes;
    bytes.reserve((DayFileReader::kMaxRows + 10) * CallRecord::kSize);
    for (qsizetype i = 0; i < DayFileReader::kMaxRows + 10; ++i)
        bytes.append(one);
    writeBytes(h.dayFile(kDay), bytes);
    const DayFile day = DayFileReader::read(h.dayFile(kDay), kKey);
    EXPECT_EQ(day.rows.size(), DayFileReader::kMaxRows);
    EXPECT_EQ(day.notShown, 10);
    EXPECT_TRUE(day.damaged());
    EXPECT_EQ(day.rows.constLast().number, DayFileReader::kMaxRows);
}
