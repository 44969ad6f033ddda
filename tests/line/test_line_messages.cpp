#include "LineFixture.h"

#include <QFileInfo>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class LineMessages : public LineFixture {
protected:
    // A caller the machine answers at the second ring, greeted, beeped at, and recorded.
    void callUntilRecording(const QString &name = "JOHN", const QString &number = "5551234")
    {
        tapi.autoEvents = false;
        tapi.offerCall();
        tapi.ringOnce(1);
        tapi.sendCallerId(name, number);
        tapi.ringOnce(2);
        tapi.connectCall();
        lineWave.finishPlayback(); // the greeting
        ASSERT_EQ(lineWave.playedPaths().value(1), home.beepFile());
        lineWave.finishPlayback(); // the beep
        ASSERT_TRUE(tapi.recording) << tapi.operations.join(", ").toStdString();
    }
    // The recording ends as the line reports it; with `sound` samples of voice in a file the
    // double wrote at the path the service chose.
    void endRecording(int reason, qint64 samples, qint64 sound)
    {
        writeFile(tapi.recordPath, QByteArray(44 + samples * 2, '\0'));
        tapi.finishRecording(reason, samples, sound);
    }
    void hangUp()
    {
        if (tapi.callConnected)
            tapi.hangUpFarEnd();
        tapi.goIdle();
    }
    QString dayFolder() const
    {
        return QFileInfo(CallRecordFile::forDay(home, clock.now().date()).path()).path();
    }
};

} // namespace

TEST_F(LineMessages, AnsweredCallGoesGreetingBeepRecordingAndTheRecordNamesTheMessage)
{
    answeringDefaults("2");
    setting("Answer\\TabAnsweringMachine", FrmLine::kMaxMessageSetting, "45");
    load();
    channels.clearSent();
    callUntilRecording();

    // The message goes to the call's day folder under the name the desktop derives.
    const QString expectedName
        = QStringLiteral("JOHN_5551234_%1_%2.wav")
              .arg(LocaleText().shortDate(QDate(2026, 3, 14)).replace('/', '-'),
                   LocaleText().longTime(QTime(12, 0)).replace(':', '-'));
    EXPECT_EQ(tapi.recordPath, dayFolder() + '/' + expectedName);
    EXPECT_TRUE(tapi.operations.contains("lineRecordStart(" + tapi.recordPath + ",45)"));
    EXPECT_TRUE(sent(407).contains(msg({ "RecMessage", "0" })));
    EXPECT_FALSE(line().machine().isHolding()) << "the recording has its own limit";

    // The caller spoke five seconds and stopped; the modem's silence report ended it.
    endRecording(Telephony::kRecordSilence, 5 * 8000 + 1600, 5 * 8000);
    hangUp();
    ASSERT_EQ(records().size(), 1);
    const CallRecord r = records().first();
    EXPECT_EQ(r.messageMark(), "1");
    EXPECT_EQ(r.callKind(), "2");
    EXPECT_EQ(r.duration(), "0:00:05");
    EXPECT_EQ(r.reserved(), "0");
    EXPECT_EQ(dayFolder() + '/' + r.messageFileName(), tapi.recordPath);
    EXPECT_TRUE(QFileInfo::exists(tapi.recordPath));
}

TEST_F(LineMessages, HowAMessageEndsDecidesTheFileAndWhoHangsUp)
{
    struct Case {
        const char *what;
        int reason;
        qint64 sound; // samples up to the caller's last sound
        bool kept;
        int serviceDrops; // drops the service asks for besides the end-of-call one
    };
    const Case cases[] = {
        { "silence after speech", Telephony::kRecordSilence, 3 * 8000, true, 0 },
        { "busy tone", Telephony::kRecordBusy, 2 * 8000, true, 0 },
        { "dial tone", Telephony::kRecordDialTone, 2 * 8000, true, 0 },
        { "hang-up", Telephony::kRecordHangUp, 8000, true, 0 },
        { "length limit", Telephony::kRecordMaxLength, 120 * 8000, true, 1 },
        { "under a second of voice", Telephony::kRecordSilence, 7999, false, 0 },
        { "modem unplugged", Telephony::kRecordDeviceLost, 4 * 8000, true, 0 },
    };
    answeringDefaults("2");
    load();
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tapi.clearRecords();
        lineWave.clearCalls();
        // One caller each second, so every message has its own name.
        clock.advance(1000);
        callUntilRecording("CALLER", QString::number(5550000 + calls));
        const QString path = tapi.recordPath;
        endRecording(c.reason, c.sound + 800, c.sound);
        EXPECT_EQ(tapi.dropCount, c.serviceDrops);
        hangUp();
        ++calls;
        ASSERT_EQ(records().size(), calls);
        const CallRecord r = records().last();
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        EXPECT_EQ(r.messageMark(), c.kept ? "1" : "0");
        EXPECT_EQ(r.callKind(), c.kept ? "2" : "0");
        EXPECT_EQ(r.duration(),
                  c.kept ? QStringLiteral("0:%1:%2")
                               .arg((c.sound + 800 + 4000) / 8000 / 60, 2, 10, QChar('0'))
                               .arg((c.sound + 800 + 4000) / 8000 % 60, 2, 10, QChar('0'))
                         : QStringLiteral("0:00:00"));
    }
}

