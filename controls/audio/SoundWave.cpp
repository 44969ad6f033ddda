/*
 * Plays sound files and records WAV files for the wave layer, on local devices or into
 * telephone-line sinks. A local playback or a recording runs on its own worker thread that pulls
 * 20 ms pieces from an input and pushes them to an output; when the worker finishes, it posts a
 * queued call back to the object's thread. Generation counters let those callbacks and line-sink
 * signals recognize a playback or recording that has since been replaced, so they do nothing. At
 * most one playback and one recording exist at a time. Each failure stores a code and a text that
 * the error-text lookups return later.
 */
#include "controls/audio/SoundWave.h"
#include "controls/audio/AlsaPcm.h"
#include "controls/audio/AudioFile.h"
#include "controls/audio/AudioStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sndfile.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

// 20 ms pieces: small enough that a stop cuts within a syllable, large enough to keep the
// worker asleep most of the time.
int chunkFrames(int rate)
{
    // One piece is a fiftieth of a second: 8000 Hz gives 160 frames and 44100 Hz gives 882; below
    // 50 Hz a piece is a single frame.
    return std::max(rate / 50, 1);
}

// A stop request a worker can sleep on.
class StopSignal {
public:
    // The flag is set under the lock before notifying, so a worker inside sleepUntil cannot miss
    // the request.
    void request()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
    }
    bool requested()
    {
        std::lock_guard lock(m_mutex);
        return m_stop;
    }
    // Sleeps until `when`; true when a stop came first.
    bool sleepUntil(Clock::time_point when)
    {
        std::unique_lock lock(m_mutex);
        // Returns at once if a stop was already requested; returns false only when the time ran
        // out first.
        return m_cv.wait_until(lock, when, [this] { return m_stop; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
};

Clock::time_point framesAfter(Clock::time_point start, qint64 frames, int rate)
{
    // Integer microseconds, truncated: 160 frames at 8000 Hz gives 20000 µs.
    return start + std::chrono::microseconds(frames * 1000000 / rate);
}

// Creates the next free NNNN.wav in `folder`. The name is claimed with O_EXCL, so two wave
// objects (the line service has several) never write into one file.
SNDFILE *openNumberedWav(const QString &folder, int rate, int channels, QString *path,
                         QString *error)
{
    if (!QDir().mkpath(folder)) {
        *error = "cannot create the sound folder " + folder;
        return nullptr;
    }
    static const QRegularExpression numbered(QStringLiteral("^(\\d+)\\.wav$"));
    // The next number is one past the highest existing NNNN.wav: with 0001.wav and 0007.wav
    // present it starts at 8. Other names are ignored.
    int next = 1;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        const auto match = numbered.match(name);
        if (match.hasMatch())
            next = std::max(next, match.captured(1).toInt() + 1);
    }
    // A name taken in the meantime (EEXIST) moves on to the next number, up to 1000 tries; any
    // other open error ends the search.
    for (int attempt = 0; attempt < 1000; ++attempt, ++next) {
        const QString candidate = folder + '/' + QString::asprintf("%04d.wav", next);
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        // SF_TRUE hands the descriptor to libsndfile, which closes it with the file; only when
        // sf_open_fd fails is it closed here.
        SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file) {
            ::close(fd);
            break;
        }
        *path = candidate;
        return file;
    }
    *error = "cannot write to the sound folder " + folder;
    return nullptr;
}

// Where a local playback's frames go.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual bool write(const int16_t *data, int frames, StopSignal &stop, QString *error) = 0;
    // Frames already heard, given how many were handed over.
    virtual qint64 heard(qint64 written) const = 0;
    // Waits until everything handed over was heard, or a stop.
    virtual void drain(qint64 written, StopSignal &stop) = 0;
    // Ends the output; `cut` discards what is still queued.
    virtual void finish(bool cut) = 0;
};

