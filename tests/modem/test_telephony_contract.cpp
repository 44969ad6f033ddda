// One contract for every telephony line: the voice-modem driver on the simulated modem and the
// recording double the line service's tests run on. What the line form relies on is checked on
// both, so the double cannot drift from the driver unnoticed.

#include "SimModem.h"
#include "TelephonyEvents.h"
#include "controls/audio/LineAudio.h"
#include "controls/modem/RecordingTelephony.h"
#include "controls/modem/VoiceModemTelephony.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace quorvel;
using quorvel::test::SimModem;
using quorvel::test::TelephonyEvents;

namespace {

constexpr int kWaitMs = 5000;

// Waits on the event loop until `cond` holds. Unlike the QTRY macros, a time-out is a gtest
// failure: QTRY only returns from the test, which gtest counts as passed.
#define WAIT_UNTIL(cond) ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, kWaitMs)) << #cond

// A line with one device and what happens at the far end of it.
class LineRig {
public:
    virtual ~LineRig() = default;
    // Initialised, one device, not open.
    virtual void setUp() = 0;
    virtual Telephony &line() = 0;
    virtual void ring() = 0;
    virtual void callerId(const QString &number, const QString &name) = 0;
    // The caller stops ringing before anyone answered.
    virtual void callerGivesUp() = 0;
    // The far end of a connected call hangs up.
    virtual void farEndHangsUp() = 0;
    // The dialled party picks up.
    virtual void farEndAnswers() = 0;
    virtual void farEndKeys(const QString &digits) = 0;
};

class RecordingRig final : public LineRig {
public:
    void setUp() override
    {
        m_line.autoEvents = true;
        RecordingTelephony::Device d;
        d.caps.name = QStringLiteral("ACME VOICE 56K (/dev/ttyACM0)");
        d.caps.telephony = d.caps.voice = d.caps.digits = true;
        d.portPath = QStringLiteral("/dev/ttyACM0");
        m_line.devices = { d };
        ASSERT_EQ(m_line.initialize(), 0);
    }
    Telephony &line() override { return m_line; }
    void ring() override
    {
        if (m_rings == 0)
            m_line.offerCall();
        m_line.ringOnce(++m_rings);
    }
    void callerId(const QString &number, const QString &name) override
    {
        m_line.sendCallerId(name, number);
    }
    void callerGivesUp() override
    {
        m_rings = 0;
        m_line.goIdle();
    }
    void farEndHangsUp() override
    {
        m_rings = 0;
        m_line.hangUpFarEnd();
        m_line.goIdle();
    }
    void farEndAnswers() override { m_line.connectCall(); }
    void farEndKeys(const QString &digits) override
    {
        for (const QChar d : digits)
            m_line.sendDigit(d);
    }

private:
    RecordingTelephony m_line;
    int m_rings = 0;
};

class SimulatorRig final : public LineRig {
public:
    void setUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(test::binPath("quorvel-modemsim")))
            << "build the quorvel-modemsim target";
        QDir().mkpath(m_dir.filePath("lock"));
        const QString link = m_dir.filePath("ttyACM-sim");
        VoiceModemConfig config;
        config.ports = { link };
        config.lockDirectory = m_dir.filePath("lock");
        config.identityCacheFile = m_dir.filePath("ModemIdentities.txt");
        config.commandTimeoutMs = 2000;
        config.ringTimeoutMs = 1000;
        config.callerIdSettleMs = 200;
        config.devicePollMs = 200;
        config.audioRegistry = &m_registry;
        SimModem::Options options;
        options.ringPeriod = 0.4;
        options.logFile = m_dir.filePath("sim.log");
        options.logFile = m_dir.filePath("sim.log");
        m_sim = std::make_unique<SimModem>(link, options);
        ASSERT_TRUE(m_sim->start());
        m_line = std::make_unique<VoiceModemTelephony>(m_clock, config);
        ASSERT_EQ(m_line->initialize(), 0);
    }
    Telephony &line() override { return *m_line; }
    void ring() override { m_sim->command(QStringLiteral("ring")); }
    void callerId(const QString &number, const QString &name) override
    {
        m_sim->command(QStringLiteral("cid %1 %2").arg(number, name));
    }
    // The rings just stop; the driver tells by the ring time-out.
    void callerGivesUp() override { m_sim->command(QStringLiteral("hangup")); }
    void farEndHangsUp() override { m_sim->command(QStringLiteral("hangup")); }
    void farEndAnswers() override
    {
        ASSERT_TRUE(m_sim->waitForHostCommand(QStringLiteral("ATD")));
        m_sim->command(QStringLiteral("answer"));
    }
    void farEndKeys(const QString &digits) override
    {
        m_sim->command(QStringLiteral("dtmf ") + digits);
        const QByteArray sent = "\"DLE " + digits.right(1).toLatin1() + '"';
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_sim->log().contains(sent); }, kWaitMs));
    }

    ~SimulatorRig() override
    {
        m_line.reset();
        m_sim.reset();
    }

