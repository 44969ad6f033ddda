/*
 * Turns text into speech with the process-wide espeak-ng synthesizer, either written to a mono WAV
 * file at line rate or played piece by piece through a Wave. One shared session guards the global
 * synthesizer with a mutex. speak() hands a single job to a speech worker thread, which
 * synthesizes the SSML text piece by piece and posts each piece to the owning thread; there
 * pieceReady queues it, playNext writes it to a temporary WAV and plays it, and waveDone frees its
 * room and moves on. A generation counter, raised by speak, stop, finish and the destructor, makes
 * stale jobs and pieces get dropped. startWave files go through a second worker and report back
 * through waveWritten.
 */
#include "controls/speech/EspeakEngine.h"
#include "controls/audio/AudioFile.h"
#include "controls/audio/Wave.h"
#include "controls/speech/SpeechMarkup.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <functional>
#include <utility>

namespace quorvel {

namespace {

// description is the text voices() lists, made unique in listVoices; identifier is the name handed
// to espeak_ng_SetVoiceByName.
struct VoiceEntry {
    QString description;
    QByteArray identifier;
};

// libespeak-ng keeps one synthesizer per process (voice, rate and the sample callback are
// global), so every engine object shares this one guarded session.
class EspeakSession {
public:
    static EspeakSession &instance()
    {
        // A function-local static is built once, on first use, with thread-safe initialization, so
        // the synthesizer starts up the first time any engine asks for the session.
        static EspeakSession session;
        return session;
    }

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    int sampleRate() const { return m_sampleRate; }
    const QList<VoiceEntry> &voices() const { return m_voices; }

    // Renders `text`; `cancelled` is asked between pieces and stops the synthesis early.
    QByteArray synthesize(const QString &text, int voice, int wordsPerMinute, int volume,
                          const std::function<bool()> &cancelled)
    {
        // The lock is held for the whole synthesis, so the speech worker, the wave worker and
        // synchronous callers take turns; `cancelled` is consulted while the lock is held.
        std::lock_guard lock(m_mutex);
        Collector collector { {}, cancelled };
        if (!m_ok || voice < 0 || voice >= m_voices.size())
            return {};
        const QByteArray &identifier = m_voices.at(voice).identifier;
        // The voice is switched only when it differs from the last one loaded. m_loadedVoice
        // changes only on success, so a failed switch is tried again on the next call.
        if (identifier != m_loadedVoice) {
            if (espeak_ng_SetVoiceByName(identifier.constData()) != ENS_OK)
                return {};
            m_loadedVoice = identifier;
        }
        // Rate and volume are global to the synthesizer, so they are set on every call rather than
        // once per engine.
        espeak_ng_SetParameter(espeakRATE, wordsPerMinute, 0);
        espeak_ng_SetParameter(espeakVOLUME, volume, 0);
        // The length handed to espeak includes the terminating null of `utf8`, and &collector
        // reaches onSamples as each event's user_data.
        const QByteArray utf8 = text.toUtf8();
        // The text is SSML made by SpeechMarkup: tags are obeyed, never read out.
        espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                             espeakCHARS_UTF8 | espeakSSML, nullptr, &collector);
        // A cancelled synthesis returns nothing, even the samples already collected, so callers
        // never get part of a dropped text.
        if (cancelled && cancelled())
            return {};
        return collector.pcm;
    }

private:
    struct Collector {
        QByteArray pcm;
        std::function<bool()> cancelled;
    };

    // Runs in synchronous output mode with 16-bit mono samples, so count samples make count*2
    // bytes. A return of 1 asks espeak-ng to abort; calls without events or without a collector
    // just continue.
    static int onSamples(short *samples, int count, espeak_EVENT *events)
    {
        auto *collector = events ? static_cast<Collector *>(events->user_data) : nullptr;
        if (!collector)
            return 0;
        if (samples && count > 0)
            collector->pcm.append(reinterpret_cast<const char *>(samples), qsizetype(count) * 2);
        return collector->cancelled && collector->cancelled() ? 1 : 0;
    }

