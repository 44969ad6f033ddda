// The caller-ID feed end to end: the real service against the simulated modem, with a network
// client on loopback in place of a phone or TV box.
#include "tests/e2e/LineRig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Listening on port 0 makes the system pick a free port; the probe closes on return, leaving that
// number for the service to use.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class E2eNcid : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port is picked before the settings are written, because the settings carry it.
        port = freePort();
        rig.setting("Properties\\TabInternetAccess", "chkNcidFeed", "1");
        rig.setting("Properties\\TabInternetAccess", "txtNcidPort", QString::number(port));
    }

    bool connectFeed()
    {
        client.connectToHost(QHostAddress::LocalHost, port);
        // The feed counts as ready once the startup banner's closing line has arrived.
        return waitText("300 End of connection startup\r\n");
    }

    bool waitText(const QByteArray &text, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        // Everything read is kept in `received`, polled every 5 ms. The result reports whether the
        // text was seen, even if that happened just as the deadline ran out.
        while (!(received += client.readAll()).contains(text) && !deadline.hasExpired())
            QTest::qWait(5);
        return received.contains(text);
    }

    QStringList lines() const
    {
        // Lines are split on LF; trimming removes the CR, and blank lines are dropped.
        QStringList out = QString::fromUtf8(received).split('\n');
        for (QString &l : out)
            l = l.trimmed();
        out.removeAll(QString());
        return out;
    }

    LineRig rig;
    quint16 port = 0;
    QTcpSocket client;
    // All bytes from the feed since it was last cleared.
    QByteArray received;
};

TEST_F(E2eNcid, CallsReachAClientAsCidRingsAndHupWithTheRecordsCaller)
{
    rig.addContact("Pest", "800", "2");
    rig.answeringDefaults(4, "Short");
    rig.writeGreeting("Short", 300, 700);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(connectFeed()) << received.constData();
    // The startup text reports an empty call log before any call is made.
    EXPECT_TRUE(received.contains("252 Call log empty\r\n"));
    received.clear();

    rig.script({ "ring", "cid 5551234 JOHN SMITH", "ring", "hangup" });
    ASSERT_TRUE(rig.waitCalls(1, 20000));
    // The RING 0 line marks the end of the call, so the whole call is in `received` by then.
    ASSERT_TRUE(waitText("*RING*0*"));
    const CallRecord first = rig.records().first();
    const QStringList call = lines();
    // The CID line's date is month, day and year with no separators.
    const QString cid = "CID: *DATE*" + QDate::currentDate().toString("MMddyyyy");
    ASSERT_FALSE(call.isEmpty());
    EXPECT_TRUE(call.filter("CID: ").size() == 1);
    EXPECT_TRUE(call.filter("CID: ").first().startsWith(cid));
    EXPECT_TRUE(call.filter("CID: ").first().endsWith(
        "*LINE*-*NMBR*" + first.callerNumber() + "*MESG*NONE*NAME*" + first.callerName() + "*"));
    EXPECT_FALSE(call.filter("*RING*1*").isEmpty());
    EXPECT_TRUE(call.last().startsWith("CIDINFO: *LINE*-*RING*0*TIME*"));
    // An ordinary call that rang and ended gets a CID line and no HUP line.
    EXPECT_TRUE(call.filter("HUP: ").isEmpty());

    received.clear();
    rig.script({ "wait 0.5", "ring", "cid 18005550000 ACME SALES", "ringing 6" });
    ASSERT_TRUE(rig.waitCalls(2, 20000));
    ASSERT_TRUE(waitText("*RING*0*"));
    // A dropped caller is one line, as hung up: a client lists each call once.
    const QStringList blocked = lines();
    EXPECT_TRUE(blocked.filter("CID: ").isEmpty()) << blocked.join('\n').toStdString();
    ASSERT_EQ(blocked.filter("HUP: ").size(), 1);
    EXPECT_TRUE(
        blocked.filter("HUP: ").first().endsWith("*NMBR*18005550000*MESG*NONE*NAME*ACME SALES*"));

    // A client that connects later gets both calls from the day's records, the dropped one as
    // hung up.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QByteArray lateGot;
    QDeadlineTimer deadline(10000);
    while (!(lateGot += late.readAll()).contains("300 End") && !deadline.hasExpired())
        QTest::qWait(5);
    // A client connecting later gets the day's log: the first call as a CIDLOG line and the
    // dropped one as a HUPLOG line.
    EXPECT_EQ(lateGot.count("CIDLOG: "), 1) << lateGot.constData();
    EXPECT_TRUE(lateGot.contains("HUPLOG: *DATE*")) << lateGot.constData();
    EXPECT_TRUE(lateGot.contains("*NMBR*18005550000*MESG*NONE*NAME*ACME SALES*\r\n"));
}

TEST_F(E2eNcid, TheFeedFollowsItsSettingAtGetOptions)
{
    rig.setting("Properties\\TabInternetAccess", "chkNcidFeed", "0");
    ASSERT_TRUE(rig.start());
    client.connectToHost(QHostAddress::LocalHost, port);
    // With the feed off nothing listens, so connecting fails.
    EXPECT_FALSE(client.waitForConnected(1000)) << "off by default, nobody listens";

    rig.setting("Properties\\TabInternetAccess", "chkNcidFeed", "1");
    // GetOptions makes the service read the changed setting again.
    ASSERT_TRUE(rig.command({ "GetOptions", "0" }));
    QTcpSocket again;
    QDeadlineTimer deadline(10000);
    QByteArray got;
    // The listener may appear only after the command returns, so an unconnected socket is retried
    // every 20 ms until the banner ends.
    while (!got.contains("300 End") && !deadline.hasExpired()) {
        if (again.state() == QAbstractSocket::UnconnectedState)
            again.connectToHost(QHostAddress::LocalHost, port);
        QTest::qWait(20);
        got += again.readAll();
    }
    // The banner's first line names the server.
    EXPECT_TRUE(got.startsWith("200 Server: quorline 1.0\r\n")) << got.constData();
}

} // namespace
