// The translation editor: new, rename and edit of language files, the files that come with the
// program left alone, names kept inside Trans/, and a right-to-left language at the next start.
#include "desktop/host/DeskApp.h"
#include "desktop/host/StartupProbe.h"
#include "desktop/journal/FrmMain.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/RecordingNotifier.h"
#include "desktop/tools/FrmTrans.h"
#include "desktop/tools/FrmTransFile.h"
#include "desktop/tools/FrmTranser.h"
#include "shared/channel/LoopbackChannelFactory.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationFiles.h"
#include "shared/translation/TranslationTable.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// 1000 CR LF lines; `lines` sets some of them (1-based).
QByteArray languageBytes(const QMap<int, QByteArray> &lines)
{
    // QMap::value gives an empty QByteArray for numbers not in `lines`, so gaps become empty
    // lines, and keys outside 1..1000 are never read.
    QByteArray out;
    for (int i = 1; i <= 1000; ++i)
        out += lines.value(i) + "\r\n";
    return out;
}

// Splits only on CR LF, so a lone CR or LF stays inside a line. For example, "a\r\nb" gives
// ["a","b"] and "a\r\n" gives ["a"]. A file built by languageBytes therefore reads back as exactly
// 1000 entries, where index i holds line i+1.
QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines;
    const QByteArray bytes = readFile(path);
    qsizetype start = 0;
    for (qsizetype end; (end = bytes.indexOf("\r\n", start)) >= 0; start = end + 2)
        lines.append(bytes.mid(start, end - start));
    if (start < bytes.size())
        lines.append(bytes.mid(start)); // an unfinished last line
    return lines;
}

// A source language as it comes with the program, and an editable translation of it.
const QMap<int, QByteArray> kSource {
    { 1, "Unknown Caller" }, { 10, "LTR" },      { 11, "OK" },          { 12, "''Main window" },
    { 13, "Calls" },         { 15, "Contacts" }, { 16, "RightToLeft" }, // a marker word, not a text
    { 17, "''Dialer" },      { 18, "Dial" },
};
const QMap<int, QByteArray> kTranslation {
    { 1, "1" },        { 10, "LTR" },
    { 11, "Gut" },     { 12, "''Hauptfenster" },
    { 13, "Anrufe" },  { 14, "kept though no source" },
    { 18, "Waehlen" },
};

// Each test gets a fresh temporary home holding src.txt, deu.txt and a contacts file, plus a
// translator window over it. Members are built in declaration order, so tmp exists before home
// reads it. The window is declared last, so it is built after, and destroyed before, the texts and
// boxes it is given.
struct Editor {
    TempHome tmp;
    DataHome home { tmp.home() };
    TranslationTable texts;
    PresetMessageBoxes boxes;
    std::unique_ptr<FrmTranser> window;

    Editor()
    {
        // The Trans folder is made first so the language files can be written into it.
        QDir().mkpath(home.transDir());
        writeFile(trans("src.txt"), languageBytes(kSource));
        writeFile(trans("deu.txt"), languageBytes(kTranslation));
        // The contacts file is a witness: later tests check that no file-name input reaches it.
        writeFile(home.contactsFile(), "contacts stay as they are\r\n");
        window = std::make_unique<FrmTranser>(home, texts, boxes);
    }
    QString trans(const QString &name) const { return home.transDir() + '/' + name; }
    QComboBox *combo(const char *name) { return window->findChild<QComboBox *>(name); }
    QTableWidget *grid() { return window->findChild<QTableWidget *>("vbalGrid1"); }
    // The named button must exist in the window, because the found pointer is used unchecked.
    void click(const char *name) { window->findChild<QPushButton *>(name)->click(); }
    void show(const QString &source, const QString &translation)
    {
        // Both combos are set and then Load is pressed, the way a user would fill the grid.
        window->setCmbs(source, translation);
        click("cmdLoad");
    }
    int rowOf(int code)
    {
        // Searches the code column row by row and returns -1 when no row has that code. For
        // example, rowOf(12) is -1, because heading rows leave the code cell empty.
        for (int r = 0; r < grid()->rowCount(); ++r) {
            const QTableWidgetItem *item = grid()->item(r, FrmTranser::ColCode);
            if (item && item->text() == QString::number(code))
                return r;
        }
        return -1;
    }
    QStringList messages() const
    {
        QStringList texts;
        // Texts are collected in the order the boxes were shown; the kind of each box is dropped.
        for (const auto &s : boxes.shown)
            texts << s.text;
        return texts;
    }
    // Opens the file dialog for `button` and answers it.
    void fileDialog(const char *button, const QString &name, bool rightToLeft)
    {
        click(button);
        FrmTransFile *dialog = window->fileDialog();
        // A fatal assertion in a void helper only leaves the helper, so the calling test goes on
        // after it.
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit *>("txtTransFileName")->setText(name);
        dialog->findChild<QCheckBox *>("chkRTL")->setChecked(rightToLeft);
        // The dialog is not closed here. When a name is refused it stays open, and callers close
        // it before the next attempt.
        dialog->findChild<QPushButton *>("cmdOK")->click();
    }
};