    // A failure in initialization or output set-up leaves m_ok false, with the library's status
    // message in m_error. Success also needs a positive sample rate and at least one voice.
    EspeakSession()
    {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (status == ENS_OK)
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
        if (status != ENS_OK) {
            char buffer[256] = {};
            espeak_ng_GetStatusCodeMessage(status, buffer, sizeof buffer);
            m_error = QStringLiteral("speech engine not available: %1")
                          .arg(QString::fromLocal8Bit(buffer));
            espeak_ng_ClearErrorContext(&context);
            return;
        }
        espeak_SetSynthCallback(&EspeakSession::onSamples);
        m_sampleRate = espeak_ng_GetSampleRate();
        listVoices();
        m_ok = m_sampleRate > 0 && !m_voices.isEmpty();
        if (!m_ok)
            m_error = QStringLiteral("speech engine not available: no voices installed");
    }

    // Each description is the name with underscores turned into spaces and whitespace simplified,
    // followed by " [language]" when the voice has a language. Entries are sorted
    // case-insensitively, with ties broken by identifier.
    void listVoices()
    {
        QList<VoiceEntry> entries;
        const espeak_VOICE **list = espeak_ListVoices(nullptr);
        for (; list && *list; ++list) {
            const espeak_VOICE *v = *list;
            if (!v->name || !v->identifier)
                continue;
            // `languages` is a priority byte followed by the language name.
            const QString language
                = v->languages && v->languages[0] ? QString::fromUtf8(v->languages + 1) : QString();
            QString name = QString::fromUtf8(v->name);
            name.replace('_', ' ');
            name = name.simplified();
            VoiceEntry entry;
            entry.description = language.isEmpty() ? name : name + " [" + language + "]";
            entry.identifier = QByteArray(v->identifier);
            entries << entry;
        }
        std::sort(entries.begin(), entries.end(), [](const VoiceEntry &a, const VoiceEntry &b) {
            const int byText = a.description.compare(b.description, Qt::CaseInsensitive);
            if (byText != 0)
                return byText < 0;
            return a.identifier < b.identifier;
        });
        // Two voices with one description would share one settings value name.
        for (qsizetype i = 1; i < entries.size(); ++i) {
            // An entry equal to the one before it gets its identifier appended. For example, two
            // voices named "Foo" with identifiers "a" and "b" become "Foo" and "Foo (b)".
            if (entries[i].description == entries[i - 1].description)
                entries[i].description += " (" + QString::fromUtf8(entries[i].identifier) + ")";
        }
        const auto isDefault = [](const VoiceEntry &e) {
            return e.identifier == "en" || e.identifier.endsWith("/en");
        };
        const auto found = std::find_if(entries.begin(), entries.end(), isDefault);
        // rotate moves the first English entry to index 0 and keeps the others in order, so index
        // 0 names English whenever it is installed.
        if (found != entries.end())
            std::rotate(entries.begin(), found, found + 1);
        m_voices = entries;
    }

    std::mutex m_mutex;
    bool m_ok = false;
    QString m_error;
    int m_sampleRate = 0;
    QList<VoiceEntry> m_voices;
    QByteArray m_loadedVoice;
};

} // namespace

// Touching the session here starts the synthesizer, and an unavailable engine keeps its reason in
// m_error. The wave's playDone drives the piece-by-piece playback.
EspeakEngine::EspeakEngine(Wave *wave, QObject *parent)
    : SpeechEngine(parent)
    , m_wave(wave)
{
    EspeakSession &session = EspeakSession::instance();
    if (!session.ok())
        m_error = session.error();
    if (m_wave)
        connect(m_wave, &Wave::playDone, this, &EspeakEngine::waveDone);
}

