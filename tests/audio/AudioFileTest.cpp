/*
 * Checks how AudioFile turns WAV files in many encodings into 8000 Hz 16-bit mono samples, and
 * covers its reading, mixing, resampling, clipping, error reporting and WAV writing. It also
 * checks that AudioStream reads in chunks. Each test writes its own input with writeTone into a
 * temporary folder. Results are judged by length, strongest frequency and rms rather than exact
 * sample values, so small rounding in a codec does not break them.
 */
#include "controls/audio/AudioFile.h"
#include "controls/audio/AudioStream.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Each case is one WAV encoding, written as a one-second 1000 Hz tone. slackMs bounds how many
// milliseconds longer than one second the converted output may be: 6 by default and 100 for the
// two ADPCM cases.
struct SourceCase {
    const char *name;
    int format;
    int rate;
    int channels;
    double slackMs = 6; // ADPCM rounds up to whole blocks of up to ~100 ms of audio
};

// What greetings and sounds arrive as: every encoding a WAV commonly carries.
const SourceCase kSources[] = {
    { "pcm16_22050_stereo", SF_FORMAT_PCM_16, 22050, 2 },
    { "pcm8_11025_mono", SF_FORMAT_PCM_U8, 11025, 1 },
    { "pcm24_44100_stereo", SF_FORMAT_PCM_24, 44100, 2 },
    { "pcm16_8000_mono", SF_FORMAT_PCM_16, 8000, 1 },
    { "ulaw_8000_mono", SF_FORMAT_ULAW, 8000, 1 },
    { "alaw_16000_mono", SF_FORMAT_ALAW, 16000, 1 },
    { "ima_adpcm_22050_stereo", SF_FORMAT_IMA_ADPCM, 22050, 2, 100 },
    { "ms_adpcm_11025_mono", SF_FORMAT_MS_ADPCM, 11025, 1, 100 },
    { "float_48000_stereo", SF_FORMAT_FLOAT, 48000, 2 },
};

} // namespace

TEST(AudioFile, EveryEncodingConvertsToTheLineFormat)
{
    QTemporaryDir dir;
    for (const SourceCase &source : kSources) {
        SCOPED_TRACE(source.name);
        const QString path = dir.filePath(QString(source.name) + ".wav");
        // After the channel count come the frequency and the length in seconds: 1000 Hz for 1.0 s.
        ASSERT_TRUE(writeTone(path, source.format, source.rate, source.channels, 1000, 1.0));

        QByteArray pcm;
        const AudioStatus status = AudioFile::toLineFormat(path, &pcm);
        ASSERT_TRUE(status.ok()) << status.text.toStdString();
        const std::vector<float> line = AudioFile::fromPcm16(pcm);
        // One second in, one second out (ADPCM's padding of its last block aside).
        EXPECT_GE(double(line.size()), 8000.0 - 8 * 6);
        // At 8000 Hz a millisecond is 8 samples, so the bounds are 8000 minus 48 and 8000 plus 8
        // times slackMs. That is 7952 to 8048 for most cases, and up to 8800 for the ADPCM cases.
        EXPECT_LE(double(line.size()), 8000.0 + 8 * source.slackMs);
        // The frequency is compared for equality, so the tone must come out at exactly 1000 Hz as
        // strongestFrequency measures it at 8000 Hz.
        EXPECT_EQ(strongestFrequency(line, 8000), 1000.0);
        // A 0.5 full-scale sine keeps its level (rms 0.354) through every encoding.
        EXPECT_NEAR(rms(line), 0.354, 0.04);
    }
}

TEST(AudioFile, StereoIsMixedNotJustTheLeftChannel)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("opposed.wav");
    // The right channel is the left one inverted: a true mix cancels to silence.
    ASSERT_TRUE(writeTone(path, SF_FORMAT_PCM_16, 22050, 2, 1000, 0.5, 0.5, -1));
    QByteArray pcm;
    ASSERT_TRUE(AudioFile::toLineFormat(path, &pcm).ok());
    // An rms under 0.001 rules out taking one channel alone, which would keep the 0.5-amplitude
    // tone at about 0.354.
    EXPECT_LT(rms(AudioFile::fromPcm16(pcm)), 0.001);

    AudioBuffer buffer;
    // read keeps both channels as they are; mixToMono is a separate step and must cancel them the
    // same way.
    ASSERT_TRUE(AudioFile::read(path, &buffer).ok());
    EXPECT_EQ(buffer.channels, 2);
    EXPECT_LT(rms(AudioFile::mixToMono(buffer).samples), 0.001);
}