private:
    QTemporaryDir m_dir;
    LineAudioRegistry m_registry;
    // The simulator rings on its own cadence in real time: the driver's waits follow it.
    SystemClock m_clock;
    std::unique_ptr<SimModem> m_sim;
    std::unique_ptr<VoiceModemTelephony> m_line;
};

template <typename Rig> class TelephonyContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        rig.setUp();
        if (HasFatalFailure())
            return;
        events = std::make_unique<TelephonyEvents>(&rig.line());
    }
    Telephony &line() { return rig.line(); }
    void open()
    {
        ASSERT_EQ(line().lineOpen(Telephony::kPrivilegeOwner, Telephony::kMediaService), 0);
        ASSERT_TRUE(line().isLineOpen());
    }
    // An offered call, answered and connected.
    void connectCall()
    {
        rig.ring();
        WAIT_UNTIL(events->has("ring(1)"));
        ASSERT_EQ(line().lineAnswer(), 0);
        WAIT_UNTIL(events->has("connected"));
        ASSERT_TRUE(line().isCallConnected());
    }

    Rig rig;
    std::unique_ptr<TelephonyEvents> events;
};

using Rigs = ::testing::Types<RecordingRig, SimulatorRig>;
class RigNames {
public:
    template <typename T> static std::string GetName(int)
    {
        return std::is_same_v<T, RecordingRig> ? "Recording" : "VoiceModemOnSimulator";
    }
};
TYPED_TEST_SUITE(TelephonyContract, Rigs, RigNames);

TYPED_TEST(TelephonyContract, OpensAndClosesTheLine)
{
    Telephony &line = this->line();
    ASSERT_EQ(line.deviceCount(), 1);
    line.setLineIndex(0);
    EXPECT_TRUE(line.getDeviceCaps().telephony);
    EXPECT_FALSE(line.getDeviceCaps().name.isEmpty());
    EXPECT_EQ(line.getDeviceID(Telephony::kDeviceClassComm), 1);
    EXPECT_FALSE(line.commPortPath(1).isEmpty());
    EXPECT_EQ(line.errorText(0), "Success");

    // A closed line refuses what needs it open.
    EXPECT_FALSE(line.isLineOpen());
    EXPECT_NE(line.lineAnswer(), 0);
    EXPECT_NE(line.lineDrop(), 0);
    EXPECT_NE(line.lineMonitorDigits(true), 0);
    EXPECT_NE(line.lineClose(), 0);
    EXPECT_FALSE(line.isCallConnected());

    this->open();
    EXPECT_EQ(line.lineOpen(Telephony::kPrivilegeOwner, Telephony::kMediaService), 0);
    EXPECT_EQ(line.lineClose(), 0);
    EXPECT_FALSE(line.isLineOpen());
    EXPECT_EQ(line.lineShutdown(), 0);
    EXPECT_TRUE(this->events->log.isEmpty()) << this->events->text().toStdString();
}

