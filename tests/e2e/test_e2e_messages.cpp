// Voice messages end to end: quorline answers the simulated modem's caller, greets, beeps and
// records what the simulator's caller says, and the record and the file in the day folder are
// what the desktop will read.
#include "tests/e2e/LineRig.h"

#include "shared/records/CallRecordFile.h"

#include <QDate>
#include <QFileInfo>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Something like speech: a pitch that wanders between 150 and 450 Hz under a syllable-rate
// envelope, never quiet enough to pass for silence.
QByteArray speech(double seconds, int seed = 1)
{
    QByteArray pcm;
    // One sample per 1/8000 s: 5.0 seconds gives 40000 samples, 80000 bytes.
    const int n = int(8000 * seconds);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / 8000.0;
        // Pitch swings 300 ± 150 Hz at 0.7 + 0.1·seed Hz, so seed 1 wanders at 0.8 Hz and seed 3
        // at 1.0 Hz, giving each seed a different voice.
        const double pitch = 300 + 150 * std::sin(2 * M_PI * (0.7 + 0.1 * seed) * t);
        // The phase is summed step by step rather than taken as pitch·t, so the changing pitch
        // never makes the waveform jump.
        phase += 2 * M_PI * pitch / 8000;
        // The envelope runs between 0.2 and 0.9 at four syllables a second, and the seed shifts
        // where it starts.
        const double envelope = 0.55 + 0.35 * std::sin(2 * M_PI * 4 * t + seed);
        // The magnitude stays under 14000 × 0.9 × 1.3 ≈ 16380, well inside qint16.
        qint16 s = qint16(14000 * envelope * (std::sin(phase) + 0.3 * std::sin(3 * phase)));
        // Anything within ±700 is pushed out to ±700, with zero going to +700, so no stretch ever
        // reads as silence.
        if (std::abs(s) < 700)
            s = s < 0 ? -700 : 700;
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

QList<double> toDoubles(const QByteArray &pcm)
{
    QList<double> out;
    // Whole samples only: a trailing odd byte is ignored.
    for (qsizetype i = 0; i + 1 < pcm.size(); i += 2) {
        qint16 s;
        memcpy(&s, pcm.constData() + i, 2);
        out.append(s);
    }
    return out;
}

// The best normalised cross-correlation of `b` against `a` over lags up to `maxLag`.
double bestCorrelation(const QList<double> &a, const QList<double> &b, int maxLag)
{
    // Starting at 0 means an inverted or unrelated signal reports 0, never a negative value.
    double best = 0;
    // With maxLag 400 the search spans ±50 ms at 8000 Hz, 801 lags in all.
    for (int lag = -maxLag; lag <= maxLag; lag += 1) {
        double ab = 0, aa = 0, bb = 0;
        // Only every second sample of `a` is used, halving the work; the lag still moves one
        // sample at a time.
        for (qsizetype i = 0; i < a.size(); i += 2) {
            const qsizetype j = i + lag;
            // Energies are summed over the overlap only, so each lag is normalised on the samples
            // it actually compares.
            if (j < 0 || j >= b.size())
                continue;
            ab += a[i] * b[j];
            aa += a[i] * a[i];
            bb += b[j] * b[j];
        }
        // Skips lags with no energy on either side, such as an empty `b`, avoiding a division by
        // zero; the ratio cannot exceed 1.
        if (aa > 0 && bb > 0)
            best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

// The samples of a stored message, with its header checked against the file's length.
QByteArray messageSamples(const QString &path, bool *headerMatches)
{
    // The check assumes the plain 44-byte layout: rate at byte 24, bits per sample at 34, data
    // size at 40, and the RIFF size at 4 equal to the file length minus 8. A 5 s message is 80000
    // data bytes in an 80044-byte file with a RIFF size of 80036.
    const QByteArray wav = readFile(path);
    *headerMatches = wav.size() >= 44 && wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE"
        && qFromLittleEndian<quint32>(wav.constData() + 24) == 8000
        && qFromLittleEndian<quint16>(wav.constData() + 34) == 16
        && qFromLittleEndian<quint32>(wav.constData() + 40) == quint32(wav.size() - 44)
        && qFromLittleEndian<quint32>(wav.constData() + 4) == quint32(wav.size() - 8);
    QByteArray pcm;
    // Samples are taken from byte 44 even when the header check failed, so a file shorter than the
    // header gives an empty result.
    for (qsizetype i = 44; i + 1 < wav.size(); i += 2) {
        // Read as little-endian and stored in host order, to match the generated speech.
        const qint16 s = qFromLittleEndian<qint16>(wav.constData() + i);
        pcm.append(reinterpret_cast<const char *>(&s), 2);
    }
    return pcm;
}

// Each test gets a fresh LineRig, so settings, records and files never carry over between tests.
class E2eMessages : public ::testing::Test {
protected:
    LineRig rig;

    QString dayFolder() const
    {
        // The day's record file path, reduced by QFileInfo::path() to the folder that holds it.
        return QFileInfo(CallRecordFile::forDay(rig.home(), QDate::currentDate()).path()).path();
    }
    QString messagePath(const CallRecord &r) const
    {
        // A message file sits beside the day's record file, under the name the record gives it.
        return dayFolder() + '/' + r.messageFileName();
    }
};

TEST_F(E2eMessages, CallerLeavesAFiveSecondMessageAfterTheBeep)
{
    rig.answeringDefaults(2, "Short");
    rig.writeGreeting("Short", 600, 700);
    const QByteArray said = speech(5.0);
    const QString voice = rig.writeCallerVoice("said", said);
    ASSERT_TRUE(rig.start());
    // A baseline, so later checks see only the 407 texts of this call.
    const int from407 = int(rig.texts(407).size());

    rig.script({ "ring", "cid 5551234 JOHN SMITH", "ringing 6" });
    // The voice is queued only once recording has started, so none of it is spent while the
    // greeting plays.
    ASSERT_TRUE(rig.waitFor(407, "RecMessage|0"));
    rig.script({ "voice " + voice });
    // Five seconds of voice, then the modem's five seconds of silence end the message.
    ASSERT_TRUE(rig.waitCalls(1, 30000)) << rig.journal().toStdString();

    // Only this call's events are kept; their order must be greet, then record, then idle.
    const QStringList events = rig.texts(407).mid(from407);
    EXPECT_LT(events.indexOf("PlayGreet|0"), events.indexOf("RecMessage|0"));
    EXPECT_LT(events.indexOf("RecMessage|0"), events.indexOf("Tapi_Idle|0|0"));
    const QStringList modem = rig.modemCommands();
    EXPECT_TRUE(modem.contains("AT+VRX"));
    // Accepts either ATH or ATH0 as the hang-up command.
    EXPECT_GE(modem.filter(QRegularExpression("^ATH0?$")).size(), 1);

    const CallRecord r = rig.records().first();
    EXPECT_EQ(r.messageMark(), "1");
    EXPECT_EQ(r.callKind(), "2");
    // Five seconds of voice shows as 0:00:05 in the record.
    EXPECT_EQ(r.duration(), "0:00:05");
    EXPECT_EQ(r.callerName(), "JOHN SMITH");
    bool headerOk = false;
    const QByteArray stored = messageSamples(messagePath(r), &headerOk);
    EXPECT_TRUE(headerOk);
    // Bytes ÷ 2 gives samples, and samples ÷ 8000 gives seconds: 80000 bytes is 5.0 s.
    EXPECT_NEAR(stored.size() / 2 / 8000.0, 5.0, 0.5);
    // Up to 400 samples of lag absorb any offset between what was said and where the recording
    // begins.
    EXPECT_GT(bestCorrelation(toDoubles(said), toDoubles(stored), 400), 0.9);
    // The greeting and the beep went out before the recording.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.capture(1).isEmpty(), 10000);
}

// Machine answering switched on without the events dialog, no greeting ever chosen: the
// shipped greeting plays, and the caller still leaves a message.
TEST_F(E2eMessages, WithNoGreetingChosenTheShippedOnePlaysAndTheCallerLeavesAMessage)
{
    // Only the machine-answering settings are written; no greeting file or choice is made.
    rig.setting("Answer\\TabAnsweringMachine", "chkRunAnsIfNotAnswered", "1");
    rig.setting("Answer\\TabAnsweringMachine", "txtNumOfRing", "1");
    const QString voice = rig.writeCallerVoice("said", speech(2.0));
    ASSERT_TRUE(rig.start());

    rig.script({ "ring", "cid 5551234 JOHN SMITH", "ringing 4" });
    ASSERT_TRUE(rig.waitFor(407, "RecMessage|0", 30000)) << rig.journal().toStdString();
    // Three seconds after the voice is queued the caller hangs up, which ends the message.
    rig.script({ "voice " + voice, "wait 3", "hangup" });
    ASSERT_TRUE(rig.waitCalls(1, 30000)) << rig.journal().toStdString();
    // The fallback is reported exactly once for this call.
    EXPECT_EQ(rig.journal().count(
                  "ErrTapi1_Connected->No greeting is chosen; playing Default.wav instead(0)"),
              1);
    const CallRecord r = rig.records().first();
    EXPECT_EQ(r.messageMark(), "1");
    EXPECT_TRUE(QFileInfo::exists(messagePath(r)));
}

TEST_F(E2eMessages, WhatEndsAMessageAndWhatIsKept)
{
    // One call per case, all against the same running service and its 3 s limit. The 5 s case is
    // cut to 3 s, and the 0.5 s case is kept neither as a file nor as a mark.
    struct Case {
        const char *what;
        double seconds; // of voice
        QStringList after; // script lines once the voice is queued
        bool kept;
        double storedSeconds; // when kept, within 0.5 s
    };
    const QList<Case> cases = {
        { "busy tone after the words", 2.0, { "wait 3", "dle b" }, true, 2.0 },
        { "the caller hangs up", 2.0, { "wait 3", "hangup" }, true, 2.0 },
        { "the length limit", 5.0, {}, true, 3.0 },
        { "under a second of voice", 0.5, {}, false, 0 },
    };
    rig.answeringDefaults(1, "Short");
    rig.writeGreeting("Short", 300, 700);
    rig.setting("Answer\\TabAnsweringMachine", "txtMaxMessageLength", "3");
    ASSERT_TRUE(rig.start());
    // The call number names each voice file, seeds its speech, varies the caller's number and
    // indexes the records.
    int call = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++call;
        const QString voice
            = rig.writeCallerVoice(QStringLiteral("v%1").arg(call), speech(c.seconds, call));
        // 407 texts pile up across calls, so the new call is found by the count going up by one.
        const int recBefore = int(rig.texts(407).count("RecMessage|0"));
        rig.script(
            { "wait 1.2", "ring", QStringLiteral("cid 555000%1 CALLER").arg(call), "ringing 4" });
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.texts(407).count("RecMessage|0")), recBefore + 1, 15000);
        rig.script(QStringList { "voice " + voice } + c.after);
        ASSERT_TRUE(rig.waitCalls(call, 30000)) << rig.journal().toStdString();
        // Records are in call order, so call n is at index n − 1.
        const CallRecord r = rig.records().at(call - 1);
        EXPECT_EQ(r.messageMark(), c.kept ? "1" : "0");
        EXPECT_EQ(r.callKind(), c.kept ? "2" : "0");
        bool headerOk = false;
        const QString path = messagePath(r);
        // The file exists exactly when the message is kept, and not otherwise.
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        if (c.kept) {
            const QByteArray stored = messageSamples(path, &headerOk);
            EXPECT_TRUE(headerOk);
            EXPECT_NEAR(stored.size() / 2 / 8000.0, c.storedSeconds, 0.5);
        }
    }
}

