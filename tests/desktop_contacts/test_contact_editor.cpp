/*
 * Drives the contact editor through its widgets, found by object name, on a fresh ContactsRig per
 * case. The cases cover the order of OK's checks, the exact record bytes written, per-box typing
 * limits with balloons, and which answering choice enables the greeting controls. They also cover
 * greeting playback and deletion, and picture choosing, which is read on a worker and copied to or
 * removed from Pics/ only at OK. Messages are compared with ContactsRig::entry(n), so a failure
 * names the language entry shown and its substitution.
 */
#include "desktop/contacts/FrmContact.h"
#include "shared/settings/SettingsCatalogue.h"
#include "tests/desktop_contacts/ContactsRig.h"
#include "tests/stores/StoresFixtures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using F = ContactRecord::Field;

// A missing widget is reported as a failure naming it, and null is returned.
template <typename T> T *child(QWidget &w, const char *name)
{
    T *found = w.findChild<T *>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QLineEdit *box(FrmContact &e, const char *name)
{
    return child<QLineEdit>(e, name);
}

void click(FrmContact &e, const char *name)
{
    // Going through QAbstractButton lets the same helper click push buttons, radio buttons and
    // check boxes.
    child<QAbstractButton>(e, name)->click();
}

// Chooses the file the chooser answers with; the editor reads it on a worker, and takes it
// once the button is back.
void choosePicture(FrmContact &e)
{
    click(e, "cmdChoosePicture");
    // The button is disabled while the worker reads. QTRY_VERIFY keeps the event loop running, and
    // that is what lets the worker's answer reach the editor.
    QTRY_VERIFY(child<QAbstractButton>(e, "cmdChoosePicture")->isEnabled());
}

QAction *action(FrmContact &e, const char *name)
{
    return child<QAction>(e, name);
}

QString currentTab(FrmContact &e)
{
    auto *tabs = child<QTabWidget>(e, "TabStrip1");
    // The current page's object name, such as "General", "AnsweringMode" or "Notes", which the
    // cases compare against.
    return tabs->currentWidget()->objectName();
}

} // namespace

