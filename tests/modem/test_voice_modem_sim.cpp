#include "QtWaitCheck.h"
#include "SimModem.h"
#include "TelephonyEvents.h"
#include "controls/audio/LineAudio.h"
#include "controls/modem/MessageWaveWriter.h"
#include "controls/modem/VoiceModemTelephony.h"
#include "tests/support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::SimModem;
using quorvel::test::TelephonyEvents;

namespace {

// 16-bit samples of a WAV file (the simulator's capture: PCM mono 8 kHz).
QList<qint16> wavSamples(const QByteArray &wav, int *rate = nullptr)
{
    QList<qint16> out;
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return out;
    qsizetype pos = 12;
    while (pos + 8 <= wav.size()) {
        const QByteArray id = wav.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + pos + 4);
        const qsizetype body = pos + 8;
        if (id == "fmt " && rate)
            *rate = static_cast<int>(qFromLittleEndian<quint32>(wav.constData() + body + 4));
        if (id == "data") {
            const qsizetype n = qMin<qsizetype>(size, wav.size() - body) / 2;
            for (qsizetype i = 0; i < n; ++i)
                out.append(qFromLittleEndian<qint16>(wav.constData() + body + 2 * i));
            return out;
        }
        pos = body + size + (size & 1);
    }
    return out;
}

