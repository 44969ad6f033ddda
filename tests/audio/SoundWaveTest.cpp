/*
 * Checks SoundWave playback and recording against virtual devices. The "file" output keeps each
 * playback as a numbered WAV in the VirtualSoundFolder, and "null" plays silence in real time.
 * Line playback streams into a RecordingLineSink registered in a LineAudioRegistry. playDone is
 * spied on to show it comes once per playback, on the main thread, and never for refusals or
 * replaced playbacks. Error cases check both the code and the text from playErrorText or
 * recordErrorText. Extra SoundWave instances built from ALSA device lists cover a device that
 * cannot be opened and ALSA's own null PCM.
 */
#include "controls/audio/SoundWave.h"
#include "controls/audio/AudioFile.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A headless machine with virtual sound: the file device is output 0.
class SoundWaveTest : public ::testing::Test {
protected:
    // tone is 0.5 s of 22050 Hz stereo at the default level. longTone is 4 s of mono, long enough
    // to be stopped or replaced while still playing.
    void SetUp() override
    {
        ASSERT_TRUE(writeTone(tone(), SF_FORMAT_PCM_16, 22050, 2, 1000, 0.5));
        ASSERT_TRUE(writeTone(longTone(), SF_FORMAT_PCM_16, 22050, 1, 1000, 4.0));
        // The SoundWave is given the registry's address, so lines is declared before wave and
        // outlives it. TearDown also drops the wave before any other member goes.
        wave = std::make_unique<SoundWave>(&lines);
        wave->initialize();
    }
    void TearDown() override { wave.reset(); }

    QString tone() const { return m_inputs.filePath("tone.wav"); }
    QString longTone() const { return m_inputs.filePath("long.wav"); }
    QString input(const QString &name) const { return m_inputs.filePath(name); }
    // Looks up an output by name, or returns -1. Only "file" has a fixed index.
    int deviceIndex(const QString &name) const
    {
        for (int i = 0; i < wave->outputDeviceCount(); ++i) {
            if (wave->outputDeviceName(i) == name)
                return i;
        }
        return -1;
    }

    TempHome home;
    // Takes what the "file" output plays, and holds the microphone.wav that the "file" input
    // reads.
    VirtualSoundFolder sound;
    // Source files for playback and targets for recordings, kept apart from the device files.
    QTemporaryDir m_inputs;
    LineAudioRegistry lines;
    std::unique_ptr<SoundWave> wave;
};

} // namespace

TEST_F(SoundWaveTest, DeviceListIsStableWithFileFirstAndNullOnce)
{
    // There must be at least "file" and "null". "file" has to come first because the other tests
    // play to index 0.
    ASSERT_GE(wave->outputDeviceCount(), 2);
    EXPECT_EQ(wave->outputDeviceName(0), "file");
    QStringList names;
    for (int i = 0; i < wave->outputDeviceCount(); ++i)
        names << wave->outputDeviceName(i);
    EXPECT_EQ(names.count("null"), 1);
    EXPECT_EQ(names.count("file"), 1);
    // An index one past the end gives an empty name.
    EXPECT_EQ(wave->outputDeviceName(wave->outputDeviceCount()), QString());
    EXPECT_EQ(wave->inputDeviceName(0), "null");
    EXPECT_EQ(wave->inputDeviceName(1), "file");

    // A second SoundWave, not initialized, must list the same outputs in the same order.
    SoundWave again(&lines);
    QStringList second;
    for (int i = 0; i < again.outputDeviceCount(); ++i)
        second << again.outputDeviceName(i);
    EXPECT_EQ(names, second);
}

