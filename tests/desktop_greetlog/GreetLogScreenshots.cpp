// Renders the greeting creator (microphone, recording, speech) and the journal viewer with
// sample journals into PNG files: greetlog_screenshots OUTPUT_FOLDER. scripts/screenshots runs
// it on the offscreen platform.

#include "controls/audio/RecordingWave.h"
#include "desktop/journal/PresetFileDialogs.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/tools/FrmGreetCreator.h"
#include "desktop/tools/FrmLog.h"
#include "desktop/tools/SpeechSender.h"
#include "shared/common/Clock.h"
#include "shared/translation/TranslationTable.h"
#include "tests/support/ScreenshotSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

using namespace quorvel;

namespace {

// Speech sender that accepts every request and records nothing, so the creator's speech buttons go
// ahead without a service.
class QuietSpeech final : public SpeechSender {
public:
    bool sendSpeech(const QStringList &) override { return true; }
};

// Writes one journal file as UTF-8 into the journal folder. A file that cannot be opened is
// skipped without notice, and the folder is not created here.
void writeJournal(const DataHome &home, const QString &name, const QString &text)
{
    QFile file(home.journalDir() + QLatin1Char('/') + name);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    // This is called before QApplication, because the platform plugin is chosen when the
    // application object is built.
    test::useOffscreenUnlessSet();
    QApplication app(argc, argv);
    // An empty folder ends the run with 2, kept apart from the 1 returned when a screenshot fails.
    const QString out = test::screenshotFolder(argc, argv);
    if (out.isEmpty())
        return 2;
    // The scratch home supplies the folder tree, including the English language file loaded next.
    const test::ScratchHome scratch;
    const DataHome &home = scratch.home;
    TranslationTable texts;
    texts.loadLanguageFile(home.transDir() + QStringLiteral("/eng.txt"));
    // Time on a manual clock moves only on advance(), so timers the dialogs start fire only when
    // the program advances it.
    ManualClock clock(QDateTime(QDate(2026, 1, 5), QTime(10, 0)));
    RecordingWave wave;
    // One device on each side, so the creator's device lists are not empty.
    wave.setInputDevices({ QStringLiteral("default") });
    wave.setOutputDevices({ QStringLiteral("default") });
    QuietSpeech speech;
    PresetMessageBoxes boxes;
    PresetFileDialogs dialogs;
    // ok collects the results. Each save is written before "&& ok", so every later screenshot is
    // still taken after one fails.
    bool ok = true;

    {
        FrmGreetCreator creator(wave, speech, boxes, texts, clock, home, {});
        creator.findChild<QLineEdit *>(QStringLiteral("txtGreetingName"))
            ->setText(QStringLiteral("Back soon"));
        ok = test::saveScreenshot(&creator, out + QStringLiteral("/greet-creator.png")) && ok;
        QTest::mouseClick(creator.findChild<QPushButton *>(QStringLiteral("cmdRec")),
                          Qt::LeftButton);
        // Moves the clock 42 000 ms while recording runs, so the recording shot is taken 42
        // seconds into the take.
        clock.advance(42 * 1000);
        ok = test::saveScreenshot(&creator, out + QStringLiteral("/greet-creator-recording.png"))
            && ok;
        QTest::mouseClick(creator.findChild<QPushButton *>(QStringLiteral("cmdStopRec")),
                          Qt::LeftButton);
        creator.findChild<QRadioButton *>(QStringLiteral("ptnTTS"))->click();
        creator.findChild<QTextEdit *>(QStringLiteral("txtTTS"))
            ->setPlainText(QStringLiteral("Hello, you have reached Ada and Sam. We cannot take "
                                          "your call right now; please try again this evening."));
        // QuietSpeech accepts the rendering request, but no rendered file ever arrives, so the
        // shot is taken with the request still open.
        QTest::mouseClick(creator.findChild<QPushButton *>(QStringLiteral("cmdCreateGreeting")),
                          Qt::LeftButton);
        ok = test::saveScreenshot(&creator, out + QStringLiteral("/greet-creator-speech.png"))
            && ok;
    }

    // writeJournal does not create the folder, so it is made first.
    QDir().mkpath(home.journalDir());
    // US English, matching the AM/PM times written in the journals below.
    const LocaleText us(QLocale(QLocale::English, QLocale::UnitedStates));
    // Each file is named by its day with a _Sys or _Calls suffix. Each line is a time, " : " and
    // its text, ended by CRLF.
    writeJournal(home, QStringLiteral("1-5-26_Sys.txt"),
                 QStringLiteral("9:58:01 AM : LoadLine->Line opened on /dev/ttyACM0 (USB Voice "
                                "Modem)(0)\r\n"
                                "10:02:17 AM : Tapi_Offering->Incoming call(0)\r\n"
                                "10:02:23 AM : Tapi_CID->0612345678 ADA BRENNAN(0)\r\n"
                                "10:02:31 AM : AnswerMachine->Greeting \"Back soon\" played(0)\r\n"
                                "10:02:44 AM : Tapi_Idle->Call ended(0)\r\n"
                                "10:15:09 AM : ErrMakeWave->MakeWave could not write "
                                "/home/ada/.local/share/quorvel/Greets/tmpTTSGreet.wav: No space "
                                "left on device(0)\r\n"));
    writeJournal(home, QStringLiteral("1-5-26_Calls.txt"),
                 QStringLiteral("10:02:44 AM : ADA BRENNAN 0612345678 (Answered)\r\n"));
    writeJournal(home, QStringLiteral("1-4-26_Sys.txt"),
                 QStringLiteral("8:00:00 AM : Automatic->Line opened by the schedule(0)\r\n"));
    writeJournal(home, QStringLiteral("12-31-25_Sys.txt"),
                 QStringLiteral("11:59:59 PM : Automatic->Line closed by the schedule(0)\r\n"));
    // All four journals exist before the viewer is built and shot.
    FrmLog log(home, texts, clock, boxes, dialogs, us);
    auto *files = log.findChild<QListWidget *>(QStringLiteral("List1"));
    // The shot is taken with the list's second row chosen rather than its first.
    files->setCurrentRow(1);
    ok = test::saveScreenshot(&log, out + QStringLiteral("/log-viewer.png")) && ok;
    // Exit 0 when every screenshot was saved, 1 when any save failed.
    return ok ? 0 : 1;
}