// The strongest frequency, in 50 Hz steps up to 3950 Hz.
int strongestFrequency(const QList<qint16> &samples, int rate)
{
    int best = 0;
    double bestPower = -1;
    for (int f = 50; f < rate / 2; f += 50) {
        double re = 0;
        double im = 0;
        for (qsizetype i = 0; i < samples.size(); ++i) {
            const double phase = 2 * M_PI * f * static_cast<double>(i) / rate;
            re += samples[i] * std::cos(phase);
            im += samples[i] * std::sin(phase);
        }
        const double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

// One second of a 1 kHz tone, 8 kHz 16-bit, with a few samples whose bytes are DLE (0x10).
QByteArray toneWithDleBytes(QList<qint16> *samples)
{
    QByteArray pcm;
    for (int i = 0; i < 8000; ++i) {
        qint16 s = static_cast<qint16>(std::lround(12000 * std::sin(2 * M_PI * 1000 * i / 8000.0)));
        if (i == 100)
            s = 0x1010; // both bytes DLE
        if (i == 4001)
            s = 0x0010; // DLE then 0
        if (i == 4002)
            s = 0x1003; // ETX then DLE: would read as DLE ETX if not escaped
        samples->append(s);
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

struct ModemSim : ::testing::Test {
    QTemporaryDir dir;
    LineAudioRegistry registry;
    // The simulator rings on its own cadence in real time: the driver's waits follow it.
    SystemClock clock;
    VoiceModemConfig config;
    QString link;
    std::unique_ptr<SimModem> sim;
    std::unique_ptr<VoiceModemTelephony> line;
    std::unique_ptr<TelephonyEvents> events;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QFileInfo::exists(test::binPath("quorvel-modemsim")))
            << "build the quorvel-modemsim target";
        QDir().mkpath(dir.filePath("lock"));
        QDir().mkpath(dir.filePath("capture"));
        link = dir.filePath("ttyACM-sim");
        config.ports = { link };
        config.lockDirectory = dir.filePath("lock");
        config.identityCacheFile = dir.filePath("ModemIdentities.txt");
        config.commandTimeoutMs = 2000;
        config.ringTimeoutMs = 1500;
        config.callerIdSettleMs = 200;
        config.devicePollMs = 200;
        config.audioRegistry = &registry;
    }
    void TearDown() override
    {
        test::expectNoQtWaitTimedOut();
        events.reset();
        line.reset();
        sim.reset();
    }

    SimModem::Options simOptions(const QString &profile = "usr")
    {
        SimModem::Options o;
        o.profile = profile;
        o.ringPeriod = 0.4;
        o.captureDir = dir.filePath("capture");
        o.logFile = dir.filePath("sim.log");
        return o;
    }
    void startSim(const QString &profile = "usr")
    {
        sim = std::make_unique<SimModem>(link, simOptions(profile));
        ASSERT_TRUE(sim->start());
    }
    void openLine()
    {
        line = std::make_unique<VoiceModemTelephony>(clock, config);
        events = std::make_unique<TelephonyEvents>(line.get());
        ASSERT_EQ(line->initialize(), 0);
        ASSERT_EQ(line->deviceCount(), 1);
        const int r = line->lineOpen(Telephony::kPrivilegeOwner, Telephony::kMediaService);
        ASSERT_EQ(r, 0) << line->errorText(r).toStdString();
    }
    void connectIncomingCall()
    {
        sim->command("ring");
        QTRY_VERIFY_WITH_TIMEOUT(events->has("ring(1)"), 5000);
        ASSERT_EQ(line->lineAnswer(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(events->has("connected"), 5000);
        ASSERT_TRUE(line->isCallConnected());
    }
    LineAudioSink *sink() const
    {
        return registry.find(line->getDeviceID(Telephony::kDeviceClassWaveOut));
    }
    // Lines the simulator sent, as logged.
    QStringList simSent() const
    {
        QStringList out;
        for (const QByteArray &l : sim->log().split('\n'))
            if (l.contains("\"dir\":\"tx\""))
                out << QString::fromUtf8(l);
        return out;
    }

    void callerIdInProfile(const QString &profile, const QString &modemName,
                           const QString &spelledNumber)
    {
        startSim(profile);
        openLine();
        EXPECT_EQ(line->getDeviceCaps().name, modemName + " (" + link + ")");
        EXPECT_TRUE(line->getDeviceCaps().voice);

        sim->command("ring");
        sim->command("cid 5551234 JOHN SMITH");
        sim->command("ring");
        QTRY_COMPARE_WITH_TIMEOUT(events->log.size(), 4, 5000);
        EXPECT_EQ(
            events->log,
            (QStringList { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)", "ring(2)" }));
        EXPECT_TRUE(simSent().join('\n').contains(spelledNumber))
            << simSent().join('\n').toStdString();
        // The caller gives up; then a withheld number, and a caller with accents.
        QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
        events->log.clear();
        sim->command("ring");
        sim->command("send NMBR" + QString(profile == "usr" ? " = " : "=") + "P");
        sim->command("ring");
        QTRY_COMPARE_WITH_TIMEOUT(events->log.size(), 4, 5000);
        EXPECT_EQ(events->log[2], "callerID(PRIVATE,UNKNOWN)");
        QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
        events->log.clear();
        sim->command("ring");
        sim->command(QString::fromUtf8("cid 0612345678 JOS\xC3\x89 M\xC3\x9CLLER"));
        QTRY_COMPARE_WITH_TIMEOUT(events->log.size(), 3, 5000);
        EXPECT_EQ(events->log[2],
                  QString::fromUtf8("callerID(JOS\xC3\x89 M\xC3\x9CLLER,0612345678)"));
    }
};

} // namespace

TEST_F(ModemSim, SimCallerIdUsrSpelling)
{
    callerIdInProfile("usr", "U.S. Robotics USR5637", "NMBR = 5551234");
    // Caller ID switched on the V.253 way; 16-bit linear chosen.
    EXPECT_TRUE(sim->log().contains("AT+VCID=1"));
    ASSERT_TRUE(line->voiceCompression());
    EXPECT_EQ(line->voiceCompression()->format, VoiceFormat::Linear16);
}

TEST_F(ModemSim, SimCallerIdConexantSpelling)
{
    callerIdInProfile("conexant", "CONEXANT V.92 USB MODEM", "NMBR=5551234");
    // AT+VCID=1 refused, AT#CID=1 taken; mu-law chosen (no 16-bit linear on offer).
    EXPECT_TRUE(sim->log().contains("AT#CID=1"));
    ASSERT_TRUE(line->voiceCompression());
    EXPECT_EQ(line->voiceCompression()->format, VoiceFormat::MuLaw);
}

TEST_F(ModemSim, SimRingCountingUntilTheCallerGivesUp)
{
    startSim();
    openLine();
    sim->command("ringing 4");
    QTRY_VERIFY_WITH_TIMEOUT(events->has("ring(4)"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
    EXPECT_EQ(events->log,
              (QStringList { "inComeCall", "ring(1)", "callerID(UNKNOWN,UNKNOWN)", "ring(2)",
                             "ring(3)", "ring(4)", "idle" }));
    EXPECT_EQ(events->count("inComeCall"), 1);
}

// A caller who gives up and redials within the ring timeout: the new caller's first ring
// runs on from the last call's rings, and only its caller ID shows that a new call began. The
// last call ends there and the new one is offered with its own caller.
TEST_F(ModemSim, SimCallerIdAfterALaterRingStartsANewCall)
{
    struct Case {
        const char *what;
        int privilege;
        QStringList firstCall; // script of the call before the redial
        QStringList firstEvents;
        bool dropWhileRinging;
        QStringList redialEvents;
    };
    const QStringList newCall { "inComeCall", "callerID(PEST,800)", "ring(2)" };
    const QList<Case> cases {
        { "after a caller with caller ID",
          Telephony::kPrivilegeOwner,
          { "ring", "cid 5551234 JOHN SMITH", "ring" },
          { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)", "ring(2)" },
          false,
          QStringList { "ring(3)", "idle" } + newCall },
        { "after a caller without caller ID",
          Telephony::kPrivilegeOwner,
          { "ring", "ring" },
          { "inComeCall", "ring(1)", "callerID(UNKNOWN,UNKNOWN)", "ring(2)" },
          false,
          QStringList { "ring(3)", "idle" } + newCall },
        // The serial caller-ID reader read the first caller; the redial's ring is the first
        // one this line sees.
        { "after a call taken over from the serial port",
          Telephony::kPrivilegeTakeOver,
          {},
          {},
          false,
          QStringList { "inComeCall", "ring(1)", "idle" } + newCall },
        { "after a call dropped while it rang",
          Telephony::kPrivilegeOwner,
          { "ring", "cid 5551234 JOHN SMITH", "ring" },
          { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)", "ring(2)" },
          true,
          newCall },
    };
    startSim();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        line.reset();
        line = std::make_unique<VoiceModemTelephony>(clock, config);
        events = std::make_unique<TelephonyEvents>(line.get());
        ASSERT_EQ(line->initialize(), 0);
        ASSERT_EQ(line->lineOpen(c.privilege, Telephony::kMediaService), 0);

        for (const QString &command : c.firstCall)
            sim->command(command);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return events->log.size() >= c.firstEvents.size(); }, 5000));
        ASSERT_EQ(events->log, c.firstEvents);
        if (c.dropWhileRinging) {
            ASSERT_EQ(line->lineDrop(), 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return events->has("idle"); }, 5000));
        }
        events->log.clear();

        sim->command("ring");
        sim->command("cid 800 PEST");
        sim->command("ring");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return events->log.size() >= c.redialEvents.size(); }, 5000))
            << events->text().toStdString();
        EXPECT_EQ(events->log, c.redialEvents);
        // The new caller gives up too: its call ends like any other.
        ASSERT_TRUE(QTest::qWaitFor([&] { return events->log.endsWith("idle"); }, 5000))
            << events->text().toStdString();
    }
}