TEST(TranslationEditorGrid, RowsFollowTheSourceWithCategoriesAndTheTranslationBeside)
{
    Editor e;
    e.show("src.txt", "deu.txt");
    QTableWidget *grid = e.grid();
    // One row per non-empty source line above 10: 11, 12, 13, 15, 16, 17, 18.
    ASSERT_EQ(grid->rowCount(), 7);
    auto cells = [grid](int row) {
        QStringList out;
        for (int c = 0; c < 4; ++c)
            out << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return out;
    };
    EXPECT_EQ(cells(0), QStringList({ "11", "", "OK", "Gut" }));
    EXPECT_EQ(cells(1), QStringList({ "", "", "", "" })); // heading
    EXPECT_EQ(cells(2), QStringList({ "13", "Main window", "Calls", "Anrufe" }));
    EXPECT_EQ(cells(3), QStringList({ "15", "Main window", "Contacts", "" }));
    EXPECT_EQ(cells(4), QStringList({ "", "", "", "" })); // direction word
    EXPECT_EQ(cells(6), QStringList({ "18", "Dialer", "Dial", "Waehlen" }));
    EXPECT_EQ(e.window->shownTranslation(), "deu.txt");
    EXPECT_EQ(e.window->editableTable().size(), 1000);
    EXPECT_EQ(e.window->editableTable().at(13), "kept though no source");

    // A heading row opens nothing.
    e.window->openEntry(1);
    EXPECT_EQ(e.window->entryDialog(), nullptr);

    // "Edit Value" opens the current row, or an empty entry that cannot be accepted.
    e.click("cmdEditValue");
    ASSERT_NE(e.window->entryDialog(), nullptr);
    EXPECT_EQ(e.window->entryDialog()->code(), 0);
    EXPECT_FALSE(e.window->entryDialog()->findChild<QPushButton *>("cmdOK")->isEnabled());
    grid->setCurrentCell(2, FrmTranser::ColSource);
    e.click("cmdEditValue");
    ASSERT_NE(e.window->entryDialog(), nullptr);
    EXPECT_EQ(e.window->entryDialog()->code(), 13);
    EXPECT_EQ(e.window->entryDialog()->translation(), "Anrufe");
}

TEST(TranslationEditorEdit, AnAcceptedEntryChangesExactlyItsLineAndNothingElse)
{
    Editor e;
    e.show("src.txt", "deu.txt");
    const QList<QByteArray> before = fileLines(e.trans("deu.txt"));
    ASSERT_EQ(before.size(), 1000);

    e.window->openEntry(e.rowOf(15));
    FrmTrans *dialog = e.window->entryDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>("lblCode")->text(), "15");
    EXPECT_EQ(dialog->findChild<QLabel *>("lblCat")->text(), "Main window");
    auto *text = dialog->findChild<QLineEdit *>("txtTrn");
    ASSERT_FALSE(text->isReadOnly());
    text->setText(QStringLiteral("Kontakte \u00e4"));
    dialog->findChild<QPushButton *>("cmdOK")->click();
    // QTRY_VERIFY polls while processing events, so a dialog that goes away later through the
    // event loop is still caught.
    QTRY_VERIFY(e.window->entryDialog() == nullptr);

    QList<QByteArray> after = fileLines(e.trans("deu.txt"));
    ASSERT_EQ(after.size(), 1000);
    EXPECT_EQ(after[14], QStringLiteral("Kontakte \u00e4").toUtf8());
    // The one expected change is put back so that the rest of the file can be compared whole.
    after[14] = before[14];
    EXPECT_EQ(after, before); // markers, headings and lines without a source unchanged
    EXPECT_EQ(e.grid()->item(e.rowOf(15), FrmTranser::ColTrans)->text(), "Kontakte \u00e4");
    EXPECT_TRUE(e.messages().isEmpty());

    // A line break in a text would move every later entry down by one.
    TranslationFiles files(e.home);
    const std::pair<const char *, const char *> breaks[] = { { "two\rparts", "two parts" },
                                                             { "two\nparts", "two parts" },
                                                             { "two\r\nparts", "two  parts" } };
    for (const auto &[text, stored] : breaks) {
        ASSERT_EQ(files.setEntry("deu.txt", 18, text), TranslationFiles::Result::Done);
        after = fileLines(e.trans("deu.txt"));
        ASSERT_EQ(after.size(), 1000);
        EXPECT_EQ(after[17], stored);
        EXPECT_EQ(files.readLines("deu.txt").at(18), QString::fromUtf8(before[18]));
    }
    // Lines 1 to 10 are the file's marks; no entry dialog may write them.
    EXPECT_EQ(files.setEntry("deu.txt", 1, "x"), TranslationFiles::Result::BadName);
    EXPECT_EQ(fileLines(e.trans("deu.txt"))[0], "1");
}

