// What every channel endpoint promises, checked against the in-process loopback that the layers
// above test with and against the socket transport the programs use, so the two cannot drift.
// The peer is another endpoint of the loopback's hub, or another process (quorvel-chan).

#include "controls/channel/UnixChannel.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/channel/LoopbackChannelFactory.h"
#include "tests/channel/ChannelListener.h"
#include "tests/support/TempHome.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace {

// Collects the first argument of each recorded signal as a string: the text of a textArrived, or
// the message of a transportError.
QStringList texts(const QSignalSpy &spy)
{
    QStringList result;
    for (const QList<QVariant> &call : spy)
        result.append(call.at(0).toString());
    return result;
}

// The other program, as the endpoint under test sees it.
class Peer {
public:
    virtual ~Peer() = default;
    // Starts receiving on `number`.
    virtual void open(int number) = 0;
    virtual void close() = 0;
    virtual QStringList received() = 0;
    // Sends one text on `number` from a short-lived endpoint, as a program does.
    virtual void send(int number, const QString &text) = 0;
    // True when an endpoint other than the peer's own has `number` open.
    virtual bool sees(int number) = 0;
};

// Every operation takes fresh endpoints from the same factory as the local endpoint, so all of
// them share one hub.
class LoopbackPeer : public Peer {
public:
    explicit LoopbackPeer(LoopbackChannelFactory &factory)
        : m_factory(factory)
    {
    }
    void open(int number) override
    {
        // Assigning a new endpoint destroys any earlier one. The spy is attached before
        // openChannel, so no arrival is missed.
        m_endpoint = m_factory.create();
        m_spy = std::make_unique<QSignalSpy>(m_endpoint.get(), &Channel::textArrived);
        m_endpoint->openChannel(number);
    }
    // Only the endpoint is destroyed. The spy remains, so received still returns what arrived
    // before close.
    void close() override { m_endpoint.reset(); }
    QStringList received() override { return m_spy ? texts(*m_spy) : QStringList(); }
    void send(int number, const QString &text) override
    {
        // The sender is destroyed when the call returns, right after sendText.
        auto sender = m_factory.create();
        sender->openChannel(number);
        sender->sendText(text);
    }
    bool sees(int number) override
    {
        auto probe = m_factory.create();
        // The probe's openChannel result answers whether some other endpoint holds the number.
        return probe->openChannel(number);
    }

private:
    LoopbackChannelFactory &m_factory;
    std::unique_ptr<Channel> m_endpoint;
    std::unique_ptr<QSignalSpy> m_spy;
};