class AlsaOutput : public FrameOutput {
public:
    explicit AlsaOutput(std::unique_ptr<AlsaPcm> pcm)
        : m_pcm(std::move(pcm))
    {
    }
    bool write(const int16_t *data, int frames, StopSignal &, QString *error) override
    {
        const bool ok = m_pcm->write(data, frames, error);
        // The card's queued delay is kept so that heard can subtract it: 4000 frames written with
        // 1600 still queued gives 2400 heard.
        m_delay.store(m_pcm->delayFrames());
        return ok;
    }
    qint64 heard(qint64 written) const override
    {
        return std::max<qint64>(0, written - m_delay.load());
    }
    void drain(qint64, StopSignal &stop) override
    {
        // snd_pcm_drain cannot be interrupted, so the queue is watched instead.
        for (;;) {
            const long delay = m_pcm->delayFrames();
            m_delay.store(delay);
            // The queue is polled every 10 ms until it is empty or a stop arrives.
            if (delay <= 0 || stop.sleepUntil(Clock::now() + std::chrono::milliseconds(10)))
                return;
        }
    }
    void finish(bool) override
    {
        // The cut flag is ignored: the pcm is dropped and closed either way, and after a normal
        // end drain has already waited for the queue.
        m_pcm->drop();
        m_pcm->close();
        m_delay.store(0);
    }

private:
    std::unique_ptr<AlsaPcm> m_pcm;
    std::atomic<long> m_delay { 0 };
};

// The "null" and "file" devices: a clock instead of a sound card, so playDone comes when a
// listener would have heard the end; the file device also keeps what was "heard".
class PacedOutput : public FrameOutput {
public:
    PacedOutput(int rate, int channels, SNDFILE *file)
        : m_rate(rate)
        , m_channels(channels)
        , m_file(file)
    {
    }
    // A finish that already ran has set m_file to null, so the destructor closes nothing twice.
    ~PacedOutput() override { finish(true); }
    bool write(const int16_t *data, int frames, StopSignal &stop, QString *error) override
    {
        // The clock starts at the first piece; m_startNs keeps the same time as an atomic count,
        // where 0 tells heard that nothing has started.
        if (!m_started) {
            m_start = Clock::now();
            m_startNs.store(m_start.time_since_epoch().count());
            m_started = true;
        }
        // A piece is "played" once its start time has come; a stop before that means it was
        // never heard and stays out of the file.
        if (stop.sleepUntil(framesAfter(m_start, m_written, m_rate)))
            return true;
        if (m_file && sf_writef_short(m_file, data, frames) != frames) {
            *error = QStringLiteral("cannot write the sound file");
            return false;
        }
        m_written += frames;
        Q_UNUSED(m_channels);
        return true;
    }
    qint64 heard(qint64 written) const override
    {
        const auto startNs = m_startNs.load();
        if (startNs == 0)
            return 0;
        const auto start = Clock::time_point(Clock::duration(startNs));
        const auto elapsedUs
            = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        // Elapsed time in frames, never more than was handed over: 250 ms at 8000 Hz gives 2000
        // frames if at least that many were written.
        return std::clamp<qint64>(elapsedUs * m_rate / 1000000, 0, written);
    }
    void drain(qint64 written, StopSignal &stop) override
    {
        if (m_started)
            stop.sleepUntil(framesAfter(m_start, written, m_rate));
    }
    void finish(bool) override
    {
        if (m_file)
            sf_close(m_file);
        m_file = nullptr;
    }

private:
    int m_rate;
    int m_channels;
    SNDFILE *m_file;
    bool m_started = false;
    Clock::time_point m_start;
    std::atomic<Clock::rep> m_startNs { 0 };
    qint64 m_written = 0;
};

// Where a recording's frames come from.
class FrameInput {
public:
    virtual ~FrameInput() = default;
    // Fills up to `frames`; 0 after a stop, -1 on failure.
    virtual int read(int16_t *data, int frames, StopSignal &stop, QString *error) = 0;
};

