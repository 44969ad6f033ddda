#pragma once

#include "shared/channel/Channel.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <memory>
#include <sys/types.h>
#include <vector>

class QFileSystemWatcher;
class QSocketNotifier;
class QTimer;

namespace quorvel {

// What one endpoint lets its peers hold. Any program of the user can connect, so a stuck or
// hostile one must not use up the descriptors the line and the records need.
struct UnixChannelLimits {
    // Connections accepted at once; at the cap the longest-idle one makes room, and when every
    // one is in the middle of a message the newcomer is turned away.
    int maxConnections = 32;
    // An accepted connection silent this long is closed, and so is one whose message has not
    // been completed within it. Our own senders drop a connection idle for half of this and
    // connect again, so the receiver never closes one they are about to write on.
    int idleMs = 10000;
    // New connections are refused while fewer descriptors than this are left under the
    // process's limit (RLIMIT_NOFILE).
    int descriptorReserve = 64;
    // How often an endpoint looks whether its socket file is still there, besides watching the
    // runtime folder: a watch does not outlive the folder itself being removed and made again.
    int socketCheckMs = 5000;
};

class ChannelReceiver;
class ChannelSender;
class SocketFolder;

// A channel endpoint over Unix domain sockets in the runtime folder. An endpoint bound to a
// number listens on its own socket file there; opening the number finds the other programs'
// socket files for it and connects to each, and sending writes one frame on each connection.
// Connections are kept from one open to the next, so the protocol's open-before-every-send
// costs a folder scan, not a new connection. A bound endpoint makes its socket file again when
// it disappears (a temp cleaner, a logout elsewhere emptying the runtime folder): a program that
// only receives never opens again, and peers find endpoints only by their files.
class UnixChannel final : public Channel {
    Q_OBJECT
public:
    // `runtimeFolder` empty: the runtime folder of the environment, looked up at each open.
    explicit UnixChannel(QObject *parent = nullptr, QString runtimeFolder = QString(),
                         UnixChannelLimits limits = UnixChannelLimits());
    ~UnixChannel() override;

    bool openChannel(int number) override;
    void sendText(const QString &text) override;
    int number() const override { return m_number; }

    // Waits, without running the event loop, until everything queued for the peers is in
    // their sockets or `timeoutMs` has passed. For a sender about to exit: an endpoint that is
    // destroyed drops what the peers have not taken yet. False when something stayed queued
    // or a peer went away with messages for it.
    bool flush(int timeoutMs);
    // Bytes waiting for slow peers.
    qsizetype queuedBytes() const;
    // Peers the last open found and that are still connected.
    int peerCount() const;
    // The socket this endpoint listens on; empty while it listens on none.
    QString socketPath() const;
    // Connections from peers open now.
    int connectionCount() const;

private:
    using SenderMap = std::map<QString, std::unique_ptr<ChannelSender>>;

    QString folderPath() const;
    void unbind();
    bool listensIn(const SocketFolder &folder) const;
    bool listen(std::unique_ptr<SocketFolder> folder, int number);
    void keepSocketFile();
    void watchFolder();
    bool scanPeers(const SocketFolder &folder, int number);
    int connectTo(const SocketFolder &folder, const QString &name, bool *busy, bool *refused);
    std::unique_ptr<ChannelSender> makeSender(int fd, const QString &name);
    void prune();

    void onConnectionWaiting();
    bool makeRoom();
    void closeIdleConnections();
    void onReceived(const QStringList &messages, const QStringList &faults);
    void deliverInbox();
    void reportLater(const QString &description);
    void reportOpenProblem(const QString &description);

    QString m_fixedFolder;
    UnixChannelLimits m_limits;
    int m_number = 0;
    QTimer *m_idleTimer = nullptr;
    QTimer *m_socketCheckTimer = nullptr;
    QFileSystemWatcher *m_folderWatcher = nullptr;

    std::unique_ptr<SocketFolder> m_folder; // where the listening socket lives
    int m_listenFd = -1;
    QSocketNotifier *m_listenNotifier = nullptr;
    QString m_socketName;
    ino_t m_socketInode = 0;

    std::vector<std::unique_ptr<ChannelReceiver>> m_receivers;
    SenderMap m_senders; // peers of the current number
    SenderMap m_lingering; // peers of an earlier number still taking queued messages
    std::deque<QString> m_inbox;
    QString m_lastOpenProblem;
    QStringList m_foreignSeen;
};

} // namespace quorvel
