/*
 * Runs the espeak-backed speech engine end to end: voice listing and choice, the rate scale,
 * volume, writing speech to a line-format file, playing it through a wave object, cutting speech
 * short, playback failure, markup handling, and long texts rendered without blocking the event
 * loop. Each fixture test builds a SoundWave over a LineAudioRegistry, then an EspeakEngine that
 * holds that wave's raw pointer, and TearDown destroys them in reverse order. Played speech shows
 * up as files in the VirtualSoundFolder, which the tests count and measure. Durations are compared
 * with spokenMs, an in-memory render, within tolerances because espeak output varies slightly
 * between calls. Two plain tests check the RecordingSpeech and RecordingWave doubles on their own.
 */
#include "controls/audio/AudioFile.h"
#include "controls/audio/RecordingWave.h"
#include "controls/audio/SoundWave.h"
#include "controls/speech/EspeakEngine.h"
#include "controls/speech/RecordingSpeech.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TempHome.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Eight words. Voice, rate and volume comparisons below all render this same sentence, so only the
// setting under test changes.
const QString kSentence = QStringLiteral("Hello, this is a test of the speech engine.");
// Long enough to speak for more than five seconds, as SecondTextCutsTheFirst asserts, which leaves
// time to interrupt it partway.
const QString kLongText = QStringLiteral(
    "This is a long announcement that keeps going for quite a while, so that there is plenty "
    "of time to interrupt it before it reaches its end, which is a good many seconds away.");

class SpeechTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The wave must exist before the engine, because the engine keeps the pointer returned by
        // wave.get().
        wave = std::make_unique<SoundWave>(&lines);
        engine = std::make_unique<EspeakEngine>(wave.get());
        // A missing or broken espeak stops SetUp here, and errorText appears in the failure
        // message.
        ASSERT_TRUE(engine->isAvailable()) << engine->errorText().toStdString();
        // PlaybackFailureEndsTheText checks that the chosen device number is what reaches the
        // wave's play call.
        engine->setOutputDevice(0);
    }
    void TearDown() override
    {
        // The engine is reset first because it still points at the wave.
        engine.reset();
        wave.reset();
    }

    // Renders text in memory without playing it and turns the byte count into milliseconds.
    qint64 spokenMs(const QString &text)
    {
        int rate = 0;
        const QByteArray pcm = engine->synthesize(text, &rate);
        // Bytes are halved because samples are 16-bit. For example, 44100 bytes at 22050 Hz are
        // 22050 samples, which gives 1000 ms. A rate of 0 returns 0 rather than dividing by zero.
        return rate ? qint64(pcm.size() / 2) * 1000 / rate : 0;
    }

    TempHome home;
    VirtualSoundFolder sound;
    QTemporaryDir out;
    LineAudioRegistry lines;
    std::unique_ptr<SoundWave> wave;
    std::unique_ptr<EspeakEngine> engine;
};

} // namespace

TEST_F(SpeechTest, VoicesAreListedInOneStableOrder)
{
    const QStringList voices = engine->voices();
    ASSERT_FALSE(voices.isEmpty());
    // A voice setting that was never written reads as 0: that must be a sensible default.
    EXPECT_TRUE(voices.first().startsWith("English")) << voices.first().toStdString();
    // Names end in a bracketed language code such as "[de]", which the German lookup below depends
    // on.
    EXPECT_TRUE(voices.first().endsWith("]"));
    QStringList unique = voices;
    // removeDuplicates returns how many entries it removed, so 0 means every name is distinct.
    EXPECT_EQ(unique.removeDuplicates(), 0);
    EXPECT_EQ(engine->voice(), 0);

    // A second engine on a RecordingWave must list the same names in the same order, so a stored
    // voice index picks the same voice in every instance.
    RecordingWave otherWave;
    EspeakEngine other(&otherWave);
    EXPECT_EQ(other.voices(), voices);

    // The chosen voice reaches the synthesizer: German reads the sentence differently.
    const qsizetype german = voices.indexOf(QRegularExpression(".*\\[de\\]"));
    ASSERT_GE(german, 0) << voices.join(" / ").toStdString();
    // espeak-ng varies a few samples from call to call, so lengths are compared.
    int rate = 0;
    // Sizes are held as doubles so the percentage tolerances below can be applied directly.
    const double english = engine->synthesize(kSentence, &rate).size();
    ASSERT_TRUE(engine->setVoice(int(german)));
    const double inGerman = engine->synthesize(kSentence, &rate).size();
    // German must differ in length by more than 3%. Going back to voice 0 must come within 1% of
    // the first English render.
    EXPECT_GT(std::abs(inGerman - english), english * 0.03);
    ASSERT_TRUE(engine->setVoice(0));
    EXPECT_NEAR(engine->synthesize(kSentence, &rate).size(), english, english * 0.01);

    // Outside the list: the voice stays.
    ASSERT_TRUE(engine->setVoice(voices.size() - 1));
    // Indexes outside 0..size-1 return false and leave the last valid choice, size-1, in place.
    EXPECT_FALSE(engine->setVoice(voices.size()));
    EXPECT_FALSE(engine->setVoice(-1));
    EXPECT_EQ(engine->voice(), voices.size() - 1);
}