class AlsaInput : public FrameInput {
public:
    explicit AlsaInput(std::unique_ptr<AlsaPcm> pcm)
        : m_pcm(std::move(pcm))
    {
    }
    ~AlsaInput() override
    {
        m_pcm->drop();
        m_pcm->close();
    }
    int read(int16_t *data, int frames, StopSignal &stop, QString *error) override
    {
        // After a stop no further device read is started.
        if (stop.requested())
            return 0;
        return m_pcm->read(data, frames, error);
    }

private:
    std::unique_ptr<AlsaPcm> m_pcm;
};

class SilentInput : public FrameInput {
public:
    SilentInput(int rate, int channels)
        : m_rate(rate)
        , m_channels(channels)
        , m_start(Clock::now())
    {
    }
    int read(int16_t *data, int frames, StopSignal &stop, QString *) override
    {
        // A piece of silence is there once its time has passed, as from a real microphone.
        if (stop.sleepUntil(framesAfter(m_start, m_read + frames, m_rate)))
            return 0;
        std::fill(data, data + size_t(frames) * m_channels, int16_t(0));
        m_read += frames;
        return frames;
    }

private:
    int m_rate;
    int m_channels;
    Clock::time_point m_start;
    qint64 m_read = 0;
};

// The "file" input of a machine without a microphone: plays the folder's "microphone.wav"
// into the recording at the speed a microphone would deliver it, then silence, as a speaker who
// has stopped talking. Without that file it records silence like the "null" input.
class FileInput : public FrameInput {
public:
    FileInput(const QString &folder, int rate, int channels)
        : m_rate(rate)
        , m_channels(channels)
        , m_start(Clock::now())
    {
        // If the file cannot be read, m_samples stays empty and every read yields silence.
        AudioBuffer spoken;
        // Ten minutes is far beyond the longest greeting; more is not read into memory.
        if (!AudioFile::read(folder + QLatin1Char('/')
                                 + QLatin1String(SoundDevice::kMicrophoneFile),
                             &spoken, qint64(rate) * 600)
                 .ok())
            return;
        // Mixed to mono, brought to the recording rate and converted to 16-bit; each mono sample
        // is copied into every channel on read.
        AudioBuffer mono = AudioFile::mixToMono(spoken);
        if (mono.sampleRate != rate)
            mono = AudioFile::resample(mono, rate);
        const QByteArray pcm = AudioFile::toPcm16(mono.samples);
        m_samples.assign(reinterpret_cast<const int16_t *>(pcm.constData()),
                         reinterpret_cast<const int16_t *>(pcm.constData()) + pcm.size() / 2);
    }
    int read(int16_t *data, int frames, StopSignal &stop, QString *) override
    {
        if (stop.sleepUntil(framesAfter(m_start, m_read + frames, m_rate)))
            return 0;
        for (int i = 0; i < frames; ++i) {
            const qint64 at = m_read + i;
            // Past the end of the spoken file, frames are zero.
            const int16_t sample = at < qint64(m_samples.size()) ? m_samples[size_t(at)] : 0;
            for (int c = 0; c < m_channels; ++c)
                data[size_t(i) * m_channels + c] = sample;
        }
        m_read += frames;
        return frames;
    }

private:
    int m_rate;
    int m_channels;
    Clock::time_point m_start;
    qint64 m_read = 0;
    std::vector<int16_t> m_samples;
};

bool supportedFormat(const WaveFormat &format)
{
    // Only PCM (tag 1), mono or stereo, 8 or 16 bits, 4000 to 192000 Hz: 8000 Hz mono 16-bit
    // passes, three channels fail.
    return format.formatTag == 1 && (format.channels == 1 || format.channels == 2)
        && (format.bitsPerSample == 8 || format.bitsPerSample == 16) && format.samplesPerSec >= 4000
        && format.samplesPerSec <= 192000;
}

// BadArgument becomes UnsupportedFormat, and a code outside the switch becomes NotSoundFile.
SoundWave::Error errorFor(const AudioStatus &status)
{
    switch (status.code) {
    case AudioStatus::Ok:
        return SoundWave::NoError;
    case AudioStatus::NotFound:
        return SoundWave::FileNotFound;
    case AudioStatus::NotSound:
        return SoundWave::NotSoundFile;
    case AudioStatus::TooLong:
        return SoundWave::FileTooLong;
    case AudioStatus::CannotWrite:
        return SoundWave::CannotWriteFile;
    case AudioStatus::BadArgument:
        return SoundWave::UnsupportedFormat;
    }
    return SoundWave::NotSoundFile;
}

