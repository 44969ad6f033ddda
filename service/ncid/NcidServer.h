#pragma once

#include "service/host/CallFeed.h"
#include "service/ncid/NcidAllowList.h"
#include "service/ncid/NcidSettings.h"
#include "shared/common/DataHome.h"
#include "shared/common/LocaleText.h"

#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace quorvel {

class Clock;
class Journal;
class NcidLineReader;

// The network caller-ID feed: a TCP listener that speaks the server side of the NCID protocol
// (API 1.0, feature set 1), so the clients people already run on phones, TV boxes and other
// computers show our calls. Read-only for the clients: what they send is read and dropped.
class NcidServer : public QObject, public CallFeed {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 64;
    // A client that stops reading is dropped once this much waits for it, so one stuck reader
    // cannot grow the service's memory.
    static constexpr qint64 kMaxBacklog = 256 * 1024;

    NcidServer(DataHome home, const Clock &clock, const Journal &journal,
               LocaleText locale = LocaleText(), QObject *parent = nullptr);
    ~NcidServer() override;

    // Starts, stops or moves the listener to match the settings; the service calls it at start
    // and whenever the desktop says the settings changed. Returns false when the feed is wanted
    // but cannot listen (journalled).
    bool apply(const NcidSettings &settings);
    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    int clientCount() const { return int(m_clients.size()); }

    // CallFeed
    void callerKnown(const NcidCall &call) override;
    void callBlocked(const NcidCall &call) override;
    void ring(int count, const QTime &time) override;
    void callEnded(const QTime &time) override;

signals:
    void clientCountChanged(int count);

private:
    struct Client;

    void onNewConnection();
    void refuse(QTcpSocket *socket, const QString &why);
    void sendStartup(Client &client);
    void broadcast(const QByteArray &line);
    void write(Client &client, const QByteArray &bytes);
    void dropClient(QTcpSocket *socket);
    void closeAll();
    void journal(const QString &text, long long code = 0) const;

    DataHome m_home;
    const Clock &m_clock;
    const Journal &m_journal;
    LocaleText m_locale;
    QTcpServer m_server;
    NcidSettings m_settings;
    NcidAllowList m_allow;
    std::vector<std::unique_ptr<Client>> m_clients;
    // Peers already journalled as refused, so a client retrying every second cannot fill the
    // journal.
    QSet<QString> m_refusedJournalled;
};

} // namespace quorvel
