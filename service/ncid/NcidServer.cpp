#include "service/ncid/NcidServer.h"

#include "shared/common/Clock.h"
#include "shared/journal/Journal.h"
#include "shared/ncid/NcidLineReader.h"
#include "shared/records/CallRecordFile.h"

#include <QTcpSocket>

namespace quorvel {

struct NcidServer::Client {
    QTcpSocket *socket = nullptr; // owned by the server object (parented)
    NcidLineReader reader;
};

namespace {
const QString kTag = QStringLiteral("NcidFeed");
}

NcidServer::NcidServer(DataHome home, const Clock &clock, const Journal &journal, LocaleText locale,
                       QObject *parent)
    : QObject(parent)
    , m_home(std::move(home))
    , m_clock(clock)
    , m_journal(journal)
    , m_locale(std::move(locale))
{
    // Connections are taken one by one so that refused peers never get a byte: the limit and
    // the allow list are checked before anything is written.
    m_server.setMaxPendingConnections(kMaxClients);
    connect(&m_server, &QTcpServer::newConnection, this, &NcidServer::onNewConnection);
}

NcidServer::~NcidServer()
{
    closeAll();
}

void NcidServer::journal(const QString &text, long long code) const
{
    m_journal.journalWrite(text, code, kTag);
}

bool NcidServer::apply(const NcidSettings &settings)
{
    if (m_server.isListening() && settings == m_settings)
        return true;
    const bool wasListening = m_server.isListening();
    m_settings = settings;
    m_allow = NcidAllowList::parse(settings.allow);
    m_refusedJournalled.clear();
    closeAll();
    m_server.close();
    if (!settings.enabled) {
        if (wasListening)
            journal(QStringLiteral("Caller-ID feed stopped"));
        return true;
    }
    if (!settings.badPort.isEmpty())
        journal(QStringLiteral("Caller-ID feed: \"") + settings.badPort.left(40)
                + QStringLiteral("\" is not a port; using ") + QString::number(settings.port));
    for (const QString &entry : m_allow.rejected())
        journal(QStringLiteral("Caller-ID feed: \"") + entry.left(80)
                + QStringLiteral("\" is not an address or network; it allows nothing"));

    const QHostAddress address(settings.bind);
    if (address.isNull()) {
        journal(QStringLiteral("Caller-ID feed: \"") + settings.bind.left(80)
                + QStringLiteral("\" is not an address to listen on; the feed is off"));
        return false;
    }
    if (!m_server.listen(address, settings.port)) {
        journal(QStringLiteral("Caller-ID feed: cannot listen on ") + settings.bind + ':'
                    + QString::number(settings.port) + QStringLiteral(": ")
                    + m_server.errorString(),
                m_server.serverError());
        return false;
    }
    journal(QStringLiteral("Caller-ID feed listening on ") + settings.bind + ':'
            + QString::number(m_server.serverPort())
            + (m_allow.loopbackOnly() ? QStringLiteral(" (this computer only)") : QString()));
    return true;
}

void NcidServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        const QHostAddress peer = socket->peerAddress();
        if (!m_allow.allows(peer)) {
            refuse(socket, QStringLiteral("not in the allowed networks"));
            continue;
        }
        if (int(m_clients.size()) >= kMaxClients) {
            refuse(socket, QStringLiteral("too many clients"));
            continue;
        }
        auto client = std::make_unique<Client>();
        client->socket = socket;
        Client &c = *client;
        m_clients.push_back(std::move(client));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            for (auto &cl : m_clients) {
                if (cl->socket != socket)
                    continue;
                // Nothing a client says changes anything; the lines are only read to keep the
                // connection's buffers empty, and a line without end closes the connection.
                cl->reader.feed(socket->readAll());
                if (cl->reader.overflowed())
                    dropClient(socket);
                return;
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropClient(socket); });
        sendStartup(c);
        emit clientCountChanged(clientCount());
    }
}

void NcidServer::refuse(QTcpSocket *socket, const QString &why)
{
    const QString peer = socket->peerAddress().toString();
    const QString key = peer + '|' + why;
    if (!m_refusedJournalled.contains(key)) {
        m_refusedJournalled.insert(key);
        journal(QStringLiteral("Caller-ID feed refused ") + peer + QStringLiteral(": ") + why);
    }
    socket->abort();
    socket->deleteLater();
}

void NcidServer::sendStartup(Client &client)
{
    QByteArray out = NcidText::serverGreeting();
    const QDate today = m_clock.now().date();
    const CallRecordFile file = CallRecordFile::forDay(m_home, today);
    QByteArray log;
    for (const CallRecord &r : file.readAll()) {
        // The day's file holds the day's calls: the folder gives the date, which the record
        // holds only as the user's locale wrote it.
        NcidCall call { today, m_locale.parseTime(r.time()), r.callerNumber(), r.callerName() };
        // A caller the line dropped is replayed as the clients saw it live: hung up.
        const bool hungUp = r.result().endsWith(QLatin1String("(Hang Up)"));
        log += NcidText::callLine(hungUp ? "HUPLOG" : "CIDLOG", call);
    }
    out += log.isEmpty() ? NcidText::callLogEmpty() : log;
    out += NcidText::callLogEnd();
    out += NcidText::startupEnd();
    write(client, out);
}

void NcidServer::write(Client &client, const QByteArray &bytes)
{
    QTcpSocket *socket = client.socket;
    if (socket->bytesToWrite() + bytes.size() > kMaxBacklog) {
        journal(QStringLiteral("Caller-ID feed dropped ") + socket->peerAddress().toString()
                + QStringLiteral(": it stopped reading"));
        dropClient(socket);
        return;
    }
    socket->write(bytes);
    // Out now rather than at the next turn of the event loop: the line's bounded waits (a drop,
    // a takeover) keep the loop from turning for up to a second.
    socket->flush();
}

void NcidServer::broadcast(const QByteArray &line)
{
    // write() may drop a client, so walk over a copy of the sockets.
    QList<QTcpSocket *> sockets;
    for (const auto &c : m_clients)
        sockets.append(c->socket);
    for (QTcpSocket *s : sockets)
        for (auto &c : m_clients)
            if (c->socket == s) {
                write(*c, line);
                break;
            }
}

void NcidServer::dropClient(QTcpSocket *socket)
{
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
        if ((*it)->socket != socket)
            continue;
        m_clients.erase(it);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        emit clientCountChanged(clientCount());
        return;
    }
}

void NcidServer::closeAll()
{
    const bool any = !m_clients.empty();
    for (auto &c : m_clients) {
        c->socket->disconnect(this);
        c->socket->abort();
        c->socket->deleteLater();
    }
    m_clients.clear();
    if (any)
        emit clientCountChanged(0);
}

void NcidServer::callerKnown(const NcidCall &call)
{
    if (!m_clients.empty())
        broadcast(NcidText::callLine("CID", call));
}

void NcidServer::callBlocked(const NcidCall &call)
{
    if (!m_clients.empty())
        broadcast(NcidText::callLine("HUP", call));
}

void NcidServer::ring(int count, const QTime &time)
{
    if (!m_clients.empty())
        broadcast(NcidText::ringLine(count, time));
}

void NcidServer::callEnded(const QTime &time)
{
    if (!m_clients.empty())
        broadcast(NcidText::ringLine(0, time));
}

} // namespace quorvel
