/*
 * Tests the contacts list: how the model reads the contacts file into rows and cells, and how the
 * list window sorts, deletes, edits and adds through its toolbar actions. Each test builds a rig
 * around a home with a contacts file and fills it with records. It then drives the window by
 * clicking header sections, selecting grid rows and triggering named actions. Checks cover both
 * the model's rows and what the file holds afterwards. The rig's message boxes keep a list of what
 * was shown, and its confirm answer decides whether a delete goes ahead.
 */
#include "desktop/contacts/ContactsListModel.h"
#include "desktop/contacts/FrmContactList.h"
#include "tests/desktop_contacts/ContactsRig.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using F = ContactRecord::Field;
using M = ContactsListModel;

// Collects the name of every row in the model's current display order, so sorts and deletes can be
// compared as one list.
QStringList names(const ContactsListModel &m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out.append(m.nameAt(r));
    return out;
}

// Finds a child action by object name and fires it as a toolbar click would; ASSERT_NE returns
// only from this helper, so a missing action fails the test but the caller keeps running.
void trigger(QWidget &w, const char *name)
{
    auto *a = w.findChild<QAction *>(QLatin1String(name));
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
}

// Rig whose contacts file holds one record per given name, in the given order, with the lowercased
// name as number, and a shown list window over it.
struct ListRig : ContactsRig {
    explicit ListRig(const QStringList &contactNames)
    {
        QList<ContactRecord> records;
        for (const QString &n : contactNames)
            records.append(contact(n, n.toLower()));
        // An empty name list appends nothing, so the empty rig starts with no records at all.
        if (!records.isEmpty())
            contacts.appendMany(records);
        // The window is built after the file is written, so the records are already there when it
        // reads them.
        list = std::make_unique<FrmContactList>(home, editor(), texts, boxes);
        list->show();
    }
    std::unique_ptr<FrmContactList> list;
};

} // namespace

TEST(ContactList, RowsShowTheRecordsColumnsInFileOrder)
{
    ContactsRig rig;
    // The trailing spaces in "Alice  " check that the name is trimmed for display, where row 0
    // reads "Alice".
    ContactRecord a = ContactsRig::contact("Alice  ", "0800", "a.png");
    a.setField(F::CallerName, "A. Smith");
    a.setField(F::Emergency, "1");
    a.setField(F::AnswerMode, "4");
    a.setField(F::EventsMode, "2");
    ContactRecord b = ContactsRig::contact("Bob", "555");
    b.setField(F::AnswerMode, "2");
    rig.contacts.appendMany({ a, b });
    // A tail of a record the file was cut in: read as far as it goes.
    QFile f(rig.home.contactsFile());
    ASSERT_TRUE(f.open(QIODevice::Append));
    // Only the first 1000 bytes of a full record are appended, so the third record is partial; the
    // model still lists it as row 2 with its name "Cut".
    f.write(ContactsRig::contact("Cut", "9").bytes().left(1000));
    f.close();

    ContactsListModel m(rig.texts);
    m.load(rig.home.contactsFile());
    ASSERT_EQ(m.rowCount(), 3);
    // Reads one cell of the model in the given role, the display role by default.
    auto cell = [&m](int row, int col, int role = Qt::DisplayRole) {
        return m.data(m.index(row, col), role);
    };
    EXPECT_EQ(cell(0, M::ColName).toString(), "Alice");
    EXPECT_EQ(cell(0, M::ColCallerName).toString(), "A. Smith");
    EXPECT_EQ(cell(0, M::ColCallerNumber).toString(), "0800");
    EXPECT_EQ(cell(0, M::ColAnswerMode).toString(), ContactsRig::entry(6));
    EXPECT_EQ(cell(0, M::ColEventsMode).toString(), ContactsRig::entry(485));
    // Emergency and picture show as icons: a set field gives a decoration and an empty one gives
    // none, as for Bob in row 1.
    EXPECT_FALSE(cell(0, M::ColEmergency, Qt::DecorationRole).isNull());
    EXPECT_FALSE(cell(0, M::ColPicture, Qt::DecorationRole).isNull());
    // ColRecord holds the 1-based record number in the file.
    EXPECT_EQ(cell(0, M::ColRecord).toString(), "1");
    EXPECT_EQ(cell(1, M::ColAnswerMode).toString(), ContactsRig::entry(674));
    EXPECT_TRUE(cell(1, M::ColEmergency, Qt::DecorationRole).isNull());
    EXPECT_TRUE(cell(1, M::ColPicture, Qt::DecorationRole).isNull());
    EXPECT_EQ(cell(2, M::ColName).toString(), "Cut");
    EXPECT_EQ(m.headerData(M::ColName, Qt::Horizontal).toString(), ContactsRig::entry(404));

    // A second load replaces the three rows rather than adding to them.
    m.load(rig.tmp.path("missing.txt"));
    EXPECT_EQ(m.rowCount(), 0) << "a missing file is an empty list";
}