// Every check of OK in its order: the first failure names its tab, focuses its control and
// shows its message; the editor stays open and nothing is written.
TEST(ContactEditorOk, EachCheckStopsAtItsTabControlAndMessage)
{
    struct Case {
        const char *label;
        // Record 1 matches the order the three contacts are appended in below.
        bool edit; // edit "Alice" (record 1) instead of a new contact
        std::function<void(FrmContact &)> fill;
        const char *tab;
        const char *control;
        QString message;
    };
    // set returns a filler that types one box. both runs two fillers, a then b.
    auto set = [](const char *name, QString text) {
        return [name, text](FrmContact &e) { box(e, name)->setText(text); };
    };
    auto both = [](std::function<void(FrmContact &)> a, std::function<void(FrmContact &)> b) {
        return [a, b](FrmContact &e) {
            a(e);
            b(e);
        };
    };
    // A valid name is set first so that the check under test, not the empty-name check, is the
    // first one to fail.
    const auto named = set("txtContactName", "Zed");
    // Cases at a limit are one past it. For example, 33 characters where 32 fit, and 17 letters
    // counted two bytes each make 34 bytes. " Bob  " trims to "Bob", and the empty number clashes
    // with Anyone's empty one.
    const QList<Case> cases {
        { "empty name", false, set("txtContactName", ""), "General", "txtContactName",
          ContactsRig::entry(850) },
        { "33 characters", false, set("txtContactName", QString(33, 'n')), "General",
          "txtContactName", ContactsRig::entry(851) },
        { "17 two-byte letters do not fit 32 bytes", false,
          set("txtContactName", QString(17, QChar(0xe9))), "General", "txtContactName",
          ContactsRig::entry(851) },
        { "caller name of 41", false, both(named, set("txtCallerName", QString(41, 'c'))),
          "General", "txtCallerName", ContactsRig::entry(852) },
        { "caller number of 41", false, both(named, set("txtCallerNumber", QString(41, '1'))),
          "General", "txtCallerNumber", ContactsRig::entry(853) },
        { "a name pasted with its line break", false, set("txtContactName", "Zed\r\nSmith"),
          "General", "txtContactName", ContactsRig::entry(858) },
        { "a name with a tab", false, set("txtContactName", "Zed\tSmith"), "General",
          "txtContactName", ContactsRig::entry(858) },
        { "a caller name with a line feed", false, both(named, set("txtCallerName", "ZED\nSMITH")),
          "General", "txtCallerName", ContactsRig::entry(858) },
        { "a number with a carriage return", false,
          both(named, set("txtCallerNumber", "555\r0101")), "General", "txtCallerNumber",
          ContactsRig::entry(858) },
        { "an edited name with a paragraph separator", true,
          set("txtContactName", QStringLiteral("Alice\u2029B")), "General", "txtContactName",
          ContactsRig::entry(858) },
        { "name taken", false, set("txtContactName", "Bob"), "General", "txtContactName",
          ContactsRig::entry(854) },
        { "name taken once trimmed", false, set("txtContactName", " Bob  "), "General",
          "txtContactName", ContactsRig::entry(854) },
        { "number taken", false, both(named, set("txtCallerNumber", "555")), "General",
          "txtCallerNumber", ContactsRig::entry(855, "Bob") },
        { "empty number taken by the catch-all", false, both(named, set("txtCallerNumber", "")),
          "General", "txtCallerNumber", ContactsRig::entry(855, "Anyone") },
        { "edit renamed onto another", true, set("txtContactName", "Bob"), "General",
          "txtContactName", ContactsRig::entry(854) },
        { "edit renumbered onto another", true, set("txtCallerNumber", " 555 "), "General",
          "txtCallerNumber", ContactsRig::entry(855, "Bob") },
        { "notes of 1025", false,
          both(both(named, set("txtCallerNumber", "9")),
               [](FrmContact &e) {
                   // 1025 characters, one past the 1024 accepted in the next test.
                   child<QPlainTextEdit>(e, "txtNotes")->setPlainText(QString(1025, 'x'));
               }),
          "Notes", "txtNotes", ContactsRig::entry(857) },
        { "a specific answer without any greeting", false,
          both(both(named, set("txtCallerNumber", "9")),
               [](FrmContact &e) { click(e, "ptnSpecAnswer"); }),
          "AnsweringMode", "CmbGreetsMessages", ContactsRig::entry(497, "") },
        { "a stored greeting that leaves its folder", true,
          [](FrmContact &e) { click(e, "ptnSpecAnswer"); }, "AnsweringMode", "CmbGreetsMessages",
          ContactsRig::entry(497, "../x") },
    };
    // A fresh rig per case, so no case sees the files or messages another left behind.
    for (const Case &c : cases) {
        ContactsRig rig;
        // Alice's record names a greeting outside Greets/ (edited by hand).
        ContactRecord alice = ContactsRig::contact("Alice", "0800");
        // The greeting names a file outside Greets/, which the last case expects OK to refuse.
        alice.setField(F::Greeting, "../x");
        ASSERT_EQ(rig.contacts.appendMany({ alice, ContactsRig::contact("Bob", "555"),
                                            ContactsRig::contact("Anyone", "") }),
                  1);
        // Kept so that an unchanged file proves the refused OK wrote nothing.
        const QByteArray before = readFile(rig.home.contactsFile());
        FrmContact &e = rig.editor();
        if (c.edit)
            ASSERT_TRUE(e.openEdit("Alice", 1, "", "0800"));
        else
            e.openNew();
        c.fill(e);
        // The spy is made after filling, so it counts only what save emits.
        QSignalSpy saved(&e, &FrmContact::saved);
        // save returns false when a check refuses, and the editor stays open.
        EXPECT_FALSE(e.save()) << c.label;
        EXPECT_EQ(currentTab(e), c.tab) << c.label;
        ASSERT_NE(e.focusWidget(), nullptr) << c.label;
        EXPECT_EQ(e.focusWidget()->objectName(), c.control) << c.label;
        EXPECT_EQ(rig.lastMessage(), c.message) << c.label;
        EXPECT_TRUE(e.isVisible()) << c.label;
        EXPECT_EQ(saved.count(), 0) << c.label;
        EXPECT_EQ(readFile(rig.home.contactsFile()), before) << c.label;
    }
}