TEST_F(SpeechTest, RateScaleCoversEspeakRangeMonotonically)
{
    // The scale maps -10..10 onto 80..450 words per minute with 0 at 175. Values past either end
    // are clamped, so -50 gives 80 and 50 gives 450.
    EXPECT_EQ(EspeakEngine::wordsPerMinute(-10), 80);
    EXPECT_EQ(EspeakEngine::wordsPerMinute(0), 175);
    EXPECT_EQ(EspeakEngine::wordsPerMinute(10), 450);
    EXPECT_EQ(EspeakEngine::wordsPerMinute(-50), 80);
    EXPECT_EQ(EspeakEngine::wordsPerMinute(50), 450);
    // Each of the 20 steps must be strictly faster than the one before it.
    for (int rate = -10; rate < 10; ++rate)
        EXPECT_LT(EspeakEngine::wordsPerMinute(rate), EspeakEngine::wordsPerMinute(rate + 1));

    // The rate reaches the synthesizer: fast speech is much shorter than slow speech.
    engine->setRate(-10);
    const qint64 slow = spokenMs(kSentence);
    engine->setRate(10);
    const qint64 fast = spokenMs(kSentence);
    // At -10 the sentence must take more than twice as long as at 10.
    EXPECT_GT(slow, fast * 2) << slow << " ms slow, " << fast << " ms fast";
    // setRate clamps the stored value as well: 99 is kept as 10.
    engine->setRate(99);
    EXPECT_EQ(engine->rate(), 10);
}

TEST_F(SpeechTest, SpeakToWaveWritesLineFormatSpeech)
{
    const QString path = out.filePath("tmpTTSGreet.wav");
    ASSERT_TRUE(engine->speakToWave(kSentence, path)) << engine->errorText().toStdString();
    const SoundFileInfo info = soundFileInfo(path);
    ASSERT_TRUE(info.ok);
    // Line format is 16-bit PCM WAV, 8000 Hz, mono.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.rate, 8000);
    EXPECT_EQ(info.channels, 1);
    // Eight words at the normal rate: a couple of seconds.
    EXPECT_GT(info.durationMs(), 1000);
    EXPECT_LT(info.durationMs(), 8000);
    // The 8000 Hz file stays within 30 ms of the in-memory render, so converting the rate does not
    // change the length.
    EXPECT_NEAR(double(info.durationMs()), double(spokenMs(kSentence)), 30.0);

    AudioBuffer speech;
    ASSERT_TRUE(AudioFile::read(path, &speech).ok());
    // An RMS above 0.01 shows the file holds sound, not silence.
    EXPECT_GT(rms(speech.samples), 0.01);

    // Volume is applied: half the volume, clearly less signal.
    engine->setVolume(30);
    const QString quiet = out.filePath("quiet.wav");
    ASSERT_TRUE(engine->speakToWave(kSentence, quiet));
    AudioBuffer soft;
    ASSERT_TRUE(AudioFile::read(quiet, &soft).ok());
    // The quieter file must have less than 60% of the RMS of the first one.
    EXPECT_LT(rms(soft.samples), rms(speech.samples) * 0.6);

    // An unwritable place fails, and says so.
    EXPECT_FALSE(engine->speakToWave(kSentence, out.filePath("no/folder/x.wav")));
    // On failure the engine returns false and errorText names the cause with this prefix.
    EXPECT_TRUE(engine->errorText().startsWith("cannot write file: "));
}

