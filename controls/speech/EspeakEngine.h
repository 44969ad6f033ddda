#pragma once

#include "controls/speech/SpeechEngine.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvel {

class Wave;

// Speech through libespeak-ng.
//
// Voices: every voice espeak-ng lists (variants and mbrola voices left out), described as
// "<name> [<language>]", e.g. "English (Great Britain) [en-gb]". espeak-ng's default voice
// (English, "en") comes first, because a voice setting that was never written reads as 0; the
// others follow sorted by description. The order depends only on the installed voices, so the
// service and the desktop see the same list.
//
// Rate: the -10..10 scale maps onto espeak-ng's 80..450 words per minute geometrically around
// its normal 175: wpm = 175 * (450/175)^(rate/10) above 0 and 175 * (80/175)^(-rate/10) below,
// so each step is the same ratio on its side and both ends reach espeak-ng's limits.
// Volume: 0..100 onto espeak-ng's amplitude 0..100 (100 is its normal loudness).
//
// speak() synthesizes on a worker thread a piece of the text at a time (a few sentences) and
// plays each piece on the chosen local device through the Wave given here, as soon as it is
// ready; the worker stays at most kPiecesAhead pieces ahead of what has been heard, so a long
// text never sits in memory as a whole. speakDone follows when the engine falls silent (the
// text played out, or stop()); a failure emits speakFailed first. A text that is cut by a
// newer one has no speakDone of its own. The Wave should be one the engine may stop at will.
// startWave() renders on a second worker, so a greeting being made never waits for an
// announcement to finish, nor the other way round.
//
// Texts go through SpeechMarkup: markup is obeyed, never read out.
class EspeakEngine : public SpeechEngine {
    Q_OBJECT
public:
    // Pieces synthesized but not yet heard, at most.
    static constexpr int kPiecesAhead = 2;

    explicit EspeakEngine(Wave *wave, QObject *parent = nullptr);
    ~EspeakEngine() override;

    bool isAvailable() const override;
    // Why the engine is not available, or why the last request failed.
    QString errorText() const override { return m_error; }

    QStringList voices() const override;
    bool setVoice(int index) override;
    int voice() const override { return m_voice; }
    void setRate(int rate) override;
    int rate() const override { return m_rate; }
    void setVolume(int volume) override;
    int volume() const { return m_volume; }
    void setOutputDevice(int index) override { m_device = index; }
    int outputDevice() const { return m_device; }

    bool speak(const QString &text) override;
    void stop() override;
    bool isSpeaking() const override { return m_speaking; }
    bool speakToWave(const QString &text, const QString &path) override;
    bool startWave(const QString &text, const QString &path) override;

    // The words per minute espeak-ng is given for a rate on the -10..10 scale.
    static int wordsPerMinute(int rate);

    // Synthesizes with the current voice, rate and volume: mono 16-bit samples at
    // `*sampleRate` (espeak-ng's own, 22050 Hz). Synchronous.
    QByteArray synthesize(const QString &text, int *sampleRate);

    // The most bytes of spoken audio held at once (synthesized, not yet heard) since the
    // engine was made, and whether a text is being synthesized right now.
    qint64 bufferHighWaterBytes() const { return m_highWater.load(); }
    bool isSynthesizing() const { return m_synthesizing.load(); }

private:
    struct Job {
        quint64 generation = 0;
        QString text;
        QString path; // startWave's target; empty for speech
        int voice = 0;
        int rate = 0;
        int volume = 100;
    };
    struct Piece {
        quint64 generation = 0;
        QByteArray pcm;
        int sampleRate = 0;
    };

    void startWorkers();
    void speechLoop();
    void waveLoop();
    bool renderLine(const Job &job, QString *error) const;
    void pieceReady(const Piece &piece);
    void synthesisEnded(quint64 generation, bool anyAudio);
    void playNext();
    void release(qsizetype bytes);
    void finish(const QString &error);
    void waveDone();
    void cutPlayback();
    void dropPieces();

    QPointer<Wave> m_wave;
    int m_voice = 0;
    int m_rate = 0;
    int m_volume = 100;
    int m_device = 0;
    bool m_speaking = false;
    bool m_playing = false; // a playback of ours is on the wave
    bool m_synthEnded = false; // every piece of the current text has arrived
    bool m_anyAudio = false;
    QString m_error;
    QString m_currentFile;
    qsizetype m_currentBytes = 0;
    QList<Piece> m_pieces; // arrived, waiting to be played
    std::unique_ptr<QTemporaryDir> m_tempDir;

    std::atomic<quint64> m_generation { 0 };
    std::atomic<qint64> m_highWater { 0 };
    std::atomic<bool> m_synthesizing { false };
    std::mutex m_jobMutex;
    std::condition_variable m_jobCv;
    std::unique_ptr<Job> m_job;
    std::deque<Job> m_waveJobs;
    int m_piecesOut = 0; // under m_jobMutex: handed to the main thread, not yet heard
    qint64 m_bytesOut = 0; // under m_jobMutex
    bool m_quit = false;
    std::atomic<bool> m_quitting { false };
    std::thread m_worker;
    std::thread m_waveWorker;
};

} // namespace quorvel
