// The feed's listener with real sockets on loopback: what a client sees on connecting and during
// calls, who is refused, and that one misbehaving client never costs the others their calls.
#include "service/ncid/NcidServer.h"
#include "shared/common/Clock.h"
#include "shared/journal/Journal.h"
#include "shared/records/CallRecordFile.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Each test gets its own temporary home and a manual clock fixed to one day and time. The clock
// and journal are shared with the server under test.
class NcidServerTest : public ::testing::Test {
protected:
    // Members are built in declaration order: tmp, home, clock, journal, then server. Moving a
    // member above what it uses would build it from an unconstructed object.
    NcidServerTest()
        : home(tmp.home())
        , clock(QDateTime(QDate(2026, 3, 7), QTime(9, 30)))
        , journal(home, clock)
        , server(home, clock, journal)
    {
        // Several tests read the system journal file, so its folder is made and the system switch
        // is set before any test runs.
        QDir().mkpath(home.path("Journal"));
        journal.setSystemSwitch(true);
    }

    NcidSettings settings(const QString &allow = QString())
    {
        NcidSettings s;
        s.enabled = true;
        // Port 0 lets the system pick a free port; tests ask server.port() for the one chosen.
        s.port = 0; // any free port
        // An empty allow list means loopback only, which still admits the loopback clients these
        // tests use.
        s.allow = allow;
        return s;
    }

    // Connects, and waits until the server has closed the connection again; returns every byte
    // the server sent before that.
    QByteArray refusedConnection()
    {
        // Success means the server first accepted the connection and then closed it. A connect
        // that simply failed would leave connected false and trip the first expectation.
        QTcpSocket c;
        bool connected = false;
        QObject::connect(&c, &QTcpSocket::connected, [&connected] { connected = true; });
        QByteArray got;
        QObject::connect(&c, &QTcpSocket::readyRead, [&] { got += c.readAll(); });
        c.connectToHost(QHostAddress::LocalHost, server.port());
        QDeadlineTimer deadline(5000);
        while (!(connected && c.state() == QAbstractSocket::UnconnectedState)
               && !deadline.hasExpired())
            QTest::qWait(2);
        EXPECT_TRUE(connected) << "the listener took the connection";
        EXPECT_EQ(c.state(), QAbstractSocket::UnconnectedState) << "and closed it";
        // Reads once more after closing, for bytes that arrived with the close.
        return got + c.readAll();
    }

    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto c = std::make_unique<QTcpSocket>();
        c->connectToHost(QHostAddress::LocalHost, server.port());
        // The event loop must turn while connecting: the server accepts on it.
        QDeadlineTimer deadline(5000);
        while (c->state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
            QTest::qWait(2);
        EXPECT_EQ(c->state(), QAbstractSocket::ConnectedState);
        return c;
    }

    // Reads until `text` has arrived (or the bound passes) and returns what arrived.
    static void readUntil(QTcpSocket &c, QByteArray &buffer, const QByteArray &text)
    {
        QDeadlineTimer deadline(5000);
        // The buffer is the caller's and keeps growing across calls, so tests clear it before each
        // new phase.
        while (!(buffer += c.readAll()).contains(text) && !deadline.hasExpired())
            QTest::qWait(5);
        EXPECT_TRUE(buffer.contains(text))
            << "waiting for " << text.constData() << " got " << buffer.constData();
    }

    void addRecord(const QString &number, const QString &name, const QString &time,
                   const QString &result = QStringLiteral("Unknown Caller"))
    {
        CallRecord r;
        r.setResult(result);
        r.setCallerNumber(number);
        r.setCallerName(name);
        r.setTime(time);
        // Uses the clock's day, because forDay picks the day file from clock.now() and the server
        // sends only that day's calls.
        r.setDate(QStringLiteral("07/03/2026"));
        r.setCallKind(QStringLiteral("0"));
        ASSERT_TRUE(CallRecordFile::forDay(home, clock.now().date()).append(r) > 0);
    }

    QString journalText() const
    {
        return QString::fromUtf8(readFile(journal.dayFile(QStringLiteral("_Sys.txt"))));
    }

    TempHome tmp;
    DataHome home;
    ManualClock clock;
    Journal journal;
    NcidServer server;
};

TEST_F(NcidServerTest, AClientGetsTheGreetingTheDaysCallsAndTheEndLines)
{
    // Times are stored with seconds; the feed keeps only hours and minutes (0815).
    addRecord("5551234", "JOHN SMITH", QTime(8, 15, 2).toString("HH:mm:ss"));
    addRecord("UNKNOWN", "PRIVATE", QTime(9, 1, 0).toString("HH:mm:ss"));
    // Callers the line dropped, by a contact's rule or by the user's command.
    addRecord("18005550000", "ACME SALES", QTime(9, 5, 0).toString("HH:mm:ss"), "Pest (Hang Up)");
    addRecord("5550009", "X", QTime(9, 6, 0).toString("HH:mm:ss"), "Manual (Hang Up)");
    ASSERT_TRUE(server.apply(settings()));
    auto client = connectClient();
    QByteArray got;
    readUntil(*client, got, "300 End of connection startup\r\n");
    // Lines come in record-file order. Records whose result is "Unknown Caller" become CIDLOG
    // lines and the "Hang Up" results become HUPLOG. The number "UNKNOWN" with the name PRIVATE is
    // sent as PRIVATE in both fields.
    EXPECT_EQ(got,
              "200 Server: quorline 1.0\r\n"
              "210 API: 1.0 Feature Set 1\r\n"
              "CIDLOG: *DATE*03072026*TIME*0815*LINE*-*NMBR*5551234*MESG*NONE*NAME*JOHN SMITH*\r\n"
              "CIDLOG: *DATE*03072026*TIME*0901*LINE*-*NMBR*PRIVATE*MESG*NONE*NAME*PRIVATE*\r\n"
              "HUPLOG: *DATE*03072026*TIME*0905*LINE*-*NMBR*18005550000*MESG*NONE*NAME*ACME "
              "SALES*\r\n"
              "HUPLOG: *DATE*03072026*TIME*0906*LINE*-*NMBR*5550009*MESG*NONE*NAME*X*\r\n"
              "250 End of call log\r\n"
              "300 End of connection startup\r\n");
}