QString genericText(int code)
{
    switch (code) {
    case SoundWave::NoError:
        return QStringLiteral("no error");
    case SoundWave::FileNotFound:
        return QStringLiteral("file not found");
    case SoundWave::NotSoundFile:
        return QStringLiteral("not a sound file");
    case SoundWave::NoSuchOutputDevice:
        return QStringLiteral("no such output device");
    case SoundWave::DeviceFailed:
        return QStringLiteral("the sound device failed");
    case SoundWave::UnsupportedFormat:
        return QStringLiteral("unsupported wave format");
    case SoundWave::LineNotReady:
        return QStringLiteral("the line is not ready for audio");
    case SoundWave::FileTooLong:
        return QStringLiteral("file too long");
    case SoundWave::CannotWriteFile:
        return QStringLiteral("cannot write file");
    case SoundWave::AlreadyRecording:
        return QStringLiteral("already recording");
    case SoundWave::NotRecording:
        return QStringLiteral("not recording");
    case SoundWave::NoSuchInputDevice:
        return QStringLiteral("no such input device");
    }
    // Codes without a text of their own report their number.
    return QStringLiteral("unknown error %1").arg(code);
}

} // namespace

// Owned by m_local; the worker thread runs run(), while playPosition reads heardFrames from the
// object's thread.
struct SoundWave::LocalPlayback {
    quint64 generation = 0;
    AudioStream stream;
    std::unique_ptr<FrameOutput> output;
    StopSignal stop;
    std::atomic<qint64> heardFrames { 0 };
    int rate = 0;
    QString error;
    std::thread thread;

    void run()
    {
        const int channels = stream.channels();
        const int chunk = chunkFrames(rate);
        std::vector<int16_t> buffer(size_t(chunk) * channels);
        qint64 written = 0;
        bool failed = false;
        // Pieces go to the output until the stream is exhausted, a write fails or a stop arrives.
        while (!stop.requested()) {
            const int got = stream.read(buffer.data(), chunk);
            if (got <= 0)
                break;
            if (!output->write(buffer.data(), got, stop, &error)) {
                failed = true;
                break;
            }
            // A piece cut by a stop was never heard, so it does not count as written.
            if (!stop.requested())
                written += got;
            heardFrames.store(output->heard(written));
        }
        // Draining happens only after a clean end; a stop or a failure goes straight to finish
        // with cut set.
        if (!failed && !stop.requested())
            output->drain(written, stop);
        heardFrames.store(output->heard(written));
        output->finish(stop.requested() || failed);
    }
};

// Owned by m_recording; file is the .part side file, and ended is set when the loop exits so that
// isRecording can see it from the object's thread.
struct SoundWave::Recording {
    quint64 generation = 0;
    std::unique_ptr<FrameInput> input;
    SNDFILE *file = nullptr;
    QString path;
    QString partPath;
    int channels = 1;
    int rate = 8000;
    StopSignal stop;
    std::atomic<bool> ended { false };
    QString error;
    std::thread thread;

    void run()
    {
        const int chunk = chunkFrames(rate);
        std::vector<int16_t> buffer(size_t(chunk) * channels);
        for (;;) {
            const int got = input->read(buffer.data(), chunk, stop, &error);
            // A negative count is a device failure, and the input has already filled error.
            if (got < 0)
                break;
            // A zero read without a stop is retried.
            if (got == 0) {
                if (stop.requested())
                    break;
                continue;
            }
            // A short write ends the take, and finishRecording later reports the error as
            // DeviceFailed.
            if (sf_writef_short(file, buffer.data(), got) != got) {
                error = "cannot write file: " + path;
                break;
            }
        }
        ended.store(true);
    }
};