// The entry is opened on deu.txt and then the grid is switched to fra.txt. Accepting then writes
// neither file and shows exactly one message box.
TEST(TranslationEditorEdit, AnEditGoesOnlyToTheFileItWasOpenedOn)
{
    Editor e;
    writeFile(e.trans("fra.txt"), languageBytes({ { 1, "1" }, { 10, "LTR" } }));
    e.show("src.txt", "deu.txt");
    e.window->openEntry(e.rowOf(13));
    FrmTrans *dialog = e.window->entryDialog();
    ASSERT_NE(dialog, nullptr);
    // Another translation comes into the grid while the entry is open.
    e.combo("cmbTrans")->setCurrentText("fra.txt");
    ASSERT_EQ(e.window->shownTranslation(), "fra.txt");
    const QByteArray deu = readFile(e.trans("deu.txt"));
    const QByteArray fra = readFile(e.trans("fra.txt"));
    dialog->findChild<QLineEdit *>("txtTrn")->setText("Appels");
    dialog->findChild<QPushButton *>("cmdOK")->click();
    EXPECT_EQ(readFile(e.trans("deu.txt")), deu);
    EXPECT_EQ(readFile(e.trans("fra.txt")), fra);
    EXPECT_EQ(e.boxes.shown.size(), 1);
}

// Unlike deu.txt and every file these tests create for editing, src.txt has no "1" on its first
// line. It can be viewed, even as the translation side, but Edit, Delete, the entry dialog and the
// direct file calls all leave it alone.
TEST(TranslationEditorBasic, FilesThatComeWithTheProgramAreReadButNeverChanged)
{
    Editor e;
    const QByteArray source = readFile(e.trans("src.txt"));
    e.show("deu.txt", "src.txt");
    ASSERT_GT(e.grid()->rowCount(), 0); // viewable, and usable as the translation side

    e.click("cmdEdit");
    EXPECT_EQ(e.window->fileDialog(), nullptr);
    // Edit and Delete each show the same refusal, hence the two identical messages.
    e.click("cmdDelete");
    EXPECT_EQ(e.messages(),
              QStringList({ "Can't edit/delete basic translations",
                            "Can't edit/delete basic translations" }));

    e.window->openEntry(0);
    FrmTrans *dialog = e.window->entryDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->findChild<QLineEdit *>("txtTrn")->isReadOnly());
    EXPECT_FALSE(dialog->findChild<QPushButton *>("cmdOK")->isEnabled());

    TranslationFiles files(e.home);
    // The same refusal holds below the window: each direct call returns Basic, and the bytes and
    // names on disk stay as they were.
    EXPECT_EQ(files.setEntry("src.txt", 11, "changed"), TranslationFiles::Result::Basic);
    EXPECT_EQ(files.rename("src.txt", "mine.txt", false), TranslationFiles::Result::Basic);
    EXPECT_EQ(files.remove("src.txt"), TranslationFiles::Result::Basic);
    EXPECT_EQ(readFile(e.trans("src.txt")), source);
    EXPECT_FALSE(QFileInfo::exists(e.trans("mine.txt")));
}

