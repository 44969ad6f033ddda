// Renders the contacts window with sample contacts and the contact editor on each of its tabs
// into PNG files: contacts_screenshots OUTPUT_FOLDER.

#include "controls/audio/RecordingWave.h"
#include "desktop/contacts/FrmContact.h"
#include "desktop/contacts/FrmContactList.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "shared/contacts/ContactRecord.h"
#include "shared/contacts/ContactsFile.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>

using namespace quorvel;

namespace {

using F = ContactRecord::Field;

// Builds one sample record. Mode "4" also gets pick-up "1", the given greeting and 4 rings. Every
// other mode gets 1 ring and no greeting.
ContactRecord sample(const char *name, const char *callerName, const char *number, const char *mode,
                     const char *events, bool emergency, const char *picture,
                     const char *greeting = "", const char *notes = "")
{
    ContactRecord r;
    r.setField(F::Name, QString::fromUtf8(name));
    r.setField(F::Picture, QString::fromUtf8(picture));
    r.setField(F::CallerName, QString::fromUtf8(callerName));
    r.setField(F::CallerNumber, QString::fromUtf8(number));
    r.setField(F::AnswerMode, QString::fromUtf8(mode));
    // The mode is compared as bytes, so only the exact text "4" counts; "04" does not.
    if (QByteArray(mode) == "4") {
        r.setField(F::PickUp, QStringLiteral("1"));
        r.setField(F::Greeting, QString::fromUtf8(greeting));
        r.setField(F::Rings, QStringLiteral("4"));
    } else {
        r.setField(F::Rings, QStringLiteral("1"));
    }
    r.setField(F::Emergency, emergency ? QStringLiteral("1") : QStringLiteral("0"));
    r.setField(F::EventsMode, QString::fromUtf8(events));
    r.setField(F::Notes, QString::fromUtf8(notes));
    return r;
}

// Draws a 96x96 filled square with two letters on it. It is saved as ada.png in Pics/, the file
// Ada's sample record names.
void samplePicture(const DataHome &home)
{
    QPixmap picture(96, 96);
    picture.fill(QColor(0x2e, 0x6d, 0xa4));
    QPainter p(&picture);
    p.setPen(Qt::white);
    p.setFont(QFont(p.font().family(), 36, QFont::Bold));
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("AB"));
    p.end();
    // The save needs Pics/ to exist, which is why main creates it first.
    picture.save(home.picsDir() + QStringLiteral("/ada.png"));
}

} // namespace

// Returns 2 when no output folder was given, 1 when any screenshot failed to save, and 0
// otherwise.
int main(int argc, char **argv)
{
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    QDir().mkpath(home.picsDir());
    samplePicture(home);
    // Gives Ada's greeting "Away" a file by copying Default.wav from the scratch home. The result
    // of the copy is not checked.
    QFile::copy(home.greetsDir() + QStringLiteral("/Default.wav"),
                home.greetsDir() + QStringLiteral("/Away.wav"));
    RegistryRoutines settings(home.settingsFile());
    TranslationTable texts;
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    PresetMessageBoxes boxes;
    PresetFileDialogs files;
    RecordingWave wave;

    // Five records in one append, in list order. Ada is record 1, which openEdit relies on below.
    ContactsFile(home.contactsFile())
        .appendMany({ sample("Ada Brennan", "ADA BRENNAN", "0612345678", "4", "1", true, "ada.png",
                             "Away", "Sister. Calls on Sundays."),
                      sample("Sales lines", "", "0800", "2", "2", false, ""),
                      sample("Mum", "MUM", "5550001", "3", "1", true, ""),
                      sample("Office", "ACME LTD", "0201234567", "1", "1", false, ""),
                      sample("Withheld", "", "", "2", "2", false, "") });

    // Each shot is folded in with &=, so one failed save does not stop the later shots.
    bool ok = true;
    FrmContact editor({ home, settings, texts, boxes, files, wave });
    {
        // The list takes the editor by reference and lives in its own block. It is destroyed
        // before the editor is opened for its own shots.
        FrmContactList list(home, editor, texts, boxes);
        list.resize(900, 320);
        ok &= test::saveScreenshot(&list, out + QStringLiteral("/contacts-list.png"));
    }
    // Opens Ada as record 1 with her caller name and number, so the tabs show a filled-in contact.
    editor.openEdit(QStringLiteral("Ada Brennan"), 1, QStringLiteral("ADA BRENNAN"),
                    QStringLiteral("0612345678"));
    auto *tabs = editor.findChild<QTabWidget *>(QStringLiteral("TabStrip1"));
    // One file-name part per tab, taken in tab order by the index below.
    const char *names[] = { "general", "answering", "events", "notes" };
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        ok &= test::saveScreenshot(
            &editor, out + QStringLiteral("/contact-editor-%1.png").arg(QLatin1String(names[i])));
    }
    // The same editor is closed and reopened as a new contact, so the last shot shows an empty
    // contact's answering tab.
    editor.reject();
    editor.openNew();
    tabs->setCurrentIndex(1);
    ok &= test::saveScreenshot(&editor, out + QStringLiteral("/contact-editor-new-answering.png"));
    return ok ? 0 : 1;
}