SoundWave::SoundWave(LineAudioRegistry *lines, QObject *parent)
    : SoundWave(lines, SoundDevice::systemOutputs(), SoundDevice::systemInputs(), parent)
{
    // Set after delegation, because the delegated constructor clears it; only then does initialize
    // re-read the system lists.
    m_systemDevices = true;
}

SoundWave::SoundWave(LineAudioRegistry *lines, QList<SoundDevice> outputs,
                     QList<SoundDevice> inputs, QObject *parent)
    : Wave(parent)
    , m_lines(lines)
    , m_systemDevices(false)
    , m_outputs(std::move(outputs))
    , m_inputs(std::move(inputs))
{
}

// Any playback is cut without playDone, and any recording is finished so its side file is still
// renamed into place.
SoundWave::~SoundWave()
{
    // No signals from a dying object: end everything quietly.
    cutCurrent();
    if (m_recording) {
        m_recording->stop.request();
        finishRecording();
    }
}

void SoundWave::initialize()
{
    // Lists are re-read only while nothing plays or records, so indexes do not change under a
    // running playback or recording.
    if (m_systemDevices && m_active == Active::None && !m_recording) {
        m_outputs = SoundDevice::systemOutputs();
        m_inputs = SoundDevice::systemInputs();
    }
}

void SoundWave::shutdown()
{
    // stopPlay emits playDone only if something was playing; the recording's result code is
    // dropped here.
    stopPlay();
    if (m_recording)
        stopRecord();
}

// Stores the code and text for playErrorText and returns the code, so callers can return fail(...)
// directly.
int SoundWave::fail(Error code, const QString &text)
{
    m_playErrorCode = code;
    m_playErrorText = text;
    return code;
}

int SoundWave::failRecord(Error code, const QString &text)
{
    m_recordErrorCode = code;
    m_recordErrorText = text;
    return code;
}

int SoundWave::playFile(const QString &path, int outputDevice, int rateHint)
{
    // A hint outside what any card plays means "no preference".
    const int rate = rateHint >= 4000 && rateHint <= 192000 ? rateHint : 0;
    return playLocal(path, outputDevice, rate, 0);
}

int SoundWave::startPlayACM(const QString &path, const WaveFormat &format, int device,
                            int bufferSize)
{
    if (!supportedFormat(format))
        return fail(UnsupportedFormat,
                    QStringLiteral("unsupported wave format (tag %1, %2 channel(s), %3 Hz, %4 bit)")
                        .arg(format.formatTag)
                        .arg(format.channels)
                        .arg(format.samplesPerSec)
                        .arg(format.bitsPerSample));
    // Ids from kFirstId up belong to line sinks, and lower numbers index the local output list.
    if (device >= LineAudioRegistry::kFirstId) {
        if (format.channels != 1 || format.samplesPerSec != AudioFile::kLineRate
            || format.bitsPerSample != 16)
            return fail(UnsupportedFormat,
                        QStringLiteral("the line takes 8 kHz 16-bit mono PCM only"));
        return playLine(path, device, bufferSize);
    }
    // A local device gets the asked rate and channels; samples stay 16-bit, which every card
    // takes.
    return playLocal(path, device, format.samplesPerSec, format.channels);
}

