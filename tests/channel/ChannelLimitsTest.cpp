// What an endpoint lets its peers hold: connections, idle time, descriptors; and where its
// faults end up.

#include "controls/channel/ChannelFrame.h"
#include "controls/channel/UnixChannel.h"
#include "shared/channel/ChannelFaultLog.h"
#include "shared/channel/ChannelMessage.h"
#include "tests/support/TempHome.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvel;

namespace {

// Collects the first argument of every recorded signal call, one per line, so a check can search
// all reported fault texts at once and print them when it fails.
QString joined(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &call : spy)
        result.append(call.at(0).toString());
    return result.join('\n');
}

// Builds the 4-byte big-endian length prefix of a frame, most significant byte first; e.g. 10
// gives 00 00 00 0A. Sending it with fewer body bytes than it announces leaves a message
// unfinished.
QByteArray header(quint32 n)
{
    QByteArray h;
    h.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return h;
}

// A peer that connects to an endpoint's socket and sends whatever bytes a test wants.
class Client {
public:
    // If the path is too long for sun_path, or connect fails, m_fd stays or returns to -1, so
    // connected() reports false instead of the test using a dead descriptor.
    explicit Client(const QString &path)
    {
        const QByteArray bytes = QFile::encodeName(path);
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        // The comparison uses >= because the zero-initialised address must keep one byte for the
        // terminating NUL after the copied path.
        if (bytes.size() >= qsizetype(sizeof addr.sun_path))
            return;
        memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    bool write(const QByteArray &bytes)
    {
        // MSG_NOSIGNAL makes a send on a connection the endpoint already closed return an error
        // instead of raising SIGPIPE in the test process. Success means the whole buffer went out
        // in one call.
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL)
            == ssize_t(bytes.size());
    }
    // Peeks at one byte without waiting, so no data is consumed. 0 is an orderly close and any
    // error other than would-block is a reset; EAGAIN or EWOULDBLOCK means the connection is open
    // with nothing to read.
    bool closedByPeer()
    {
        char c;
        const ssize_t n = recv(m_fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int m_fd = -1;
};

class ChannelLimitsTest : public ::testing::Test {
protected:
    test::TempHome home;
};

} // namespace

// With a 300 ms limit, four peers behave differently. idle sends nothing, and partial sends 3 of
// 10 announced bytes. trickle keeps adding bytes to a 50-byte message, while busy completes a
// message every round.
TEST_F(ChannelLimitsTest, IdleConnectionsAndUnfinishedMessagesAreClosed)
{
    UnixChannelLimits limits;
    limits.idleMs = 300;
    UnixChannel service(nullptr, QString(), limits);
    service.openChannel(405);
    QSignalSpy arrived(&service, &Channel::textArrived);
    QSignalSpy faults(&service, &Channel::transportError);

    Client idle(service.socketPath());
    Client partial(service.socketPath());
    Client trickle(service.socketPath());
    Client busy(service.socketPath());
    ASSERT_TRUE(idle.connected() && partial.connected() && trickle.connected() && busy.connected());
    // The endpoint accepts in the event loop, so the count is polled until all four are taken.
    QTRY_COMPARE(service.connectionCount(), 4);
    ASSERT_TRUE(partial.write(header(10) + "abc"));
    // A byte now and then keeps the connection busy but never finishes the message.
    ASSERT_TRUE(trickle.write(header(50)));
    // 12 rounds of 60 ms take about 720 ms. By then trickle's message is far older than 300 ms,
    // although its last byte is never more than 60 ms old. Its closing shows the limit runs from
    // the start of a message, not from the last byte.
    for (int i = 0; i < 12; ++i) {
        trickle.write("x");
        ASSERT_TRUE(busy.write(*ChannelFrame::encode("HELLO")));
        QTest::qWait(60);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        idle.closedByPeer() && partial.closedByPeer() && trickle.closedByPeer(), 10000);
    // busy completed a message every 60 ms, well inside the limit, so it is never idle long enough
    // to be closed.
    EXPECT_FALSE(busy.closedByPeer()) << "a connection in use stays";
    QTRY_COMPARE(service.connectionCount(), 1);
    EXPECT_EQ(arrived.count(), 12);
    // The idle one is normal; the two unfinished messages are reported.
    EXPECT_EQ(faults.count(), 2) << qPrintable(joined(faults));
    EXPECT_TRUE(joined(faults).contains("was not completed within 300 ms"))
        << qPrintable(joined(faults));
}

// An idle limit of 60 s keeps idle closing out of the way, so only the cap of 3 decides which
// connection goes.
TEST_F(ChannelLimitsTest, AtTheCapTheLongestIdleMakesRoomAndBusyOnesAreKept)
{
    UnixChannelLimits limits;
    limits.maxConnections = 3;
    limits.idleMs = 60000;
    UnixChannel service(nullptr, QString(), limits);
    service.openChannel(408);
    QSignalSpy arrived(&service, &Channel::textArrived);
    QSignalSpy faults(&service, &Channel::transportError);

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<Client>(service.socketPath()));
        QTRY_COMPARE(service.connectionCount(), i + 1);
        // The 20 ms gaps give the three connections distinct idle ages, so the first is clearly
        // the longest idle when the fourth arrives.
        QTest::qWait(20);
    }
    // The fourth pushes out the first, which has been idle longest.
    clients.push_back(std::make_unique<Client>(service.socketPath()));
    QTRY_VERIFY(clients[0]->closedByPeer());
    // The pause lets the replacement settle before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(service.connectionCount(), 3);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(clients[i]->closedByPeer()) << i;

    // All three in the middle of a message: a newcomer is turned away, and they lose nothing.
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(clients[i]->write(header(3) + "O"));
    QTest::qWait(50);
    Client late(service.socketPath());
    QTRY_VERIFY(late.closedByPeer());
    QTRY_COMPARE(faults.count(), 1);
    EXPECT_TRUE(joined(faults).contains("3 connections are open")) << qPrintable(joined(faults));
    // "FF" completes each 3-byte message as "OFF". Three arrivals show that the bytes held before
    // the refusal were kept.
    for (int i = 1; i < 4; ++i)
        ASSERT_TRUE(clients[i]->write("FF"));
    QTRY_COMPARE(arrived.count(), 3);
    EXPECT_EQ(arrived.at(0).at(0).toString(), "OFF");
}