// The second part sets every box to its limit: 32, 40, 40 and 1024 characters, each one below the
// refusals above.
TEST(ContactEditorOk, AcceptsTheLimitsAndAnUnchangedEdit)
{
    ContactsRig rig;
    // Two contacts share a number (made before the check existed, or by hand).
    rig.contacts.appendMany(
        { ContactsRig::contact("Dup1", "777"), ContactsRig::contact("Dup2", "777") });
    FrmContact &e = rig.editor();

    // Dup2 keeps 777 although Dup1 also has it. An edit that leaves its own number unchanged must
    // not be refused.
    ASSERT_TRUE(e.openEdit("Dup2", 2, "", "777"));
    EXPECT_TRUE(e.save()) << "its own name and number are no clash";
    // A successful save closes the editor.
    EXPECT_FALSE(e.isVisible());
    ASSERT_TRUE(e.openEdit("Dup1", 1, "", "777"));
    box(e, "txtContactName")->setText("Dup1 ");
    // " 777" trims to the opened "777", and "Dup1 " to "Dup1", so neither counts as a change onto
    // another contact.
    box(e, "txtCallerNumber")->setText(" 777");
    EXPECT_TRUE(e.save()) << "nor are they with blanks around them";

    e.openNew();
    box(e, "txtContactName")->setText(QString(32, 'n'));
    box(e, "txtCallerName")->setText(QString(40, 'c'));
    box(e, "txtCallerNumber")->setText(QString(40, '1'));
    child<QPlainTextEdit>(e, "txtNotes")->setPlainText(QString(1024, 'x'));
    EXPECT_TRUE(e.save()) << rig.lastMessage().toStdString();
    // Dup1 and Dup2 are records 1 and 2, so the new contact is record 3.
    EXPECT_EQ(rig.contacts.read(3)->name(), QString(32, 'n'));
    EXPECT_EQ(rig.contacts.read(3)->field(F::Notes), QString(1024, 'x'));
}

// The bytes OK writes: the fields as typed, padded to their widths; the greeting and rings
// only with a specific answer.
TEST(ContactEditorOk, WritesTheRecordByteForByte)
{
    struct Case {
        const char *label;
        bool specific;
        QByteArray modeBytes; // 176 mode, 177 pick up
        QByteArray greeting;
        QByteArray rings;
    };
    // Two cases. A specific answer keeps the chosen greeting and rings. Going back to the default
    // keeps neither, even though both boxes were set.
    const QList<Case> cases {
        { "specific answer", true, "41", "Away", "5 " },
        { "as default ignores the boxes", false, QByteArray("1") + zeros(1), "", "1 " },
    };
    for (const Case &c : cases) {
        ContactsRig rig;
        rig.addGreeting("Away");
        rig.addGreeting("Default");
        FrmContact &e = rig.editor();
        // Opens a new contact with the caller name and number already filled in.
        e.openNew("Caller Co", "0123");
        // The trailing blank is written as typed; the image below pads "Zed " and does not trim
        // it.
        box(e, "txtContactName")->setText("Zed ");
        click(e, "ptnSpecAnswer");
        child<QComboBox>(e, "CmbGreetsMessages")->setCurrentText("Away");
        child<QComboBox>(e, "txtNumOfRing")->setCurrentText("5");
        // Switches back after the greeting and rings were chosen, so the default case proves those
        // choices are dropped.
        if (!c.specific)
            click(e, "ptnAsDefault");
        click(e, "ptnNothingEvents");
        click(e, "chkMrakAsErgancy");
        child<QPlainTextEdit>(e, "txtNotes")->setPlainText("calls at noon");
        ASSERT_TRUE(e.save()) << c.label;

        // Offsets traced: 32+64+40+40 = 176 for the name, blanks, caller name and number. Mode and
        // pick-up take 176-177, then one zero byte at 178. The greeting takes 179-242, the rings
        // 243-244, one zero at 245, then "1" at 246 and "2" at 247, making 248 bytes. Zeros run to
        // 770, then 1024 bytes of notes.
        const QByteArray image = padded("Zed ", 32) + blanks(64) + padded("Caller Co", 40)
            + padded("0123", 40) + c.modeBytes + zeros(1) + padded(c.greeting, 64) + c.rings
            + zeros(1) + "1" + "2" + zeros(770 - 248) + padded("calls at noon", 1024);
        ASSERT_EQ(image.size(), ContactRecord::kSize);
        EXPECT_EQ(readFile(rig.home.contactsFile()), image) << c.label;
    }
}

