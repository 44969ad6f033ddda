// Renders the three pages of the events dialog into PNG files:
// events_screenshots OUTPUT_FOLDER. scripts/screenshots runs it on the offscreen platform.

#include "controls/audio/RecordingWave.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/notify/FrmMessenger.h"
#include "desktop/settings/FrmEvents.h"
#include "desktop/settings/PresetColourDialogs.h"
#include "shared/common/Clock.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>

using namespace quorvel;

namespace {

// Renders each of the events dialog's three pages to a PNG in the folder named on the command
// line. It fills a scratch data home with greeting and sound files, each holding only four header
// bytes, so the dialog's lists have entries. It writes settings that turn on most options and pick
// a Personal popup with its own colours, then builds the dialog over that home. The exit status is
// 2 with no folder, 1 if any page failed to save, and 0 otherwise.
void touch(const QString &path)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("RIFF");
}

} // namespace

int main(int argc, char **argv)
{
    // Called before QApplication is built, since Qt picks its platform plugin when the application
    // object is constructed.
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    const QString out = test::screenshotFolder(argc, argv);
    if (out.isEmpty())
        return 2;
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    for (const char *g : { "Away", "Business hours", "Hello" })
        touch(home.greetsDir() + QStringLiteral("/%1.wav").arg(QLatin1String(g)));
    for (const char *s : { "Bell.wav", "Chime.wav" })
        touch(home.soundDir() + QLatin1Char('/') + QLatin1String(s));

    // Values are written before the dialog is constructed, which reads them when it opens.
    RegistryRoutines settings(home.settingsFile());
    namespace cat = catalogue;
    cat::write(settings, cat::kAnswerUnanswered, true);
    cat::write(settings, cat::kRingsBeforeAnswer, "4");
    // The chosen greeting matches one of the files made above, so the list has it as an entry to
    // select.
    cat::write(settings, cat::kGreeting, "Business hours");
    cat::write(settings, cat::kShowCall, true);
    cat::write(settings, cat::kShowLineControl, true);
    cat::write(settings, cat::kPlayOnCall, true);
    cat::write(settings, cat::kCallSound, "Chime.wav");
    cat::write(settings, cat::kSayOnCall, true);
    cat::write(settings, cat::kCallSpeechText, "Call from <CALLER_NAME> at <TIME>");
    cat::write(settings, cat::kPopupAnimate, true);
    cat::write(settings, cat::kPopupAnimateSpeed, 60);
    cat::write(settings, cat::kPopupAutoClose, true);
    cat::write(settings, cat::kPopupCloseAfter, "15");
    cat::write(settings, cat::kBalloonCloseAfter, "10");
    cat::write(settings, cat::kPopupStyle, "Personal");
    cat::write(settings, cat::kPopupTitleColour,
               FrmMessenger::colourToStored(QColor(0x6a, 0x1b, 0x9a)));
    cat::write(settings, cat::kPopupBackColour,
               FrmMessenger::colourToStored(QColor(0xfd, 0xf6, 0xe3)));
    cat::write(settings, cat::kPopupTextColour,
               FrmMessenger::colourToStored(QColor(0x26, 0x32, 0x38)));

    TranslationTable texts;
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    ManualClock clock;
    RecordingWave wave;
    PresetMessageBoxes boxes;
    PresetFileDialogs files;
    PresetColourDialogs colours;
    FrmEvents events(home, settings, texts, clock, wave, boxes, files, colours);
    events.setGreetingCreatorAvailable(true);
    // At least 520 by 380, and larger when the dialog's own size hint asks for more.
    events.resize(events.sizeHint().expandedTo(QSize(520, 380)));

    bool ok = true;
    const char *names[] = { "events_answering.png", "events_incoming.png", "events_advanced.png" };
    for (int page = 1; page <= 3; ++page) {
        events.showPage(page, false);
        // The save runs before the &&, so a failed page never skips the pages after it.
        ok = test::saveScreenshot(&events, out + QLatin1Char('/') + QLatin1String(names[page - 1]))
            && ok;
    }
    return ok ? 0 : 1;
}