TEST(AudioFile, ResampleKeepsDurationAndPitch)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("tone.wav");
    ASSERT_TRUE(writeTone(path, SF_FORMAT_PCM_16, 44100, 1, 1000, 0.75));
    AudioBuffer in;
    ASSERT_TRUE(AudioFile::read(path, &in).ok());
    // 0.75 s must stay 0.75 s: 0.75 times 8000 is 6000 frames, with 30 frames (under 4 ms) of
    // leeway, and the tone still at 1000 Hz.
    const AudioBuffer out = AudioFile::resample(in, 8000);
    EXPECT_EQ(out.sampleRate, 8000);
    EXPECT_NEAR(double(out.frames()), 6000.0, 30.0);
    EXPECT_EQ(strongestFrequency(out.samples, 8000), 1000.0);
}

TEST(AudioFile, FullScaleOverflowClipsInsteadOfWrapping)
{
    // A float file may hold samples past 1.0; wrapping would turn a peak into a loud click.
    const QByteArray pcm = AudioFile::toPcm16({ 1.5f, -1.5f, 1.0f, -1.0f, 0.5f });
    const auto *s = reinterpret_cast<const int16_t *>(pcm.constData());
    // Samples are scaled by 32768 (0.5 gives 16384) and clamped to the int16 range. So 1.0 and 1.5
    // both give 32767, and -1.0 and -1.5 both give -32768.
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
    EXPECT_EQ(s[2], 32767);
    EXPECT_EQ(s[3], -32768);
    EXPECT_EQ(s[4], 16384);

    QTemporaryDir dir;
    const QString path = dir.filePath("hot.wav");
    // A float file of 0.2 s at amplitude 1.5, so its peaks lie past full scale and must be clipped
    // during the whole conversion too.
    ASSERT_TRUE(writeTone(path, SF_FORMAT_FLOAT, 8000, 1, 1000, 0.2, 1.5));
    QByteArray line;
    ASSERT_TRUE(AudioFile::toLineFormat(path, &line).ok());
    const auto *samples = reinterpret_cast<const int16_t *>(line.constData());
    // Positive half-waves stay positive: nothing wrapped round to the negative side.
    int wrapped = 0;
    // The sample count is bytes / 2. At 8 samples per cycle, one step of the tone cannot go from
    // above 30000 to below -30000, so such a jump between neighbours can only be a wrapped peak.
    for (qsizetype i = 1; i + 1 < line.size() / 2; ++i) {
        if (samples[i - 1] > 30000 && samples[i] < -30000)
            ++wrapped;
    }
    EXPECT_EQ(wrapped, 0);
}

TEST(AudioFile, BadInputGivesAClearError)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.wav");
    const QString text = dir.filePath("notes.wav");
    writeFile(text, "this is not audio at all, just some words in a file\n");
    const QString empty = dir.filePath("empty.wav");
    writeFile(empty, QByteArray());

    // Each bad input must give the same code and the exact message from toLineFormat, and the same
    // code from read.
    struct Case {
        QString path;
        AudioStatus::Code code;
        QString text;
    };
    const Case cases[] = {
        { missing, AudioStatus::NotFound, "file not found: " + missing },
        { text, AudioStatus::NotSound, "not a sound file: " + text },
        { empty, AudioStatus::NotSound, "not a sound file: " + empty },
        { dir.path(), AudioStatus::NotSound, "not a sound file: " + dir.path() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // The output is filled in advance, so the isEmpty check proves that a failure clears it.
        QByteArray pcm("left over");
        const AudioStatus status = AudioFile::toLineFormat(c.path, &pcm);
        EXPECT_EQ(status.code, c.code);
        EXPECT_EQ(status.text, c.text);
        EXPECT_TRUE(pcm.isEmpty());
        AudioBuffer buffer;
        EXPECT_EQ(AudioFile::read(c.path, &buffer).code, c.code);
    }
}

TEST(AudioFile, TruncatedFileKeepsWhatIsThere)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut.wav");
    ASSERT_TRUE(writeTone(path, SF_FORMAT_PCM_16, 8000, 1, 1000, 1.0));
    // Cut the data in half while the header still claims a full second.
    QByteArray bytes = readFile(path);
    // The 44-byte WAV header plus 8000 data bytes is 4000 16-bit samples: half of the 8000 the
    // header announces.
    bytes.truncate(44 + 8000);
    writeFile(path, bytes);

    QByteArray pcm;
    // Conversion succeeds with the samples that are present instead of failing on the short data.
    ASSERT_TRUE(AudioFile::toLineFormat(path, &pcm).ok());
    EXPECT_NEAR(double(pcm.size() / 2), 4000.0, 10.0);
    EXPECT_EQ(strongestFrequency(AudioFile::fromPcm16(pcm), 8000), 1000.0);
}