TEST_F(ModemSim, SimLowerCaseRingMakesNoCallAndNumbersAreCleaned)
{
    startSim();
    openLine();
    // Text that only looks like a ring, on the idle line.
    sim->command("send ring");
    sim->command("send Ring 1");
    sim->command("ring");
    sim->command("cid 555-1234 JOHN SMITH");
    sim->command("ring");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->log.size() >= 4; }, 5000))
        << events->text().toStdString();
    EXPECT_EQ(events->log,
              (QStringList { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)", "ring(2)" }));
}

TEST_F(ModemSim, SimGreetingPlayedIntoTheLineIsCaptured)
{
    startSim();
    openLine();
    connectIncomingCall();
    LineAudioSink *out = sink();
    ASSERT_NE(out, nullptr);
    QSignalSpy finished(out, &LineAudioSink::playbackFinished);

    QList<qint16> sent;
    const QByteArray pcm = toneWithDleBytes(&sent);
    ASSERT_TRUE(out->lineStartPlayback());
    // The wave layer hands audio over in chunks; the sink paces it out itself.
    for (qsizetype i = 0; i < pcm.size(); i += 1600)
        ASSERT_TRUE(out->lineWriteSamples(pcm.mid(i, 1600)));
    out->lineEndPlayback();
    EXPECT_TRUE(out->lineIsPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    EXPECT_FALSE(out->lineIsPlaying());
    EXPECT_EQ(out->linePlayedMs(), 1000);
    EXPECT_TRUE(line->isCallConnected());

    EXPECT_EQ(line->lineDrop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
    EXPECT_EQ(events->only({ "disconnected", "idle" }), (QStringList { "disconnected", "idle" }));

    // The capture holds exactly what was played: same length, a 1 kHz tone, DLE bytes intact.
    QStringList wavs = QDir(dir.filePath("capture")).entryList({ "*.wav" }, QDir::Files);
    QTRY_VERIFY_WITH_TIMEOUT(
        !(wavs = QDir(dir.filePath("capture")).entryList({ "*.wav" }, QDir::Files)).isEmpty(),
        5000);
    int rate = 0;
    QList<qint16> captured;
    QTRY_VERIFY_WITH_TIMEOUT(
        (captured = wavSamples(test::readFile(dir.filePath("capture/") + wavs.first()), &rate))
                .size()
            == sent.size(),
        5000);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(strongestFrequency(captured, rate), 1000);
    EXPECT_EQ(captured[100], 0x1010);
    EXPECT_EQ(captured[4001], 0x0010);
    EXPECT_EQ(captured[4002], 0x1003);
    EXPECT_EQ(captured, sent);
    // The modem was kept fed: the simulated line never ran dry.
    EXPECT_FALSE(sim->log().contains("underruns")) << sim->log().toStdString();
}

TEST_F(ModemSim, SimPlaybackStoppedAndCutByTheFarEnd)
{
    startSim("conexant");
    openLine();
    connectIncomingCall();
    LineAudioSink *out = sink();
    ASSERT_NE(out, nullptr);
    QSignalSpy finished(out, &LineAudioSink::playbackFinished);
    QList<qint16> sent;
    const QByteArray tone = toneWithDleBytes(&sent);

    // Stopped by hand: finished at once, the queue dropped, the line still up and usable.
    ASSERT_TRUE(out->lineStartPlayback());
    out->lineWriteSamples(tone + tone + tone);
    QTRY_VERIFY_WITH_TIMEOUT(out->linePlayedMs() > 200, 5000);
    out->lineStopPlayback();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(out->lineIsPlaying());
    EXPECT_LT(out->linePlayedMs(), 2000);
    EXPECT_TRUE(line->isCallConnected());

    // A second greeting; the caller hangs up in the middle of it.
    ASSERT_TRUE(out->lineStartPlayback());
    out->lineWriteSamples(tone + tone + tone);
    out->lineEndPlayback();
    QTRY_VERIFY_WITH_TIMEOUT(out->linePlayedMs() > 200, 5000);
    sim->command("hangup");
    QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(events->only({ "disconnected", "idle" }), (QStringList { "disconnected", "idle" }));
    EXPECT_FALSE(line->isCallConnected());
    EXPECT_TRUE(sim->waitForHostCommand("ATH"));
    EXPECT_FALSE(out->lineStartPlayback()); // no call, no audio
}

TEST_F(ModemSim, SimFarEndHangupAndDtmfDigits)
{
    startSim();
    openLine();
    connectIncomingCall();
    // Digits are reported only while asked for.
    sim->command("dtmf 9");
    QTRY_VERIFY_WITH_TIMEOUT(sim->log().contains("\"DLE 9\""), 5000);
    QTest::qWait(200); // let the digit arrive while nobody listens for it
    EXPECT_EQ(line->lineMonitorDigits(true), 0);
    sim->command("dtmf 12#*");
    QTRY_COMPARE_WITH_TIMEOUT(events->only({ "digit" }).size(), 4, 5000);
    EXPECT_EQ(events->only({ "digit" }),
              (QStringList { "digit(1)", "digit(2)", "digit(#)", "digit(*)" }));

    sim->command("hangup");
    QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
    EXPECT_EQ(events->only({ "disconnected", "idle" }), (QStringList { "disconnected", "idle" }));
    EXPECT_TRUE(sim->waitForHostCommand("ATH"));
    // The service's own drop after the far end hung up changes nothing.
    EXPECT_EQ(line->lineDrop(), VoiceModemTelephony::kErrInvalidCallState);
    QTest::qWait(300);
    EXPECT_EQ(events->count("idle"), 1);
    EXPECT_EQ(events->count("disconnected"), 1);
}

TEST_F(ModemSim, SimDiallingAnOutgoingCall)
{
    startSim();
    openLine();
    line->lineMakeCall("555-1234");
    QTRY_VERIFY_WITH_TIMEOUT(events->has("dialing"), 5000);
    ASSERT_TRUE(sim->waitForHostCommand("ATD5551234"));
    EXPECT_FALSE(line->isCallConnected());
    sim->command("answer");
    QTRY_VERIFY_WITH_TIMEOUT(events->has("connected"), 5000);
    EXPECT_TRUE(line->isCallConnected());
    EXPECT_EQ(line->lineDrop(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 5000);
    EXPECT_EQ(events->log, (QStringList { "dialing", "connected", "disconnected", "idle" }));

    // A number that cannot be dialled never reaches the modem.
    events->log.clear();
    line->lineMakeCall("call me");
    QTRY_VERIFY_WITH_TIMEOUT(!events->log.isEmpty(), 5000);
    EXPECT_EQ(events->log,
              (QStringList {
                  QStringLiteral("lineError(%1)").arg(VoiceModemTelephony::kErrInvalidNumber) }));
}

TEST_F(ModemSim, SimModemUnpluggedMidCallAndPluggedBackIn)
{
    startSim();
    openLine();
    connectIncomingCall();
    LineAudioSink *out = sink();
    QSignalSpy finished(out, &LineAudioSink::playbackFinished);
    QList<qint16> sent;
    ASSERT_TRUE(out->lineStartPlayback());
    out->lineWriteSamples(toneWithDleBytes(&sent));
    QTRY_VERIFY_WITH_TIMEOUT(out->linePlayedMs() > 100, 5000);

    events->log.clear();
    sim->kill();
    QTRY_VERIFY_WITH_TIMEOUT(events->has("deviceLost"), 5000);
    EXPECT_EQ(events->log, (QStringList { "disconnected", "idle", "deviceLost" }));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(line->isLineOpen());
    EXPECT_FALSE(line->isCallConnected());
    EXPECT_EQ(line->lineAnswer(), VoiceModemTelephony::kErrLineNotOpen);

    // Plugged back in (a new pty behind the same path): the line is set up again and works.
    startSim();
    QTRY_VERIFY_WITH_TIMEOUT(events->has("deviceReturned"), 10000);
    EXPECT_TRUE(line->isLineOpen());
    events->log.clear();
    sim->command("ring");
    sim->command("cid 5551234 JOHN SMITH");
    QTRY_COMPARE_WITH_TIMEOUT(events->log.size(), 3, 5000);
    EXPECT_EQ(events->log,
              (QStringList { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)" }));
}

TEST_F(ModemSim, SimLineCloseHandsThePortOver)
{
    startSim();
    openLine();
    EXPECT_EQ(line->lineClose(), 0);
    // The serial caller-ID reader opens the same port right away and hears the modem.
    SerialPort reader;
    SerialPort::Settings s;
    s.lockDirectory = config.lockDirectory;
    ASSERT_TRUE(reader.open(line->commPortPath(line->getDeviceID(Telephony::kDeviceClassComm)), s))
        << reader.errorString().toStdString();
    QByteArray heard;
    QObject::connect(&reader, &SerialPort::readyRead, [&] { heard += reader.readAll(); });
    sim->command("ring");
    QTRY_VERIFY_WITH_TIMEOUT(heard.contains("RING"), 5000);
    // While the reader holds it, the line cannot take the port.
    EXPECT_EQ(line->lineOpen(Telephony::kPrivilegeTakeOver, Telephony::kMediaTakeOver),
              VoiceModemTelephony::kErrPortAlreadyOpen);
    reader.close();
    // The takeover: the ringing call continues on the line.
    EXPECT_EQ(line->lineOpen(Telephony::kPrivilegeTakeOver, Telephony::kMediaTakeOver), 0);
    sim->command("ring");
    QTRY_VERIFY_WITH_TIMEOUT(events->has("ring(1)"), 5000);
    EXPECT_EQ(line->lineAnswer(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(events->has("connected"), 5000);
}

namespace {

// A second of a voice-like signal: a 440 Hz tone that swells and fades, loud enough to count
// as sound from its first sample to its last.
QByteArray voiceSecond(double seconds = 1.0)
{
    QByteArray pcm;
    const int n = int(8000 * seconds);
    for (int i = 0; i < n; ++i) {
        const double envelope = 0.5 + 0.4 * std::sin(i * 2 * M_PI / 4000);
        qint16 s = qint16(12000 * envelope * std::sin(i * 2 * M_PI * 440 / 8000));
        if (s > -600 && s < 600)
            s = s < 0 ? -600 : 600;
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

QList<qint16> toList(const QByteArray &pcm)
{
    QList<qint16> out;
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
        out.append(qFromLittleEndian<qint16>(pcm.constData() + i));
    return out;
}

QByteArray wavFileOf(const QByteArray &pcm)
{
    QByteArray h(44, '\0');
    memcpy(h.data(), "RIFF", 4);
    qToLittleEndian<quint32>(36 + pcm.size(), h.data() + 4);
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h.data() + 16);
    qToLittleEndian<quint16>(1, h.data() + 20);
    qToLittleEndian<quint16>(1, h.data() + 22);
    qToLittleEndian<quint32>(8000, h.data() + 24);
    qToLittleEndian<quint32>(16000, h.data() + 28);
    qToLittleEndian<quint16>(2, h.data() + 32);
    qToLittleEndian<quint16>(16, h.data() + 34);
    memcpy(h.data() + 36, "data", 4);
    qToLittleEndian<quint32>(pcm.size(), h.data() + 40);
    return h + pcm;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(ModemSim, SimRecordingKeepsTheCallersVoiceUntilTheLineFallsSilent)
{
    // Both families: the file holds the caller's words as the modem's method carries them,
    // the five seconds of silence that ended it cut off but for a short tail.
    for (const QString &profile : { QStringLiteral("usr"), QStringLiteral("conexant") }) {
        SCOPED_TRACE(profile.toStdString());
        startSim(profile);
        openLine();
        connectIncomingCall();
        const QByteArray voice = voiceSecond(1.0);
        const QString voicePath = dir.filePath("voice.wav");
        {
            QFile f(voicePath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(wavFileOf(voice));
        }
        sim->command("voice " + voicePath);
        QTRY_VERIFY_WITH_TIMEOUT(sim->log().contains("caller voice"), 5000);
        const QString message = dir.filePath("msgs/" + profile + ".wav");
        ASSERT_EQ(line->lineRecordStart(dir.path(), message, 60), 0);
        EXPECT_TRUE(line->isLineRecording());
        QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 12000);
        EXPECT_EQ(events->only({ "recordEnded", "disconnected", "idle" }),
                  (QStringList { "recordEnded(1)", "disconnected", "idle" }));
        EXPECT_FALSE(line->isLineRecording());

        const VoiceFormat format = *line->voiceCompression()->format;
        const QList<qint16> expected
            = toList(VoiceCodec::decode(VoiceCodec::encode(voice, format), format));
        int rate = 0;
        const QList<qint16> got = wavSamples(readAll(message), &rate);
        EXPECT_EQ(rate, 8000);
        ASSERT_EQ(got.size(), expected.size() + MessageWaveWriter::kTailSamples);
        EXPECT_EQ(got.mid(0, expected.size()), expected);
        line.reset();
        sim.reset();
        events.reset();
    }
}

TEST_F(ModemSim, SimRecordingStoppedOrCutByUnpluggingLeavesAPlayableFile)
{
    startSim();
    openLine();
    connectIncomingCall();
    const QString voicePath = dir.filePath("voice.wav");
    {
        QFile f(voicePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wavFileOf(voiceSecond(3.0)));
    }
    // Stopped by the host: the call stays up and the modem takes commands again.
    ASSERT_EQ(line->lineRecordStart(dir.path(), dir.filePath("stopped.wav"), 60), 0);
    EXPECT_EQ(line->lineRecordStart(dir.path(), dir.filePath("second.wav"), 60),
              VoiceModemTelephony::kErrRecording);
    sim->command("voice " + voicePath);
    QTest::qWait(600);
    EXPECT_EQ(line->lineRecordStop(), 0);
    EXPECT_EQ(events->only({ "recordEnded" }), QStringList { "recordEnded(0)" });
    QTRY_VERIFY_WITH_TIMEOUT(sim->log().contains("vrx end DLE !"), 5000);
    EXPECT_TRUE(line->isCallConnected());
    const QList<qint16> stopped = wavSamples(readAll(dir.filePath("stopped.wav")));
    EXPECT_GT(stopped.size(), 2000);

    // Unplugged mid-message: what came so far is a valid file, and the call ends.
    ASSERT_EQ(line->lineRecordStart(dir.path(), dir.filePath("cut.wav"), 60), 0);
    QTest::qWait(1500);
    sim->kill();
    QTRY_VERIFY_WITH_TIMEOUT(events->has("deviceLost"), 5000);
    EXPECT_EQ(
        events->only({ "recordEnded", "disconnected", "idle", "deviceLost" }),
        (QStringList { "recordEnded(0)", "recordEnded(6)", "disconnected", "idle", "deviceLost" }));
    int rate = 0;
    const QByteArray cut = readAll(dir.filePath("cut.wav"));
    const QList<qint16> samples = wavSamples(cut, &rate);
    EXPECT_EQ(rate, 8000);
    EXPECT_EQ(qFromLittleEndian<quint32>(cut.constData() + 40), quint32(cut.size() - 44));
    EXPECT_GT(samples.size(), 4000);
}

namespace {

// Something like speech: a wandering pitch under a syllable-rate envelope, never quiet enough
// to pass for silence.
QByteArray speechLike(double seconds)
{
    QByteArray pcm;
    const int n = int(8000 * seconds);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / 8000.0;
        phase += 2 * M_PI * (300 + 150 * std::sin(2 * M_PI * 0.8 * t)) / 8000;
        const double envelope = 0.55 + 0.35 * std::sin(2 * M_PI * 4 * t + 1);
        qint16 s = qint16(14000 * envelope * (std::sin(phase) + 0.3 * std::sin(3 * phase)));
        if (std::abs(s) < 700)
            s = s < 0 ? -700 : 700;
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

// Normalised correlation of the recording with what was said, sample for sample.
double correlation(const QList<qint16> &said, const QList<qint16> &got)
{
    double ab = 0, aa = 0, bb = 0;
    for (qsizetype i = 0; i < qMin(said.size(), got.size()); ++i) {
        ab += double(said[i]) * got[i];
        aa += double(said[i]) * said[i];
        bb += double(got[i]) * got[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace

TEST_F(ModemSim, SimRecordingWhoseConnectArrivesAsCrPauseLfKeepsTheVoice)
{
    // 16-bit samples: an LF taken for the first sample byte would turn every sample after it
    // into noise.
    startSim("usr");
    openLine();
    ASSERT_EQ(line->voiceCompression()->format, VoiceFormat::Linear16);
    connectIncomingCall();
    const QByteArray said = speechLike(2.0);
    const QString voicePath = dir.filePath("voice.wav");
    {
        QFile f(voicePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wavFileOf(said));
    }
    sim->command("voice " + voicePath);
    sim->command("splitconnect 0.2");
    QTRY_VERIFY_WITH_TIMEOUT(sim->log().contains("next CONNECT split"), 5000);
    const QString message = dir.filePath("split.wav");
    ASSERT_EQ(line->lineRecordStart(dir.path(), message, 60), 0);
    QTRY_VERIFY_WITH_TIMEOUT(events->has("idle"), 15000);
    EXPECT_TRUE(sim->log().contains("(LF)"));

    const QList<qint16> got = wavSamples(readAll(message));
    const QList<qint16> expected = toList(said);
    ASSERT_GE(got.size(), expected.size());
    const double r = correlation(expected, got.mid(0, expected.size()));
    std::printf("correlation of the message with the caller's voice, CONNECT as CR, pause, LF: "
                "%.4f\n",
                r);
    RecordProperty("correlation", QString::number(r, 'f', 4).toStdString());
    EXPECT_GT(r, 0.9);
    EXPECT_EQ(got.mid(0, expected.size()), expected);
}
