/*
 * Plays audio into a voice modem's line. start sends AT+VTX, and once the modem answers CONNECT
 * the playback streams on a 20 ms feed timer. Each feed asks pace how many queued 16-bit samples
 * may go out, then encodes them in the call's format, DLE-escapes them and writes them. end lets
 * the queue drain before DLE ETX closes the transmission, while finish and abandon cut it short.
 * Every reply callback captures the line's generation and returns if it changed, so replies for a
 * closed line touch nothing.
 */
#include "controls/modem/LinePlayback.h"

#include "controls/modem/ModemChannel.h"
#include "controls/modem/ModemLineAudioSink.h"
#include "controls/modem/VoiceModemConfig.h"
#include "shared/common/Clock.h"
#include "shared/modem/DleDecoder.h"

namespace quorvel {

namespace {
// At 8000 samples a second one tick covers 160 samples; pace, not this interval, decides how much
// goes out.
constexpr int kFeedIntervalMs = 20;
} // namespace

LinePlayback::Pace LinePlayback::pace(qint64 nowMs, qint64 startMs, qint64 samplesSent,
                                      qint64 queuedSamples, qint64 portBacklogSamples, int leadMs)
{
    const qint64 sentMs = samplesSent * 1000 / kSampleRate;
    if (queuedSamples < 1 && sentMs < nowMs - startMs) {
        // Starved: the modem has played everything it had. Count from now, so the next audio
        // is not pushed in as one burst that would overflow the modem's buffer.
        startMs = nowMs - sentMs;
    }
    // Samples allowed by now: with startMs 0, nowMs 1000 and leadMs 200 this is 1200 * 8000 / 1000
    // = 9600, so after 8000 sent the room is 1600.
    const qint64 aheadLimit = (nowMs - startMs + leadMs) * kSampleRate / 1000;
    qint64 room = aheadLimit - samplesSent;
    // A port backlog caps the samples in flight at 800, a tenth of a second: with 300 still
    // waiting, at most 500 more go out.
    if (portBacklogSamples > 0)
        room = qMin(room, qMax<qint64>(0, kSampleRate / 10 - portBacklogSamples));
    // Never more than is queued, and 0 rather than negative when the modem is already further
    // ahead than the lead.
    return Pace { startMs, qMax<qint64>(0, qMin(room, queuedSamples)) };
}

qint64 LinePlayback::unplayedMs(qint64 nowMs, qint64 startMs, qint64 samplesSent)
{
    // With 16000 samples (2000 ms) sent and 1500 ms elapsed, 500 ms remain; a modem that ran dry
    // gives 0.
    return qMax<qint64>(0, samplesSent * 1000 / kSampleRate - (nowMs - startMs));
}

qint64 LinePlayback::playedMs(qint64 nowMs, qint64 startMs, qint64 samplesSent, bool streaming)
{
    const qint64 sentMs = samplesSent * 1000 / kSampleRate;
    // While streaming, the clock caps the figure because handed-over audio is not yet played;
    // otherwise all that was sent counts.
    if (streaming)
        return qMin(sentMs, qMax<qint64>(0, nowMs - startMs));
    return sentMs;
}

LinePlayback::LinePlayback(ModemChannel *channel, const Clock &clock,
                           const VoiceModemConfig &config, Line line, QObject *parent)
    : QObject(parent)
    , m_channel(channel)
    , m_clock(clock)
    , m_config(config)
    , m_line(std::move(line))
{
    m_feedTimer.setInterval(kFeedIntervalMs);
    connect(&m_feedTimer, &QTimer::timeout, this, &LinePlayback::feed);
}

qint64 LinePlayback::nowMs() const
{
    return m_clock.monotonicMs();
}

bool LinePlayback::start(int deviceIndex, VoiceFormat format)
{
    // Queue and end/stop flags reset on every start, so the replaced playback's audio and requests
    // are dropped.
    m_queue.clear();
    m_endRequested = false;
    m_stopRequested = false;
    m_device = deviceIndex;
    m_format = format;
    if (m_state == State::Starting || m_state == State::Streaming) {
        // A new playback replaces the old one inside the same transmission.
        m_samplesSent = 0;
        m_startMs = nowMs();
        return true;
    }
    m_state = State::Starting;
    const quint64 gen = m_line.generation();
    m_channel->send("AT+VTX", m_config.commandTimeoutMs,
                    [this, gen](const ModemReply &r) {
                        if (gen != m_line.generation())
                            return;
                        if (!m_line.replyUsable(r))
                            return;
                        if (r.result != AtResult::Connect) {
                            // A refusal is reported only while the playback is still wanted; if
                            // finish or abandon already cleared the state, nothing is said here.
                            const bool wanted = m_state == State::Starting;
                            m_state = State::None;
                            if (wanted) {
                                if (ModemLineAudioSink *s = sink())
                                    s->notifyFinished();
                                m_line.refused();
                            }
                            return;
                        }
                        m_channel->beginTransmission();
                        if (m_state != State::Starting || m_stopRequested) {
                            // Stopped while the modem was getting ready.
                            m_channel->endTransmission(m_config.commandTimeoutMs,
                                                       [this, gen](const ModemReply &e) {
                                                           if (gen == m_line.generation())
                                                               m_line.replyUsable(e);
                                                       });
                            return;
                        }
                        m_state = State::Streaming;
                        // Pacing counts from CONNECT; audio written while Starting sits queued,
                        // and this first feed may send up to the lead at once.
                        m_startMs = nowMs();
                        m_samplesSent = 0;
                        m_feedTimer.start();
                        feed();
                    },
                    { AtResult::Connect });
    return true;
}

bool LinePlayback::write(int deviceIndex, const QByteArray &pcm16)
{
    // Audio is refused for another device, outside a playback, or after end; while Starting it is
    // only queued.
    if (deviceIndex != m_device || (m_state != State::Starting && m_state != State::Streaming)
        || m_endRequested)
        return false;
    m_queue.append(pcm16);
    if (m_state == State::Streaming)
        feed();
    return true;
}

void LinePlayback::end(int deviceIndex)
{
    if (deviceIndex != m_device || (m_state != State::Starting && m_state != State::Streaming))
        return;
    // The transmission closes only once feed has drained the queue; while Starting, the flag waits
    // for the feed after CONNECT.
    m_endRequested = true;
    if (m_state == State::Streaming)
        feed();
}

void LinePlayback::stop(int deviceIndex)
{
    if (deviceIndex != m_device || m_state == State::None)
        return;
    finish(true);
}

bool LinePlayback::active(int deviceIndex) const
{
    return deviceIndex == m_device && m_state != State::None;
}

int LinePlayback::playedMs(int deviceIndex) const
{
    // Another device gets 0; otherwise the last playback's figures count even after it ended.
    if (deviceIndex != m_device)
        return 0;
    return static_cast<int>(
        playedMs(nowMs(), m_startMs, m_samplesSent, m_state == State::Streaming));
}

void LinePlayback::finish(bool notify)
{
    // The transmission ends with DLE ETX (ahead of any command waiting), and the modem's OK is
    // waited for in the background.
    ModemLineAudioSink *s = sink();
    const State was = m_state;
    m_feedTimer.stop();
    m_queue.clear();
    m_state = State::None;
    // While Starting there is no transmission yet, so the flag makes the CONNECT handler close the
    // one it opens. An Ending playback already sent DLE ETX, and clearing the state makes its
    // pending handler return early.
    if (was == State::Starting) {
        m_stopRequested = true;
    } else if (was == State::Streaming) {
        const quint64 gen = m_line.generation();
        // The lead is added to the timeout because the modem may still be playing that much before
        // it answers.
        m_channel->endTransmission(m_config.commandTimeoutMs + m_config.audioLeadMs,
                                   [this, gen](const ModemReply &r) {
                                       if (gen == m_line.generation())
                                           m_line.replyUsable(r);
                                   });
    }
    if (notify && s && was != State::None)
        s->notifyFinished();
}

ModemLineAudioSink *LinePlayback::abandon()
{
    // The sink is looked up before the state is cleared, and is nullptr when nothing was playing.
    ModemLineAudioSink *s = m_state != State::None ? sink() : nullptr;
    m_feedTimer.stop();
    m_queue.clear();
    m_state = State::None;
    return s;
}

void LinePlayback::feed()
{
    if (m_state != State::Streaming || !m_channel->isOpen())
        return;
    const qint64 now = nowMs();
    // The queue holds 2 bytes per sample. The port backlog is in encoded bytes and is converted
    // with the format's bytes per sample.
    const Pace p = pace(now, m_startMs, m_samplesSent, m_queue.size() / 2,
                        m_channel->bytesToWrite() / VoiceCodec::bytesPerSample(m_format),
                        m_config.audioLeadMs);
    // pace may move the start forward after the modem ran dry, so the new value is kept.
    m_startMs = p.startMs;
    if (p.samples > 0) {
        const QByteArray chunk = m_queue.left(p.samples * 2);
        m_queue.remove(0, p.samples * 2);
        m_channel->writeAudio(Dle::escape(VoiceCodec::encode(chunk, m_format)));
        m_samplesSent += p.samples;
        if (m_state != State::Streaming)
            return; // the write found the device gone
    }
    // Fewer than 2 bytes is no whole sample, and a stray odd byte goes with the clear.
    if (m_endRequested && m_queue.size() < 2) {
        m_queue.clear();
        m_feedTimer.stop();
        m_state = State::Ending;
        // The modem answers OK once it has played what it holds: the lead plus its own buffer.
        const int bound = m_config.commandTimeoutMs + m_config.audioLeadMs
            + static_cast<int>(unplayedMs(now, m_startMs, m_samplesSent));
        const quint64 gen = m_line.generation();
        m_channel->endTransmission(bound, [this, gen](const ModemReply &r) {
            // A stop or new start in the meantime moves the state off Ending, so this late reply
            // does nothing.
            if (gen != m_line.generation() || m_state != State::Ending)
                return;
            if (!m_line.replyUsable(r))
                return;
            m_state = State::None;
            if (ModemLineAudioSink *s = sink())
                s->notifyFinished();
        });
    }
}

} // namespace quorvel