// What the editor does not show survives an edit: the picture, the beep flag and a
// contact's own events.
TEST(ContactEditorOk, EditingKeepsThePictureAndTheFieldsItDoesNotShow)
{
    ContactsRig rig;
    writeFile(rig.tmp.path("Pics/alice.png"), "png");
    ContactRecord alice = ContactsRig::contact("Alice", "0800", "alice.png");
    alice.setField(F::AnswerMode, "4");
    alice.setField(F::Greeting, "Away");
    rig.addGreeting("Away");
    alice.setField(F::BeepFlag, "1");
    alice.setField(F::EventsMode, "3");
    alice.setField(F::OwnSayText, "Alice calls");
    // Bob comes first, so Alice is record 2.
    rig.contacts.appendMany({ ContactsRig::contact("Bob", "555"), alice });

    FrmContact &e = rig.editor();
    ASSERT_TRUE(e.openEdit("Alice", 2, "", "0800"));
    EXPECT_EQ(e.picFileName(), "alice.png");
    box(e, "txtCallerName")->setText("A. Smith");
    QSignalSpy saved(&e, &FrmContact::saved);
    ASSERT_TRUE(e.save());
    ASSERT_EQ(saved.count(), 1);
    // saved carries the record number that was written, here 2.
    EXPECT_EQ(saved.first().first().toLongLong(), 2);

    const ContactRecord after = *rig.contacts.read(2);
    EXPECT_EQ(after.picture(), "alice.png");
    EXPECT_EQ(after.field(F::CallerName), "A. Smith");
    EXPECT_EQ(after.field(F::BeepFlag), "1");
    EXPECT_EQ(after.eventsMode(), "3");
    EXPECT_EQ(after.field(F::OwnSayText), "Alice calls");
    // The other record and the count are untouched, so the save wrote in place and did not append.
    EXPECT_EQ(rig.contacts.read(1)->name(), "Bob");
    EXPECT_EQ(rig.contacts.count(), 2);

    // Once the user picks an events choice, it is the one stored.
    ASSERT_TRUE(e.openEdit("Alice", 2, "", "0800"));
    // Picking the default events choice replaces Alice's "3" with "1".
    click(e, "ptnEventsAsDefault");
    ASSERT_TRUE(e.save());
    EXPECT_EQ(rig.contacts.read(2)->eventsMode(), "1");
}

TEST(ContactEditorOk, AnEditWritesTheContactWhereverItHasMoved)
{
    ContactsRig rig;
    rig.contacts.appendMany({ ContactsRig::contact("Bob", "555"),
                              ContactsRig::contact("Alice", "0800"),
                              ContactsRig::contact("Carol", "0900") });
    FrmContact &e = rig.editor();
    ASSERT_TRUE(e.openEdit("Carol", 3, "", "0900"));
    // Removing record 1 moves Carol from 3 to 2 while the editor is open on her as 3.
    ASSERT_TRUE(rig.contacts.remove(1)); // Carol is record 2 now
    box(e, "txtCallerName")->setText("C.");
    ASSERT_TRUE(e.save());
    // Alice, now record 1, must keep her empty caller name, and only Carol's record gets "C.".
    EXPECT_EQ(rig.contacts.read(1)->name(), "Alice");
    EXPECT_EQ(rig.contacts.read(1)->field(F::CallerName), "");
    EXPECT_EQ(rig.contacts.read(2)->field(F::CallerName), "C.");
}