int SoundWave::playLocal(const QString &path, int device, int rate, int channels)
{
    // Checked before the file is opened, so a bad index never touches the current playback.
    if (device < 0 || device >= m_outputs.size())
        return fail(NoSuchOutputDevice, QStringLiteral("no such output device %1").arg(device));

    auto playback = std::make_unique<LocalPlayback>();
    // The file is opened before the old playback is cut, so a file that fails to open leaves the
    // current playback running.
    const AudioStatus status = playback->stream.open(path, rate, channels);
    if (!status.ok())
        return fail(errorFor(status), status.text);
    // The rate is the stream's own, because a requested rate of 0 leaves the choice to the stream.
    playback->rate = playback->stream.sampleRate();
    const int outChannels = playback->stream.channels();

    // The old playback goes first: an ALSA hw device plays one stream at a time, so it has to
    // be free before it is opened again. A replaced playback ends silently even when the new
    // one then fails to start; the caller hears about the failure through the result code.
    cutCurrent();

    const SoundDevice &target = m_outputs.at(device);
    QString error;
    QString deviceFile;
    switch (target.kind) {
    case SoundDevice::Kind::Alsa: {
        auto pcm = std::make_unique<AlsaPcm>();
        if (!pcm->open(target.name, AlsaPcm::Direction::Playback, playback->rate, outChannels,
                       &error))
            return fail(DeviceFailed, error);
        playback->output = std::make_unique<AlsaOutput>(std::move(pcm));
        break;
    }
    case SoundDevice::Kind::Null:
        playback->output = std::make_unique<PacedOutput>(playback->rate, outChannels, nullptr);
        break;
    case SoundDevice::Kind::File: {
        SNDFILE *file
            = openNumberedWav(target.folder, playback->rate, outChannels, &deviceFile, &error);
        if (!file)
            return fail(DeviceFailed, error);
        playback->output = std::make_unique<PacedOutput>(playback->rate, outChannels, file);
        break;
    }
    }

    // Only the file device yields a path, so m_lastDeviceFile keeps the most recent numbered WAV.
    if (!deviceFile.isEmpty())
        m_lastDeviceFile = deviceFile;
    // cutCurrent already advanced m_generation; this new value belongs to this playback alone.
    playback->generation = ++m_generation;
    LocalPlayback *raw = playback.get();
    m_local = std::move(playback);
    m_active = Active::Local;
    // raw stays valid while the thread runs, because m_local is reset only after a join. The
    // queued call brings localEnded to the object's thread, where a changed generation makes it do
    // nothing.
    raw->thread = std::thread([this, raw] {
        raw->run();
        const quint64 generation = raw->generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { localEnded(generation); }, Qt::QueuedConnection);
    });
    return NoError;
}

int SoundWave::playLine(const QString &path, int device, int bufferSize)
{
    // Unknown ids and a missing registry both count as no such device.
    LineAudioSink *sink = m_lines ? m_lines->find(device) : nullptr;
    if (!sink)
        return fail(NoSuchOutputDevice, QStringLiteral("no such output device %1").arg(device));

    QByteArray pcm;
    // The whole file is converted up front, before the old playback is cut, so a conversion
    // failure leaves it playing.
    const AudioStatus status = AudioFile::toLineFormat(path, &pcm);
    if (!status.ok())
        return fail(errorFor(status), status.text);

    cutCurrent();
    // If the line refuses, the old playback is already gone, yet nothing is active and no playDone
    // follows.
    if (!sink->lineStartPlayback())
        return fail(LineNotReady,
                    QStringLiteral("the line is not ready for audio (device %1)").arg(device));

    const quint64 generation = ++m_generation;
    m_active = Active::Line;
    m_lineSink = sink;
    // Queued, so a sink that finishes inside lineEndPlayback still gives its playDone after
    // startPlayACM has returned.
    m_lineConnections << connect(
        sink, &LineAudioSink::playbackFinished, this, [this, generation] { lineEnded(generation); },
        Qt::QueuedConnection);
    // A modem unplugged mid-greeting takes its sink with it; the playback is over then too.
    m_lineConnections << connect(
        sink, &QObject::destroyed, this, [this, generation] { lineEnded(generation); },
        Qt::QueuedConnection);

    // The caller's buffer size is in bytes of line audio; keep it to whole samples and sane.
    const qsizetype chunk = std::clamp<qsizetype>(bufferSize, 160, 65536) & ~qsizetype(1);
    for (qsizetype at = 0; at < pcm.size(); at += chunk) {
        if (!sink->lineWriteSamples(pcm.mid(at, chunk))) {
            // The sink is stopped and the connections dropped, so no playDone comes for this
            // playback.
            cutCurrent();
            return fail(LineNotReady,
                        QStringLiteral("the line stopped taking audio (device %1)").arg(device));
        }
    }
    // The sink sends what it holds and later emits playbackFinished, which reaches lineEnded
    // through the queued connection.
    sink->lineEndPlayback();
    return NoError;
}