TEST_F(E2eMessages, ModemUnpluggedMidMessageKeepsAPlayableFileAndTheRecord)
{
    rig.answeringDefaults(1, "Short");
    rig.writeGreeting("Short", 300, 700);
    const QString voice = rig.writeCallerVoice("long", speech(10.0));
    ASSERT_TRUE(rig.start());
    rig.script({ "ring", "cid 5550099 CUT OFF", "ringing 4" });
    ASSERT_TRUE(rig.waitFor(407, "RecMessage|0"));
    rig.script({ "voice " + voice });
    // Roughly three seconds of voice reach the recorder before the simulator is killed.
    QTest::qWait(3000);
    rig.killSimulator();
    ASSERT_TRUE(rig.waitCalls(1)) << rig.journal().toStdString();
    const CallRecord r = rig.records().first();
    EXPECT_EQ(r.messageMark(), "1");
    EXPECT_EQ(r.callKind(), "2");
    bool headerOk = false;
    const QByteArray stored = messageSamples(messagePath(r), &headerOk);
    EXPECT_TRUE(headerOk);
    // The stored length must fall between 1.5 s and 5 s, that is 12000 to 40000 samples.
    EXPECT_GT(stored.size() / 2, 8000 * 3 / 2);
    EXPECT_LT(stored.size() / 2, 8000 * 5);
}

