// The greeting creator: recording from the file sound device, play-back, the three-minute
// limit, the speech requests and the wait for the rendered file, the name checks and OK.
#include "controls/audio/AudioFile.h"
#include "controls/audio/SoundWave.h"
#include "desktop/journal/PresetMessageBoxes.h"
#include "desktop/tools/FrmGreetCreator.h"
#include "desktop/tools/SpeechSender.h"
#include "tests/desktop_host/ProxyRig.h"
#include "tests/support/GtestQtWaits.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TempHome.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

#include <cmath>

namespace quorvel::test {
namespace {

// Records each request's fields in order while listening. With listening false it returns false
// and records nothing, which the tests use for a service that is away.
class RecordingSpeechSender final : public SpeechSender {
public:
    bool sendSpeech(const QStringList &fields) override
    {
        if (!listening)
            return false;
        sent.append(fields);
        return true;
    }
    bool listening = true;
    QList<QStringList> sent;
};

// Root mean square of samples[from, to), with to clamped to the vector's size; an empty range
// gives 0. A half-scale sine gives about 0.354, and all-zero silence gives exactly 0.
double rmsOf(const std::vector<float> &samples, size_t from, size_t to)
{
    to = std::min(to, samples.size());
    if (from >= to)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// A tone of `ms` milliseconds, 16 kHz stereo, so the recording has to convert it.
void writeTone(const QString &path, int ms)
{
    const int rate = 16000;
    std::vector<float> samples;
    // There are rate * ms / 1000 frames, and each is pushed twice, as left and right. For example,
    // 400 ms gives 6400 frames and 12800 floats of a 440 Hz sine at half scale.
    for (int i = 0; i < rate * ms / 1000; ++i) {
        const float v = 0.5f * float(std::sin(2 * M_PI * 440 * i / rate));
        samples.push_back(v);
        samples.push_back(v);
    }
    ASSERT_TRUE(AudioFile::writeWav(path, AudioFile::toPcm16(samples), rate, 2).ok());
}

// Builds one greeting creator on a SoundWave that reads and writes files in a temporary sound
// folder. It comes with a two-entry greeting list and numbered texts.
struct Creator {
    Creator()
        : home(tmp.home())
    {
        home.ensure();
        QDir().mkpath(home.greetsDir());
        // The sound folder is named in QUORVEL_AUDIO_DIR before the SoundWave exists. Tests put
        // microphone.wav in it before recording.
        qputenv("QUORVEL_AUDIO_DIR", QFile::encodeName(sound.path()));
        // With the numbered language file, texts come back as "T" plus their entry number, which
        // is what checks such as "T860" compare against.
        writeNumberedLanguage(home.path("Trans/numbered.txt"));
        texts.loadLanguageFile(home.path("Trans/numbered.txt"));
        wave = std::make_unique<SoundWave>(nullptr);
        wave->initialize();
        list.addItems({ "Default", "Away" });
        dialog = std::make_unique<FrmGreetCreator>(*wave, speech, boxes, texts, clock, home,
                                                   FrmGreetCreator::Devices { 1, 0 });
        dialog->setCombList(&list);
        dialog->show();
    }
    // The dialog, which was handed *wave, goes before the wave. The variable is cleared so later
    // tests start without it.
    ~Creator()
    {
        dialog.reset();
        wave.reset();
        qunsetenv("QUORVEL_AUDIO_DIR");
    }

    // Finds a child by object name. A missing one records a non-fatal failure naming it and
    // returns null.
    template <typename T = QPushButton> T *w(const char *name)
    {
        T *found = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // As the user's click, wherever the button draws its text.
    void click(const char *name) { w<QAbstractButton>(name)->click(); }
    // The text of every box shown so far, in showing order.
    QStringList infoTexts() const
    {
        QStringList out;
        for (const auto &b : boxes.shown)
            out << b.text;
        return out;
    }
    QString greet(const QString &name) const { return home.greetsDir() + "/" + name + ".wav"; }
    // Records from the file device until `ms` of audio are in the take.
    void recordFor(int ms)
    {
        click("cmdRec");
        ASSERT_TRUE(wave->isRecording());
        const QString part = dialog->micWorkFile() + ".part";
        // Waits for the .part file to reach a 44-byte WAV header plus 16 bytes per millisecond,
        // the rate of 8000 Hz mono 16-bit audio: 700 ms needs 11 244 bytes, with up to 10 s
        // allowed.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= 44 + 16 * ms, 10000);
        click("cmdStopRec");
    }
    void writeRendered(const QString &path)
    {
        // 4000 samples of 0.25 at 8000 Hz mono: half a second of steady sound, written where the
        // service's rendering would land.
        std::vector<float> samples(4000, 0.25f);
        ASSERT_TRUE(AudioFile::writeWav(path, AudioFile::toPcm16(samples), 8000, 1).ok());
    }

    // Declared before home, because home is built from tmp.home() and members are built in
    // declaration order.
    TempHome tmp;
    DataHome home;
    QTemporaryDir sound;
    TranslationTable texts;
    ManualClock clock;
    RecordingSpeechSender speech;
    PresetMessageBoxes boxes;
    std::unique_ptr<SoundWave> wave;
    // The greeting list the dialog is given through setCombList; it starts with "Default" and
    // "Away".
    QComboBox list;
    std::unique_ptr<FrmGreetCreator> dialog;
};

TEST(GreetCreator, AMicrophoneRecordingFromTheFileDeviceBecomesTheNamedGreeting)
{
    Creator c;
    // The file device supplies 400 ms of tone to a 700 ms take, so the rest of the take must be
    // silence.
    writeTone(c.sound.path() + "/microphone.wav", 400);
    // The microphone method is selected at start, so there is nothing to play yet and the speech
    // text box is off.
    EXPECT_FALSE(c.w("cmdPlay")->isEnabled());
    EXPECT_FALSE(c.w<QTextEdit>("txtTTS")->isEnabled());

    c.recordFor(700);
    EXPECT_TRUE(c.dialog->microphoneGreetingMade());
    EXPECT_TRUE(c.w("cmdPlay")->isEnabled());
    EXPECT_TRUE(c.w("cmdRec")->isEnabled());
    EXPECT_FALSE(c.w<QLabel>("lblRec")->isEnabled());

    // Play-back on the file device: the bar spans the take and the end resets the buttons.
    c.click("cmdPlay");
    EXPECT_TRUE(c.wave->isPlaying());
    EXPECT_FALSE(c.w("cmdRec")->isEnabled());
    EXPECT_TRUE(c.w<QLabel>("lblPlay")->isEnabled());
    // The bar's maximum is at least the 700 ms that were recorded.
    EXPECT_GE(c.w<QProgressBar>("ProgressBarPlay")->maximum(), 700);
    QTRY_VERIFY(c.wave->playPosition() > 0);
    // One play tick lets the dialog put the play position onto the bar.
    c.clock.advance(FrmGreetCreator::kPlayTickMs);
    EXPECT_GT(c.w<QProgressBar>("ProgressBarPlay")->value(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!c.w<QLabel>("lblPlay")->isEnabled(), 10000);
    EXPECT_TRUE(c.w("cmdRec")->isEnabled());
    EXPECT_EQ(c.w<QProgressBar>("ProgressBarPlay")->value(), 0);

    QSignalSpy created(c.dialog.get(), &FrmGreetCreator::greetingCreated);
    // The title follows the name box as typed, spaces included. The greeting's name is trimmed,
    // added as the list's third entry and chosen.
    QTest::keyClicks(c.w<QLineEdit>("txtGreetingName"), " Hello ");
    EXPECT_EQ(c.dialog->windowTitle(), " Hello ");
    c.click("cmdOK");
    EXPECT_TRUE(c.boxes.shown.isEmpty()) << c.infoTexts().join("; ").toStdString();
    ASSERT_EQ(created.count(), 1);
    EXPECT_EQ(created.at(0).at(0).toString(), "Hello");
    EXPECT_EQ(c.list.currentText(), "Hello");
    EXPECT_EQ(c.list.count(), 3);
    EXPECT_EQ(c.dialog->result(), QDialog::Accepted);

    AudioBuffer greeting;
    ASSERT_TRUE(AudioFile::read(c.greet("Hello"), &greeting).ok());
    EXPECT_EQ(greeting.sampleRate, 8000);
    EXPECT_EQ(greeting.channels, 1);
    EXPECT_GE(greeting.durationMs(), 700);
    // The microphone's words, then its silence.
    EXPECT_GT(rmsOf(greeting.samples, 200, 2800), 0.2);
    EXPECT_EQ(rmsOf(greeting.samples, 3600, 5600), 0.0);
    // The .part file is gone once the greeting has been written.
    EXPECT_FALSE(QFile::exists(c.greet("Hello") + ".part"));
}

TEST(GreetCreator, RecordingStopsByItselfAfterThreeMinutes)
{
    Creator c;
    c.click("cmdRec");
    ASSERT_TRUE(c.wave->isRecording());
    // 179 s in, the take is still running and the bar counts seconds. The 180th second stops the
    // recording as cmdStopRec would, and no timer is left running.
    c.clock.advance(179 * 1000);
    EXPECT_TRUE(c.wave->isRecording());
    EXPECT_EQ(c.w<QProgressBar>("ProgressBarRec")->value(), 179);
    c.clock.advance(1000);
    EXPECT_FALSE(c.wave->isRecording());
    EXPECT_TRUE(c.dialog->microphoneGreetingMade());
    EXPECT_TRUE(c.w("cmdRec")->isEnabled());
    EXPECT_TRUE(c.w("cmdPlay")->isEnabled());
    EXPECT_EQ(c.clock.pendingTimers(), 0);
}

TEST(GreetCreator, ARecordingThatCannotStartIsReportedAndMakesNothing)
{
    Creator c;
    c.dialog.reset();
    // Input device 42 does not exist, so cmdRec shows the wave's own error text rather than a
    // numbered entry, and nothing is made.
    c.dialog = std::make_unique<FrmGreetCreator>(*c.wave, c.speech, c.boxes, c.texts, c.clock,
                                                 c.home, FrmGreetCreator::Devices { 42, 0 });
    c.dialog->show();
    c.click("cmdRec");
    ASSERT_EQ(c.boxes.shown.size(), 1);
    EXPECT_EQ(c.boxes.shown[0].text, "no such input device 42");
    EXPECT_FALSE(c.dialog->microphoneGreetingMade());
    EXPECT_TRUE(c.w("cmdRec")->isEnabled());
    EXPECT_FALSE(c.w("cmdPlay")->isEnabled());
    // OK then reports entry 860, because no greeting was made.
    c.click("cmdOK");
    EXPECT_EQ(c.boxes.shown.constLast().text, "T860");
}

TEST(GreetCreator, NameChecks)
{
    // entry is what nameProblem returns: 0 for an accepted name, otherwise the text entry to show.
    const struct {
        QString name;
        int entry;
    } cases[] = {
        { "Hello", 0 },
        { " Hello ", 0 },
        { "Back at 5.30", 0 },
        { QString(32, 'a'), 0 },
        { "", 861 },
        { "   ", 861 },
        { QString(33, 'a'), 862 },
        { "a?b", 863 },
        { "a*b", 863 },
        { "a:b", 863 },
        { "a<b>", 863 },
        { "a|b", 863 },
        { "a\\b", 863 },
        { "a\"b", 863 },
        { "../Contactes", 863 },
        { "..", 863 },
        { ".", 863 },
        { ".x", 864 },
        { " .hidden", 864 },
        { "line\nbreak", 863 },
        { "tab\there", 863 },
        { "tmpMicGreet", 194 },
        { " TMPTTSGREET ", 194 },
        { "tmpMicGreet2", 0 },
    };
    for (const auto &t : cases)
        EXPECT_EQ(FrmGreetCreator::nameProblem(t.name), t.entry) << t.name.toStdString();
}

TEST(GreetCreator, TheNameBoxRefusesForbiddenKeysAndA33rdCharacter)
{
    Creator c;
    auto *name = c.w<QLineEdit>("txtGreetingName");
    // The '?' key is dropped and balloon 863 is raised. At 32 characters the next key is dropped
    // with balloon 862, and after Backspace the title keeps following the text.
    QTest::keyClicks(name, "ab?c");
    EXPECT_EQ(name->text(), "abc");
    EXPECT_EQ(c.dialog->lastBalloonText(), "T863");
    name->setText(QString(32, 'x'));
    QTest::keyClicks(name, "y");
    EXPECT_EQ(name->text(), QString(32, 'x'));
    EXPECT_EQ(c.dialog->lastBalloonText(), "T862");
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(name->text().size(), 31);
    EXPECT_EQ(c.dialog->windowTitle(), QString(31, 'x'));
}

TEST(GreetCreator, OkChecksInOrderAndLeavesTheDialogOpen)
{
    Creator c;
    // Whatever .wav files home.ensure() placed; by the end only the microphone work file may have
    // been added to them.
    const QStringList shipped = QDir(c.home.greetsDir()).entryList({ "*.wav" }, QDir::Files);
    auto *name = c.w<QLineEdit>("txtGreetingName");
    // Nothing made yet.
    c.click("cmdOK");
    // A microphone greeting, but "Text To Speech" is selected: that method made nothing.
    c.recordFor(100);
    c.click("ptnTTS");
    c.click("cmdOK");
    c.click("ptnSpeacker");
    c.click("cmdOK");
    name->setText("   ");
    c.click("cmdOK");
    name->setText("a/b");
    c.click("cmdOK");
    name->setText("tmpTTSGreet");
    c.click("cmdOK");
    // The check that the selected method made something (860) comes before any name check. "a/b"
    // gives 863 like the table's other forbidden characters, and the work-file name gives 194. No
    // failure closes the dialog or adds to the list.
    EXPECT_EQ(c.infoTexts(), QStringList({ "T860", "T860", "T861", "T861", "T863", "T194" }));
    EXPECT_TRUE(c.dialog->isVisible());
    EXPECT_EQ(c.list.count(), 2);
    QStringList greetings = QDir(c.home.greetsDir()).entryList({ "*.wav" }, QDir::Files);
    // The microphone take lives in the greetings folder as tmpMicGreet.wav, so it is left out of
    // the comparison.
    greetings.removeAll("tmpMicGreet.wav");
    EXPECT_EQ(greetings, shipped);
}

TEST(GreetCreator, AFailedCopyIsReportedAndTheNameIsNotListed)
{
    Creator c;
    c.recordFor(100);
    QSignalSpy created(c.dialog.get(), &FrmGreetCreator::greetingCreated);
    // Removing the work file makes the copy fail. The box text starts with 195 and goes on, no
    // signal is emitted, and neither a list entry nor a file appears.
    QFile::remove(c.dialog->micWorkFile());
    c.w<QLineEdit>("txtGreetingName")->setText("Gone");
    c.click("cmdOK");
    ASSERT_EQ(c.boxes.shown.size(), 1);
    EXPECT_TRUE(c.boxes.shown[0].text.startsWith("T195")) << c.boxes.shown[0].text.toStdString();
    EXPECT_EQ(created.count(), 0);
    EXPECT_EQ(c.list.count(), 2);
    EXPECT_TRUE(c.dialog->isVisible());
    EXPECT_FALSE(QFile::exists(c.greet("Gone")));

    // An existing greeting of the name is replaced whole.
    writeFile(c.greet("Away"), "old");
    c.recordFor(100);
    c.w<QLineEdit>("txtGreetingName")->setText("Away");
    c.click("cmdOK");
    EXPECT_EQ(created.count(), 1);
    EXPECT_EQ(readFile(c.greet("Away")), readFile(c.dialog->micWorkFile()));
    EXPECT_EQ(c.list.count(), 2);
    EXPECT_EQ(c.list.currentText(), "Away");
}

TEST(GreetCreator, SpeechRequestsGoToTheService)
{
    Creator c;
    c.click("ptnTTS");
    // Choosing speech turns cmdRec off and the text box on. SpeakBtn, StopBtn and
    // cmdCreateGreeting each send one request, in that order, and only the last names a target
    // file in the greetings folder.
    EXPECT_FALSE(c.w("cmdRec")->isEnabled());
    EXPECT_TRUE(c.w<QTextEdit>("txtTTS")->isEnabled());
    c.w<QTextEdit>("txtTTS")->setPlainText("Not at home");
    c.click("SpeakBtn");
    c.click("StopBtn");
    c.click("cmdCreateGreeting");
    ASSERT_EQ(c.speech.sent.size(), 3);
    EXPECT_EQ(c.speech.sent[0], QStringList({ "Say", "Not at home" }));
    EXPECT_EQ(c.speech.sent[1], QStringList({ "StopSay" }));
    EXPECT_EQ(c.speech.sent[2],
              QStringList({ "MakeWave", "Not at home", c.home.greetsDir() + "/tmpTTSGreet.wav" }));
    // Trying the text out makes no greeting.
    EXPECT_FALSE(c.dialog->speechGreetingMade());
    // The MakeWave request leaves a rendering pending.
    EXPECT_TRUE(c.dialog->renderPending());
}

TEST(GreetCreator, OkWaitsForTheRenderedFileInsteadOfCopyingAnOldOne)
{
    Creator c;
    // The previous rendering: what OK copied before this one was done.
    writeFile(c.dialog->speechWorkFile(), "stale rendering");
    c.click("ptnTTS");
    c.w<QTextEdit>("txtTTS")->setPlainText("Please leave a message");
    c.click("cmdCreateGreeting");
    // cmdCreateGreeting deletes the old work file, so OK cannot take it for the new rendering.
    EXPECT_FALSE(QFile::exists(c.dialog->speechWorkFile()));
    c.w<QLineEdit>("txtGreetingName")->setText("Message");
    QSignalSpy created(c.dialog.get(), &FrmGreetCreator::greetingCreated);
    // With the rendering pending, OK locks the dialog: OK and the method buttons are off, the name
    // is read-only and nothing is copied. A further second without the file changes nothing.
    c.click("cmdOK");
    EXPECT_FALSE(c.w("cmdOK")->isEnabled());
    EXPECT_FALSE(c.w<QRadioButton>("ptnSpeacker")->isEnabled());
    EXPECT_TRUE(c.w<QLineEdit>("txtGreetingName")->isReadOnly());
    EXPECT_FALSE(QFile::exists(c.greet("Message")));
    c.clock.advance(1000);
    EXPECT_EQ(created.count(), 0);

    // The service's engine puts the finished file in place.
    c.writeRendered(c.dialog->speechWorkFile());
    // Once the file exists, the next poll tick copies it under the name, emits greetingCreated and
    // chooses the name, without showing a box.
    c.clock.advance(FrmGreetCreator::kRenderPollMs);
    ASSERT_EQ(created.count(), 1);
    EXPECT_TRUE(c.dialog->speechGreetingMade());
    EXPECT_EQ(readFile(c.greet("Message")), readFile(c.dialog->speechWorkFile()));
    EXPECT_EQ(c.list.currentText(), "Message");
    EXPECT_TRUE(c.boxes.shown.isEmpty());
}

// "Record It" pressed again before the first text is rendered: both renderings would land in
// the one work file, and OK would copy whichever came first. OK's greeting is the rendering of
// the last text the service was asked to render.
TEST(GreetCreator, OkCopiesTheRenderingOfTheLastTextAskedFor)
{
    Creator c;
    c.click("ptnTTS");
    auto *text = c.w<QTextEdit>("txtTTS");
    text->setPlainText("First text");
    c.click("cmdCreateGreeting");
    text->setPlainText("Second text");
    c.click("cmdCreateGreeting");
    c.w<QLineEdit>("txtGreetingName")->setText("Message");
    QSignalSpy created(c.dialog.get(), &FrmGreetCreator::greetingCreated);
    c.click("cmdOK");

    // The service's engine finishes the first request.
    const QStringList first = c.speech.sent.first();
    ASSERT_EQ(first.value(0), "MakeWave");
    c.writeRendered(first.value(2));
    c.clock.advance(FrmGreetCreator::kRenderPollMs);
    ASSERT_EQ(created.count(), 1);
    const QStringList last = c.speech.sent.constLast();
    EXPECT_EQ(last.value(1), first.value(1))
        << "copied the rendering of \"" << first.value(1).toStdString()
        << "\" while the last asked for was \"" << last.value(1).toStdString() << "\"";
}

// Greeting files differ by case: the list gets the new name beside the old one and chooses it.
TEST(GreetCreator, ANameDifferingOnlyInCaseIsANewEntryOfTheList)
{
    Creator c;
    // The list holds Default, Away and away. "AWAY" is added as a fourth entry beside them and
    // chosen, and AWAY.wav is written.
    c.list.addItem("away");
    c.list.setCurrentIndex(0);
    c.click("ptnTTS");
    c.w<QTextEdit>("txtTTS")->setPlainText("Back soon");
    c.click("cmdCreateGreeting");
    c.writeRendered(c.dialog->speechWorkFile());
    c.clock.advance(FrmGreetCreator::kRenderPollMs);
    ASSERT_TRUE(c.dialog->speechGreetingMade());
    c.w<QLineEdit>("txtGreetingName")->setText("AWAY");
    c.click("cmdOK");
    EXPECT_TRUE(c.boxes.shown.isEmpty()) << c.infoTexts().join("; ").toStdString();
    EXPECT_EQ(c.list.currentText(), "AWAY");
    EXPECT_EQ(c.list.count(), 4);
    EXPECT_TRUE(QFile::exists(c.greet("AWAY")));
}

TEST(GreetCreator, ARenderingThatNeverArrivesOrCannotBeAskedForMakesNoGreeting)
{
    Creator c;
    c.click("ptnTTS");
    c.w<QTextEdit>("txtTTS")->setPlainText("Hello");
    c.click("cmdCreateGreeting");
    c.w<QLineEdit>("txtGreetingName")->setText("Never");
    c.click("cmdOK");
    // After kRenderWaitMs with no file, 198 is shown once and the name box and create button are
    // usable again. OK is back on and no timer remains, so a later OK finds nothing made (860).
    c.clock.advance(FrmGreetCreator::kRenderWaitMs);
    EXPECT_EQ(c.infoTexts(), QStringList({ "T198" }));
    EXPECT_FALSE(c.w<QLineEdit>("txtGreetingName")->isReadOnly());
    EXPECT_TRUE(c.w("cmdCreateGreeting")->isEnabled());
    EXPECT_FALSE(c.dialog->speechGreetingMade());
    EXPECT_TRUE(c.w("cmdOK")->isEnabled());
    EXPECT_EQ(c.list.count(), 2);
    EXPECT_FALSE(QFile::exists(c.greet("Never")));
    EXPECT_EQ(c.clock.pendingTimers(), 0);
    c.click("cmdOK");
    EXPECT_EQ(c.boxes.shown.constLast().text, "T860");

    // The service is away: said at once, nothing is marked.
    c.speech.listening = false;
    c.click("cmdCreateGreeting");
    EXPECT_EQ(c.boxes.shown.constLast().text, "T196");
    EXPECT_FALSE(c.dialog->renderPending());
    c.click("cmdOK");
    EXPECT_EQ(c.boxes.shown.constLast().text, "T860");
    EXPECT_TRUE(c.dialog->isVisible());
}

} // namespace
} // namespace quorvel::test