TEST_F(SpeechTest, EmptyTextWritesNothing)
{
    const QString path = out.filePath("tmpTTSGreet.wav");
    // Empty and whitespace-only texts both return false and create no file.
    EXPECT_FALSE(engine->speakToWave(QString(), path));
    EXPECT_FALSE(engine->speakToWave("  \n ", path));
    EXPECT_FALSE(QFile::exists(path));

    // Nor does it touch a file that is already there.
    writeFile(path, "earlier greeting");
    EXPECT_FALSE(engine->speakToWave(QString(), path));
    EXPECT_EQ(readFile(path), "earlier greeting");
}

TEST_F(SpeechTest, SpeakPlaysOnTheSoundDevice)
{
    // Counts finished texts. speak returns at once, and the end of the text arrives later through
    // the event loop.
    QSignalSpy done(engine.get(), &SpeechEngine::speakDone);
    ASSERT_TRUE(engine->speak("Hello world."));
    EXPECT_TRUE(engine->isSpeaking());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    EXPECT_FALSE(engine->isSpeaking());

    const QStringList files = sound.files();
    // Each spoken text produces one file in the sound folder.
    ASSERT_EQ(files.size(), 1);
    const SoundFileInfo info = soundFileInfo(files[0]);
    EXPECT_NEAR(double(info.durationMs()), double(spokenMs("Hello world.")), 30.0);
    AudioBuffer heard;
    ASSERT_TRUE(AudioFile::read(files[0], &heard).ok());
    EXPECT_GT(rms(heard.samples), 0.01);

    // After speaking into a file, speech goes to the sound device again.
    ASSERT_TRUE(engine->speakToWave("Saved.", out.filePath("saved.wav")));
    ASSERT_TRUE(engine->speak("Again."));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 20000);
    // A second file appears, which shows that speech went back to the device after speakToWave.
    EXPECT_EQ(sound.files().size(), 2);
}

TEST_F(SpeechTest, SecondTextCutsTheFirst)
{
    QSignalSpy done(engine.get(), &SpeechEngine::speakDone);
    const qint64 fullLong = spokenMs(kLongText);
    ASSERT_GT(fullLong, 5000);

    ASSERT_TRUE(engine->speak(kLongText));
    // Waits until playback has reached position 300, so the first text is already sounding when
    // the second arrives.
    QTRY_VERIFY_WITH_TIMEOUT(wave->playPosition() >= 300, 20000);
    ASSERT_TRUE(engine->speak("Goodbye."));
    // The cut text emits no speakDone of its own. The count reaches 1, and the extra 100 ms wait
    // shows no late second signal arrives.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    QTest::qWait(100);
    EXPECT_EQ(done.count(), 1);

    const QStringList files = sound.files();
    ASSERT_EQ(files.size(), 2);
    // The first file was cut to less than half its full length. The second text is played whole.
    EXPECT_LT(soundFileInfo(files[0]).durationMs(), fullLong / 2);
    EXPECT_NEAR(double(soundFileInfo(files[1]).durationMs()), double(spokenMs("Goodbye.")), 30.0);
}

TEST_F(SpeechTest, StopCutsPlaybackAndPendingSynthesis)
{
    QSignalSpy done(engine.get(), &SpeechEngine::speakDone);
    ASSERT_TRUE(engine->speak(kLongText));
    QTRY_VERIFY_WITH_TIMEOUT(wave->isPlaying(), 20000);
    // stop emits speakDone synchronously: the count is 1 as soon as the call returns.
    engine->stop();
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(engine->isSpeaking());
    EXPECT_FALSE(wave->isPlaying());

    // Stopped before a sound was made: nothing is played later.
    ASSERT_TRUE(engine->speak(kLongText));
    // Stopped straight after speak, while synthesis is still running. The half-second wait shows
    // that no sound starts later and the folder still holds only the first file.
    engine->stop();
    EXPECT_EQ(done.count(), 2);
    QTest::qWait(500);
    EXPECT_EQ(done.count(), 2);
    EXPECT_FALSE(wave->isPlaying());
    EXPECT_EQ(sound.files().size(), 1);

    // Speaking nothing is a stop too.
    EXPECT_FALSE(engine->speak(QString()));
    // With nothing speaking, an empty speak returns false and emits no further speakDone.
    EXPECT_EQ(done.count(), 2);
}