TEST(AudioFile, LongFilesAreRefusedForTheLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("long.wav");
    ASSERT_TRUE(writeTone(path, SF_FORMAT_PCM_16, 8000, 1, 440, 3.0));
    QByteArray pcm;
    // The third argument caps the length: the 3 s tone is refused with 2 and accepted with 4, and
    // a refusal leaves pcm empty.
    const AudioStatus status = AudioFile::toLineFormat(path, &pcm, 2);
    EXPECT_EQ(status.code, AudioStatus::TooLong);
    EXPECT_TRUE(pcm.isEmpty());
    EXPECT_TRUE(AudioFile::toLineFormat(path, &pcm, 4).ok());
}

TEST(AudioFile, WrittenWavIsLineFormatAndRoundTrips)
{
    QTemporaryDir dir;
    // 800 samples of a ramp from -0.5 to 0.49 that repeats every 100 samples.
    std::vector<float> samples(800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i % 100) / 100.0f - 0.5f;
    const QByteArray pcm = AudioFile::toPcm16(samples);
    const QString path = dir.filePath("out.wav");
    ASSERT_TRUE(AudioFile::writeWav(path, pcm, 8000, 1).ok());

    const SoundFileInfo info = soundFileInfo(path);
    ASSERT_TRUE(info.ok);
    // The file must be plain 16-bit PCM WAV with the given rate and channel count, and one frame
    // per sample written.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(info.rate, 8000);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.frames, 800);
    // The data starts right after a 44-byte header and is the given bytes unchanged: 800 samples
    // times 2 bytes is 1600 bytes.
    EXPECT_EQ(readFile(path).mid(44), pcm);
    EXPECT_EQ(readFile(path).size(), 44 + 1600);

    const QString nowhere = dir.filePath("no/such/folder/out.wav");
    // A missing parent folder is not created; the write fails with CannotWrite and the path in the
    // message.
    const AudioStatus status = AudioFile::writeWav(nowhere, pcm, 8000, 1);
    EXPECT_EQ(status.code, AudioStatus::CannotWrite);
    EXPECT_EQ(status.text, "cannot write file: " + nowhere);
}

// A greeting name that is a dangling link in Greets/ looks free, and a save would create the
// link's target wherever it points; a linked folder on the way would do the same.
TEST(AudioFile, WavIsNeverWrittenThroughALink)
{
    TempHome tmp;
    const QString greets = tmp.path("Greets");
    // outside is a sibling of the temporary home, so anything found there got out of Greets/.
    const QString outside = QDir::cleanPath(tmp.path("../outside"));
    ASSERT_TRUE(QDir().mkpath(greets));
    ASSERT_TRUE(QDir().mkpath(outside));
    // Hello.wav points at a file that does not exist, so the name looks free; Linked points at the
    // outside folder itself.
    ASSERT_TRUE(QFile::link(outside + "/planted.wav", greets + "/Hello.wav"));
    ASSERT_TRUE(QFile::link(outside, greets + "/Linked"));
    const QByteArray pcm = AudioFile::toPcm16(std::vector<float>(80, 0.25f));

    // Both a link as the target and a linked folder on the path must be refused, with "link" in
    // the message.
    for (const QString &path : { greets + "/Hello.wav", greets + "/Linked/New.wav" }) {
        const AudioStatus status = AudioFile::writeWav(path, pcm, 8000, 1);
        EXPECT_EQ(status.code, AudioStatus::CannotWrite) << path.toStdString();
        EXPECT_TRUE(status.text.contains("link")) << status.text.toStdString();
    }
    // Nothing may have been created through either link.
    EXPECT_TRUE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // A plain name in the same folder still writes, so the refusals above come from the links
    // alone.
    EXPECT_TRUE(AudioFile::writeWav(greets + "/Plain.wav", pcm, 8000, 1).ok());
}

TEST(AudioFile, StreamFoldsManyChannelsAndReportsLength)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("quad.wav");
    // Four channels, 0.5 s at 16000 Hz: 8000 source frames, and 4000 at the 8000 Hz asked of the
    // stream.
    ASSERT_TRUE(writeTone(path, SF_FORMAT_PCM_16, 16000, 4, 1000, 0.5));
    AudioStream stream;
    ASSERT_TRUE(stream.open(path, 8000).ok());
    // The stream folds four channels to two, and totalFrames is already counted at the output
    // rate.
    EXPECT_EQ(stream.channels(), 2);
    EXPECT_EQ(stream.sampleRate(), 8000);
    EXPECT_EQ(stream.totalFrames(), 4000);
    // Interleaved stereo with room for 10000 frames, well over the 4000 expected. It is read 333
    // frames at a time until read returns 0 or less.
    std::vector<int16_t> out(2 * 10000);
    qint64 frames = 0;
    for (int got; (got = stream.read(out.data() + frames * 2, 333)) > 0;)
        frames += got;
    EXPECT_NEAR(double(frames), 4000.0, 10.0);
    EXPECT_TRUE(stream.atEnd());
}