void SoundWave::cutCurrent()
{
    // Advanced first, so any queued localEnded or lineEnded of the playback being cut finds a
    // mismatch and does nothing.
    ++m_generation;
    if (m_local) {
        m_local->stop.request();
        // Joined before reset, so the worker never runs on a freed playback.
        if (m_local->thread.joinable())
            m_local->thread.join();
        m_local.reset();
    }
    for (const auto &connection : std::as_const(m_lineConnections))
        disconnect(connection);
    m_lineConnections.clear();
    // The sink is told to stop only if it still exists and the line was the active playback.
    if (m_active == Active::Line && m_lineSink)
        m_lineSink->lineStopPlayback();
    m_lineSink.clear();
    m_active = Active::None;
}

void SoundWave::stopPlay()
{
    // Emits playDone only when something was actually cut.
    if (m_active == Active::None)
        return;
    cutCurrent();
    emit playDone();
}

void SoundWave::localEnded(quint64 generation)
{
    // A stale generation, or a playback that was already cut or replaced, is ignored.
    if (generation != m_generation || !m_local || m_active != Active::Local)
        return;
    // The worker has finished run() but may still be posting this call, so it is joined before its
    // playback is freed.
    if (m_local->thread.joinable())
        m_local->thread.join();
    // A write error from the output is stored as DeviceFailed; playDone is emitted all the same.
    if (!m_local->error.isEmpty())
        fail(DeviceFailed, m_local->error);
    m_local.reset();
    m_active = Active::None;
    emit playDone();
}

void SoundWave::lineEnded(quint64 generation)
{
    // Both playbackFinished and the sink's destroyed signal end up here; whichever comes first
    // ends the playback, and the other is disconnected.
    if (generation != m_generation || m_active != Active::Line)
        return;
    for (const auto &connection : std::as_const(m_lineConnections))
        disconnect(connection);
    m_lineConnections.clear();
    m_lineSink.clear();
    m_active = Active::None;
    emit playDone();
}

bool SoundWave::isPlaying() const
{
    return m_active != Active::None;
}

int SoundWave::playPosition() const
{
    // Heard frames as milliseconds: 12000 frames at 8000 Hz gives 1500 ms.
    if (m_active == Active::Local && m_local && m_local->rate > 0)
        return int(m_local->heardFrames.load() * 1000 / m_local->rate);
    if (m_active == Active::Line && m_lineSink)
        return m_lineSink->linePlayedMs();
    return 0;
}

int SoundWave::startRecord(int inputDevice, const QString &path, const WaveFormat &format)
{
    // Checked in this order: a second start fails with AlreadyRecording before the device index or
    // format is looked at.
    if (m_recording)
        return failRecord(AlreadyRecording, QStringLiteral("already recording"));
    if (inputDevice < 0 || inputDevice >= m_inputs.size())
        return failRecord(NoSuchInputDevice,
                          QStringLiteral("no such input device %1").arg(inputDevice));
    if (!supportedFormat(format))
        return failRecord(UnsupportedFormat, QStringLiteral("unsupported wave format"));

    auto recording = std::make_unique<Recording>();
    recording->rate = format.samplesPerSec;
    recording->channels = format.channels;
    recording->path = path;

    const SoundDevice &source = m_inputs.at(inputDevice);
    // Null and any other kind record silence.
    if (source.kind == SoundDevice::Kind::Alsa) {
        auto pcm = std::make_unique<AlsaPcm>();
        QString error;
        if (!pcm->open(source.name, AlsaPcm::Direction::Capture, format.samplesPerSec,
                       format.channels, &error))
            return failRecord(DeviceFailed, error);
        recording->input = std::make_unique<AlsaInput>(std::move(pcm));
    } else if (source.kind == SoundDevice::Kind::File) {
        recording->input
            = std::make_unique<FileInput>(source.folder, format.samplesPerSec, format.channels);
    } else {
        recording->input = std::make_unique<SilentInput>(format.samplesPerSec, format.channels);
    }

    // The take goes to a side file and replaces `path` only when it is complete, so an
    // earlier greeting survives a recording that fails.
    recording->partPath = path + QStringLiteral(".part");
    SF_INFO info {};
    info.samplerate = format.samplesPerSec;
    info.channels = format.channels;
    // Eight-bit formats are stored as unsigned 8-bit in the file; the worker still hands
    // libsndfile 16-bit samples.
    info.format = SF_FORMAT_WAV | (format.bitsPerSample == 8 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_16);
    recording->file = sf_open(QFile::encodeName(recording->partPath).constData(), SFM_WRITE, &info);
    // On failure the input object is freed, which drops and closes an ALSA capture device.
    if (!recording->file)
        return failRecord(CannotWriteFile, "cannot write file: " + path);

    // Cleared so that a previous take that ended by itself is not reported at this take's stop.
    m_recordEndUnreported = false;
    recording->generation = ++m_recordGeneration;
    Recording *raw = recording.get();
    m_recording = std::move(recording);
    // Same pattern as local playback: the worker posts recordingEnded with its generation when
    // run() returns.
    raw->thread = std::thread([this, raw] {
        raw->run();
        const quint64 generation = raw->generation;
        QMetaObject::invokeMethod(
            this, [this, generation] { recordingEnded(generation); }, Qt::QueuedConnection);
    });
    return NoError;
}