TEST(ContactEditorTyping, AFullBoxRefusesKeysWithABalloonButTakesBackspace)
{
    ContactsRig rig;
    FrmContact &e = rig.editor();
    e.openNew();
    struct Case {
        const char *box;
        int limit;
        int entry;
    };
    // Each box with its limit and the language entry its balloon shows.
    for (const Case c : { Case { "txtContactName", 32, 851 }, Case { "txtCallerName", 40, 852 },
                          Case { "txtCallerNumber", 40, 853 } }) {
        QLineEdit *b = box(e, c.box);
        b->setFocus();
        QSignalSpy balloons(&e, &FrmContact::balloonShown);
        // With a limit of 32: 31 sevens, then '8' fills the last place and '9' is refused with
        // exactly one balloon.
        QTest::keyClicks(b, QString(c.limit - 1, '7'));
        QTest::keyClicks(b, "89");
        EXPECT_EQ(b->text(), QString(c.limit - 1, '7') + "8") << c.box;
        ASSERT_EQ(balloons.count(), 1) << c.box;
        // The balloon points at the box, with entry 15 as its first text and the box's own entry
        // as its second.
        EXPECT_EQ(balloons.first().at(0).value<QWidget *>(), b);
        EXPECT_EQ(balloons.first().at(1).toString(), ContactsRig::entry(15));
        EXPECT_EQ(balloons.first().at(2).toString(), ContactsRig::entry(c.entry));
        // Backspace is still taken in a full box.
        QTest::keyClick(b, Qt::Key_Backspace);
        EXPECT_EQ(b->text().size(), c.limit - 1) << c.box;
        // A cursor key in a full box must not raise another balloon.
        QTest::keyClick(b, Qt::Key_Left);
        EXPECT_EQ(balloons.count(), 1) << "moving the cursor is no typing";
    }
    // A two-byte letter does not fit in the last byte.
    QLineEdit *name = box(e, "txtContactName");
    // 31 letters leave one byte, too few for a letter counted as two bytes.
    name->setText(QString(31, 'n'));
    name->end(false);
    QSignalSpy balloons(&e, &FrmContact::balloonShown);
    // The key press carries its text directly with an unknown key code, just as a typed é would
    // arrive.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0xe9)));
    QApplication::sendEvent(name, &press);
    EXPECT_EQ(balloons.count(), 1);
    EXPECT_EQ(name->text(), QString(31, 'n'));
    EXPECT_EQ(e.windowTitle(), QString(31, 'n')) << "the caption follows the name";
}

TEST(ContactEditorAnswering, OnlyASpecificAnswerEnablesGreetingRingsAndPlayer)
{
    ContactsRig rig;
    rig.addGreeting("Away");
    FrmContact &e = rig.editor();
    e.openNew();
    const char *controls[]
        = { "lblNumOfRings", "txtNumOfRing", "lblGreeting", "CmbGreetsMessages" };
    const char *actions[] = { "tbrPlayGreeting", "tbrStopGreeting", "tbrDeleteGreeting" };
    // ptnSpecAnswer comes last, so the loop leaves a specific answer chosen.
    for (const char *option : { "ptnAsDefault", "ptnDrop", "ptnNothing", "ptnSpecAnswer" }) {
        click(e, option);
        const bool on = QLatin1String(option) == QLatin1String("ptnSpecAnswer");
        for (const char *c : controls)
            EXPECT_EQ(child<QWidget>(e, c)->isEnabled(), on) << option << " " << c;
        for (const char *a : actions)
            EXPECT_EQ(action(e, a)->isEnabled(), on) << option << " " << a;
    }
    // Although a specific answer is chosen, New stays disabled. It is enabled once something
    // listens to greetingCreatorRequested: the spy below connects, and a fresh click of
    // ptnSpecAnswer enables it.
    EXPECT_FALSE(action(e, "tbrNewGreeting")->isEnabled()) << "no greeting creator to open";

    QSignalSpy creator(&e, &FrmContact::greetingCreatorRequested);
    click(e, "ptnSpecAnswer");
    EXPECT_TRUE(action(e, "tbrNewGreeting")->isEnabled());
    action(e, "tbrNewGreeting")->trigger();
    EXPECT_EQ(creator.count(), 1);
}

TEST(ContactEditorAnswering, ReusedEditorStartsFromTheDefaultAnswering)
{
    ContactsRig rig;
    for (const char *g : { "Away", "Default", "Night" })
        rig.addGreeting(g);
    // These settings become a new contact's greeting and rings, as the next two checks show.
    catalogue::write(rig.settings, catalogue::kGreeting, QString("Night"));
    catalogue::write(rig.settings, catalogue::kRingsBeforeAnswer, QString("7"));
    FrmContact &e = rig.editor();
    e.openNew();
    EXPECT_EQ(child<QComboBox>(e, "CmbGreetsMessages")->currentText(), "Night");
    EXPECT_EQ(child<QComboBox>(e, "txtNumOfRing")->currentText(), "7");
    box(e, "txtContactName")->setText("left over");
    click(e, "ptnDrop");
    // Closing and reopening must clear the typed name and the drop choice, and go back to the
    // General tab.
    e.reject();
    e.openNew();
    EXPECT_EQ(box(e, "txtContactName")->text(), "");
    EXPECT_TRUE(child<QRadioButton>(e, "ptnAsDefault")->isChecked());
    EXPECT_EQ(currentTab(e), "General");
}

