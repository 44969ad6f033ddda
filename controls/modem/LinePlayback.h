#pragma once

#include "shared/modem/VoiceCodec.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

namespace quorvel {

class Clock;
class ModemChannel;
class ModemLineAudioSink;
struct ModemReply;
struct VoiceModemConfig;

// Audio played into the line during a call: AT+VTX opens the transmission, the samples go out
// encoded and DLE-escaped at the pace the modem plays them (a little ahead, never a burst that
// would overflow its buffer), and DLE ETX ends it. One playback at a time; a new one replaces
// the old inside the same transmission.
class LinePlayback final : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 8000;

    // What the modem should be handed now.
    struct Pace {
        qint64 startMs; // when, by the modem's clock, the first sample played
        qint64 samples; // samples to send now (0 or more)
    };
    // The pacing arithmetic: with `samplesSent` handed over since `startMs`, `queuedSamples`
    // waiting and `portBacklogSamples` still in the port's buffer, how much may go out at
    // `nowMs` so the modem holds `leadMs` of audio ahead at most. A modem that ran dry is
    // counted from now, so what comes next is not pushed in at once; a backlog in the port
    // keeps the bytes in flight under a tenth of a second.
    static Pace pace(qint64 nowMs, qint64 startMs, qint64 samplesSent, qint64 queuedSamples,
                     qint64 portBacklogSamples, int leadMs);
    // Milliseconds the modem still has to play out of what it was handed.
    static qint64 unplayedMs(qint64 nowMs, qint64 startMs, qint64 samplesSent);
    // Milliseconds played so far, as far as the clock tells.
    static qint64 playedMs(qint64 nowMs, qint64 startMs, qint64 samplesSent, bool streaming);

    // What the playback asks of the line it belongs to.
    struct Line {
        // The open line's generation: replies that come after the line was closed or lost
        // are stale.
        std::function<quint64()> generation;
        // False for a reply that timed out; the line then handles the fault.
        std::function<bool(const ModemReply &)> replyUsable;
        // The modem refused AT+VTX although a playback was wanted.
        std::function<void()> refused;
        // The sink of a device index (nullptr when there is none).
        std::function<ModemLineAudioSink *(int)> sinkOf;
    };

    LinePlayback(ModemChannel *channel, const Clock &clock, const VoiceModemConfig &config,
                 Line line, QObject *parent = nullptr);

    // The line's state calls: start needs a connected call on the open device in `format`.
    bool start(int deviceIndex, VoiceFormat format);
    bool write(int deviceIndex, const QByteArray &pcm16);
    void end(int deviceIndex);
    void stop(int deviceIndex);
    bool active(int deviceIndex) const;
    int playedMs(int deviceIndex) const;

    bool isActive() const { return m_state != State::None; }
    int device() const { return m_device; }
    void setDevice(int index) { m_device = index; }
    // Cuts the playback: queued audio is dropped and the transmission ended; the sink hears
    // of it when `notify`.
    void finish(bool notify);
    // The line is gone (closed, lost): forget everything without a word to the modem. Returns
    // the sink to tell once the line's state is settled, nullptr when nothing was playing.
    ModemLineAudioSink *abandon();

private:
    enum class State { None, Starting, Streaming, Ending };

    qint64 nowMs() const;
    void feed();
    ModemLineAudioSink *sink() const { return m_line.sinkOf(m_device); }

    ModemChannel *m_channel;
    const Clock &m_clock;
    const VoiceModemConfig &m_config;
    Line m_line;
    VoiceFormat m_format = VoiceFormat::MuLaw;

    State m_state = State::None;
    int m_device = -1;
    QByteArray m_queue; // 16-bit samples not yet sent
    qint64 m_startMs = 0;
    qint64 m_samplesSent = 0;
    bool m_endRequested = false;
    bool m_stopRequested = false;
    QTimer m_feedTimer;
};

} // namespace quorvel
