/*
 * Drives the simulated modem interpreter through whole AT conversations and checks three things:
 * the bytes it sends back to the host, the call, transmit and audio records kept by the recording
 * output, and its line state and mode. The Modem fixture ties one interpreter to a profile, a
 * recording output and a manual clock. Each test feeds host bytes, fires line events such as ring,
 * caller ID or far-end hangup, and advances time itself before pumping received voice. Audio is
 * checked against the shared voice codec and receive decoder, so the simulator and the host-side
 * decoding are tested against each other. Every case builds a fresh Modem because settings persist
 * between commands.
 */
#include "tools/quorvel-modemsim/ModemInterpreter.h"
#include "RecordingOutput.h"
#include "shared/common/Clock.h"
#include "shared/modem/VoiceCodec.h"
#include "shared/modem/VoiceReceiveDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace quorvel;
using namespace quorvel::modemsim;
using quorvel::modemsim::test::RecordingOutput;
using State = ModemInterpreter::LineState;
using Mode = ModemInterpreter::Mode;

namespace {

// Verbose result forms with echo off: CR LF before and after the text.
const QByteArray kOk = "\r\nOK\r\n";
const QByteArray kError = "\r\nERROR\r\n";

QByteArray info(const QByteArray &text)
{
    return "\r\n" + text + "\r\n";
}

// Doubles every DLE so that the DLE ETX a test appends afterwards is the only end marker the
// interpreter sees in the audio.
QByteArray shield(const QByteArray &audio)
{
    QByteArray s = audio;
    s.replace("\x10", "\x10\x10");
    return s;
}

// 16-bit samples that hit every byte value in either position, DLE included.
QByteArray testPcm(int samples)
{
    // Two bytes per sample, filled in place as int16 values in host byte order.
    QByteArray pcm(samples * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<int16_t *>(pcm.data());
    // Every seventh sample is 0x1010, so both bytes are DLE. The others vary, so low and high
    // bytes cover a spread of values.
    for (int i = 0; i < samples; ++i)
        s[i] = int16_t(i % 7 == 0 ? 0x1010 : int(8000 * std::sin(i * 0.3)) + i % 256);
    // Values whose 8-bit codings are DLE, for every 8-bit method.
    for (int i = 0; i + 4 < samples; i += 50) {
        // As int16 this is 0x9000. The unsigned 8-bit coding keeps the high byte with its top bit
        // flipped, 0x90 ^ 0x80 = 0x10, which is DLE.
        s[i + 1] = int16_t(-28672); // unsigned 8-bit
        s[i + 2] = int16_t(0x1000); // signed 8-bit
        s[i + 3] = VoiceCodec::muLawToLinear(0x10);
        s[i + 4] = VoiceCodec::aLawToLinear(0x10);
    }
    return pcm;
}

// One interpreter with its output and clock. Options holdTransmitEnd decides whether the OK after
// DLE ETX waits for finishTransmit.
struct Modem {
    explicit Modem(const char *profile = "usr", bool hold = true)
        : clock(QDateTime(QDate(2026, 3, 7), QTime(9, 5)))
    {
        ModemInterpreter::Options o;
        o.holdTransmitEnd = hold;
        modem = std::make_unique<ModemInterpreter>(
            *ModemProfile::byName(QString::fromLatin1(profile)), out, clock, o);
    }
    // Drops whatever was pending before feeding, so the return value is exactly this command's
    // reply, echo included if echo is on.
    QByteArray at(const QByteArray &command)
    {
        out.take();
        modem->feed(command + '\r');
        return out.take();
    }
    // A modem in voice mode with caller ID on, echo off.
    void init()
    {
        at("ATE0");
        at("AT+FCLASS=8");
        // Each profile accepts only its own caller ID command, and the other one answers ERROR.
        // The choice follows the profile.
        at(modem->profile().callerIdCommand() == ModemProfile::CallerIdCommand::Vcid ? "AT+VCID=1"
                                                                                     : "AT#CID=1");
        out.take();
    }
    // Leaves the call connected in voice mode with caller ID on. Tests that play or record start
    // from here.
    void answeredCall()
    {
        init();
        modem->ring();
        ASSERT_EQ(at("ATA"), info("VCON"));
    }

    // Manual, so receive pacing and held line ends move only when a test advances it. Its start
    // time is what the caller ID DATE and TIME lines report.
    ManualClock clock;
    RecordingOutput out;
    // Declared after the clock and output it is handed, so it is destroyed before them.
    std::unique_ptr<ModemInterpreter> modem;
};

} // namespace

TEST(ModemInterpreter, AnswersAsTheProfilesModem)
{
    struct Case {
        const char *profile;
        const char *setup; // sent first, answers ignored
        const char *command;
        QByteArray reply;
    };
    // The expected AT+VSM=? listing: one info line per method id, then OK. The ids accepted by
    // AT+VSM below are exactly these.
    const QByteArray usrList = info("128,\"8-BIT LINEAR\",8,0,(8000),(0),(0)")
        + info("129,\"16-BIT LINEAR\",16,0,(8000),(0),(0)")
        + info("130,\"8-BIT ALAW\",8,0,(8000),(0),(0)")
        + info("131,\"8-BIT ULAW\",8,0,(8000),(0),(0)") + kOk;
    const QByteArray cnxList = info("0,\"SIGNED PCM\",8,0,(8000),(0),(0)")
        + info("1,\"UNSIGNED PCM\",8,0,(8000),(0),(0)") + info("4,\"ULAW\",8,0,(8000),(0),(0)")
        + info("5,\"ALAW\",8,0,(8000),(0),(0)") + kOk;
    const Case cases[] = {
        { "usr", "", "AT", kOk },
        { "usr", "", "ATZ", kOk },
        { "usr", "", "ATI3", info("U.S. Robotics 56K FAX USB V1.2.23") + kOk },
        { "usr", "", "ATI0", info("5601") + kOk },
        { "usr", "", "ATI9", kError },
        { "usr", "", "AT+FMI?", info("U.S. Robotics") + kOk },
        { "usr", "", "AT+GMM", info("USR5637") + kOk },
        { "usr", "", "AT+FCLASS=?", info("0,1,8") + kOk },
        { "usr", "", "AT+FCLASS=2", kError },
        { "usr", "", "AT+FCLASS?", info("0") + kOk },
        { "usr", "", "AT+VCID=1", kOk },
        { "usr", "", "AT+VCID=2", kError },
        { "usr", "", "AT#CID=1", kError },
        { "usr", "", "AT+VSM=?", kError }, // voice commands need class 8
        { "usr", "AT+FCLASS=8", "AT+VSM=?", usrList },
        { "usr", "AT+FCLASS=8", "AT+VSM=129,8000", kOk },
        { "usr", "AT+FCLASS=8", "AT+VSM=129", kOk },
        { "usr", "AT+FCLASS=8", "AT+VSM=129,11025", kError },
        { "usr", "AT+FCLASS=8", "AT+VSM=4,8000", kError },
        { "usr", "AT+FCLASS=8;+VSM=131", "AT+VSM?", info("131,8000,0,0") + kOk },
        { "usr", "AT+FCLASS=8", "AT+VLS=0", kOk },
        { "usr", "AT+FCLASS=8", "AT+VIT=10;+VSD=128,50;+VGT=128", kOk },
        { "usr", "AT+FCLASS=8;+VGT=140", "AT+VGT?", info("140") + kOk },
        { "usr", "AT+FCLASS=8", "AT+VTX", kError }, // on-hook: nothing to play into
        { "usr", "", "AT+VRX", kError },
        { "usr", "", "ATS0=2", kOk },
        { "usr", "ATS0=2", "ATS0?", info("002") + kOk },
        { "usr", "", "ATS300=1", kError },
        { "usr", "", "ATX9", kError },
        { "usr", "", "AT\\N0", kError },
        { "usr", "", "AT+FOO", kError },
        { "usr", "", "AT&F&D2&C1 E0 V1 Q0 X4 L1 M1", kOk },
        { "usr", "", "ATE0V1+VCID=1;+FCLASS=8", kOk },
        { "usr", "", "ATE0+NOPE;+FCLASS=8", kError },
        { "usr", "", "AT+VSM=?X", kError },
        { "usr", "", "ATA", info("NO CARRIER") },
        { "usr", "", "ATH", kOk },
        { "usr", "", "ATO", info("NO CARRIER") },
        { "conexant", "", "ATI3", info("CX93001-EIS_V0.2002-V92") + kOk },
        { "conexant", "", "AT+GMI", info("CONEXANT") + kOk },
        { "conexant", "", "AT+FCLASS=?", info("0,1,1.0,2,8") + kOk },
        { "conexant", "", "AT+FCLASS=1.0", kOk },
        { "conexant", "", "AT+VCID=1", kError },
        { "conexant", "", "AT#CID=1", kOk },
        { "conexant", "AT#CID=1", "AT#CID?", info("1") + kOk },
        { "conexant", "AT+FCLASS=8", "AT+VSM=?", cnxList },
        { "conexant", "AT+FCLASS=8", "AT+VSM=129,8000", kError },
        { "conexant", "AT+FCLASS=8", "AT+VSM=4,8000", kOk },
        { "conexant", "", "AT\\N0%C0", kOk },
    };
    // A fresh modem per case, so no setup leaks between rows. ATE0 keeps the echo out of the
    // compared replies.
    for (const Case &c : cases) {
        Modem m(c.profile);
        m.at("ATE0");
        // An empty setup string means no setup command is sent.
        if (*c.setup)
            m.at(c.setup);
        EXPECT_EQ(m.at(c.command), c.reply) << c.profile << " " << c.setup << " " << c.command;
    }
}

TEST(ModemInterpreter, EchoesUntilE0AndAcrossSplitReads)
{
    // Bytes are echoed as they arrive, before the line is complete.
    Modem m;
    m.modem->feed("A");
    m.modem->feed("T");
    EXPECT_EQ(m.out.take(), QByteArray("AT"));
    m.modem->feed("\r");
    EXPECT_EQ(m.out.take(), "\r" + kOk);
    // The ATE0 line is still echoed because echo was on when it was read. Likewise ATE1 gets no
    // echo.
    EXPECT_EQ(m.at("ATE0"), "ATE0\r" + kOk);
    EXPECT_EQ(m.at("AT"), kOk);
    EXPECT_EQ(m.at("ATE1"), kOk);
    EXPECT_EQ(m.at("AT"), "AT\r" + kOk);
    // ATZ brings echo back.
    m.at("ATE0");
    m.at("ATZ");
    EXPECT_EQ(m.at("AT"), "AT\r" + kOk);
}

TEST(ModemInterpreter, ResultCodeFormsFollowVAndQ)
{
    Modem m;
    m.at("ATE0");
    // With V0 the result becomes its numeric code plus CR: OK is 0 and ERROR is 4.
    EXPECT_EQ(m.at("ATV0"), QByteArray("0\r"));
    EXPECT_EQ(m.at("ATX9"), QByteArray("4\r"));
    // Info text keeps its CR LF under V0. Only the result code turns numeric.
    EXPECT_EQ(m.at("ATI0"), QByteArray("5601\r\n0\r"));
    // Q1 suppresses the result code itself.
    EXPECT_EQ(m.at("ATQ1"), QByteArray());
    EXPECT_EQ(m.at("AT"), QByteArray());
    // Both settings change in the same line, and the OK already follows the new V and Q settings.
    EXPECT_EQ(m.at("ATQ0V1"), kOk);
}

TEST(ModemInterpreter, ToleratesGarbageLineEndsAndStrayBytes)
{
    Modem m;
    m.at("ATE0");
    // CR LF line ends, a line without AT, a backspace, a DLE pair in command mode.
    m.modem->feed("AT\r\nAT\r\n");
    EXPECT_EQ(m.out.take(), kOk + kOk);
    EXPECT_EQ(m.at("hello"), QByteArray());
    EXPECT_TRUE(m.out.eventContains(QStringLiteral("ignored line without AT: hello")));
    // The backspace deletes the 9, so the line runs as ATI0.
    EXPECT_EQ(m.at("ATI9\b0"), info("5601") + kOk);
    // A DLE pair in command mode is dropped without breaking the AT line after it.
    m.modem->feed(QByteArray("\x10\x03"
                             "AT\r"));
    EXPECT_EQ(m.out.take(), kOk);
    // An overlong line is refused as a whole, and the next one works.
    EXPECT_EQ(m.at("AT" + QByteArray(300, 'E')), kError);
    EXPECT_EQ(m.at("AT"), kOk);
    EXPECT_EQ(m.out.received.last(), QStringLiteral("AT"));
}

TEST(ModemInterpreter, IncomingCallWithCallerIdInEachProfilesSpelling)
{
    struct Case {
        const char *profile;
        QByteArray cid;
    };
    const Case cases[] = {
        { "usr",
          info("DATE = 0307") + info("TIME = 0905") + info("NMBR = 5551234")
              + info("NAME = JOHN SMITH") },
        { "conexant",
          info("DATE=0307") + info("TIME=0905") + info("NMBR=5551234") + info("NAME=JOHN SMITH") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        Modem m(c.profile);
        m.at("ATE0");
        m.at("AT+FCLASS=8");
        // Reporting off: the modem keeps caller ID to itself.
        EXPECT_TRUE(m.modem->ring());
        EXPECT_EQ(m.out.take(), info("RING"));
        // Returns false and writes nothing when reporting is off. The event log records why.
        EXPECT_FALSE(m.modem->callerId("5551234", "JOHN SMITH"));
        EXPECT_EQ(m.out.take(), QByteArray());
        EXPECT_TRUE(m.out.eventContains(QStringLiteral("caller ID not sent")));

        m.init();
        EXPECT_TRUE(m.modem->callerId("5551234", "JOHN SMITH"));
        EXPECT_EQ(m.out.take(), c.cid);
        // Whatever the number and name hold, an NMBR line is still produced.
        EXPECT_TRUE(m.modem->callerId("P", ""));
        EXPECT_TRUE(m.out.take().contains("NMBR"));
        EXPECT_EQ(m.modem->lineState(), State::Ringing);
        EXPECT_EQ(m.at("ATA"), info("VCON"));
        EXPECT_EQ(m.modem->lineState(), State::Connected);
        EXPECT_EQ(m.out.calls, QStringList { "start 1" });
        // A ring while connected is not passed on.
        EXPECT_FALSE(m.modem->ring());
        EXPECT_EQ(m.out.take(), QByteArray());

        EXPECT_TRUE(m.modem->sendEvent('5'));
        EXPECT_EQ(m.out.take(),
                  QByteArray("\x10"
                             "5"));
        // DLE b tells the host the caller hung up. The call ends, but the line stays off-hook
        // until the host hangs up.
        EXPECT_TRUE(m.modem->farEndHangup());
        EXPECT_EQ(m.out.take(),
                  QByteArray("\x10"
                             "b"));
        EXPECT_EQ(m.out.calls, (QStringList { "start 1", "end 1 far end hangup" }));
        EXPECT_EQ(m.modem->lineState(), State::OffHook);
        EXPECT_EQ(m.at("ATH"), kOk);
        EXPECT_EQ(m.modem->lineState(), State::OnHook);
        // ATH after the far end left ends no second call.
        EXPECT_EQ(m.out.calls.size(), 2);
    }
}

TEST(ModemInterpreter, AnsweringPaths)
{
    {
        Modem m;
        m.init();
        m.modem->ring();
        m.out.take();
        // AT+VLS=1 answers a ringing line just as ATA does.
        EXPECT_EQ(m.at("AT+VLS=1"), info("VCON"));
        EXPECT_EQ(m.modem->lineState(), State::Connected);
    }
    {
        // Answered as a data modem: the caller is dropped.
        Modem m;
        m.at("ATE0");
        m.modem->ring();
        // Without class 8 the modem answers as a data modem, so the call fails and no call is
        // recorded.
        EXPECT_EQ(m.at("ATA"), info("NO CARRIER"));
        EXPECT_EQ(m.modem->lineState(), State::OnHook);
        EXPECT_TRUE(m.out.calls.isEmpty());
    }
    {
        // ATH while it rings does not stop the caller; the caller giving up does, silently.
        Modem m;
        m.init();
        m.modem->ring();
        m.out.take();
        // The line keeps ringing after this OK, so a later farEndHangup is what stops it.
        EXPECT_EQ(m.at("ATH"), kOk);
        EXPECT_EQ(m.modem->lineState(), State::Ringing);
        EXPECT_TRUE(m.modem->farEndHangup());
        EXPECT_EQ(m.out.take(), QByteArray());
        EXPECT_EQ(m.at("ATA"), info("NO CARRIER"));
    }
}

TEST(ModemInterpreter, OutgoingCall)
{
    Modem m;
    m.init();
    // Nothing is being dialled, so there is nothing to answer.
    EXPECT_FALSE(m.modem->farEndAnswer());
    // The trailing semicolon keeps it a voice dial: OK at once, and the line is Dialing until
    // farEndAnswer.
    EXPECT_EQ(m.at("ATD5551234;"), kOk);
    EXPECT_EQ(m.modem->lineState(), State::Dialing);
    EXPECT_TRUE(m.out.eventContains(QStringLiteral("call 1 start outgoing 5551234")));
    // A second dial while one is in progress is refused.
    EXPECT_EQ(m.at("ATD5551234;"), kError);
    EXPECT_TRUE(m.modem->farEndAnswer());
    EXPECT_EQ(m.out.take(), info("VCON"));
    EXPECT_TRUE(m.modem->farEndHangup());
    EXPECT_EQ(m.out.take(),
              QByteArray("\x10"
                         "b"));

    Modem data;
    data.at("ATE0");
    // In class 0 a dial is a data call and fails with NO CARRIER.
    EXPECT_EQ(data.at("ATD5551234"), info("NO CARRIER"));
    EXPECT_EQ(data.modem->lineState(), State::OnHook);
}

TEST(ModemInterpreter, TransmittedAudioIsDecodedInEveryOfferedFormat)
{
    const QByteArray pcm = testPcm(400);
    for (const char *profileName : { "usr", "conexant" }) {
        const ModemProfile profile = *ModemProfile::byName(QString::fromLatin1(profileName));
        for (const VoiceMethod &method : profile.voiceMethods()) {
            SCOPED_TRACE(std::string(profileName) + " " + method.name.toStdString());
            QByteArray wire;
            QByteArray expected;
            // Codes the test samples the way a host would for this method. expected is what the
            // lossy 8-bit codings keep. Signed 8-bit is the unsigned coding with the top bit
            // flipped.
            switch (method.coding) {
            case SampleCoding::Linear16:
                wire = VoiceCodec::encode(pcm, VoiceFormat::Linear16);
                expected = pcm;
                break;
            case SampleCoding::Unsigned8:
            case SampleCoding::Signed8:
                wire = VoiceCodec::encode(pcm, VoiceFormat::Linear8);
                expected = VoiceCodec::decode(wire, VoiceFormat::Linear8);
                if (method.coding == SampleCoding::Signed8)
                    for (char &b : wire)
                        b = char(uint8_t(b) ^ 0x80);
                break;
            case SampleCoding::MuLaw:
                wire = VoiceCodec::encode(pcm, VoiceFormat::MuLaw);
                expected = VoiceCodec::decode(wire, VoiceFormat::MuLaw);
                break;
            case SampleCoding::ALaw:
                wire = VoiceCodec::encode(pcm, VoiceFormat::ALaw);
                expected = VoiceCodec::decode(wire, VoiceFormat::ALaw);
                break;
            }
            // testPcm puts DLE values into every coding, so the unshielding path is always
            // exercised.
            ASSERT_TRUE(wire.contains('\x10'));
            // No hold: the OK follows DLE ETX at once, so one take covers it.
            Modem m(profileName, false);
            m.answeredCall();
            EXPECT_EQ(m.at("AT+VSM=" + QByteArray::number(method.id) + ",8000"), kOk);
            EXPECT_EQ(m.at("AT+VTX"), info("CONNECT"));
            EXPECT_EQ(m.modem->mode(), Mode::Transmit);
            m.modem->feed(shield(wire) + "\x10\x03");
            EXPECT_EQ(m.out.take(), kOk);
            EXPECT_EQ(m.modem->mode(), Mode::Command);
            EXPECT_EQ(m.out.audio, expected);
            // Counts the audio bytes after unshielding, so DLE doubling adds nothing.
            EXPECT_EQ(m.out.progressBytes, wire.size());
            // The start record carries the byte rate: 8000 samples per second times the method's
            // bytes per sample, for example 16000 for 16-bit.
            EXPECT_EQ(m.out.transmit,
                      (QStringList { QStringLiteral("start %1").arg(8000 * method.bytesPerSample()),
                                     "end" }));
        }
    }
}

TEST(ModemInterpreter, HeldOkWaitsForTheLineAndKeepsWhatFollowed)
{
    Modem m("usr", true);
    m.answeredCall();
    m.at("AT+VSM=129");
    m.out.take();
    // The host does not wait for CONNECT: audio follows in the same write.
    const QByteArray wire = VoiceCodec::encode(testPcm(100), VoiceFormat::Linear16);
    // One write holds the command, the whole shielded audio, DLE ETX and a hang-up. The hang-up
    // must wait until playback ends.
    m.modem->feed("AT+VTX\r" + shield(wire) + "\x10\x03" + "ATH\r");
    EXPECT_EQ(m.out.take(), info("CONNECT"));
    // DLE ETX has been read, but the line is still playing out, so the OK and anything queued
    // behind it are held.
    EXPECT_EQ(m.modem->mode(), Mode::Draining);
    EXPECT_EQ(m.out.transmit.last(), QStringLiteral("end drain"));
    EXPECT_EQ(m.modem->lineState(), State::Connected);
    // More from the host while the line plays waits too.
    m.modem->feed("AT\r");
    EXPECT_EQ(m.out.take(), QByteArray());
    m.modem->finishTransmit();
    // Three OKs in arrival order: the AT+VTX's, the ATH's and the AT's. The ATH then takes the
    // line on-hook.
    EXPECT_EQ(m.out.take(), kOk + kOk + kOk);
    EXPECT_EQ(m.modem->lineState(), State::OnHook);
    EXPECT_EQ(m.out.audio, testPcm(100));
    EXPECT_EQ(m.out.calls, (QStringList { "start 1", "end 1 host hangup" }));
}

TEST(ModemInterpreter, FarEndHangupDuringPlaybackKeepsTheAudioSoFar)
{
    Modem m("usr", false);
    m.answeredCall();
    m.at("AT+VSM=129");
    m.at("AT+VTX");
    const QByteArray wire = VoiceCodec::encode(testPcm(100), VoiceFormat::Linear16);
    // 101 bytes: 50 whole 16-bit samples and half of the next one.
    m.modem->feed(shield(wire.left(101)));
    EXPECT_TRUE(m.modem->farEndHangup());
    EXPECT_EQ(m.out.take(),
              QByteArray("\x10"
                         "b"));
    // 50 whole samples belong to the call; the host still plays to the dead line until DLE ETX.
    EXPECT_EQ(m.out.audio, testPcm(100).left(100));
    EXPECT_EQ(m.modem->mode(), Mode::Transmit);
    m.modem->feed(shield(wire.mid(101)) + "\x10\x03");
    EXPECT_EQ(m.out.take(), kOk);
    // Audio after the hang-up is logged but not added to the call.
    EXPECT_EQ(m.out.audio.size(), 100);
    EXPECT_TRUE(m.out.eventContains(QStringLiteral("played to an empty line")));
}

TEST(ModemInterpreter, HostClosingThePortHangsUp)
{
    Modem m("usr", true);
    m.answeredCall();
    m.at("AT+VSM=131");
    m.at("AT+VTX");
    // Four mu-law bytes, method 131, so four samples are recorded before the close.
    m.modem->feed("abcd");
    m.modem->hostClosed();
    EXPECT_EQ(m.modem->mode(), Mode::Command);
    EXPECT_EQ(m.modem->lineState(), State::OnHook);
    EXPECT_EQ(m.out.calls, (QStringList { "start 1", "end 1 host closed port" }));
    EXPECT_EQ(m.out.audio, VoiceCodec::decode("abcd", VoiceFormat::MuLaw));
    EXPECT_EQ(m.out.transmit.last(), QStringLiteral("end"));

    // Ringing goes on while nobody holds the port; the RING is lost, not queued.
    m.out.hostOpen = false;
    // ring still returns true, because the line rings whoever holds the port.
    EXPECT_TRUE(m.modem->ring());
    EXPECT_EQ(m.out.sent.last(), QStringLiteral("RING (dropped)"));
    m.out.hostOpen = true;
    m.modem->hostOpened();
    // Settings outlive the host's close, as in a modem.
    EXPECT_EQ(m.at("ATA"), info("VCON"));
}

TEST(ModemInterpreter, ResetHangsUpAndForgetsSettings)
{
    Modem m;
    m.answeredCall();
    EXPECT_TRUE(m.modem->callerIdEnabled());
    EXPECT_EQ(m.at("ATZ"), kOk);
    EXPECT_EQ(m.modem->lineState(), State::OnHook);
    // ATZ restores echo on, caller ID off and class 0, and records the hang-up with reason reset.
    EXPECT_FALSE(m.modem->callerIdEnabled());
    EXPECT_TRUE(m.modem->echo());
    EXPECT_EQ(m.modem->voiceClass(), QStringLiteral("0"));
    EXPECT_EQ(m.out.calls.last(), QStringLiteral("end 1 reset"));
}

TEST(ModemInterpreter, ClearAndControlCodesDuringPlayback)
{
    Modem m("usr", false);
    m.answeredCall();
    m.at("AT+VTX");
    // DLE CAN clears the queued audio, DLE u is only logged, and DLE DC4 ends the transmission
    // like DLE ETX. The AT after it runs in command mode.
    m.modem->feed(QByteArray("ab\x10\x18"
                             "cd\x10u\x10\x14"
                             "AT\r"));
    EXPECT_EQ(m.out.take(), kOk + kOk);
    // No AT+VSM was sent, so the start record shows 8000 bytes per second: one byte per sample.
    EXPECT_EQ(m.out.transmit, (QStringList { "start 8000", "clear", "end" }));
    EXPECT_TRUE(m.out.eventContains(QStringLiteral("vtx control DLE u")));
    // Only a, b, c and d count: the control pairs carry no audio.
    EXPECT_EQ(m.out.progressBytes, 4);
}

TEST(ModemInterpreter, LogsEachCommandLineAndReportsItForExpect)
{
    Modem m;
    m.at("ate0");
    m.at("AT+FCLASS=8;+VLS=1");
    ASSERT_EQ(m.out.lines.size(), 2);
    EXPECT_EQ(m.out.received, (QStringList { "ate0", "AT+FCLASS=8;+VLS=1" }));
    // The compound line is also offered in its split-out form, so one part of it can be matched
    // alone.
    EXPECT_TRUE(m.out.lines.at(1).matchForms().contains(QStringLiteral("AT+VLS=1")));
    // AT+VLS=1 takes the line off-hook even with no call ringing.
    EXPECT_EQ(m.modem->lineState(), State::OffHook);
    EXPECT_EQ(m.out.sent, (QStringList { "OK", "OK" }));
}

TEST(ModemInterpreter, ReceiveSendsTheCallersVoiceAtLineSpeedThenReportsSilence)
{
    // Each method of both families: the host decodes what it gets back to the caller's samples
    // as the method codes them, a second of line silence after them, and DLE s once the line
    // has been quiet for the AT+VSD time.
    struct Case {
        const char *profile;
        int method;
        VoiceFormat format; // how the host reads the method's bytes
    };
    const Case cases[] = {
        { "usr", 128, VoiceFormat::Linear8 },    { "usr", 129, VoiceFormat::Linear16 },
        { "usr", 130, VoiceFormat::ALaw },       { "usr", 131, VoiceFormat::MuLaw },
        { "conexant", 1, VoiceFormat::Linear8 }, { "conexant", 4, VoiceFormat::MuLaw },
        { "conexant", 5, VoiceFormat::ALaw },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " method " + std::to_string(c.method));
        Modem m(c.profile);
        m.answeredCall();
        ASSERT_EQ(m.at("AT+VSM=" + QByteArray::number(c.method) + ",8000"), kOk);
        ASSERT_EQ(m.at("AT+VSD=128,10"), kOk); // one second of silence
        const QByteArray voice = testPcm(4000);
        m.modem->callerVoice(voice);
        ASSERT_EQ(m.at("AT+VRX"), info("CONNECT"));
        EXPECT_EQ(m.modem->mode(), Mode::Receive);

        VoiceReceiveDecoder decoder(c.format);
        QByteArray heard;
        QByteArray events;
        // testPcm(4000) is half a second at 8000 samples per second. Silence starts at 0.5 s and
        // has lasted the one second set by AT+VSD only at 1.5 s.
        for (int step = 0; step < 30; ++step) { // 1.5 s in 50 ms steps
            m.clock.advance(50);
            m.modem->pumpReceive();
            for (const auto &item : decoder.feed(m.out.take()).items) {
                if (item.event)
                    events.append(item.event);
                else
                    heard.append(item.pcm16);
            }
            if (step == 9) { // half a second in: as much as the line has carried, no more
                // 500 ms carries 4000 samples, which is exactly the voice: the modem sends no
                // faster than the line rate.
                EXPECT_EQ(heard.size(), 4000 * 2);
            }
            if (step == 19) {
                // At 1 s the line has been quiet for only half a second.
                EXPECT_EQ(events, QByteArray()) << "silence reported before its time";
            }
        }
        EXPECT_EQ(events, "s");
        // 1.5 s at 8000 samples per second is 12000 samples: 4000 of voice and 8000 of silence.
        ASSERT_EQ(heard.size(), 12000 * 2);
        // The method's own coding of the voice, then silence as the method codes zero.
        const VoiceMethod &vm = *m.modem->profile().voiceMethod(c.method);
        // The method's coding is lossy, so the expectation is the voice passed through that coding
        // and back.
        EXPECT_EQ(heard.left(voice.size()), VoiceCodec::decode(vm.fromPcm16(voice), c.format));
        EXPECT_EQ(heard.mid(voice.size()),
                  VoiceCodec::decode(vm.fromPcm16(QByteArray(8000 * 2, '\0')), c.format));

        // DLE ! ends the reception: DLE ETX, then OK, and commands work again.
        m.modem->feed(QByteArray("\x10!", 2));
        // DLE ETX closes the receive data before the OK, so a host decoder sees the end first.
        EXPECT_EQ(m.out.take(), QByteArray("\x10\x03", 2) + kOk);
        EXPECT_EQ(m.modem->mode(), Mode::Command);
        EXPECT_EQ(m.at("AT"), kOk);
    }
}

TEST(ModemInterpreter, ReceiveNeedsACallAndStopsTheVoiceAtHangUp)
{
    Modem idle;
    idle.init();
    EXPECT_EQ(idle.at("AT+VRX"), kError);

    Modem m;
    m.answeredCall();
    // Two seconds of a constant sample, far more than the test lets play.
    m.modem->callerVoice(QByteArray(16000 * 2, char(0x40)));
    ASSERT_EQ(m.at("AT+VRX"), info("CONNECT"));
    m.clock.advance(100);
    m.modem->pumpReceive();
    m.out.take();
    m.modem->farEndHangup();
    EXPECT_EQ(m.out.take(),
              QByteArray("\x10"
                         "b",
                         2));
    // The line carries silence from now on, until the host ends the reception.
    m.clock.advance(100);
    m.modem->pumpReceive();
    m.modem->feed(QByteArray("\x10\x14", 2)); // DLE DC4 ends it as well
    // Silence went out after DLE b, so only the tail of the output is checked.
    EXPECT_TRUE(m.out.take().endsWith(QByteArray("\x10\x03", 2) + kOk));
    EXPECT_EQ(m.modem->mode(), Mode::Command);
}

TEST(ModemInterpreter, SplitConnectHoldsTheLineFeedAndTheVoiceBehindIt)
{
    // CONNECT as CR, a pause, then LF: for AT+VRX the caller's voice comes only after the LF;
    // for AT+VTX the host's audio is taken meanwhile. Only the next CONNECT is split.
    Modem m;
    m.answeredCall();
    ASSERT_EQ(m.at("AT+VSM=129,8000"), kOk);
    const QByteArray voice = testPcm(800);
    m.modem->callerVoice(voice);
    // The next CONNECT's LF is held back. 300 is reported to the output as the delay it asks for.
    m.modem->splitNextConnect(300);
    EXPECT_EQ(m.at("AT+VRX"), "\r\nCONNECT\r");
    EXPECT_EQ(m.out.heldLineEnds, QList<int> { 300 });
    m.clock.advance(300);
    m.modem->pumpReceive();
    // The clock has moved past 300 ms, but the voice still waits for the LF. The LF is released
    // only by releaseLineEnd.
    EXPECT_EQ(m.out.take(), QByteArray()) << "voice before the line's end";
    m.modem->releaseLineEnd();
    EXPECT_EQ(m.out.take(), "\n");
    m.modem->releaseLineEnd();
    // A second release emits nothing, since only one LF was held.
    EXPECT_EQ(m.out.take(), QByteArray()) << "one LF per split";
    m.clock.advance(100);
    // 800 samples at 8000 per second is 100 ms, so this pump delivers the whole voice.
    m.modem->pumpReceive();
    VoiceReceiveDecoder decoder(VoiceFormat::Linear16);
    QByteArray heard;
    for (const auto &item : decoder.feed(m.out.take()).items)
        heard.append(item.pcm16);
    EXPECT_EQ(heard, voice);
    m.modem->feed(QByteArray("\x10!", 2));
    EXPECT_TRUE(m.out.take().endsWith(kOk));

    // Splits the AT+VTX CONNECT as well. Transmit mode begins at once, before the LF goes out.
    m.modem->splitNextConnect(0);
    EXPECT_EQ(m.at("AT+VTX"), "\r\nCONNECT\r");
    EXPECT_EQ(m.modem->mode(), Mode::Transmit);
    m.modem->releaseLineEnd();
    EXPECT_EQ(m.out.take(), "\n");
    // Holding is on by default, so nothing comes back until the line has played out.
    EXPECT_EQ(m.at("\x10\x03"), QByteArray()); // the OK waits for the line to play out
    m.modem->finishTransmit();
    EXPECT_EQ(m.out.take(), kOk);
    // No split was asked for this time, so CONNECT arrives whole.
    EXPECT_EQ(m.at("AT+VRX"), info("CONNECT"));
}
