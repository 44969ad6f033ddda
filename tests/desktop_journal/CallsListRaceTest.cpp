#include "desktop/journal/CallsListModel.h"
#include "desktop/journal/FolderTree.h"
#include "tests/desktop_journal/JournalFixtures.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

// The desktop deletes calls from today's list while the service, another process, appends new
// calls to the same file: every deleted call is gone, every other call is there once, whole
// and in order.
TEST(CallsListRace, DeletesWhileAnotherProcessAppends)
{
    JournalHome h;
    const QDate day(2026, 1, 5);
    QList<CallRecord> first;
    for (int id = 0; id < 200; ++id)
        first.append(call(id));
    h.addCalls(day, first);
    CallsListModel model(h.home, h.translation);
    ASSERT_TRUE(model.load(FolderTree::dayKey(day)));

    constexpr int kAppended = 3000;
    QProcess service;
    service.start(binPath("journal_append_helper"),
                  { h.dayFile(day), QStringLiteral("1000"), QString::number(kAppended) });
    ASSERT_TRUE(service.waitForReadyRead(30000));
    ASSERT_EQ(service.readLine().trimmed(), "ready");

    int deleted = 0;
    for (int id = 0; id < 200; id += 2) {
        int row = -1;
        for (int r = 0; r < model.rowCount() && row < 0; ++r) {
            if (model.rowAt(r).record.callerNumber() == QString::number(id))
                row = r;
        }
        ASSERT_GE(row, 0);
        deleted += model.removeRowsAndRecords({ row });
    }
    ASSERT_TRUE(service.waitForFinished(60000));
    ASSERT_EQ(service.exitCode(), 0) << service.readAllStandardError().toStdString();
    EXPECT_EQ(deleted, 100);

    QStringList expected;
    for (int id = 1; id < 200; id += 2)
        expected.append(QString::number(id));
    for (int id = 1000; id < 1000 + kAppended; ++id)
        expected.append(QString::number(id));
    const QList<CallRecord> records = CallRecordFile(h.dayFile(day)).readAll();
    EXPECT_EQ(fileBytes(h.dayFile(day)).size() % CallRecord::kSize, 0);
    ASSERT_EQ(records.size(), expected.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].callerNumber(), expected[i]) << "position " << i;
        ASSERT_EQ(records[i].callerName(), QStringLiteral("Caller ") + expected[i]);
        ASSERT_EQ(records[i].result(), QStringLiteral("Result ") + expected[i]);
    }
    // The rows left in the list still point at their own calls.
    for (int r = 0; r < model.rowCount(); ++r) {
        const auto &row = model.rowAt(r);
        ASSERT_EQ(records[row.number - 1].callerNumber(), row.record.callerNumber());
    }
}