// The flags and the generation are set under the lock, so both workers wake up and leave. A
// running synthesis is cancelled through m_quitting (renderLine) or the generation (speechLoop).
// Both workers are joined before playback stops. m_playing is cleared before stopPlay so waveDone
// ignores the playDone that follows.
EspeakEngine::~EspeakEngine()
{
    {
        std::lock_guard lock(m_jobMutex);
        m_quit = true;
        m_quitting = true;
        ++m_generation;
    }
    m_jobCv.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    if (m_waveWorker.joinable())
        m_waveWorker.join();
    if (m_playing && m_wave) {
        m_playing = false;
        m_wave->stopPlay();
    }
    if (!m_currentFile.isEmpty())
        QFile::remove(m_currentFile);
}

bool EspeakEngine::isAvailable() const
{
    return EspeakSession::instance().ok();
}

QStringList EspeakEngine::voices() const
{
    QStringList list;
    for (const VoiceEntry &entry : EspeakSession::instance().voices())
        list << entry.description;
    return list;
}

// An index outside the session's list is refused and leaves the current voice as it was.
bool EspeakEngine::setVoice(int index)
{
    if (index < 0 || index >= EspeakSession::instance().voices().size())
        return false;
    m_voice = index;
    return true;
}

void EspeakEngine::setRate(int rate)
{
    m_rate = std::clamp(rate, -10, 10);
}

void EspeakEngine::setVolume(int volume)
{
    m_volume = std::clamp(volume, 0, 100);
}