TEST(ContactList, SortingAlternatesAndKeepsRecordNumbers)
{
    // File records are Carol=1, alice=2, Bob=3; the sorted order puts "alice" before "Bob", so
    // names compare without regard to case.
    ListRig rig({ "Carol", "alice", "Bob" });
    M &m = *rig.list->model();
    QTableView *grid = rig.list->grid();
    // The first click on a column sorts ascending and a second click on the same column
    // descending; a click on the record column returns to file order.
    grid->horizontalHeader()->sectionClicked(M::ColName);
    EXPECT_EQ(names(m), QStringList({ "alice", "Bob", "Carol" }));
    // recordAt gives the file record behind a row and is not changed by sorting: "alice" is row 0
    // but still record 2.
    EXPECT_EQ(m.recordAt(0), 2);
    grid->horizontalHeader()->sectionClicked(M::ColName);
    EXPECT_EQ(names(m), QStringList({ "Carol", "Bob", "alice" }));
    grid->horizontalHeader()->sectionClicked(M::ColRecord);
    EXPECT_EQ(names(m), QStringList({ "Carol", "alice", "Bob" }));
}

// Deleting record N moves the later ones down; the list then selects row N - 1 (row 1 after
// the first), and an edit of a moved contact writes to its new record.
TEST(ContactList, DeleteRenumbersAndSelectsTheRowBefore)
{
    struct Case {
        int row; // 1-based row deleted
        QStringList left;
        // Expected 1-based selected row after the delete; deleting row 1 still selects row 1,
        // since there is no row 0.
        int selected;
    };
    for (const Case &c : { Case { 1, { "B", "C", "D" }, 1 }, Case { 3, { "A", "B", "D" }, 2 },
                           Case { 4, { "A", "B", "C" }, 3 } }) {
        ListRig rig({ "A", "B", "C", "D" });
        rig.list->grid()->selectRow(c.row - 1);
        trigger(*rig.list, "tbrDeleteContact");
        // The confirm box names the contact being deleted; 'A' + row - 1 turns row 3 into "C".
        EXPECT_EQ(rig.boxes.shown.last().text,
                  ContactsRig::entry(856, QString(QChar('A' + c.row - 1))));
        EXPECT_EQ(rig.contacts.count(), 3);
        QStringList inFile;
        for (const ContactRecord &r : rig.contacts.readAll())
            inFile.append(r.name());
        EXPECT_EQ(inFile, c.left) << "row " << c.row;
        EXPECT_EQ(names(*rig.list->model()), c.left);
        EXPECT_EQ(rig.list->selectedRow(), c.selected) << "row " << c.row;
        // After every delete the remaining rows are numbered 1 to 3 again, with no gap.
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(rig.list->model()->recordAt(r), r + 1);
    }

    ListRig rig({ "A", "B", "C" });
    rig.list->grid()->selectRow(0);
    trigger(*rig.list, "tbrDeleteContact");
    rig.list->grid()->selectRow(1); // "C", record 2 now
    trigger(*rig.list, "tbrEditContact");
    FrmContact &e = rig.editor();
    ASSERT_TRUE(e.isVisible());
    // contactListIndex is the record the editor will write: 2, the renumbered one, not C's old
    // record 3.
    EXPECT_EQ(e.contactListIndex(), 2);
    e.findChild<QLineEdit *>("txtCallerName")->setText("see");
    ASSERT_TRUE(e.save());
    EXPECT_EQ(rig.contacts.read(2)->field(F::CallerName), "see");
    // Record 1, now "B", keeps an empty caller name, so the save touched only C.
    EXPECT_EQ(rig.contacts.read(1)->field(F::CallerName), "");
    EXPECT_EQ(rig.list->selectedRow(), 1) << "row N - 1 after editing record N";

    // With the confirm answered No the delete stops after the box, and the selected contact stays
    // in the file.
    rig.boxes.confirmAnswer = false;
    trigger(*rig.list, "tbrDeleteContact");
    EXPECT_EQ(rig.contacts.count(), 2) << "No keeps the contact";
}

TEST(ContactList, DeleteRemovesTheShownContactEvenWhenTheFileMoved)
{
    ListRig rig({ "A", "B", "C" });
    rig.list->grid()->selectRow(2); // "C" as record 3
    // Removing record 1 shifts "C" to record 2 behind the list's back, so its shown record 3 no
    // longer exists; the delete is still expected to remove "C", leaving only "B".
    ASSERT_TRUE(rig.contacts.remove(1)); // another writer: "C" is record 2 now
    trigger(*rig.list, "tbrDeleteContact");
    QStringList inFile;
    for (const ContactRecord &r : rig.contacts.readAll())
        inFile.append(r.name());
    EXPECT_EQ(inFile, QStringList({ "B" }));
}

TEST(ContactList, NewContactIsListedAndTheFirstRowSelected)
{
    ListRig rig({ "A", "B" });
    rig.list->grid()->selectRow(1);
    trigger(*rig.list, "tbrNewContact");
    FrmContact &e = rig.editor();
    ASSERT_TRUE(e.isVisible());
    e.findChild<QLineEdit *>("txtContactName")->setText("Zed");
    e.findChild<QLineEdit *>("txtCallerNumber")->setText("42");
    ASSERT_TRUE(e.save());
    // The new contact is appended at the end of both the file and the list.
    EXPECT_EQ(names(*rig.list->model()), QStringList({ "A", "B", "Zed" }));
    EXPECT_EQ(rig.list->selectedRow(), 1);

    // With no rows, delete and edit do nothing: no box is shown and no editor opens.
    ListRig empty({});
    trigger(*empty.list, "tbrDeleteContact");
    trigger(*empty.list, "tbrEditContact");
    EXPECT_TRUE(empty.boxes.shown.isEmpty());
    EXPECT_FALSE(empty.editor().isVisible());
}