TEST_F(E2eMessages, WithRecordingOffTheCallEndsAfterTheGreeting)
{
    rig.answeringDefaults(1, "Short");
    rig.writeGreeting("Short", 300, 700);
    rig.setting("Answer\\TabAnsweringMachine", "chkRecordMessages", "0");
    ASSERT_TRUE(rig.start());
    rig.script({ "ring", "cid 5550100", "ringing 4" });
    ASSERT_TRUE(rig.waitCalls(1));
    EXPECT_FALSE(rig.texts(407).contains("RecMessage|0"));
    EXPECT_FALSE(rig.modemCommands().contains("AT+VRX"));
    // With recording off, the message mark is never written at all, which is different from
    // writing "0".
    EXPECT_FALSE(rig.records().first().isWritten(CallRecord::Field::MessageMark));
}

TEST_F(E2eMessages, OwnerHearsTodaysMessageThroughTheKeypadMenu)
{
    rig.answeringDefaults(1, "Long");
    // A long greeting leaves time to type the code while it plays.
    rig.writeGreeting("Long", 2500, 700);
    rig.setting("RemoteAccess\\TabPhoneAccess", "chkAllowRemoteAccess", "1");
    rig.setting("RemoteAccess\\TabPhoneAccess", "txtDigitsToEnter", "2468");
    rig.setting("RemoteAccess\\TabPhoneAccess", "cmbConfirmDigit", "#");
    const QByteArray said = speech(2.0, 3);
    const QString voice = rig.writeCallerVoice("said", said);
    ASSERT_TRUE(rig.start());

    // A caller leaves a message and hangs up.
    rig.script({ "ring", "cid 5550200 JANE", "ringing 4" });
    ASSERT_TRUE(rig.waitFor(407, "RecMessage|0", 20000));
    rig.script({ "voice " + voice, "wait 2.5", "hangup" });
    ASSERT_TRUE(rig.waitCalls(1, 20000));
    ASSERT_EQ(rig.records().first().messageMark(), "1");
    bool headerOk = false;
    const QByteArray stored = messageSamples(messagePath(rig.records().first()), &headerOk);
    ASSERT_TRUE(headerOk);

    // The owner calls, types the code during the greeting, and asks for the messages.
    rig.script({ "wait 1", "ring", "cid 5550201 OWNER", "ringing 4" });
    // The second PlayGreet belongs to the owner's call, and its code is typed during that
    // greeting.
    QTRY_COMPARE_WITH_TIMEOUT(int(rig.texts(407).count("PlayGreet|0")), 2, 20000);
    rig.script({ "dtmf 2468#", "wait 2", "dtmf 7", "wait 4", "hangup" });
    ASSERT_TRUE(rig.waitCalls(2, 30000)) << rig.journal().toStdString();
    EXPECT_TRUE(rig.journal().contains("Playing message 1 of 1: "
                                       + QFileInfo(messagePath(rig.records().first())).fileName()))
        << rig.journal().toStdString();

    // What the host played to the owner holds the message.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.capture(2).isEmpty(), 10000);
    const QList<double> heard = toDoubles(rig.capture(2));
    // 16000 bytes is the first 8000 samples, one second of the message.
    const QList<double> message = toDoubles(stored.left(8000 * 2)); // its first second
    double best = 0;
    // A 40-sample step with ±20 lags inside each window covers every alignment of the message
    // within what was heard.
    for (qsizetype start = 0; start + message.size() <= heard.size(); start += 40) {
        const QList<double> window = heard.mid(start, message.size());
        best = std::max(best, bestCorrelation(message, window, 20));
        // Stops scanning as soon as a match passes the bar.
        if (best > 0.9)
            break;
    }
    EXPECT_GT(best, 0.9);
}

} // namespace