TEST(ContactEditorGreetings, PlaysOnTheChosenDeviceAndStops)
{
    ContactsRig rig;
    rig.addGreeting("Away");
    // "file:one" is index 1 in the rig's device list, which is the device the player call must
    // name.
    catalogue::write(rig.settings, catalogue::kSoundDevice, QString("file:one"));
    FrmContact &e = rig.editor();
    e.openNew();
    click(e, "ptnSpecAnswer");
    child<QComboBox>(e, "CmbGreetsMessages")->setCurrentText("Away");
    action(e, "tbrPlayGreeting")->trigger();
    action(e, "tbrStopGreeting")->trigger();
    // The player's recorded calls, in order: play, then stop.
    const auto calls = rig.wave.calls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls[0].operation, "playFile");
    EXPECT_EQ(calls[0].path, rig.home.greetsDir() + "/Away.wav");
    EXPECT_EQ(calls[0].device, 1);
    EXPECT_EQ(calls[1].operation, "stopPlay");
}

// Deleting a greeting: refused while anything plays it, asked and done otherwise.
TEST(ContactEditorGreetings, DeleteRefusesGreetingsInUse)
{
    struct Case {
        const char *label;
        QStringList greetings;
        QString selected;
        QString message;
        bool deleted;
    };
    // Each case names its refusal or question. The only greeting is refused even though nothing
    // uses it. "Night" is refused because Bob uses it. "Default" is refused, and so is "Weekend",
    // which the settings name as the default answering's greeting. "Spare" gets entry 833 and is
    // deleted.
    const QList<Case> cases {
        { "the only one", { "Spare" }, "Spare", ContactsRig::entry(831), false },
        { "used by a contact",
          { "Default", "Night", "Spare" },
          "Night",
          ContactsRig::entry(832, "Bob"),
          false },
        { "the default greeting",
          { "Default", "Spare" },
          "Default",
          ContactsRig::entry(495, "Default"),
          false },
        { "the default answering's",
          { "Default", "Weekend", "Spare" },
          "Weekend",
          ContactsRig::entry(496, "Weekend"),
          false },
        { "free", { "Default", "Spare" }, "Spare", ContactsRig::entry(833, "Spare"), true },
    };
    for (const Case &c : cases) {
        ContactsRig rig;
        for (const QString &g : c.greetings)
            rig.addGreeting(g);
        // Bob answers with "Night", which makes that greeting in use.
        ContactRecord bob = ContactsRig::contact("Bob", "555");
        bob.setField(F::AnswerMode, "4");
        bob.setField(F::Greeting, "Night");
        rig.contacts.append(bob);
        // Gives the default answering the greeting "Weekend".
        catalogue::write(rig.settings, catalogue::kGreeting, QString("Weekend"));
        FrmContact &e = rig.editor();
        e.openNew();
        click(e, "ptnSpecAnswer");
        auto *list = child<QComboBox>(e, "CmbGreetsMessages");
        list->setCurrentText(c.selected);
        action(e, "tbrDeleteGreeting")->trigger();
        EXPECT_EQ(rig.lastMessage(), c.message) << c.label;
        EXPECT_EQ(QFile::exists(rig.home.greetsDir() + "/" + c.selected + ".wav"), !c.deleted)
            << c.label;
        // A deleted greeting leaves the list too, and a kept one stays listed.
        EXPECT_EQ(list->findText(c.selected) < 0, c.deleted) << c.label;
    }
}