// Interpolates geometrically from normal toward the end of the range. Rate 0 gives normal, 10
// gives the maximum, -10 the minimum, and 5 gives normal × sqrt(maximum/normal), the geometric
// mean of normal and maximum.
int EspeakEngine::wordsPerMinute(int rate)
{
    rate = std::clamp(rate, -10, 10);
    const double normal = espeakRATE_NORMAL;
    const double end = rate >= 0 ? espeakRATE_MAXIMUM : espeakRATE_MINIMUM;
    const double wpm = normal * std::pow(end / normal, std::abs(rate) / 10.0);
    return std::clamp(int(std::lround(wpm)), espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
}

// Synchronous and not cancellable. Pieces are concatenated at the engine's own sample rate, which
// is reported through *sampleRate, and pieces that fail add nothing.
QByteArray EspeakEngine::synthesize(const QString &text, int *sampleRate)
{
    EspeakSession &session = EspeakSession::instance();
    *sampleRate = session.sampleRate();
    QByteArray pcm;
    for (const QString &piece : SpeechMarkup::pieces(SpeechMarkup::toSsml(text)))
        pcm += session.synthesize(piece, m_voice, wordsPerMinute(m_rate), m_volume, {});
    return pcm;
}

// Uses the job's own voice, rate and volume, so it can run on the wave worker while the members
// change. The speech is resampled to kLineRate mono and written as 16-bit WAV.
bool EspeakEngine::renderLine(const Job &job, QString *error) const
{
    EspeakSession &session = EspeakSession::instance();
    QByteArray pcm;
    // An engine being destroyed does not wait for a long greeting to be finished.
    const auto quitting = [this] { return m_quitting.load(); };
    for (const QString &piece : SpeechMarkup::pieces(SpeechMarkup::toSsml(job.text))) {
        pcm += session.synthesize(piece, job.voice, wordsPerMinute(job.rate), job.volume, quitting);
        if (quitting()) {
            *error = QStringLiteral("the speech engine was shut down");
            return false;
        }
        // The service caps what it is asked to speak; this only keeps a stray caller from
        // filling the memory with one file.
        if (pcm.size() > 512LL * 1024 * 1024) {
            *error = QStringLiteral("the text is too long to render");
            return false;
        }
    }
    const int rate = session.sampleRate();
    if (pcm.isEmpty() || rate <= 0) {
        *error = QStringLiteral("the speech engine produced no audio");
        return false;
    }
    AudioBuffer spoken;
    spoken.sampleRate = rate;
    spoken.channels = 1;
    spoken.samples = AudioFile::fromPcm16(pcm);
    // Each intermediate buffer is cleared once it has been converted, which lowers peak memory for
    // long texts.
    pcm.clear();
    const AudioBuffer line = AudioFile::resample(spoken, AudioFile::kLineRate);
    spoken.samples.clear();
    const AudioStatus status
        = AudioFile::writeWav(job.path, AudioFile::toPcm16(line.samples), AudioFile::kLineRate, 1);
    if (!status.ok()) {
        *error = status.text;
        return false;
    }
    return true;
}

// Runs on the caller's thread and blocks until the file is written; the job's generation is not
// used by renderLine.
bool EspeakEngine::speakToWave(const QString &text, const QString &path)
{
    if (text.trimmed().isEmpty() || !isAvailable())
        return false;
    const Job job { 0, text, path, m_voice, m_rate, m_volume };
    QString error;
    if (!renderLine(job, &error)) {
        m_error = error;
        return false;
    }
    return true;
}

// Returning true only means the file was queued. The outcome arrives later through waveWritten,
// while blank text or an unavailable engine fails at once without a signal.
bool EspeakEngine::startWave(const QString &text, const QString &path)
{
    if (text.trimmed().isEmpty() || !isAvailable())
        return false;
    startWorkers();
    {
        std::lock_guard lock(m_jobMutex);
        m_waveJobs.push_back(Job { 0, text, path, m_voice, m_rate, m_volume });
    }
    m_jobCv.notify_all();
    return true;
}

// Stops the current file, deletes it and returns its room to the worker; cutting when nothing
// plays changes nothing.
void EspeakEngine::cutPlayback()
{
    if (m_playing && m_wave) {
        // Cleared first: the wave's playDone for this stop arrives before stopPlay returns
        // and is not the end of a text.
        m_playing = false;
        m_wave->stopPlay();
    }
    m_playing = false;
    if (!m_currentFile.isEmpty()) {
        QFile::remove(m_currentFile);
        m_currentFile.clear();
    }
    release(m_currentBytes);
    m_currentBytes = 0;
}

// Returns the room of every queued piece at once, so a worker waiting on kPiecesAhead can go on.
void EspeakEngine::dropPieces()
{
    qsizetype bytes = 0;
    for (const Piece &piece : std::as_const(m_pieces))
        bytes += piece.pcm.size();
    const qsizetype count = m_pieces.size();
    m_pieces.clear();
    {
        std::lock_guard lock(m_jobMutex);
        m_piecesOut -= int(count);
        m_bytesOut -= bytes;
    }
    m_jobCv.notify_all();
}

// Pieces are never empty (speechLoop skips them), so zero bytes means no piece is held and the
// counters stay untouched.
void EspeakEngine::release(qsizetype bytes)
{
    if (bytes <= 0)
        return;
    {
        std::lock_guard lock(m_jobMutex);
        --m_piecesOut;
        m_bytesOut -= bytes;
    }
    m_jobCv.notify_all();
}

// The previous text is cut first: the generation is raised, the pending job is dropped, playback
// stops and queued pieces are discarded. Blank text only stops and sets no error; an unavailable
// engine or a missing Wave sets m_error.
bool EspeakEngine::speak(const QString &text)
{
    {
        std::lock_guard lock(m_jobMutex);
        ++m_generation;
        m_job.reset();
    }
    m_jobCv.notify_all();
    cutPlayback();
    dropPieces();
    m_synthEnded = false;
    m_anyAudio = false;
    if (text.trimmed().isEmpty() || !isAvailable() || !m_wave) {
        // Nothing (or nobody) to speak: the call still cuts what was being said.
        if (m_speaking) {
            m_speaking = false;
            emit speakDone();
        }
        if (!text.trimmed().isEmpty())
            m_error = isAvailable() ? QStringLiteral("no sound device for speech")
                                    : EspeakSession::instance().error();
        return false;
    }
    // m_speaking stays true until speakDone, and m_job holds only the newest text, stamped with
    // the generation just raised.
    m_speaking = true;
    startWorkers();
    {
        std::lock_guard lock(m_jobMutex);
        m_job = std::make_unique<Job>(
            Job { m_generation.load(), text, QString(), m_voice, m_rate, m_volume });
    }
    m_jobCv.notify_all();
    return true;
}

void EspeakEngine::stop()
{
    {
        std::lock_guard lock(m_jobMutex);
        ++m_generation;
        m_job.reset();
    }
    m_jobCv.notify_all();
    cutPlayback();
    dropPieces();
    // speakDone is emitted only when a text was actually in progress.
    if (m_speaking) {
        m_speaking = false;
        emit speakDone();
    }
}

// Workers start lazily, at most one of each, and live until the destructor.
void EspeakEngine::startWorkers()
{
    if (!m_worker.joinable())
        m_worker = std::thread([this] { speechLoop(); });
    if (!m_waveWorker.joinable())
        m_waveWorker = std::thread([this] { waveLoop(); });
}

// Each piece is counted in m_piecesOut and m_bytesOut before it is posted. The owning thread gives
// that count back through release, dropPieces or pieceReady.
void EspeakEngine::speechLoop()
{
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(m_jobMutex);
            m_jobCv.wait(lock, [this] { return m_quit || m_job; });
            if (m_quit)
                return;
            job = std::move(m_job);
        }
        const quint64 generation = job->generation;
        // A newer text or a stop makes this one worthless: espeak-ng is told to give up.
        const auto cancelled = [this, generation] { return m_generation.load() != generation; };
        EspeakSession &session = EspeakSession::instance();
        const int rate = session.sampleRate();
        bool anyAudio = false;
        m_synthesizing = true;
        for (const QString &text : SpeechMarkup::pieces(SpeechMarkup::toSsml(job->text))) {
            {
                // Stay a bounded distance ahead of the listener.
                std::unique_lock lock(m_jobMutex);
                // At most kPiecesAhead pieces are outstanding, queued or playing; the wait also
                // ends on quit or cancellation.
                m_jobCv.wait(lock,
                             [&] { return m_quit || cancelled() || m_piecesOut < kPiecesAhead; });
                if (m_quit || cancelled())
                    break;
            }
            QByteArray pcm = session.synthesize(text, job->voice, wordsPerMinute(job->rate),
                                                job->volume, cancelled);
            if (cancelled())
                break;
            if (pcm.isEmpty())
                continue;
            anyAudio = true;
            {
                std::lock_guard lock(m_jobMutex);
                ++m_piecesOut;
                m_bytesOut += pcm.size();
                // m_highWater keeps the largest number of bytes ever outstanding.
                if (m_bytesOut > m_highWater.load())
                    m_highWater.store(m_bytesOut);
            }
            // pieceReady runs on the owning thread through a queued call, carrying a copy of the
            // piece.
            Piece piece { generation, std::move(pcm), rate };
            QMetaObject::invokeMethod(
                this, [this, piece] { pieceReady(piece); }, Qt::QueuedConnection);
        }
        m_synthesizing = false;
        // No synthesisEnded is sent for a cancelled text; whoever cancelled it has already ended
        // it.
        if (cancelled())
            continue;
        QMetaObject::invokeMethod(
            this, [this, generation, anyAudio] { synthesisEnded(generation, anyAudio); },
            Qt::QueuedConnection);
    }
}