TEST(TranslationEditorFiles, NewMakesAnEditableFileWithItsDirectionAndRefusesTakenNames)
{
    Editor e;
    e.show("src.txt", "deu.txt");
    e.fileDialog("cmdNew", "heb.txt", true);
    const QList<QByteArray> lines = fileLines(e.trans("heb.txt"));
    ASSERT_EQ(lines.size(), 1000);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[9], "RTL"); // what the desktop's loader switches on
    EXPECT_EQ(lines.count(QByteArray()), 998);
    EXPECT_EQ(e.combo("cmbTrans")->currentText(), "heb.txt");
    EXPECT_EQ(e.window->shownTranslation(), "heb.txt");
    EXPECT_TRUE(e.window->isRTL("heb.txt"));
    EXPECT_TRUE(e.window->transEditable("heb.txt"));
    QTRY_VERIFY(e.window->fileDialog() == nullptr);

    // "DEU.TXT" differs from deu.txt only in case and is still taken. An empty name gets the same
    // message, and heb.txt was just created. Boxes are cleared each round, so each name must give
    // exactly one message.
    for (const QString &taken : QStringList { "DEU.TXT", "", "heb.txt" }) {
        e.boxes.shown.clear();
        e.fileDialog("cmdNew", taken, false);
        EXPECT_EQ(e.messages(), QStringList({ "Translation name already exist" }))
            << qPrintable(taken);
        ASSERT_NE(e.window->fileDialog(), nullptr) << "stays open for another name";
        e.window->fileDialog()->close();
    }
    // The refused attempts, made with the box unchecked, left heb.txt's direction mark alone.
    EXPECT_EQ(fileLines(e.trans("heb.txt"))[9], "RTL");
}