TEST(ContactEditorPictures, AChosenPictureIsCopiedAtOkUnderASafeUniqueName)
{
    ContactsRig rig;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QDir().mkpath(rig.tmp.path("elsewhere"));
    // The name has a blank and brackets. The expected name "my_face__1_" shows each of the three
    // replaced by '_'.
    const QString source = rig.tmp.path("elsewhere/my face (1).png");
    ASSERT_TRUE(image.save(source));
    writeFile(rig.tmp.path("elsewhere/notes.png"), "not a picture");
    // Takes the plain name in Pics/, so the copy must become "my_face__1_-2.png".
    writeFile(rig.tmp.path("Pics/my_face__1_.png"), "another contact's");

    FrmContact &e = rig.editor();
    e.openNew();
    rig.files.answer = source;
    choosePicture(e);
    EXPECT_EQ(e.picFileName(), "my_face__1_-2.png") << "the plain name is taken";
    EXPECT_FALSE(QFile::exists(rig.home.picsDir() + "/my_face__1_-2.png"))
        << "nothing reaches Pics/ before OK";

    // A text file named .png. The refusal starts with entry 499, and the earlier choice stays.
    rig.files.answer = rig.tmp.path("elsewhere/notes.png");
    choosePicture(e);
    EXPECT_TRUE(rig.lastMessage().startsWith(ContactsRig::entry(499)))
        << rig.lastMessage().toStdString();
    EXPECT_EQ(e.picFileName(), "my_face__1_-2.png");

    // An empty answer stands for a cancelled chooser, which changes nothing.
    rig.files.answer.clear();
    choosePicture(e);
    EXPECT_EQ(e.picFileName(), "my_face__1_-2.png") << "cancelled";

    box(e, "txtContactName")->setText("Zed");
    box(e, "txtCallerNumber")->setText("1");
    ASSERT_TRUE(e.save());
    EXPECT_EQ(rig.contacts.read(1)->picture(), "my_face__1_-2.png");
    // At OK the copy holds the source's exact bytes, and the other contact's file keeps its own.
    EXPECT_EQ(readFile(rig.home.picsDir() + "/my_face__1_-2.png"), readFile(source));
    EXPECT_EQ(readFile(rig.home.picsDir() + "/my_face__1_.png"), "another contact's");
}

// Pictures change in Pics/ at OK only: what the user cancelled leaves the folder and the
// contact as they were, and what OK stores leaves no file behind that nothing names.
TEST(ContactEditorPictures, PicsChangesOnlyAtOkAndKeepsNoUnusedCopy)
{
    struct Case {
        const char *what;
        QStringList steps; // "choose:<file>", "remove"
        bool ok;
        QString stored; // Alice's picture afterwards
        QStringList pics; // Pics/ afterwards
    };
    const QStringList before { "own.png", "shared.png" };
    // For example, "choose, choose again, OK" copies only b.png and drops own.png, which nothing
    // names any longer. Every cancel leaves Pics/ as it was before.
    const Case cases[] = {
        { "remove, cancel", { "remove" }, false, "own.png", before },
        { "choose, cancel", { "choose:a.png" }, false, "own.png", before },
        { "choose, choose again, cancel",
          { "choose:a.png", "choose:b.png" },
          false,
          "own.png",
          before },
        { "choose, remove, cancel", { "choose:a.png", "remove" }, false, "own.png", before },
        { "remove, OK", { "remove" }, true, "", { "shared.png" } },
        { "choose, choose again, OK",
          { "choose:a.png", "choose:b.png" },
          true,
          "b.png",
          { "b.png", "shared.png" } },
        { "choose, remove, OK", { "choose:a.png", "remove" }, true, "", { "shared.png" } },
        { "OK untouched", {}, true, "own.png", before },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ContactsRig rig;
        QDir().mkpath(rig.tmp.path("elsewhere"));
        for (const char *name : { "a.png", "b.png" }) {
            QImage image(4, 4, QImage::Format_RGB32);
            image.fill(Qt::blue);
            ASSERT_TRUE(image.save(rig.tmp.path(QStringLiteral("elsewhere/") + name)));
        }
        writeFile(rig.tmp.path("Pics/own.png"), "png");
        writeFile(rig.tmp.path("Pics/shared.png"), "png");
        rig.contacts.appendMany({ ContactsRig::contact("Alice", "1", "own.png"),
                                  ContactsRig::contact("Bob", "2", "shared.png") });
        FrmContact &e = rig.editor();
        ASSERT_TRUE(e.openEdit("Alice", 1, "", "1"));
        for (const QString &step : c.steps) {
            if (step == QLatin1String("remove")) {
                click(e, "cmdRemove");
            } else {
                // The part after "choose:" is the file to answer the chooser with.
                rig.files.answer = rig.tmp.path("elsewhere/" + step.section(':', 1));
                choosePicture(e);
            }
        }
        if (c.ok)
            ASSERT_TRUE(e.save());
        else
            click(e, "cmdCancel");
        EXPECT_EQ(rig.contacts.read(1)->picture(), c.stored);
        // Listed by name, so the expected lists are in sorted order.
        EXPECT_EQ(QDir(rig.home.picsDir()).entryList(QDir::Files, QDir::Name), c.pics);
        // The editor opened again starts from the stored contact.
        ASSERT_TRUE(e.openEdit("Alice", 1, "", "1"));
        EXPECT_EQ(e.picFileName(), c.stored);
        click(e, "cmdCancel");
    }
}