TEST_F(SoundWaveTest, FileDeviceKeepsWhatWasPlayedInNumberedFiles)
{
    QSignalSpy done(wave.get(), &Wave::playDone);
    QThread *doneThread = nullptr;
    // The lambda records which thread delivered playDone, which must be the application's main
    // thread.
    QObject::connect(wave.get(), &Wave::playDone, [&] { doneThread = QThread::currentThread(); });

    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(wave->playFile(tone(), 0), 0);
    EXPECT_TRUE(wave->isPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    // Played in real time: the end cannot come before the half second of audio.
    EXPECT_GE(clock.elapsed(), 450);
    EXPECT_EQ(doneThread, QCoreApplication::instance()->thread());
    EXPECT_FALSE(wave->isPlaying());

    // Played at the rate the caller asks for, the same length.
    ASSERT_EQ(wave->playFile(tone(), 0, 8000), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);

    // Each playback to "file" makes one numbered file, 0001.wav and then 0002.wav, and
    // lastDeviceFile names the newest.
    const QStringList files = sound.files();
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].endsWith("/0001.wav"));
    EXPECT_TRUE(files[1].endsWith("/0002.wav"));
    EXPECT_EQ(wave->lastDeviceFile(), files[1]);

    const SoundFileInfo first = soundFileInfo(files[0]);
    // The first playback keeps the source's 22050 Hz stereo, and the second uses the 8000 Hz asked
    // for. Both are about 500 ms.
    EXPECT_EQ(first.rate, 22050);
    EXPECT_EQ(first.channels, 2);
    EXPECT_NEAR(double(first.durationMs()), 500.0, 5.0);
    const SoundFileInfo second = soundFileInfo(files[1]);
    EXPECT_EQ(second.rate, 8000);
    EXPECT_NEAR(double(second.durationMs()), 500.0, 5.0);

    for (const QString &file : files) {
        AudioBuffer heard;
        ASSERT_TRUE(AudioFile::read(file, &heard).ok());
        const AudioBuffer mono = AudioFile::mixToMono(heard);
        EXPECT_EQ(strongestFrequency(mono.samples, mono.sampleRate), 1000.0);
        // 0.354 is the rms of a 0.5-amplitude sine (0.5 divided by the square root of 2).
        EXPECT_NEAR(rms(mono.samples), 0.354, 0.03);
    }
}

TEST_F(SoundWaveTest, StopPlayCutsAndSignalsOnce)
{
    QSignalSpy done(wave.get(), &Wave::playDone);
    ASSERT_EQ(wave->playFile(longTone(), 0), 0);
    // Wait until playPosition reaches 200, so the stop cuts a playback that is already under way.
    QTRY_VERIFY_WITH_TIMEOUT(wave->playPosition() >= 200, 10000);
    wave->stopPlay();
    // The stop is the end: playDone before stopPlay returns, and never again.
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(wave->isPlaying());
    // After a stop the position goes back to 0.
    EXPECT_EQ(wave->playPosition(), 0);
    // A second stop on an idle wave must not signal again.
    wave->stopPlay();
    QTest::qWait(200);
    EXPECT_EQ(done.count(), 1);

    const SoundFileInfo cut = soundFileInfo(wave->lastDeviceFile());
    ASSERT_TRUE(cut.ok);
    // The device file holds only what played before the stop: at least 150 ms, well short of the 4
    // s tone.
    EXPECT_GE(cut.durationMs(), 150);
    EXPECT_LT(cut.durationMs(), 3000);
}