// Each bad name is refused both by isPlainName and by the New and Edit dialogs, with one message
// and the dialog left open. The bad names cover parent references, separators of either kind, an
// absolute path, a leading dot, a tab, a leading space and a 256-character name. Afterwards the
// root listing, the contacts bytes and the Trans listing must all be unchanged.
TEST(TranslationEditorFiles, NamesThatLeaveTransAreRefused)
{
    Editor e;
    const QByteArray contacts = readFile(e.home.contactsFile());
    const QStringList before = QDir(e.home.root()).entryList(QDir::AllEntries | QDir::Hidden);
    const QStringList bad { "../Contactes.txt",
                            "..",
                            ".",
                            "../Trans2/x.txt",
                            "sub/x.txt",
                            e.home.contactsFile(),
                            "..\\Contactes.txt",
                            ".hidden.txt",
                            "tab\there.txt",
                            " deu2.txt",
                            QString(256, u'a') };
    for (const QString &name : bad) {
        EXPECT_FALSE(TranslationFiles::isPlainName(name)) << qPrintable(name);
        for (const char *button : { "cmdNew", "cmdEdit" }) {
            // The grid is reloaded every round, so Edit always acts on deu.txt.
            e.show("src.txt", "deu.txt");
            e.boxes.shown.clear();
            e.fileDialog(button, name, true);
            EXPECT_EQ(e.boxes.shown.size(), 1) << button << " " << qPrintable(name);
            ASSERT_NE(e.window->fileDialog(), nullptr) << button << " " << qPrintable(name);
            e.window->fileDialog()->close();
        }
    }
    EXPECT_EQ(readFile(e.home.contactsFile()), contacts);
    EXPECT_EQ(QDir(e.home.root()).entryList(QDir::AllEntries | QDir::Hidden), before);
    // Only the two starting files are left, so no file was created under any bad name.
    EXPECT_EQ(QDir(e.home.transDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList({ "deu.txt", "src.txt" }));
    // A space inside a name and non-ASCII letters are both accepted.
    for (const QString &good : QStringList { "deu2.txt", "fr fr.txt", "\u05e2\u05d1.txt" })
        EXPECT_TRUE(TranslationFiles::isPlainName(good)) << qPrintable(good);
}

// Every call through the link reports Done, yet the file the link points at keeps its bytes.
TEST(TranslationEditorFiles, ALinkInTransNeverLeadsAWriteOutside)
{
    Editor e;
    const QString outside = e.home.path("outside.txt");
    writeFile(outside, languageBytes({ { 1, "1" }, { 10, "LTR" }, { 11, "mine" } }));
    const QByteArray before = readFile(outside);
    // The test stops here if a link cannot be made in the temporary folder.
    ASSERT_TRUE(QFile::link(outside, e.trans("linked.txt")));

    TranslationFiles files(e.home);
    EXPECT_EQ(files.setEntry("linked.txt", 11, "changed"), TranslationFiles::Result::Done);
    EXPECT_EQ(files.rename("linked.txt", "moved.txt", true), TranslationFiles::Result::Done);
    EXPECT_EQ(files.remove("moved.txt"), TranslationFiles::Result::Done);
    EXPECT_EQ(readFile(outside), before);
}

TEST(TranslationEditorFiles, RenameWritesTheNewFileThenRemovesTheOld)
{
    Editor e;
    // A file of an older editor marks right-to-left with "RightToLeft".
    QMap<int, QByteArray> older = kTranslation;
    older[10] = "RightToLeft";
    writeFile(e.trans("deu.txt"), languageBytes(older));
    writeFile(e.trans("fra.txt"), languageBytes({ { 1, "1" }, { 10, "LTR" } }));
    const QByteArray fra = readFile(e.trans("fra.txt"));
    e.show("src.txt", "deu.txt");

    // Onto another language: refused, both kept.
    e.fileDialog("cmdEdit", "FRA.txt", false);
    EXPECT_EQ(e.messages(), QStringList({ "Translation name already exist" }));
    e.window->fileDialog()->close();
    EXPECT_EQ(readFile(e.trans("fra.txt")), fra);

    // The dialog starts from the file's direction, and its own name only changes the marker.
    e.click("cmdEdit");
    ASSERT_NE(e.window->fileDialog(), nullptr);
    // The older "RightToLeft" word is read as right-to-left, so the box starts checked.
    EXPECT_TRUE(e.window->fileDialog()->findChild<QCheckBox *>("chkRTL")->isChecked());
    EXPECT_EQ(e.window->fileDialog()->originalName(), "deu.txt");
    e.window->fileDialog()->close();
    const QList<QByteArray> before = fileLines(e.trans("deu.txt"));
    e.fileDialog("cmdEdit", "deu.txt", true);
    QList<QByteArray> lines = fileLines(e.trans("deu.txt"));
    EXPECT_EQ(lines[9], "RTL");
    lines[9] = before[9];
    EXPECT_EQ(lines, before);

    // The language in use follows its file to the new name.
    const RegistryRoutines settings(e.home.settingsFile());
    // The language setting names deu.txt before the rename, so the test can check that the setting
    // follows the file.
    catalogue::write(settings, catalogue::kLanguageFile, "deu.txt");
    e.fileDialog("cmdEdit", "ger.txt", false);
    EXPECT_FALSE(QFileInfo::exists(e.trans("deu.txt")));
    EXPECT_EQ(catalogue::readText(settings, catalogue::kLanguageFile), "ger.txt");
    lines = fileLines(e.trans("ger.txt"));
    // Saving with the box unchecked writes "LTR"; every other line is carried over unchanged.
    EXPECT_EQ(lines[9], "LTR");
    lines[9] = before[9];
    EXPECT_EQ(lines, before);
    EXPECT_EQ(e.combo("cmbTrans")->currentText(), "ger.txt");
    EXPECT_EQ(e.window->shownTranslation(), "ger.txt");
}

TEST(TranslationEditorFiles, ARenameWhoseWriteFailsKeepsTheOriginal)
{
    Editor e;
    const QByteArray original = readFile(e.trans("deu.txt"));
    // A folder holds the new name: the new file cannot be put there.
    QDir().mkpath(e.trans("ger.txt"));
    e.show("src.txt", "deu.txt");
    e.fileDialog("cmdEdit", "ger.txt", true);
    ASSERT_EQ(e.boxes.shown.size(), 1);
    EXPECT_TRUE(e.boxes.shown[0].text.contains("ger.txt")) << qPrintable(e.boxes.shown[0].text);
    EXPECT_NE(e.window->fileDialog(), nullptr);
    EXPECT_EQ(readFile(e.trans("deu.txt")), original);
    // QDir::Files leaves out the ger.txt folder, so only the two starting files should be listed;
    // any leftover work file would appear here.
    EXPECT_EQ(QDir(e.home.transDir()).entryList(QDir::Files | QDir::Hidden),
              QStringList({ "deu.txt", "src.txt" })); // no work file left behind
}

TEST(TranslationEditorFiles, DeleteRemovesAnEditableFileAndEmptiesItsRows)
{
    Editor e;
    e.show("src.txt", "deu.txt");
    e.click("cmdDelete");
    EXPECT_FALSE(QFileInfo::exists(e.trans("deu.txt")));
    // Only src.txt is left in the translation combo, and the source side keeps its choice.
    EXPECT_EQ(e.combo("cmbTrans")->count(), 1);
    EXPECT_EQ(e.combo("cmbSource")->currentText(), "src.txt");
    EXPECT_NE(e.window->shownTranslation(), "deu.txt");
}

// The language the program shows is deleted only once the user confirms: without its file
// every caption would come from the English stand-in at the next start.
TEST(TranslationEditorFiles, DeletingTheLanguageInUseAsksFirst)
{
    // The confirm box is expected only when the deleted file is the language in use. When it is,
    // the user's answer decides whether the file goes.
    const struct {
        const char *what;
        const char *inUse;
        bool answer;
        bool asked;
        bool deleted;
    } cases[] = {
        { "another language in use", "src.txt", false, false, true },
        { "in use, the user says No", "deu.txt", false, true, false },
        { "in use, the user says Yes", "deu.txt", true, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Editor e;
        RegistryRoutines settings(e.home.settingsFile());
        // The language in use is written before the click, and confirmAnswer is the answer the
        // preset box gives to a confirm.
        catalogue::write(settings, catalogue::kLanguageFile, c.inUse);
        e.boxes.confirmAnswer = c.answer;
        e.show("src.txt", "deu.txt");
        e.click("cmdDelete");
        // A run counts as asked only if the first box shown is of the confirm kind.
        const bool asked = !e.boxes.shown.isEmpty() && e.boxes.shown[0].kind == "confirm";
        EXPECT_EQ(asked, c.asked);
        if (asked) {
            EXPECT_TRUE(e.boxes.shown[0].text.contains("deu.txt"))
                << e.boxes.shown[0].text.toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(e.trans("deu.txt")), !c.deleted);
        // The combo holds src.txt and deu.txt, so one entry is left after a delete and two when
        // the file is kept.
        EXPECT_EQ(e.combo("cmbTrans")->count(), c.deleted ? 1 : 2);
    }
}

class ReadyProbe final : public StartupProbe {
public:
    // Both probe queries get fixed answers, so the run does not depend on the host machine.
    QString firstPlaybackDevice() override { return QStringLiteral("default"); }
    bool speechEngineInstalled() override { return true; }
};

TEST(TranslationEditorStart, ARightToLeftTranslationIsMirroredAtTheNextStart)
{
    const Qt::LayoutDirection appDirection = QGuiApplication::layoutDirection();
    // Each round makes heb.txt with the direction under test, sets it as the language in use, and
    // starts the desktop app from those settings. The text table, main window, application and
    // translation editor must then all share that direction. The application direction is restored
    // at the end of each round, so the next round starts from the direction the process began
    // with.
    for (const bool rightToLeft : { false, true }) {
        Editor e;
        e.fileDialog("cmdNew", "heb.txt", rightToLeft);
        ASSERT_TRUE(QFileInfo::exists(e.trans("heb.txt")));
        RegistryRoutines settings(e.home.settingsFile());
        catalogue::write(settings, catalogue::kLanguageFile, "heb.txt");
        catalogue::write(settings, catalogue::kFirstStartDone, true);

        LoopbackChannelFactory channels;
        RecordingLineLauncher launcher;
        RecordingServiceManager manager;
        RecordingNotifier notifier(false);
        ReadyProbe probe;
        SystemClock clock;
        PresetMessageBoxes boxes;
        DeskApp desk({ e.home, channels, launcher, manager, notifier, probe, clock, boxes,
                       e.tmp.runtime() + "/quordesk.lock" });
        desk.start({});
        // The main window appears only after start returns, so the check polls.
        QTRY_VERIFY(desk.mainWindow() != nullptr);
        const Qt::LayoutDirection expected = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        EXPECT_EQ(desk.texts().rightToLeft(), rightToLeft);
        EXPECT_EQ(desk.mainWindow()->layoutDirection(), expected);
        EXPECT_EQ(QGuiApplication::layoutDirection(), expected);

        // The editor opens from the main window's menu, mirrored like the rest.
        auto *action = desk.mainWindow()->findChild<QAction *>("Translation");
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isEnabled());
        // Triggering the menu action must create and show the translation editor.
        action->trigger();
        ASSERT_NE(desk.translationEditor(), nullptr);
        EXPECT_TRUE(desk.translationEditor()->isVisible());
        EXPECT_EQ(desk.translationEditor()->layoutDirection(), expected);
        QGuiApplication::setLayoutDirection(appDirection);
    }
}

} // namespace
} // namespace quorvel::test