TEST_F(ChannelLimitsTest, ConnectionsAreRefusedWhenTheDescriptorReserveWouldBeTouched)
{
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // probe opens its socket before the lowest free descriptor is measured, so its own listening
    // descriptor is already below that number.
    UnixChannel probe;
    probe.openChannel(409);
    // The lowest free descriptor now: every connection accepted from here gets one at or above.
    const int lowestFree = dup(0);
    ::close(lowestFree);

    UnixChannelLimits tight;
    // The reserve becomes the soft limit minus the lowest free descriptor; e.g. a limit of 1024
    // with 40 lowest free gives 984. service's own socket and any connection it accepts then take
    // descriptors at or above 40, so accepting always cuts into the reserve.
    tight.descriptorReserve = int(limit.rlim_cur) - lowestFree;
    UnixChannel service(nullptr, QString(), tight);
    service.openChannel(405);
    QSignalSpy faults(&service, &Channel::transportError);
    Client refused(service.socketPath());
    ASSERT_TRUE(refused.connected());
    QTRY_VERIFY(refused.closedByPeer());
    QTRY_COMPARE(faults.count(), 1);
    EXPECT_TRUE(joined(faults).contains("file descriptors are left")) << qPrintable(joined(faults));
    EXPECT_EQ(service.connectionCount(), 0);

    // With room to spare the same connection is taken.
    Client taken(probe.socketPath());
    QTRY_COMPARE(probe.connectionCount(), 1);
    EXPECT_FALSE(taken.closedByPeer());
}

TEST_F(ChannelLimitsTest, FaultsAreJournalledOnceEachOnOneLineAndInBoundedNumber)
{
    QStringList journal;
    QStringList errorOutput;
    // The first callback receives journal lines and the second receives error-output lines. The
    // checks below show each error-output line is the journal line prefixed with "channel: ".
    ChannelFaultLog log([&](const QString &line) { journal << line; },
                        [&](const QString &line) { errorOutput << line; });

    UnixChannel service;
    service.openChannel(406);
    log.watch(&service);
    // Three connections each announce one byte over the maximum and produce the same fault text.
    // The single journal line shows a repeated fault is written only once.
    for (int i = 0; i < 3; ++i) {
        Client flooder(service.socketPath());
        ASSERT_TRUE(flooder.write(header(ChannelMessage::MaxBytes + 1)));
        QTRY_VERIFY(flooder.closedByPeer());
    }
    QTRY_COMPARE(journal.size(), 1);
    // The wait gives any duplicate line time to appear before exactly one is asserted.
    QTest::qWait(50);
    ASSERT_EQ(journal.size(), 1) << qPrintable(journal.join('\n'));
    EXPECT_TRUE(journal[0].contains("announced a message longer than 65536 bytes"));
    ASSERT_EQ(errorOutput.size(), 1);
    EXPECT_EQ(errorOutput[0], "channel: " + journal[0]);

    // A peer's text cannot start a line of its own.
    log.report("forged\nline\r\there");
    // LF, CR and tab each become a space, so "\r\t" turns into two spaces and the peer's text
    // stays on one line.
    EXPECT_EQ(journal.last(), "forged line  here");
    // Endless distinct faults end in one last line.
    for (int i = 0; i < 500; ++i)
        log.report(QStringLiteral("fault %1").arg(i));
    // The two lines already journalled count among the distinct faults. After kMaxDistinct of
    // them, one closing line replaces everything further.
    EXPECT_EQ(journal.size(), ChannelFaultLog::kMaxDistinct + 1);
    EXPECT_TRUE(journal.last().contains("no longer reported"));
    // Every journal line, the closing one included, was also written to error output.
    EXPECT_EQ(errorOutput.size(), journal.size());
}
