// Renders the translator with a sample translation, its entry dialog and its file dialog into
// PNG files: trans_screenshots OUTPUT_FOLDER. scripts/screenshots runs it offscreen.

#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/tools/FrmTrans.h"
#include "desktop/tools/FrmTransFile.h"
#include "desktop/tools/FrmTranser.h"
#include "shared/translation/TranslationFiles.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QTableWidget>

using namespace quorvel;

// Builds a scratch data home holding a German translation of eleven entries and an empty heb.txt,
// then saves four PNG screenshots into the folder given on the command line. One FrmTranser shows
// the German grid with row 3 selected, then the entry dialog for that row, then the file dialog
// for heb.txt. Each dialog is closed before the next step. A second window is then built after the
// application direction is switched to right-to-left. A missing folder exits with 2; any
// screenshot that fails or has no dialog to capture makes the exit code 1.
int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    // This follows the platform choice, because Qt picks its platform plugin when the application
    // object is built.
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    if (out.isEmpty())
        return 2;
    // Every language file is written under this scratch home, and `home` refers into it, so it
    // must outlive both windows.
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    TranslationTable texts;
    PresetMessageBoxes boxes;

    TranslationFiles files(home);
    files.create(QStringLiteral("deu.txt"), false);
    const struct {
        int entry;
        const char *text;
    } german[] = {
        { 11, "OK" },
        { 13, "Ausgehender Anruf" },
        { 14, "Leitungsdienst Quorline" },
        { 18, "Der Leitungsdienst startet..." },
        { 19, "Anrufe" },
        { 20, "''Schreibtisch" },
        { 21, "Datei" },
        { 22, "Anrufdetails" },
        { 24, "L\u00f6schen" },
        { 28, "Ausblenden" },
        { 29, "Beenden" },
    };
    for (const auto &g : german)
        files.setEntry(QStringLiteral("deu.txt"), g.entry, QString::fromUtf8(g.text));
    files.create(QStringLiteral("heb.txt"), true);

    bool ok = true;
    FrmTranser window(home, texts, boxes);
    window.setCmbs(QStringLiteral("eng.txt"), QStringLiteral("deu.txt"));
    window.load();
    auto *grid = window.findChild<QTableWidget *>(QStringLiteral("vbalGrid1"));
    // Row 3 is the row that openEntry(3) opens below, so the grid and entry shots show the same
    // entry.
    grid->setCurrentCell(3, FrmTranser::ColTrans);
    // The save call comes before `&& ok`, so every screenshot is still taken after an earlier one
    // fails.
    ok = test::saveScreenshot(&window, out + QStringLiteral("/translator.png")) && ok;

    window.openEntry(3);
    if (FrmTrans *entry = window.entryDialog())
        ok = test::saveScreenshot(entry, out + QStringLiteral("/translator-entry.png")) && ok;
    else
        ok = false;
    if (window.entryDialog())
        window.entryDialog()->close();

    // The translation side is switched to heb.txt and reloaded first, so editFile opens the dialog
    // for that file.
    window.setCmbs(QStringLiteral("eng.txt"), QStringLiteral("heb.txt"));
    window.load();
    window.editFile();
    if (FrmTransFile *file = window.fileDialog())
        ok = test::saveScreenshot(file, out + QStringLiteral("/translator-file.png")) && ok;
    else
        ok = false;
    if (window.fileDialog())
        window.fileDialog()->close();

    // A right-to-left language in use: the whole window is mirrored.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    // This window is built after the direction change, because a new widget takes the
    // application's layout direction when it is created.
    FrmTranser mirrored(home, texts, boxes);
    mirrored.setCmbs(QStringLiteral("deu.txt"), QStringLiteral("heb.txt"));
    mirrored.load();
    ok = test::saveScreenshot(&mirrored, out + QStringLiteral("/translator-rtl.png")) && ok;
    return ok ? 0 : 1;
}