TEST_F(SoundWaveTest, NewPlaybackReplacesTheOldWithoutItsPlayDone)
{
    QSignalSpy done(wave.get(), &Wave::playDone);
    ASSERT_EQ(wave->playFile(longTone(), 0), 0);
    QTRY_VERIFY_WITH_TIMEOUT(wave->playPosition() >= 100, 10000);
    // The new playFile replaces the long one without emitting its playDone; the single signal is
    // the second playback's end.
    ASSERT_EQ(wave->playFile(tone(), 0), 0);
    EXPECT_EQ(done.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    QTest::qWait(100);
    EXPECT_EQ(done.count(), 1);

    const QStringList files = sound.files();
    ASSERT_EQ(files.size(), 2);
    // The first device file ends where the replacement cut it; the second holds the whole 500 ms
    // tone.
    EXPECT_LT(soundFileInfo(files[0]).durationMs(), 3000);
    EXPECT_NEAR(double(soundFileInfo(files[1]).durationMs()), 500.0, 5.0);
}

TEST_F(SoundWaveTest, NullDevicePlaysSilentlyInRealTime)
{
    // The null output has no fixed index, so it is found by name.
    const int null = deviceIndex("null");
    ASSERT_GE(null, 0);
    QSignalSpy done(wave.get(), &Wave::playDone);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(wave->playFile(tone(), null), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    EXPECT_GE(clock.elapsed(), 450);
    // It plays for the full length but leaves no device file.
    EXPECT_TRUE(sound.files().isEmpty());
}

TEST_F(SoundWaveTest, ErrorsNameTheProblemAndLeaveThePlaybackAlone)
{
    const QString missing = input("missing.wav");
    const QString words = input("words.wav");
    writeFile(words, "RIFF? no, just words\n");

    QSignalSpy done(wave.get(), &Wave::playDone);
    // The long playback runs through every case, to show that a refusal leaves it playing and
    // writes nothing more.
    ASSERT_EQ(wave->playFile(longTone(), 0), 0);

    struct Case {
        const char *name;
        std::function<int()> call;
        int code;
        QString text;
    };
    // line() is the line format; the stereo and alaw copies change one field each to test format
    // refusal.
    const WaveFormat line = WaveFormat::line();
    WaveFormat stereo = line;
    stereo.channels = 2;
    WaveFormat alaw = line;
    alaw.formatTag = 6;
    // The cases show the order of checks. A wrong format is reported ahead of the unregistered
    // sink 1005, and an unregistered sink ahead of the missing file. A wrong tag sent to device 0
    // gets the general message listing the format's fields.
    const Case cases[] = {
        { "missing file", [&] { return wave->playFile(missing, 0); }, SoundWave::FileNotFound,
          "file not found: " + missing },
        { "not audio", [&] { return wave->playFile(words, 0); }, SoundWave::NotSoundFile,
          "not a sound file: " + words },
        { "bad device", [&] { return wave->playFile(tone(), 7 + wave->outputDeviceCount()); },
          SoundWave::NoSuchOutputDevice,
          QString("no such output device %1").arg(7 + wave->outputDeviceCount()) },
        { "negative device", [&] { return wave->playFile(tone(), -1); },
          SoundWave::NoSuchOutputDevice, "no such output device -1" },
        { "no line sink", [&] { return wave->startPlayACM(tone(), line, 1005, 800); },
          SoundWave::NoSuchOutputDevice, "no such output device 1005" },
        { "missing file to the line", [&] { return wave->startPlayACM(missing, line, 1005, 800); },
          SoundWave::NoSuchOutputDevice, "no such output device 1005" },
        { "stereo to the line", [&] { return wave->startPlayACM(tone(), stereo, 1005, 800); },
          SoundWave::UnsupportedFormat, "the line takes 8 kHz 16-bit mono PCM only" },
        { "format tag", [&] { return wave->startPlayACM(tone(), alaw, 0, 800); },
          SoundWave::UnsupportedFormat,
          "unsupported wave format (tag 6, 1 channel(s), 8000 Hz, 16 bit)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int code = c.call();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(wave->playErrorText(code), c.text);
        EXPECT_TRUE(wave->isPlaying());
    }
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(wave->playErrorText(0), "no error");
    // Only the long playback's file exists, so no refused call reached the file device.
    EXPECT_EQ(sound.files().size(), 1);
    wave->stopPlay();
}

TEST_F(SoundWaveTest, UnopenableAlsaDeviceIsReported)
{
    // The constructor takes explicit output and input device lists. This one has a single ALSA
    // output that cannot be opened.
    SoundWave alsaOnly(&lines, { SoundDevice::alsa("quorvel_no_such_pcm") }, {});
    const int code = alsaOnly.playFile(tone(), 0);
    // The failure shows at playFile. The message starts with the device name, followed by the
    // reason.
    EXPECT_EQ(code, SoundWave::DeviceFailed);
    EXPECT_TRUE(
        alsaOnly.playErrorText(code).startsWith("cannot open sound device quorvel_no_such_pcm: "))
        << alsaOnly.playErrorText(code).toStdString();
    EXPECT_FALSE(alsaOnly.isPlaying());
}

TEST_F(SoundWaveTest, LocalDeviceHonoursTheAskedFormat)
{
    QSignalSpy done(wave.get(), &Wave::playDone);
    // startPlayACM to a local device converts to the asked format: 8000 Hz mono, still about 500
    // ms long.
    ASSERT_EQ(wave->startPlayACM(tone(), WaveFormat::line(), 0, 800), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    const SoundFileInfo info = soundFileInfo(wave->lastDeviceFile());
    EXPECT_EQ(info.rate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_NEAR(double(info.durationMs()), 500.0, 5.0);
}

TEST_F(SoundWaveTest, LinePlaybackStreamsIntoTheSinkAndEndsWithIt)
{
    RecordingLineSink sink;
    const int id = lines.add(&sink);
    QSignalSpy done(wave.get(), &Wave::playDone);

    // The whole file reaches the sink within the call: one start, one end, and 800-byte chunks
    // except the last.
    ASSERT_EQ(wave->startPlayACM(tone(), WaveFormat::line(), id, 800), 0);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ(sink.ends, 1);
    ASSERT_FALSE(sink.chunks.isEmpty());
    for (qsizetype i = 0; i + 1 < sink.chunks.size(); ++i)
        EXPECT_EQ(sink.chunks[i].size(), 800);
    const std::vector<float> heard = AudioFile::fromPcm16(sink.audio());
    // About 4000 samples, which is 0.5 s at 8000 Hz.
    EXPECT_NEAR(double(heard.size()), 4000.0, 20.0);
    EXPECT_EQ(strongestFrequency(heard, 8000), 1000.0);

    // The wave is playing until the modem has sent it all.
    EXPECT_TRUE(wave->isPlaying());
    QTest::qWait(50);
    EXPECT_EQ(done.count(), 0);
    // The sink's finish ends the playback and brings playDone.
    sink.finish();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    EXPECT_FALSE(wave->isPlaying());
    // Line playback makes no device file.
    EXPECT_TRUE(sound.files().isEmpty());
}

TEST_F(SoundWaveTest, LineStopAndRefusals)
{
    RecordingLineSink sink;
    const int id = lines.add(&sink);
    QSignalSpy done(wave.get(), &Wave::playDone);

    // Stopped by the caller: the sink is told, playDone once, a late finish is ignored.
    ASSERT_EQ(wave->startPlayACM(tone(), WaveFormat::line(), id, 800), 0);
    // stopPlay tells the sink once and signals playDone at once. A finish from the sink after that
    // is ignored.
    wave->stopPlay();
    EXPECT_EQ(sink.stops, 1);
    EXPECT_EQ(done.count(), 1);
    sink.finish();
    QTest::qWait(50);
    EXPECT_EQ(done.count(), 1);

    // No call on the line: refused up front, no playDone.
    sink.acceptStart = false;
    // With acceptStart false the sink refuses the start, so the call fails with LineNotReady and
    // no playback begins.
    int code = wave->startPlayACM(tone(), WaveFormat::line(), id, 800);
    EXPECT_EQ(code, SoundWave::LineNotReady);
    EXPECT_EQ(wave->playErrorText(code),
              QString("the line is not ready for audio (device %1)").arg(id));
    EXPECT_FALSE(wave->isPlaying());

    // The line drops mid-stream: the transmission is stopped and the caller told.
    sink.acceptStart = true;
    // The sink takes 2 chunks and then refuses. The call returns LineNotReady with its own
    // message, after telling the sink to stop.
    sink.refuseAfterChunks = 2;
    sink.chunks.clear();
    const int stopsBefore = sink.stops;
    code = wave->startPlayACM(tone(), WaveFormat::line(), id, 800);
    EXPECT_EQ(code, SoundWave::LineNotReady);
    EXPECT_EQ(wave->playErrorText(code),
              QString("the line stopped taking audio (device %1)").arg(id));
    EXPECT_EQ(sink.stops, stopsBefore + 1);
    EXPECT_FALSE(wave->isPlaying());

    // The line wants its own format only.
    WaveFormat wide = WaveFormat::line();
    wide.samplesPerSec = 16000;
    wide.avgBytesPerSec = 32000;
    // Any format other than line() is refused for a sink; here it is 16000 Hz.
    code = wave->startPlayACM(tone(), wide, id, 800);
    EXPECT_EQ(code, SoundWave::UnsupportedFormat);
    QTest::qWait(50);
    // Refusals emit nothing, so the count stays at the one from the earlier stop.
    EXPECT_EQ(done.count(), 1);
}

TEST_F(SoundWaveTest, LineSinkFinishingAtOnceStillSignalsAfterTheCall)
{
    RecordingLineSink sink;
    // finishOnEnd makes the sink finish inside startPlayACM, as soon as the data ends. playDone
    // must still come only after the call returns.
    sink.finishOnEnd = true;
    const int id = lines.add(&sink);
    QSignalSpy done(wave.get(), &Wave::playDone);
    ASSERT_EQ(wave->startPlayACM(tone(), WaveFormat::line(), id, 800), 0);
    EXPECT_EQ(done.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    EXPECT_FALSE(wave->isPlaying());
}

TEST_F(SoundWaveTest, UnpluggedModemEndsTheLinePlayback)
{
    auto sink = std::make_unique<RecordingLineSink>();
    const int id = lines.add(sink.get());
    QSignalSpy done(wave.get(), &Wave::playDone);
    ASSERT_EQ(wave->startPlayACM(tone(), WaveFormat::line(), id, 800), 0);
    // The sink is unregistered and destroyed mid-playback. The wave must still end with one
    // playDone and position 0.
    lines.remove(id);
    sink.reset();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    EXPECT_FALSE(wave->isPlaying());
    EXPECT_EQ(wave->playPosition(), 0);
}

TEST_F(SoundWaveTest, RecordingFromTheNullInputWritesLineFormatSilence)
{
    const QString path = input("greeting.wav");
    // Input 0 is the null input, recorded in the line format.
    ASSERT_EQ(wave->startRecord(0, path, WaveFormat::line()), 0);
    EXPECT_TRUE(wave->isRecording());
    // A second start while recording is refused, and the first take goes on.
    EXPECT_EQ(wave->startRecord(0, input("other.wav"), WaveFormat::line()),
              SoundWave::AlreadyRecording);
    QTest::qWait(300);
    EXPECT_EQ(wave->stopRecord(), 0);
    EXPECT_FALSE(wave->isRecording());

    const SoundFileInfo info = soundFileInfo(path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.rate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_GE(info.durationMs(), 200);
    EXPECT_LT(info.durationMs(), 5000);
    AudioBuffer taken;
    ASSERT_TRUE(AudioFile::read(path, &taken).ok());
    EXPECT_EQ(rms(taken.samples), 0.0);
    // The take is written to path plus ".part", and nothing by that name remains once stopRecord
    // has returned.
    EXPECT_FALSE(QFile::exists(path + ".part"));

    // stopRecord with nothing being recorded reports NotRecording.
    EXPECT_EQ(wave->stopRecord(), SoundWave::NotRecording);
}

TEST_F(SoundWaveTest, FileInputRecordsTheFoldersMicrophoneFileInLineFormat)
{
    ASSERT_EQ(wave->inputDeviceName(1), "file");
    // A stereo 22 kHz take of half a second: the recording converts it, then goes quiet.
    ASSERT_TRUE(writeTone(sound.path() + "/microphone.wav", SF_FORMAT_PCM_16, 22050, 2, 1000, 0.5));
    const QString path = input("mic.wav");
    ASSERT_EQ(wave->startRecord(1, path, WaveFormat::line()), 0);
    // Waits until the part file passes its 44-byte header plus 16000 bytes. That is 8000 samples,
    // one second at 8000 Hz: the 0.5 s tone and the quiet after it.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path + ".part").size() > 44 + 16000, 5000);
    EXPECT_EQ(wave->stopRecord(), 0);

    AudioBuffer taken;
    ASSERT_TRUE(AudioFile::read(path, &taken).ok());
    EXPECT_EQ(taken.sampleRate, 8000);
    EXPECT_EQ(taken.channels, 1);
    ASSERT_GE(taken.durationMs(), 1000);
    // Samples 400 to 3600 are 50 to 450 ms, inside the tone; samples 4400 to 8000 are 550 ms to 1
    // s, after it. This leaves 50 ms on each side of the tone's end.
    const std::vector<float> speech(taken.samples.begin() + 400, taken.samples.begin() + 3600);
    const std::vector<float> after(taken.samples.begin() + 4400, taken.samples.begin() + 8000);
    EXPECT_GT(rms(speech), 0.1);
    EXPECT_EQ(rms(after), 0.0);

    // Without the file the device still records, silence only.
    QFile::remove(sound.path() + "/microphone.wav");
    // With microphone.wav removed, the file input records silence instead of failing.
    ASSERT_EQ(wave->startRecord(1, path, WaveFormat::line()), 0);
    QTest::qWait(200);
    EXPECT_EQ(wave->stopRecord(), 0);
    ASSERT_TRUE(AudioFile::read(path, &taken).ok());
    EXPECT_GT(taken.frames(), 0);
    EXPECT_EQ(rms(taken.samples), 0.0);
}

TEST_F(SoundWaveTest, FailedRecordingKeepsTheEarlierFile)
{
    const QString path = input("greeting.wav");
    writeFile(path, "the user's earlier greeting");

    // An index three past the last input fails, with that number in the message.
    int code = wave->startRecord(wave->inputDeviceCount() + 3, path, WaveFormat::line());
    EXPECT_EQ(code, SoundWave::NoSuchInputDevice);
    EXPECT_EQ(wave->recordErrorText(code),
              QString("no such input device %1").arg(wave->inputDeviceCount() + 3));

    const QString nowhere = input("no/such/folder/greeting.wav");
    // A missing folder fails with CannotWriteFile, and no recording starts.
    code = wave->startRecord(0, nowhere, WaveFormat::line());
    EXPECT_EQ(code, SoundWave::CannotWriteFile);
    EXPECT_EQ(wave->recordErrorText(code), "cannot write file: " + nowhere);

    // Here the ALSA device that cannot be opened is the input.
    SoundWave alsaOnly(&lines, {}, { SoundDevice::alsa("quorvel_no_such_pcm") });
    code = alsaOnly.startRecord(0, path, WaveFormat::line());
    EXPECT_EQ(code, SoundWave::DeviceFailed);
    EXPECT_FALSE(alsaOnly.isRecording());

    EXPECT_FALSE(wave->isRecording());
    // None of the failures touched the file already at path.
    EXPECT_EQ(readFile(path), "the user's earlier greeting");
}

TEST_F(SoundWaveTest, AlsaPathPlaysAndRecordsThroughAlsasNullPcm)
{
    // No sound card here, but ALSA's own "null" PCM runs the same open, write, drain and
    // capture calls a card would.
    SoundWave alsa(&lines, { SoundDevice::alsa("null") }, { SoundDevice::alsa("null") });
    QSignalSpy done(&alsa, &Wave::playDone);
    // If this fails, the DeviceFailed message is printed to show why ALSA refused.
    ASSERT_EQ(alsa.playFile(tone(), 0), 0)
        << alsa.playErrorText(SoundWave::DeviceFailed).toStdString();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    EXPECT_FALSE(alsa.isPlaying());

    ASSERT_EQ(alsa.playFile(longTone(), 0), 0);
    // stopPlay on an ALSA playback signals at once, bringing the count to 2.
    alsa.stopPlay();
    EXPECT_EQ(done.count(), 2);

    const QString path = input("alsa-take.wav");
    // Recording from ALSA's null PCM must still produce a file at 8000 Hz mono.
    ASSERT_EQ(alsa.startRecord(0, path, WaveFormat::line()), 0)
        << alsa.recordErrorText(SoundWave::DeviceFailed).toStdString();
    QTest::qWait(100);
    EXPECT_EQ(alsa.stopRecord(), 0);
    const SoundFileInfo info = soundFileInfo(path);
    ASSERT_TRUE(info.ok);
    EXPECT_EQ(info.rate, 8000);
    EXPECT_EQ(info.channels, 1);
}
