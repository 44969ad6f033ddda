/*
 * Owns one accepted connection's descriptor and turns what arrives on it into messages. A read
 * notifier calls onReadable. It reads without blocking, feeds each chunk to the frame decoder and
 * drains it at once, collecting messages and fault texts in stream order. End of stream, a read
 * error or an oversized frame closes the connection before the sink is called with everything
 * gathered. idleMs and partialMs let the owner time out silent or half-sent connections.
 */
#include "controls/channel/ChannelReceiver.h"

#include "shared/channel/ChannelMessage.h"

#include <QSocketNotifier>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {
// Bytes read per wake-up at most, so a flooding peer cannot keep the event loop to itself.
constexpr qsizetype kReadBudget = 1024 * 1024;
// With the budget above, one wake-up does at most 16 full reads (16 × 64 KiB = 1 MiB). Data left
// in the socket wakes the still-enabled notifier again on a later pass of the event loop.
constexpr qsizetype kReadChunk = 64 * 1024;
} // namespace

ChannelReceiver::ChannelReceiver(int fd, QString peerLabel, Sink sink)
    : m_fd(fd)
    , m_peerLabel(std::move(peerLabel))
    , m_sink(std::move(sink))
{
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier, &QSocketNotifier::activated, [this] { onReadable(); });
}

ChannelReceiver::~ChannelReceiver()
{
    close();
}

void ChannelReceiver::close()
{
    if (m_notifier) {
        m_notifier->setEnabled(false);
        // Deleted later because close can run from onReadable, inside this notifier's own
        // activation.
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {
qint64 msSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - t)
        .count();
}
} // namespace

qint64 ChannelReceiver::idleMs() const
{
    return msSince(m_lastActivity);
}

qint64 ChannelReceiver::partialMs() const
{
    return m_decoder.pendingBytes() > 0 ? msSince(m_partialSince) : 0;
}

void ChannelReceiver::onReadable()
{
    QStringList messages;
    QStringList faults;
    bool ended = false;

    auto drainDecoder = [&]() {
        QString text;
        for (;;) {
            switch (m_decoder.next(&text)) {
            case ChannelFrameDecoder::Result::Message:
                messages.append(text);
                continue;
            case ChannelFrameDecoder::Result::BadText:
                faults.append(QStringLiteral("a message from %1 was not UTF-8 text and was dropped")
                                  .arg(m_peerLabel));
                continue;
            case ChannelFrameDecoder::Result::Oversize:
                faults.append(QStringLiteral("%1 announced a message longer than %2 bytes; its "
                                             "connection was closed")
                                  .arg(m_peerLabel)
                                  .arg(ChannelMessage::MaxBytes));
                ended = true;
                return;
            case ChannelFrameDecoder::Result::NeedMore:
                return;
            }
        }
    };

    char buffer[kReadChunk];
    qsizetype budget = kReadBudget;
    while (!ended && budget > 0) {
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            budget -= n;
            m_lastActivity = std::chrono::steady_clock::now();
            // No bytes pending means this chunk starts a new message, so its arrival time marks
            // when the partial message began; partialMs measures from here.
            if (m_decoder.pendingBytes() == 0)
                m_partialSince = m_lastActivity;
            m_decoder.append(buffer, n);
            drainDecoder();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // recv returned 0 (the peer closed) or failed with an error other than EINTR or EAGAIN:
        // the stream is over either way.
        ended = true;
        if (m_decoder.pendingBytes() > 0) {
            faults.append(QStringLiteral("%1 closed its connection in the middle of a message; "
                                         "%2 bytes were discarded")
                              .arg(m_peerLabel)
                              .arg(m_decoder.pendingBytes()));
        }
    }
    if (ended)
        close();
    if (messages.isEmpty() && faults.isEmpty())
        return;
    // Copied first: the handler may destroy this receiver, and the local copy keeps the function
    // alive while it runs.
    const Sink sink = m_sink;
    sink(messages, faults);
}

} // namespace quorvel