TEST_F(LineMessages, SecondMessageOfTheSameSecondGetsItsOwnFileAndTheFirstKeepsItsName)
{
    answeringDefaults("2");
    load();
    callUntilRecording();
    const QString first = tapi.recordPath;
    endRecording(Telephony::kRecordSilence, 3 * 8000, 3 * 8000);
    hangUp();
    const QByteArray firstBytes = readFile(first);

    tapi.clearRecords();
    lineWave.clearCalls();
    callUntilRecording(); // same caller, same second on the clock
    const QString second = tapi.recordPath;
    EXPECT_NE(second, first);
    EXPECT_TRUE(second.endsWith("_2.wav")) << second.toStdString();
    endRecording(Telephony::kRecordSilence, 2 * 8000, 2 * 8000);
    hangUp();

    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(dayFolder() + '/' + records()[0].messageFileName(), first);
    EXPECT_EQ(dayFolder() + '/' + records()[1].messageFileName(), second);
    EXPECT_EQ(records()[1].reserved(), "2");
    EXPECT_EQ(readFile(first), firstBytes) << "the first message was overwritten";
}

TEST_F(LineMessages, RecordingOffKeepsTheOwnerAndNoMessageIsTaken)
{
    // Off: greeting and hang-up, as without the feature.
    answeringDefaults("2");
    setting("Answer\\TabAnsweringMachine", FrmLine::kRecordMessagesSetting, "False");
    load();
    EXPECT_FALSE(line().recordMessages());
    tapi.offerCall();
    tapi.ringOnce(1);
    tapi.sendCallerId("JOHN", "5551234");
    tapi.ringOnce(2);
    tapi.connectCall();
    lineWave.finishPlayback();
    EXPECT_EQ(tapi.dropCount, 1);
    EXPECT_FALSE(tapi.operations.join(",").contains("lineRecordStart"));
    hangUp();
    ASSERT_EQ(records().size(), 1);
    EXPECT_FALSE(records()[0].isWritten(CallRecord::Field::MessageMark));
}

TEST_F(LineMessages, DesktopCommandsRecordTheCallAndStopTheMachine)
{
    answeringDefaults("9");
    load();
    // StopProc during the greeting: no beep, no recording, and the call stays up.
    tapi.offerCall();
    tapi.ringOnce(1);
    tapi.sendCallerId("JOHN", "5551234");
    command({ "AnswerMachine" });
    tapi.connectCall();
    command({ "StopProc" });
    lineWave.finishPlayback();
    EXPECT_EQ(lineWave.playedPaths().size(), 1);
    EXPECT_FALSE(tapi.recording);
    EXPECT_EQ(tapi.dropCount, 0);

    // RecCall True records the call in progress; False stops it; the record says kind "3".
    command({ "RecCall", "True" });
    ASSERT_TRUE(tapi.recording);
    EXPECT_TRUE(sent(407).contains(msg({ "RecMessage", "0" })));
    writeFile(tapi.recordPath, QByteArray(44 + 16000 * 2, '\0'));
    command({ "RecCall", "False" });
    EXPECT_FALSE(tapi.recording);
    EXPECT_EQ(tapi.dropCount, 0) << "stopping a recording leaves the call up";
    hangUp();
    ASSERT_EQ(records().size(), 1);
    // The double reports no samples for a stop: nothing of the caller was kept.
    EXPECT_EQ(records()[0].messageMark(), "0");

    // CallOutRec: the outgoing call records once it connects, as kind "4".
    tapi.clearRecords();
    tapi.autoEvents = true;
    command({ "CallOutRec", "5559876" });
    EXPECT_EQ(tapi.dialled, QStringList { "5559876" });
    QTRY_VERIFY(tapi.operations.contains("lineMakeCall(5559876)"));
    tapi.connectCall();
    ASSERT_TRUE(tapi.recording) << tapi.operations.join(", ").toStdString();
    endRecording(Telephony::kRecordHangUp, 10 * 8000, 9 * 8000);
    tapi.autoEvents = false;
    hangUp();
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records()[1].callKind(), "4");
    EXPECT_EQ(records()[1].messageMark(), "1");
    EXPECT_EQ(records()[1].duration(), "0:00:10");
}