// Files are rendered one at a time in the order they were queued, and each result is posted back
// to the owning thread.
void EspeakEngine::waveLoop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_jobMutex);
            m_jobCv.wait(lock, [this] { return m_quit || !m_waveJobs.empty(); });
            if (m_quit)
                return;
            job = std::move(m_waveJobs.front());
            m_waveJobs.pop_front();
        }
        QString error;
        const bool ok = renderLine(job, &error);
        const QString path = job.path;
        QMetaObject::invokeMethod(
            this,
            [this, path, ok, error] {
                if (!ok)
                    m_error = error;
                emit waveWritten(path, ok, error);
            },
            Qt::QueuedConnection);
    }
}

void EspeakEngine::pieceReady(const Piece &piece)
{
    // A piece from an older generation, or one arriving after speaking ended, is not played.
    if (piece.generation != m_generation.load() || !m_speaking) {
        // Cut meanwhile: its room goes back to the worker.
        {
            std::lock_guard lock(m_jobMutex);
            --m_piecesOut;
            m_bytesOut -= piece.pcm.size();
        }
        m_jobCv.notify_all();
        return;
    }
    m_anyAudio = true;
    m_pieces.append(piece);
    if (!m_playing)
        playNext();
}

// When nothing plays and nothing is queued, the text ends here; otherwise waveDone ends it after
// the last piece. A text that yielded no audio at all ends with speakFailed.
void EspeakEngine::synthesisEnded(quint64 generation, bool anyAudio)
{
    if (generation != m_generation.load() || !m_speaking)
        return;
    m_synthEnded = true;
    m_anyAudio = m_anyAudio || anyAudio;
    if (!m_playing && m_pieces.isEmpty())
        finish(m_anyAudio ? QString() : QStringLiteral("the speech engine produced no audio"));
}

