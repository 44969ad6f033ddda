#include "tests/desktop_details/DetailsFixtures.h"

#include "desktop/journal/FrmCallDetails.h"
#include "desktop/journal/PresetMessageBoxes.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

QList<CallRecord> calls(int count)
{
    QList<CallRecord> out;
    for (int i = 1; i <= count; ++i)
        out.append(call(i, QStringLiteral("1/5/2026"),
                        QStringLiteral("10:00:%1").arg(i, 2, 10, QLatin1Char('0'))));
    return out;
}

struct Details {
    PresetMessageBoxes boxes;
    DayList &list;
    FrmCallDetails window;

    explicit Details(DayList &l)
        : list(l)
        , window(l.h.translation, boxes)
    {
        window.setGrid(&list.view);
    }
    QAction *previous() { return window.findChild<QAction *>(QStringLiteral("cmdPreviousRow")); }
    QAction *next() { return window.findChild<QAction *>(QStringLiteral("cmdNextRow")); }
    QPlainTextEdit *note() { return window.findChild<QPlainTextEdit *>(QStringLiteral("txtNote")); }
    QString label(const char *name)
    {
        return window.findChild<QLabel *>(QLatin1String(name))->text();
    }
};

CallRecord onDisk(const QString &file, qint64 n)
{
    return *CallRecordFile(file).read(n);
}

} // namespace

TEST(CallDetails, StepButtonsFollowTheSelectedRow)
{
    struct Case {
        int rows;
        int selected; // 0-based row of the list
        bool previous;
        bool next;
    };
    for (const Case c : { Case { 1, 0, false, false },
                          { 3, 0, false, true },
                          { 3, 1, true, true },
                          { 3, 2, true, false } }) {
        DayList list(calls(c.rows));
        list.select(c.selected);
        Details d(list);
        SCOPED_TRACE(testing::Message() << c.rows << " rows, row " << c.selected);
        EXPECT_EQ(d.previous()->isEnabled(), c.previous);
        EXPECT_EQ(d.next()->isEnabled(), c.next);
        // The labels show the selected row: newest first, so row 0 is the last call.
        const int id = c.rows - c.selected;
        EXPECT_EQ(d.label("lblFromInf"), QStringLiteral("Caller %1 - %1").arg(id));
        EXPECT_EQ(d.label("lblResponseInf"), QStringLiteral("Result %1").arg(id));
        EXPECT_TRUE(d.label("lblReceiveInf").startsWith(QStringLiteral("1/5/2026 10:00:")));
    }
}

TEST(CallDetails, SteppingSavesTheNotesAndMovesThroughTheList)
{
    DayList list(calls(3));
    Details d(list);
    d.note()->setPlainText(QStringLiteral("Called back\nabout the order"));
    d.next()->trigger();
    EXPECT_EQ(list.view.currentIndex().row(), 1);
    EXPECT_EQ(d.label("lblFromInf"), QStringLiteral("Caller 2 - 2"));
    EXPECT_TRUE(d.note()->toPlainText().isEmpty());
    EXPECT_TRUE(d.previous()->isEnabled());
    // Call 3 was shown first; its record holds the notes with the record's line breaks.
    EXPECT_EQ(onDisk(list.file(), 3).notes(), QStringLiteral("Called back\r\nabout the order"));
    EXPECT_EQ(list.cell(0, CallsListModel::ColBody),
              QStringLiteral("Called back\r\nabout the order"));
    EXPECT_GT(list.proxy.index(0, 0).data(CallsListModel::NotesHeightRole).toInt(), 0);

    d.previous()->trigger();
    EXPECT_EQ(d.note()->toPlainText(), QStringLiteral("Called back\nabout the order"));
    // Clearing the notes writes a blank field and gives the row its plain height back.
    d.note()->clear();
    d.window.close();
    EXPECT_TRUE(onDisk(list.file(), 3).notes().isEmpty());
    EXPECT_EQ(list.proxy.index(0, 0).data(CallsListModel::NotesHeightRole).toInt(), 0);
    EXPECT_TRUE(d.boxes.shown.isEmpty());
}

// The record holds 256 bytes of UTF-8 with CR LF line breaks; the box holds what the record
// holds, so the notes read back are the notes the user saw.
TEST(CallDetails, NotesAreCutTo256BytesAtACharacterBoundary)
{
    struct Case {
        const char *what;
        QString typed;
        QString stored;
    };
    const QString x300(300, QLatin1Char('x'));
    const QString x255(255, QLatin1Char('x'));
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E"); // two UTF-16 units
    const QString zhe200(200, QChar(0x0436)); // two bytes each
    for (const Case &c :
         { Case { "300 characters", x300, x300.left(256) },
           Case { "exactly 256", x300.left(256), x300.left(256) },
           Case { "a line break across the cut", x255 + QStringLiteral("\nmore"), x255 },
           Case { "a character across the cut", x255 + clef, x255 },
           Case { "a two-byte letter across the cut", x255 + QChar(0xE9), x255 },
           Case { "200 Cyrillic letters", zhe200, zhe200.left(128) },
           Case { "line breaks", QStringLiteral("a\nb"), QStringLiteral("a\r\nb") } })
        EXPECT_EQ(FrmCallDetails::storedNotes(c.typed), c.stored) << c.what;

    // Through the window: the box never holds more than the record, and what it shows is
    // what a reload shows.
    for (const Case &c : { Case { "300 characters", x300, x300.left(256) },
                           Case { "200 Cyrillic letters", zhe200, zhe200.left(128) },
                           Case { "lines", QString(100, 'a') + "\n" + zhe200,
                                  QString(100, 'a') + "\n" + zhe200.left(77) } }) {
        SCOPED_TRACE(c.what);
        DayList list(calls(2));
        Details d(list);
        d.note()->setPlainText(c.typed);
        EXPECT_EQ(d.note()->toPlainText(), c.stored) << "the box shows what will be stored";
        d.next()->trigger();
        QString stored = c.stored;
        stored.replace("\n", "\r\n");
        EXPECT_EQ(onDisk(list.file(), 2).notes(), stored);
        EXPECT_EQ(list.cell(0, CallsListModel::ColBody), stored);
        d.previous()->trigger();
        EXPECT_EQ(d.note()->toPlainText(), c.stored);
    }

    // Pasting and typing at the limit: what does not fit is refused, what fits is taken.
    DayList list(calls(1));
    Details d(list);
    d.note()->setPlainText(zhe200.left(127));
    d.note()->moveCursor(QTextCursor::End);
    d.note()->insertPlainText(QString(QChar(0x0436)) + "xy");
    EXPECT_EQ(d.note()->toPlainText(), zhe200.left(128));
    QTest::keyClicks(d.note(), "q");
    EXPECT_EQ(d.note()->toPlainText(), zhe200.left(128));
    d.note()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(d.note(), "z");
    EXPECT_EQ(d.note()->toPlainText(), zhe200.left(128)) << "typing in front is refused too";
}