TEST_F(NcidServerTest, EmptyDayAndTheCallLinesInOrder)
{
    ASSERT_TRUE(server.apply(settings()));
    auto client = connectClient();
    QByteArray got;
    readUntil(*client, got, "300 End of connection startup\r\n");
    // With no records, the 252 line comes just before the 250 end-of-log line.
    EXPECT_TRUE(got.contains("252 Call log empty\r\n250 End of call log\r\n"));
    got.clear();

    const NcidCall call { QDate(2026, 3, 7), QTime(9, 31), "18005550000", "ACME SALES" };
    // Each call emits one line straight away, in call order. The last, written by callEnded, is a
    // ring line with count 0, which is why the wait is for "*RING*0*".
    server.callerKnown(call);
    server.ring(1, QTime(9, 31, 4));
    server.callBlocked(call);
    server.callEnded(QTime(9, 31, 9));
    readUntil(*client, got, "*RING*0*");
    EXPECT_EQ(got,
              "CID: *DATE*03072026*TIME*0931*LINE*-*NMBR*18005550000*MESG*NONE*NAME*ACME SALES*\r\n"
              "CIDINFO: *LINE*-*RING*1*TIME*09:31:04*\r\n"
              "HUP: *DATE*03072026*TIME*0931*LINE*-*NMBR*18005550000*MESG*NONE*NAME*ACME SALES*\r\n"
              "CIDINFO: *LINE*-*RING*0*TIME*09:31:09*\r\n");
}

TEST_F(NcidServerTest, APeerOutsideTheAllowedNetworksGetsNoByteAndIsJournalledOnce)
{
    // The allow list is a single network without loopback, so every local connection is refused.
    ASSERT_TRUE(server.apply(settings("192.168.77.0/24")));
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(refusedConnection(), QByteArray());
    EXPECT_EQ(server.clientCount(), 0);
    EXPECT_EQ(journalText().count("Caller-ID feed refused 127.0.0.1"), 1);
}

TEST_F(NcidServerTest, AnOversizedLineClosesOnlyThatClientAndClientTextChangesNothing)
{
    ASSERT_TRUE(server.apply(settings()));
    auto good = connectClient();
    auto bad = connectClient();
    QByteArray goodGot, badGot;
    readUntil(*good, goodGot, "300 End");
    readUntil(*bad, badGot, "300 End");
    // QTRY polls with the event loop turning until the server has registered both clients.
    QTRY_COMPARE(server.clientCount(), 2);

    // The good client's text must have no effect. The bad client's 5000 bytes with no line end run
    // past the reader's limit, and the server closes only that client.
    good->write("REQ: DIAL 5551234\r\nWRK: ACCEPT LOG\r\n");
    bad->write(QByteArray(5000, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(bad->state() == QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE(server.clientCount(), 1);

    goodGot.clear();
    server.callerKnown({ QDate(2026, 3, 7), QTime(10, 0), "5550001", "MUM" });
    readUntil(*good, goodGot, "NAME*MUM*");
    // The first line after clearing must be the call, showing that nothing the client wrote was
    // echoed or acted on.
    EXPECT_TRUE(goodGot.startsWith("CID: ")) << "nothing the client wrote came back or changed";
}

TEST_F(NcidServerTest, The65thClientIsRefusedAndTheOther64StillGetTheNextCall)
{
    ASSERT_TRUE(server.apply(settings()));
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < NcidServer::kMaxClients; ++i)
        clients.push_back(connectClient());
    // The longer timeout allows for accepting the full set of connections.
    QTRY_COMPARE_WITH_TIMEOUT(server.clientCount(), NcidServer::kMaxClients, 10000);

    // One more client beyond the limit is closed without a byte, and the count stays at the limit.
    EXPECT_EQ(refusedConnection(), QByteArray());
    EXPECT_EQ(server.clientCount(), NcidServer::kMaxClients);

    server.callerKnown({ QDate(2026, 3, 7), QTime(10, 0), "5550002", "FRIEND" });
    // Each kept client must still receive the call.
    for (auto &c : clients) {
        QByteArray got;
        readUntil(*c, got, "NAME*FRIEND*");
    }
}

TEST_F(NcidServerTest, FollowsItsSettingsWithoutARestart)
{
    NcidSettings off = settings();
    off.enabled = false;
    // Applying disabled settings succeeds and leaves no listener.
    ASSERT_TRUE(server.apply(off));
    EXPECT_FALSE(server.isListening());

    ASSERT_TRUE(server.apply(settings()));
    ASSERT_TRUE(server.isListening());
    auto client = connectClient();
    QByteArray got;
    readUntil(*client, got, "300 End");

    // Turning the feed off also closes clients that are already connected.
    ASSERT_TRUE(server.apply(off));
    EXPECT_FALSE(server.isListening());
    QTRY_VERIFY_WITH_TIMEOUT(client->state() == QAbstractSocket::UnconnectedState, 5000);

    NcidSettings badBind = settings();
    badBind.bind = QStringLiteral("not-an-address");
    // A bind that is not an address makes apply() fail, leaves nothing listening and journals a
    // message quoting the bad value.
    EXPECT_FALSE(server.apply(badBind));
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(journalText().contains("\"not-an-address\" is not an address to listen on"));
}

} // namespace