// Raising the generation discards anything the worker still produces. speakFailed comes before
// speakDone.
void EspeakEngine::finish(const QString &error)
{
    {
        // Whatever the worker still makes of this text would not be heard.
        std::lock_guard lock(m_jobMutex);
        ++m_generation;
        m_job.reset();
    }
    m_jobCv.notify_all();
    cutPlayback();
    dropPieces();
    if (!error.isEmpty()) {
        m_error = error;
        emit speakFailed(error);
    }
    if (m_speaking) {
        m_speaking = false;
        emit speakDone();
    }
}

// The temporary directory is made once and reused. m_currentBytes is set before anything can fail,
// so the cutPlayback inside finish still returns this piece's room.
void EspeakEngine::playNext()
{
    if (m_pieces.isEmpty() || !m_wave)
        return;
    const Piece piece = m_pieces.takeFirst();
    if (!m_tempDir) {
        m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/quorvel-speech-XXXXXX");
        if (!m_tempDir->isValid())
            m_tempDir.reset();
    }
    m_currentBytes = piece.pcm.size();
    if (!m_tempDir)
        return finish(QStringLiteral("no place for the spoken audio"));

    // The counter is shared by all engines, so each file name is new within the process.
    static quint64 serial = 0;
    const QString file = m_tempDir->filePath(QStringLiteral("speech-%1.wav").arg(++serial));
    const AudioStatus status = AudioFile::writeWav(file, piece.pcm, piece.sampleRate, 1);
    if (!status.ok())
        return finish(status.text);
    m_currentFile = file;
    // Set before playFile, so the playDone for this file is accepted by waveDone.
    m_playing = true;
    const int code = m_wave->playFile(file, m_device);
    if (code != 0) {
        m_playing = false;
        return finish(m_wave->playErrorText(code));
    }
}

// playDone is ignored unless a file is playing, which covers the stops made by cutPlayback.
// Otherwise the file is deleted, its room returned, and the next piece plays or the text ends.
void EspeakEngine::waveDone()
{
    if (!m_playing)
        return;
    m_playing = false;
    // The wave layer is done with the file.
    if (!m_currentFile.isEmpty()) {
        QFile::remove(m_currentFile);
        m_currentFile.clear();
    }
    release(m_currentBytes);
    m_currentBytes = 0;
    if (!m_pieces.isEmpty())
        return playNext();
    if (m_synthEnded)
        finish(QString());
    // Otherwise the next piece is still being made; it plays when it arrives.
}

} // namespace quorvel