TEST_F(SpeechTest, PlaybackFailureEndsTheText)
{
    RecordingWave failing;
    // The next play on this wave fails with the given message, which the engine is expected to
    // pass on.
    failing.failNext(3, "no such output device 9");
    EspeakEngine speaker(&failing);
    speaker.setOutputDevice(9);
    QSignalSpy done(&speaker, &SpeechEngine::speakDone);
    ASSERT_TRUE(speaker.speak("Hello."));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
    EXPECT_FALSE(speaker.isSpeaking());
    EXPECT_EQ(speaker.errorText(), "no such output device 9");
    // Exactly one play call is made, so the engine does not retry, and that call carried device 9.
    ASSERT_EQ(failing.calls().size(), 1);
    EXPECT_EQ(failing.calls()[0].device, 9);
}

TEST(RecordingSpeech, RemembersRequestsAndFinishesOnDemand)
{
    QTemporaryDir dir;
    // Stands in for a real engine: it records texts and emits speakDone only when told to.
    RecordingSpeech speech;
    QSignalSpy done(&speech, &SpeechEngine::speakDone);
    EXPECT_FALSE(speech.setVoice(5));
    speech.setRate(3);
    EXPECT_TRUE(speech.speak("one"));
    EXPECT_TRUE(speech.speak("two"));
    EXPECT_EQ(done.count(), 0);
    // One finishSpeaking emits a single speakDone even though two texts were queued, and both
    // texts stay recorded.
    speech.finishSpeaking();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(speech.spokenTexts(), QStringList({ "one", "two" }));
    EXPECT_EQ(speech.rate(), 3);

    const QString path = dir.filePath("t.wav");
    // The same empty-text rule as the real engine applies. A non-empty text writes a real 8000 Hz
    // file.
    EXPECT_FALSE(speech.speakToWave("", path));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(speech.speakToWave("three words here", path));
    EXPECT_EQ(soundFileInfo(path).rate, 8000);

    // With auto-finish set to 10 ms, a speak ends by itself through the event loop.
    speech.setAutoFinishMs(10);
    speech.speak("auto");
    QTRY_COMPARE(done.count(), 2);
}

TEST(RecordingWave, RemembersCallsAndEndsPlaybacksOnDemand)
{
    RecordingWave wave;
    QSignalSpy done(&wave, &Wave::playDone);
    // A return of 0 means the playback started. Each call is recorded together with its rate hint
    // and buffer size.
    EXPECT_EQ(wave.playFile("/a.wav", 1, 8000), 0);
    EXPECT_EQ(wave.startPlayACM("/b.wav", WaveFormat::line(), 1000, 800), 0);
    EXPECT_EQ(done.count(), 0);
    // One finishPlayback emits a single playDone that covers both playbacks.
    wave.finishPlayback();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(wave.playedPaths(), QStringList({ "/a.wav", "/b.wav" }));
    EXPECT_EQ(wave.calls()[0].rateHint, 8000);
    EXPECT_EQ(wave.calls()[1].bufferSize, 800);

    wave.failNext(1, "file not found: /c.wav");
    // After failNext(1, ...) the next play returns 1, playErrorText(1) gives the message, and
    // nothing plays.
    EXPECT_EQ(wave.playFile("/c.wav", 0), 1);
    EXPECT_EQ(wave.playErrorText(1), "file not found: /c.wav");
    EXPECT_FALSE(wave.isPlaying());

    wave.setAutoFinishMs(10);
    EXPECT_EQ(wave.playFile("/d.wav", 0), 0);
    QTRY_COMPARE(done.count(), 2);
}