// A chosen file is read and checked on a worker while the editor shows it is busy; what is no
// picture the editor can take is refused with the reason, and a pipe is never opened.
TEST(ContactEditorPictures, AChosenFileIsCheckedOffTheWindowAndARefusalSaysWhy)
{
    struct Case {
        const char *what;
        std::function<void(const QString &path)> make;
        const char *reason;
    };
    const Case cases[] = {
        { "text", [](const QString &p) { writeFile(p, "not a picture"); }, "not a picture" },
        { "huge once decoded",
          [](const QString &p) { writeFile(p, "P5\n20000 20000\n255\n" + QByteArray(64, 'x')); },
          "too large" },
        { "a pipe",
          [](const QString &p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
          "not a regular file" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ContactsRig rig;
        const QString source = rig.tmp.path("face.png");
        c.make(source);
        FrmContact &e = rig.editor();
        e.openNew();
        rig.files.answer = source;
        click(e, "cmdChoosePicture");
        // Right after the click, before any event runs, the chooser and OK are both disabled.
        EXPECT_FALSE(child<QAbstractButton>(e, "cmdChoosePicture")->isEnabled());
        EXPECT_FALSE(child<QAbstractButton>(e, "cmdOK")->isEnabled()) << "busy";
        QTRY_VERIFY(child<QAbstractButton>(e, "cmdChoosePicture")->isEnabled());
        EXPECT_TRUE(child<QAbstractButton>(e, "cmdOK")->isEnabled());
        EXPECT_TRUE(rig.lastMessage().startsWith(ContactsRig::entry(499)));
        EXPECT_TRUE(rig.lastMessage().contains(c.reason)) << rig.lastMessage().toStdString();
        // A refused file leaves the contact with no picture.
        EXPECT_EQ(e.picFileName(), "");
    }
}

// A picture in Pics/ that was replaced by a pipe is not shown, and does not hold the editor.
TEST(ContactEditorPictures, AStoredPictureThatIsAPipeIsNotOpened)
{
    ContactsRig rig;
    QDir().mkpath(rig.home.picsDir());
    ASSERT_EQ(mkfifo(QFile::encodeName(rig.home.picsDir() + "/face.png").constData(), 0600), 0);
    rig.contacts.appendMany({ ContactsRig::contact("Alice", "1", "face.png") });
    FrmContact &e = rig.editor();
    ASSERT_TRUE(e.openEdit("Alice", 1, "", "1"));
    // The stored name is kept even though nothing is shown. openEdit returning at all shows the
    // pipe did not hold the editor.
    EXPECT_EQ(e.picFileName(), "face.png");
    EXPECT_TRUE(child<QLabel>(e, "imgPicture")->pixmap().isNull());
}

TEST(ContactEditorPictures, RemoveKeepsAPictureAnotherContactShows)
{
    ContactsRig rig;
    writeFile(rig.tmp.path("Pics/shared.png"), "png");
    writeFile(rig.tmp.path("Pics/own.png"), "png");
    rig.contacts.appendMany({ ContactsRig::contact("Alice", "1", "shared.png"),
                              ContactsRig::contact("Bob", "2", "shared.png"),
                              ContactsRig::contact("Carol", "3", "own.png") });
    FrmContact &e = rig.editor();
    ASSERT_TRUE(e.openEdit("Alice", 1, "", "1"));
    click(e, "cmdRemove");
    // Bob still names shared.png, so removing it from Alice keeps the file.
    EXPECT_TRUE(QFile::exists(rig.home.picsDir() + "/shared.png"));
    EXPECT_EQ(e.picFileName(), "");
    ASSERT_TRUE(e.save());
    EXPECT_EQ(rig.contacts.read(1)->picture(), "");

    ASSERT_TRUE(e.openEdit("Carol", 3, "", "3"));
    click(e, "cmdRemove");
    ASSERT_TRUE(e.save());
    // Carol alone named own.png, so OK deletes it.
    EXPECT_FALSE(QFile::exists(rig.home.picsDir() + "/own.png"));
}