// Drives the quorvel-chan program: a long-running ChannelListener receives, and one-off runs send
// and probe.
class ProcessPeer : public Peer {
public:
    void open(int number) override
    {
        m_listener
            = std::make_unique<test::ChannelListener>(QStringList { QString::number(number) });
        // A listener that fails to start fails the test and prints its error output.
        ASSERT_TRUE(m_listener->start()) << m_listener->errorOutput().constData();
    }
    void close() override
    {
        if (!m_listener)
            return;
        // Sends SIGTERM and waits for the process to exit before the test continues.
        m_listener->signal(SIGTERM);
        m_listener->waitForExit();
        m_listener.reset();
    }
    QStringList received() override
    {
        QStringList result;
        if (!m_listener)
            return result;
        // Each message's "fields" array is joined with ChannelMessage::join, so the results
        // compare equal to the joined texts that were sent.
        for (const QJsonObject &message : m_listener->messages()) {
            QStringList fields;
            for (const QJsonValue &field : message.value("fields").toArray())
                fields << field.toString();
            result << ChannelMessage::join(fields);
        }
        return result;
    }
    void send(int number, const QString &text) override
    {
        // The text is split into fields, each passed as a separate argument. Exit code 0 means it
        // was sent.
        EXPECT_EQ(
            run(QStringList { "send", QString::number(number) } + ChannelMessage::split(text)), 0);
    }
    bool sees(int number) override { return run({ "probe", QString::number(number) }) == 0; }

private:
    static int run(const QStringList &arguments)
    {
        QProcess process;
        process.start(test::binPath("quorvel-chan"), arguments);
        if (!process.waitForStarted(10000))
            return -1;
        // The endpoint under test takes its messages from this loop meanwhile.
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
            process.kill();
        process.waitForFinished(5000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    std::unique_ptr<test::ChannelListener> m_listener;
};

// The local endpoint and the peer come from one factory, so they meet in the same hub.
struct LoopbackWorld {
    LoopbackChannelFactory factory;
    std::unique_ptr<Channel> endpoint() { return factory.create(); }
    std::unique_ptr<Peer> peer() { return std::make_unique<LoopbackPeer>(factory); }
};

struct UnixWorld {
    // Declared first in this world, so it is constructed before either endpoint and destroyed
    // after them.
    test::TempHome home;
    std::unique_ptr<Channel> endpoint() { return std::make_unique<UnixChannel>(); }
    std::unique_ptr<Peer> peer() { return std::make_unique<ProcessPeer>(); }
};

// Members initialize in declaration order: world must stay first, because local and peer are made
// from it and the spies watch local.
template <typename World> class ChannelContract : public ::testing::Test {
protected:
    ChannelContract()
        : local(world.endpoint())
        , peer(world.peer())
        , arrived(local.get(), &Channel::textArrived)
        , errors(local.get(), &Channel::transportError)
    {
    }
    // Closing the peer here also stops a ProcessPeer's listener process once each test ends.
    ~ChannelContract() override { peer->close(); }

    World world;
    std::unique_ptr<Channel> local;
    std::unique_ptr<Peer> peer;
    QSignalSpy arrived;
    QSignalSpy errors;
};

using Worlds = ::testing::Types<LoopbackWorld, UnixWorld>;
class WorldNames {
public:
    template <typename T> static std::string GetName(int)
    {
        // Names each instantiation "Loopback" or "Unix" in the test output.
        return std::is_same_v<T, LoopbackWorld> ? "Loopback" : "Unix";
    }
};
TYPED_TEST_SUITE(ChannelContract, Worlds, WorldNames);

} // namespace

TYPED_TEST(ChannelContract, OpenTellsWhetherAnotherEndpointHasTheNumber)
{
    // With nobody else on 405, open returns false but still sets the number.
    EXPECT_FALSE(this->local->openChannel(405));
    EXPECT_EQ(this->local->number(), 405);
    this->peer->open(405);
    EXPECT_TRUE(this->local->openChannel(405));
    EXPECT_TRUE(this->local->openChannel(405)) << "opening again before each send stays true";
    EXPECT_FALSE(this->local->openChannel(406));
    // True because the local endpoint itself now holds 406.
    EXPECT_TRUE(this->peer->sees(406));
    this->peer->close();
    EXPECT_FALSE(this->local->openChannel(405));

    // Numbers 0 and -3 are refused, and each produces one transportError through the event loop.
    EXPECT_FALSE(this->local->openChannel(0));
    EXPECT_FALSE(this->local->openChannel(-3));
    QTRY_COMPARE(this->errors.count(), 2);
}

TYPED_TEST(ChannelContract, TextsArriveWholeAndInOrderUpToTheLimit)
{
    this->peer->open(407);
    ASSERT_TRUE(this->local->openChannel(407));
    // Exactly the limit in UTF-8, made of two-byte characters; and one byte over it.
    const QString atLimit(ChannelMessage::MaxBytes / 2, QChar(0xE9));
    const QString overLimit = atLimit + 'x';
    const QStringList sent { "first", ChannelMessage::join({ "Tapi_Ring", "0", "2" }), atLimit,
                             QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\x9E"), "last" };
    for (const QString &text : sent.mid(0, 3))
        this->local->sendText(text);
    this->local->sendText(overLimit);
    EXPECT_EQ(this->errors.count(), 0) << "errors come from the event loop, not from sendText";
    for (const QString &text : sent.mid(3))
        this->local->sendText(text);

    // overLimit is dropped, and the other five texts arrive in order.
    QTRY_COMPARE_WITH_TIMEOUT(this->peer->received().size(), sent.size(), 20000);
    // The extra wait catches any late or duplicate arrival.
    QTest::qWait(100);
    EXPECT_EQ(this->peer->received(), sent);
    ASSERT_EQ(this->errors.count(), 1);
    // The error text names the refused size, 65537 bytes.
    EXPECT_TRUE(texts(this->errors).first().contains("65537"))
        << texts(this->errors).first().toStdString();
}

TYPED_TEST(ChannelContract, TextsFromThePeerArriveInOrder)
{
    this->local->openChannel(408);
    const QStringList sent { "HELLO", ChannelMessage::join({ "AnswerMachine", "0" }), "ON" };
    for (const QString &text : sent)
        this->peer->send(408, text);
    QTRY_COMPARE_WITH_TIMEOUT(this->arrived.count(), sent.size(), 20000);
    EXPECT_EQ(texts(this->arrived), sent);
    EXPECT_EQ(this->errors.count(), 0);
}

TYPED_TEST(ChannelContract, TextsWithNobodyListeningAreDroppedQuietly)
{
    // A text sent while nobody holds the number is discarded, not kept for a later listener, and
    // raises no error.
    EXPECT_FALSE(this->local->openChannel(409));
    this->local->sendText("nobody hears this");
    this->peer->open(409);
    ASSERT_TRUE(this->local->openChannel(409));
    this->local->sendText("heard");
    QTRY_COMPARE_WITH_TIMEOUT(this->peer->received().size(), 1, 20000);
    QTest::qWait(100);
    EXPECT_EQ(this->peer->received(), QStringList { "heard" });
    EXPECT_EQ(this->errors.count(), 0);
}

TYPED_TEST(ChannelContract, ANumberLeftStopsArrivalsUntilOpenedAgain)
{
    this->local->openChannel(410);
    EXPECT_TRUE(this->peer->sees(410));
    this->local->openChannel(411);
    // Opening 411 releases 410.
    EXPECT_FALSE(this->peer->sees(410));
    EXPECT_TRUE(this->peer->sees(411));

    this->local->openChannel(410);
    EXPECT_TRUE(this->peer->sees(410));
    this->peer->send(410, "back again");
    QTRY_COMPARE_WITH_TIMEOUT(this->arrived.count(), 1, 20000);
    EXPECT_EQ(texts(this->arrived), QStringList { "back again" });
}