TEST_F(SpeechTest, MarkupIsObeyedAndNeverReadOut)
{
    const qint64 plain = spokenMs("Call from John");
    // Half a second of silence, not the words of the tag.
    const qint64 paused = spokenMs(R"(Call from <silence msec="500"/> John)");
    // The pause must add between 300 and 900 ms, which brackets the 500 ms asked for.
    EXPECT_GT(paused, plain + 300) << paused << " ms against " << plain << " ms";
    EXPECT_LT(paused, plain + 900) << paused << " ms against " << plain << " ms";
    // A placeholder left in the text is silent.
    const qint64 bare = spokenMs("Press now");
    // Each placeholder must add no more than 250 ms over the text without it.
    EXPECT_NEAR(double(spokenMs("Press <PLAY> now")), double(bare), 250.0);
    EXPECT_NEAR(double(spokenMs("Press <CALLER_NAME> now")), double(bare), 250.0);
    // A name with markup characters is still spoken, whole.
    EXPECT_GT(spokenMs("Tom & Jerry <Junior"), spokenMs("Tom"));
}

TEST_F(SpeechTest, LongTextsStreamThroughABoundedBufferWhileTheLoopServes)
{
    QString longText;
    // Repeats the sentence until the text is at least 4096 characters long.
    while (longText.size() < 4096)
        longText += QStringLiteral("This announcement goes on and on, sentence after sentence. ");

    QSignalSpy done(engine.get(), &SpeechEngine::speakDone);
    bool served = false;
    // The 20 ms timer can fire only if speak returns and the loop keeps running, so synthesis must
    // not block the caller.
    QTimer::singleShot(20, [&] { served = true; });
    ASSERT_TRUE(engine->speak(longText));
    QTRY_VERIFY_WITH_TIMEOUT(served, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(wave->isPlaying(), 20000);
    // The worker fills its pieces ahead and then waits for the listener.
    QTRY_VERIFY_WITH_TIMEOUT(engine->bufferHighWaterBytes() > 0, 20000);
    QTest::qWait(1000);
    EXPECT_TRUE(engine->isSpeaking());
    EXPECT_EQ(done.count(), 0);
    // About a minute of speech at most is held; the whole text is several minutes.
    const qint64 perSecond = 22050 * 2;
    EXPECT_LT(engine->bufferHighWaterBytes(), 80 * perSecond) << engine->bufferHighWaterBytes();
    // Records the measured high-water mark in the test report.
    RecordProperty("bufferHighWaterBytes", int(engine->bufferHighWaterBytes()));

    engine->stop();
    // stop ends a text that is still streaming at once, with one speakDone.
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(wave->isPlaying());
}

TEST_F(SpeechTest, StartWaveRendersInTheBackground)
{
    QString longText;
    while (longText.size() < 4096)
        longText += QStringLiteral("A greeting that is far longer than any greeting should be. ");
    const QString path = out.filePath("tmpTTSGreet.wav");
    QSignalSpy written(engine.get(), &SpeechEngine::waveWritten);
    bool served = false;
    // If the file were written synchronously, waveWritten would already have fired before this
    // timer runs.
    QTimer::singleShot(10, [&] {
        served = true;
        EXPECT_EQ(written.count(), 0); // still rendering while the loop serves
    });
    ASSERT_TRUE(engine->startWave(longText, path));
    QTRY_VERIFY_WITH_TIMEOUT(served, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 120000);
    // waveWritten carries the path, a success flag and an error text as arguments 0, 1 and 2.
    EXPECT_EQ(written.at(0).at(0).toString(), path);
    EXPECT_TRUE(written.at(0).at(1).toBool());
    const SoundFileInfo info = soundFileInfo(path);
    EXPECT_EQ(info.rate, 8000);
    // More than a minute of speech, which shows the whole long text was rendered.
    EXPECT_GT(info.durationMs(), 60000);

    // A failure comes back the same way; nothing starts for an empty text.
    ASSERT_TRUE(engine->startWave("Hello.", out.filePath("no/folder/x.wav")));
    QTRY_COMPARE_WITH_TIMEOUT(written.count(), 2, 20000);
    EXPECT_FALSE(written.at(1).at(1).toBool());
    EXPECT_TRUE(written.at(1).at(2).toString().startsWith("cannot write file: "));
    EXPECT_FALSE(engine->startWave("  ", path));
}