void SoundWave::recordingEnded(quint64 generation)
{
    // The device failed on its own (a USB microphone pulled out): keep what was taken.
    if (m_recording && m_recording->generation == generation && !m_recording->stop.requested())
        finishRecording();
}

void SoundWave::finishRecording()
{
    if (!m_recording)
        return;
    m_recording->stop.request();
    if (m_recording->thread.joinable())
        m_recording->thread.join();
    // Closed before the rename so libsndfile has written the final header sizes.
    sf_close(m_recording->file);
    const QString error = m_recording->error;
    const QString part = m_recording->partPath;
    const QString path = m_recording->path;
    m_recording.reset();
    // Set so that a take that ended by itself gives its result code once at the next stopRecord.
    m_recordEndUnreported = true;
    // rename replaces any older file at path in one step; if it fails, the side file is removed
    // and the old file stays.
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(part);
        failRecord(CannotWriteFile, "cannot write file: " + path);
    } else if (!error.isEmpty())
        failRecord(DeviceFailed, error);
    else
        failRecord(NoError, QString());
}

int SoundWave::stopRecord()
{
    if (!m_recording) {
        // A recording that ended by itself (its device failed) is reported at this stop.
        if (m_recordEndUnreported) {
            m_recordEndUnreported = false;
            return m_recordErrorCode;
        }
        return failRecord(NotRecording, QStringLiteral("not recording"));
    }
    finishRecording();
    m_recordEndUnreported = false;
    return m_recordErrorCode;
}

bool SoundWave::isRecording() const
{
    // False as soon as the worker has ended, even before finishRecording has run.
    return m_recording && !m_recording->ended.load();
}

QString SoundWave::playErrorText(int code) const
{
    // The stored text is used only for the last stored code: after fail(DeviceFailed, "x"), asking
    // for DeviceFailed gives "x" and asking for FileNotFound gives the generic text.
    if (code == m_playErrorCode && !m_playErrorText.isEmpty())
        return m_playErrorText;
    return genericText(code);
}

QString SoundWave::recordErrorText(int code) const
{
    if (code == m_recordErrorCode && !m_recordErrorText.isEmpty())
        return m_recordErrorText;
    return genericText(code);
}

int SoundWave::outputDeviceCount() const
{
    return int(m_outputs.size());
}

QString SoundWave::outputDeviceName(int index) const
{
    // An index out of range gives an empty name.
    return index >= 0 && index < m_outputs.size() ? m_outputs.at(index).name : QString();
}

int SoundWave::inputDeviceCount() const
{
    return int(m_inputs.size());
}

QString SoundWave::inputDeviceName(int index) const
{
    // An index out of range gives an empty name.
    return index >= 0 && index < m_inputs.size() ? m_inputs.at(index).name : QString();
}

} // namespace quorvel
