#pragma once

#include "controls/channel/ChannelFrameDecoder.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QSocketNotifier;

namespace quorvel {

// One accepted connection: reads what a peer sends and cuts it into messages. A stream that
// goes wrong (an oversized frame, a peer gone in the middle of a message) ends this connection
// only; the messages before the fault are kept.
class ChannelReceiver {
public:
    // Called after each read with the whole messages that came in and the faults seen, in
    // stream order. The call is the receiver's last act, so the handler may destroy it.
    using Sink = std::function<void(const QStringList &messages, const QStringList &faults)>;

    ChannelReceiver(int fd, QString peerLabel, Sink sink);
    ~ChannelReceiver();
    ChannelReceiver(const ChannelReceiver &) = delete;
    ChannelReceiver &operator=(const ChannelReceiver &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Bytes of a message begun but not complete yet.
    qsizetype pendingBytes() const { return m_decoder.pendingBytes(); }
    // Milliseconds since the peer last sent anything (or connected).
    qint64 idleMs() const;
    // Milliseconds since the message still incomplete began to arrive; 0 when none is.
    qint64 partialMs() const;
    // Closes the connection now, dropping what is buffered; no sink call follows.
    void closeNow() { close(); }

private:
    void onReadable();
    void close();

    int m_fd;
    QString m_peerLabel;
    Sink m_sink;
    ChannelFrameDecoder m_decoder;
    QSocketNotifier *m_notifier = nullptr;
    std::chrono::steady_clock::time_point m_lastActivity = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_partialSince {};
};

} // namespace quorvel