// A call ends while the window is open: the main list reloads with the new call on top and
// selects it. The notes still belong to the call the window shows.
TEST(CallDetails, NotesReachTheShownCallAfterAReload)
{
    DayList list(calls(3));
    list.select(1); // call 2
    Details d(list);
    ASSERT_EQ(d.label("lblFromInf"), QStringLiteral("Caller 2 - 2"));
    const QByteArray call3Before = fileBytes(list.file()).mid(2 * CallRecord::kSize);

    // The service appends call 4 and the user deletes call 1: call 2 moves to number 1.
    CallRecordFile(list.file()).append(call(4));
    ASSERT_TRUE(CallRecordFile(list.file()).remove(1));
    list.reload();
    ASSERT_EQ(list.cell(0, CallsListModel::ColCaller), QStringLiteral("Caller 4 - 4"));

    d.note()->setPlainText(QStringLiteral("Wants a quote"));
    d.window.close();
    EXPECT_EQ(numbersIn(list.file()), (QStringList { "2", "3", "4" }));
    EXPECT_EQ(onDisk(list.file(), 1).notes(), QStringLiteral("Wants a quote"));
    EXPECT_TRUE(onDisk(list.file(), 3).notes().isEmpty()) << "the selected call 4 is untouched";
    EXPECT_EQ(fileBytes(list.file()).mid(CallRecord::kSize, CallRecord::kSize),
              call3Before.left(CallRecord::kSize));
    // The reloaded list shows the notes on call 2's row, not on the selected one.
    EXPECT_EQ(list.cell(2, CallsListModel::ColBody), QStringLiteral("Wants a quote"));
    EXPECT_TRUE(list.cell(0, CallsListModel::ColBody).isEmpty());
    EXPECT_TRUE(d.boxes.shown.isEmpty());
}

TEST(CallDetails, ACallThatHasGoneIsReportedAndNothingIsWritten)
{
    DayList list(calls(2));
    list.select(1); // call 1
    Details d(list);
    ASSERT_TRUE(CallRecordFile(list.file()).remove(1));
    const QByteArray before = fileBytes(list.file());
    d.note()->setPlainText(QStringLiteral("lost"));
    d.window.close();
    EXPECT_EQ(fileBytes(list.file()), before);
    ASSERT_EQ(d.boxes.shown.size(), 1);
    EXPECT_EQ(d.boxes.shown[0].text, list.h.translation.entry(651));
}

// A file cut short by a crash ends in half a record; the list shows it as a blank row. Notes
// typed there must not make it a whole record of blanks.
TEST(CallDetails, ABlankRowOfACutFileIsNeverWritten)
{
    DayList list(calls(1));
    QByteArray bytes = fileBytes(list.file());
    bytes.append(QByteArray(CallRecord::kSize / 2 + 1, '\0'));
    writeBytes(list.file(), bytes);
    list.reload();
    ASSERT_EQ(list.model.rowCount(), 2);
    list.select(0); // the blank record, number 2
    Details d(list);
    d.note()->setPlainText(QStringLiteral("typed on a blank row"));
    d.window.close();
    EXPECT_EQ(fileBytes(list.file()), bytes);
    EXPECT_EQ(d.boxes.shown.size(), 1);
}

TEST(CallDetails, AFlagSetMeanwhileStaysSet)
{
    DayList list(calls(2));
    Details d(list); // call 2, not flagged when read
    ASSERT_EQ(onDisk(list.file(), 2).userFlag(), QString());
    ASSERT_TRUE(CallRecordFile(list.file()).setFlag(2, true));
    d.note()->setPlainText(QStringLiteral("flagged elsewhere"));
    d.next()->trigger();
    const CallRecord r = onDisk(list.file(), 2);
    EXPECT_EQ(r.userFlag(), QStringLiteral("1"));
    EXPECT_EQ(r.notes(), QStringLiteral("flagged elsewhere"));
}

TEST(CallDetails, AnEmptiedListClosesTheWindow)
{
    DayList list(calls(1));
    Details d(list);
    d.window.show();
    list.model.clear();
    d.window.step(1);
    EXPECT_FALSE(d.window.isVisible());
}
