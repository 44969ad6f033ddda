/*
 * Queues outgoing frames for one peer and writes them without blocking. enqueue appends to one
 * byte buffer whose already-sent head is skipped by m_offset. writeSome sends from there until the
 * socket stops taking data, and enables the write notifier only while bytes remain. A read
 * notifier watches for the peer closing its end. Any close records the unsent bytes as lost and
 * reports them through the error handler; afterwards the descriptor is -1, both notifiers are gone
 * and enqueue returns Closed.
 */
#include "controls/channel/ChannelSender.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel {

namespace {
// One write hands the kernel at most this much, so a long queue does not hold the event loop.
constexpr qsizetype kWriteChunk = 256 * 1024;

void retire(QSocketNotifier *&notifier)
{
    if (!notifier)
        return;
    notifier->setEnabled(false);
    // Later: this may run inside the notifier's own activation.
    notifier->deleteLater();
    notifier = nullptr;
}
} // namespace

ChannelSender::ChannelSender(int fd, QString peer, ErrorHandler onError)
    : m_fd(fd)
    , m_peer(std::move(peer))
    , m_onError(std::move(onError))
{
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier, &QSocketNotifier::activated, [this] { writeSome(); });
    // The peer never writes on this connection; readable means it closed its end.
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read);
    QObject::connect(m_readNotifier, &QSocketNotifier::activated, [this] { onReadable(); });
}

ChannelSender::~ChannelSender()
{
    retire(m_writeNotifier);
    retire(m_readNotifier);
    if (m_fd >= 0)
        ::close(m_fd);
}

ChannelSender::Queued ChannelSender::enqueue(const QByteArray &frame)
{
    if (m_fd < 0)
        return Queued::Closed;
    if (queuedBytes() + frame.size() > MaxQueuedBytes)
        return Queued::Full;
    // Compacts the buffer when everything was sent, or when at least 1 MiB of sent bytes sits
    // before m_offset. For example, offset 2 MiB in a 3 MiB buffer drops the sent 2 MiB and leaves
    // 1 MiB at offset 0.
    if (m_offset > 0 && (m_offset == m_queue.size() || m_offset >= 1024 * 1024)) {
        m_queue.remove(0, m_offset);
        m_offset = 0;
    }
    // Only an empty queue starts a write here. When bytes were already waiting, the write notifier
    // is enabled and sends the new frame after them, so order is kept.
    const bool wasIdle = queuedBytes() == 0;
    m_lastUse = std::chrono::steady_clock::now();
    m_queue.append(frame);
    if (wasIdle)
        writeSome();
    // writeSome may have closed the connection while sending this frame.
    return m_fd >= 0 ? Queued::Yes : Queued::Closed;
}

qint64 ChannelSender::idleMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                 - m_lastUse)
        .count();
}

void ChannelSender::writeSome()
{
    while (m_fd >= 0 && queuedBytes() > 0) {
        const qsizetype n = std::min(queuedBytes(), kWriteChunk);
        const ssize_t written
            = ::send(m_fd, m_queue.constData() + m_offset, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            m_offset += written;
            // A short write means the socket buffer is full, so the rest waits for the write
            // notifier.
            if (written < n)
                break;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        close(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // Everything was sent: the buffer is emptied so sent bytes do not pile up across frames.
    if (queuedBytes() == 0) {
        m_queue.clear();
        m_offset = 0;
    }
    updateWriteNotifier();
}

void ChannelSender::updateWriteNotifier()
{
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(m_fd >= 0 && queuedBytes() > 0);
}

bool ChannelSender::stillConnected()
{
    // Reading drains anything the peer sent and closes on end of stream or an error, so the answer
    // reflects the socket as it is now.
    if (m_fd >= 0)
        onReadable();
    return m_fd >= 0;
}

void ChannelSender::onReadable()
{
    char scratch[512];
    for (;;) {
        const ssize_t n = ::recv(m_fd, scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0)
            continue; // nothing is expected from the peer here; ignore it
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close(n == 0 ? QStringLiteral("the peer closed the connection")
                     : QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
}

void ChannelSender::close(const QString &why)
{
    if (m_fd < 0)
        return;
    retire(m_writeNotifier);
    retire(m_readNotifier);
    ::close(m_fd);
    m_fd = -1;
    // Recorded before the queue is dropped so that lostBytes still tells after close;
    // UnixChannel::flush checks it.
    m_lost = queuedBytes();
    m_queue.clear();
    m_offset = 0;
    if (m_lost > 0 && m_onError) {
        // Copied so the function stays alive even if the report leads to this sender being
        // destroyed.
        const ErrorHandler report = m_onError;
        report(QStringLiteral("%1 bytes of messages for %2 were lost: %3")
                   .arg(m_lost)
                   .arg(m_peer, why));
    }
}

} // namespace quorvel