TYPED_TEST(TelephonyContract, OffersACallWithItsCallerAndCountsTheRings)
{
    this->open();
    // An open line with no call has nothing to answer or drop.
    EXPECT_NE(this->line().lineAnswer(), 0);
    EXPECT_NE(this->line().lineDrop(), 0);
    EXPECT_TRUE(this->events->log.isEmpty());

    this->rig.ring();
    WAIT_UNTIL(this->events->has("ring(1)"));
    this->rig.callerId("5551234", "JOHN SMITH");
    this->rig.ring();
    WAIT_UNTIL(this->events->has("ring(2)"));
    EXPECT_EQ(this->events->log,
              (QStringList { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)", "ring(2)" }));
    EXPECT_FALSE(this->line().isCallConnected());

    this->rig.callerGivesUp();
    WAIT_UNTIL(this->events->has("idle"));
    EXPECT_EQ(this->events->log.mid(4), QStringList { "idle" });

    // The next ring is a new call.
    this->events->log.clear();
    this->rig.ring();
    WAIT_UNTIL(this->events->log.size() >= 2);
    EXPECT_EQ(this->events->log, (QStringList { "inComeCall", "ring(1)" }));
}

TYPED_TEST(TelephonyContract, AnswersReportsMonitoredDigitsAndEndsWhenTheFarEndHangsUp)
{
    this->open();
    this->connectCall();
    if (this->HasFatalFailure())
        return;
    EXPECT_NE(this->line().lineAnswer(), 0); // no ringing call any more

    // Keys pressed while nobody monitors them are not reported.
    this->rig.farEndKeys("9");
    QTest::qWait(200); // let the digit arrive while nobody listens for it
    EXPECT_EQ(this->line().lineMonitorDigits(true), 0);
    this->rig.farEndKeys("12#");
    WAIT_UNTIL(this->events->only({ "digit" }).size() >= 3);
    EXPECT_EQ(this->events->only({ "digit" }),
              (QStringList { "digit(1)", "digit(2)", "digit(#)" }));

    this->events->log.clear();
    this->rig.farEndHangsUp();
    WAIT_UNTIL(this->events->has("idle"));
    EXPECT_EQ(this->events->log, (QStringList { "disconnected", "idle" }));
    EXPECT_FALSE(this->line().isCallConnected());
    EXPECT_NE(this->line().lineDrop(), 0); // nothing left to drop
    EXPECT_TRUE(this->line().isLineOpen());
}

TYPED_TEST(TelephonyContract, DropsARingingAndAConnectedCall)
{
    this->open();
    this->rig.ring();
    WAIT_UNTIL(this->events->has("ring(1)"));
    EXPECT_EQ(this->line().lineDrop(), 0);
    WAIT_UNTIL(this->events->has("idle"));
    EXPECT_EQ(this->events->log, (QStringList { "inComeCall", "ring(1)", "disconnected", "idle" }));
    this->rig.callerGivesUp();

    // Let the dropped call's rings run out before the next call.
    QTest::qWait(1500);
    this->events->log.clear();
    this->connectCall();
    if (this->HasFatalFailure())
        return;
    EXPECT_EQ(this->line().lineDrop(), 0);
    WAIT_UNTIL(this->events->has("idle"));
    EXPECT_EQ(this->events->log.mid(this->events->log.indexOf("connected")),
              (QStringList { "connected", "disconnected", "idle" }));
    EXPECT_FALSE(this->line().isCallConnected());
}

TYPED_TEST(TelephonyContract, DialsRefusesWhatCannotBeDialledAndHangsUp)
{
    // A closed line cannot dial: told by an event, since lineMakeCall returns nothing.
    this->line().lineMakeCall("5551234");
    WAIT_UNTIL(!this->events->log.isEmpty());
    EXPECT_TRUE(this->events->log[0].startsWith("lineError("))
        << this->events->text().toStdString();

    this->open();
    this->events->log.clear();
    this->line().lineMakeCall("555;ATZ");
    WAIT_UNTIL(!this->events->log.isEmpty());
    EXPECT_TRUE(this->events->log[0].startsWith("lineError("))
        << this->events->text().toStdString();

    this->events->log.clear();
    this->line().lineMakeCall("555-1234");
    WAIT_UNTIL(this->events->has("dialing"));
    EXPECT_FALSE(this->line().isCallConnected());
    this->rig.farEndAnswers();
    WAIT_UNTIL(this->events->has("connected"));
    EXPECT_TRUE(this->line().isCallConnected());
    EXPECT_EQ(this->line().lineDrop(), 0);
    WAIT_UNTIL(this->events->has("idle"));
    EXPECT_EQ(this->events->log, (QStringList { "dialing", "connected", "disconnected", "idle" }));
}

} // namespace
