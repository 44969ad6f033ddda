#include "LineFixture.h"

#include "controls/modem/MessageWaveWriter.h"
#include "shared/records/MessageFile.h"

#include <QFileInfo>

#include <algorithm>

using namespace quorvel;
using namespace quorvel::test;

namespace {

class LineMessages : public LineFixture {
protected:
    // A caller the machine answers at the second ring, greeted, beeped at, and recorded.
    void callUntilRecording(const QString &name = "JOHN", const QString &number = "5551234")
    {
        // With the double's automatic events off, each step below happens only when the test calls
        // it, in the written order.
        tapi.autoEvents = false;
        tapi.offerCall();
        tapi.ringOnce(1);
        tapi.sendCallerId(name, number);
        tapi.ringOnce(2);
        tapi.connectCall();
        lineWave.finishPlayback(); // the greeting
        // The second path played must be the beep, which proves the first playback to finish was
        // the greeting.
        ASSERT_EQ(lineWave.playedPaths().value(1), home.beepFile());
        lineWave.finishPlayback(); // the beep
        ASSERT_TRUE(tapi.recording) << tapi.operations.join(", ").toStdString();
    }
    // The recording ends as the line reports it; with `sound` samples of voice in a file the
    // double wrote at the path the service chose.
    void endRecording(int reason, qint64 samples, qint64 sound)
    {
        // The file is sized as a 44-byte WAV header plus two bytes per sample. For example, 41600
        // samples make 83244 bytes.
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
        // The day folder is the parent directory of that day's call record file.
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
    // The 45 from the max-message setting is passed to the modem as the recording limit.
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
    // Only a limit reached by length makes the service ask for a drop itself. Under 8000 samples
    // of voice, one second, the file is deleted and the record shows no message.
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
        // The duration rounds the written samples to the nearest second by adding half a second,
        // 4000 samples, before dividing. For the length limit, 960800 + 4000 = 964800, which is
        // 120 seconds and gives 0:02:00. For the hang-up, 12800 / 8000 is 1, giving 0:00:01.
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
    // The bytes are read after the first call ends, so the comparison below catches any later
    // write to that file.
    const QByteArray firstBytes = readFile(first);

    tapi.clearRecords();
    lineWave.clearCalls();
    // The clock is not advanced, so the second call's name would clash. It gets the _2 suffix and
    // its record stores reserved "2".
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
    // Turning recording off makes the greeting end in a drop with no lineRecordStart. The message
    // mark field is left unwritten rather than set to "0".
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
    // Answering at ring 9 is never reached here. The AnswerMachine command answers the call after
    // the first ring.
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
    // StopProc during the greeting means the greeting is the only sound played. The call stays up.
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
    // Automatic events let the double carry the dial on by itself. QTRY_VERIFY polls because
    // lineMakeCall shows up only after the event loop runs.
    tapi.autoEvents = true;
    command({ "CallOutRec", "5559876" });
    EXPECT_EQ(tapi.dialled, QStringList { "5559876" });
    QTRY_VERIFY(tapi.operations.contains("lineMakeCall(5559876)"));
    tapi.connectCall();
    ASSERT_TRUE(tapi.recording) << tapi.operations.join(", ").toStdString();
    // 80000 samples written make exactly ten seconds, so the outgoing recording is stored as kind
    // "4" with 0:00:10.
    endRecording(Telephony::kRecordHangUp, 10 * 8000, 9 * 8000);
    tapi.autoEvents = false;
    hangUp();
    ASSERT_EQ(records().size(), 2);
    EXPECT_EQ(records()[1].callKind(), "4");
    EXPECT_EQ(records()[1].messageMark(), "1");
    EXPECT_EQ(records()[1].duration(), "0:00:10");
}

TEST_F(LineMessages, FailedRecordingEndsTheCallKeepsTheAudioAndSaysWhy)
{
    struct Case {
        const char *what;
        int code;
        const char *cause;
        qint64 sound; // samples of the caller's voice written before the failure
        bool kept;
        const char *warning;
    };
    const Case cases[] = {
        { "the modem refuses AT+VRX", 1011, "the modem refused to record", 0, false,
          "could not be recorded: the modem refused to record" },
        { "the disk fills mid-message", 1014, "cannot write: No space left on device", 3 * 8000,
          true, "was cut short (cannot write: No space left on device); 0:00:03 of it is kept" },
    };
    answeringDefaults("2");
    // A hold limit of 8 is set so the machine can be seen holding the line after the failure's
    // hang-up.
    setting("Answer\\TabAnsweringMachine", FrmLine::kMaxHoldSetting, "8");
    load();
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tapi.clearRecords();
        lineWave.clearCalls();
        channels.clearSent();
        clock.advance(1000);
        callUntilRecording("CALLER", QString::number(5550000 + calls));
        const QString path = tapi.recordPath;
        // The failure code's text is what the warning quotes as its cause.
        tapi.errorTexts[c.code] = c.cause;
        writeFile(path, QByteArray(44 + c.sound * 2, '\0'));
        // stderr is captured around the failure, because the warning must reach it as well as the
        // journal.
        testing::internal::CaptureStderr();
        tapi.failRecording(c.code, c.sound, c.sound);
        const std::string err = testing::internal::GetCapturedStderr();

        // The call ends at once, with the hold limit behind the hang-up.
        EXPECT_EQ(tapi.dropCount, 1);
        EXPECT_TRUE(line().machine().isHolding());
        EXPECT_NE(err.find(c.warning), std::string::npos) << err;
        EXPECT_GE(journalText().count(QString::fromUtf8(c.warning)), 1);
        hangUp();
        ++calls;
        ASSERT_EQ(records().size(), calls);
        const CallRecord r = records().last();
        EXPECT_EQ(QFileInfo::exists(path), c.kept);
        EXPECT_EQ(r.messageMark(), c.kept ? "1" : "0");
        // The refused recording wrote no voice and leaves no file. After the disk-full failure the
        // three seconds already written are kept under the record's name.
        if (c.kept) {
            EXPECT_EQ(dayFolder() + '/' + r.messageFileName(), path);
        }
        // The desktop's status bar says so after the call's end.
        const QStringList events = sent(407);
        // The loop finds the last Tapi_Idle and the last MAIL that carries the warning. Both start
        // at -1, so a missing MAIL fails the first check and a missing idle fails the second.
        qsizetype idle = -1;
        qsizetype mail = -1;
        for (qsizetype i = 0; i < events.size(); ++i) {
            if (events[i].startsWith("Tapi_Idle\r\n"))
                idle = i;
            if (events[i].startsWith("MAIL\r\n0\r\n") && events[i].contains(c.warning))
                mail = i;
        }
        EXPECT_GT(mail, idle) << events.join(" | ").toStdString();
        EXPECT_GE(idle, 0) << events.join(" | ").toStdString();
    }
}

TEST_F(LineMessages, CallRecordThatCannotBeWrittenIsReportedBeyondTheJournal)
{
    answeringDefaults("9");
    load();
    // The day's record file cannot be written (here: a folder in its place).
    ASSERT_TRUE(QDir().mkpath(CallRecordFile::forDay(home, clock.now().date()).path()));
    channels.clearSent();
    tapi.offerCall();
    tapi.ringOnce(1);
    tapi.sendCallerId("JOHN SMITH", "5551234");
    testing::internal::CaptureStderr();
    tapi.goIdle();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string expected = "The record of the call from JOHN SMITH 5551234 at ";
    EXPECT_NE(err.find("quorline: " + expected), std::string::npos) << err;
    const QStringList events = sent(407);
    ASSERT_FALSE(events.isEmpty());
    // The last 407 message must split into exactly three fields: MAIL, a second field, and the
    // text naming the caller and the failure.
    const QStringList last = ChannelMessage::split(events.last());
    ASSERT_EQ(last.size(), 3) << events.last().toStdString();
    EXPECT_EQ(last[0], "MAIL");
    EXPECT_TRUE(last[2].startsWith(QString::fromStdString(expected))) << last[2].toStdString();
    EXPECT_TRUE(last[2].contains("could not be written")) << last[2].toStdString();
    EXPECT_GE(journalText().count("could not be written"), 1);
}

TEST_F(LineMessages, CallerIdAfterTheAnswerRenamesTheMessageSoRecordAndFileMatch)
{
    struct Case {
        const char *what;
        bool nameTaken; // another file has the name the record derives already
        const char *reserved;
    };
    const Case cases[] = {
        { "the record's name is free", false, "0" },
        { "the record's name is taken", true, "2" },
    };
    answeringDefaults("2");
    load();
    int calls = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tapi.clearRecords();
        lineWave.clearCalls();
        clock.advance(1000);
        const QString number = QString::number(5550000 + calls);
        // Answered at the second ring before any caller ID; it comes during the greeting.
        tapi.offerCall();
        tapi.ringOnce(1);
        tapi.ringOnce(2);
        tapi.connectCall();
        tapi.sendCallerId("JOHN", number);
        lineWave.finishPlayback();
        lineWave.finishPlayback();
        ASSERT_TRUE(tapi.recording);
        const QString named = tapi.recordPath;
        EXPECT_FALSE(QFileInfo(named).fileName().contains(number));
        // The test rebuilds the name the record will derive, from the same caller, number, date
        // and time, so it can occupy that name in the taken case.
        CallRecord derived;
        derived.setCallerName("JOHN");
        derived.setCallerNumber(number);
        derived.setDate(line().callInfo().sDate);
        derived.setTime(line().callInfo().sTime);
        const QString taken = dayFolder() + '/' + derived.messageFileName();
        if (c.nameTaken)
            writeFile(taken, "another message");
        endRecording(Telephony::kRecordSilence, 3 * 8000, 3 * 8000);
        hangUp();
        ++calls;

        const CallRecord r = records().last();
        EXPECT_EQ(r.callerNumber(), number);
        EXPECT_EQ(r.messageMark(), "1");
        // The message must end up under the record's name. If that name is taken, the record gets
        // reserved "2" and the other file is left as it was.
        EXPECT_EQ(r.reserved(), c.reserved);
        const QString stored = dayFolder() + '/' + r.messageFileName();
        EXPECT_TRUE(QFileInfo::exists(stored)) << stored.toStdString();
        // 44 + 48000 = 48044 bytes shows that the moved file is the recorded one.
        EXPECT_EQ(readFile(stored).size(), 44 + 3 * 8000 * 2);
        EXPECT_FALSE(QFileInfo::exists(named)) << "left under the name fixed at the answer";
        if (c.nameTaken) {
            EXPECT_EQ(readFile(taken), "another message");
        }
    }
}

TEST_F(LineMessages, MessagesLeftWithoutARecordGetOneAtStart)
{
    // What a service killed mid-message leaves: the header tells of the seconds written up to
    // the last whole one, the file holds a little more.
    const auto killedMessage = [](qint64 samples) {
        return MessageWaveWriter::header((samples / 8000) * 2 * 8000)
            + QByteArray(samples * 2, char(0x11));
    };
    struct Case {
        const char *what;
        QDate day;
        const char *name;
        const char *number;
        const char *reserved;
        qint64 samples;
        bool hasRecord; // the service wrote its record before it died
        bool recording; // a service records into it right now
        bool recovered;
    };
    const QDate today = clock.now().date();
    // The cases cover a plain name, a name holding '_' with suffix 2 three days back, a message
    // whose record exists, and one still locked for recording.
    const Case cases[] = {
        { "killed mid-message", today, "JOHN", "5551234", "0", 20000, false, false, true },
        { "second of its second, a name with _", today.addDays(-3), "MARY_ANN", "5559876", "2",
          8000, false, false, true },
        { "its record was written", today, "PAUL", "5550001", "0", 8000, true, false, false },
        { "still being recorded", today, "RITA", "5550002", "0", 8000, false, true, false },
    };
    LocaleText locale;
    std::vector<std::unique_ptr<QFile>> held;
    QList<CallRecord> expected;
    for (const Case &c : cases) {
        ASSERT_TRUE(CallRecordFile::ensureDayFolder(home, c.day));
        CallRecord r;
        r.setMessageMark("1");
        r.setCallKind("2");
        r.setCallerName(c.name);
        r.setCallerNumber(c.number);
        r.setDate(locale.shortDate(c.day));
        // The seconds differ per case, so every message name is distinct.
        r.setTime(locale.longTime(QTime(9, 30, int(expected.size()))));
        r.setReserved(c.reserved);
        const QString folder = QFileInfo(CallRecordFile::forDay(home, c.day).path()).path();
        const QString path = folder + '/' + r.messageFileName();
        writeFile(path, killedMessage(c.samples));
        if (c.hasRecord) {
            ASSERT_GT(CallRecordFile::forDay(home, c.day).append(r), 0);
        }
        if (c.recording) {
            // The files stay open in held, so their recording locks last through both starts.
            held.push_back(std::make_unique<QFile>(path));
            ASSERT_TRUE(held.back()->open(QIODevice::ReadWrite));
            ASSERT_TRUE(MessageFile::lockForRecording(held.back()->handle()));
        }
        expected.append(r);
    }
    // A .wav in the day folder whose name is not a message name gets no record.
    writeFile(QFileInfo(CallRecordFile::forDay(home, today).path()).path() + "/notes.wav", "x");

    // Twice: the second start finds nothing left to do.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        load();
        for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
            const Case &c = cases[i];
            SCOPED_TRACE(c.what);
            const QList<CallRecord> day = CallRecordFile::forDay(home, c.day).readAll();
            const auto same = [&](const CallRecord &r) {
                return r.messageFileName() == expected[i].messageFileName();
            };
            const auto found = std::count_if(day.begin(), day.end(), same);
            // One record is expected if the start recovered the message or the record was written
            // beforehand. The locked file gets none.
            EXPECT_EQ(found, c.recovered || c.hasRecord ? 1 : 0);
            if (!c.recovered || found != 1)
                continue;
            const CallRecord r = *std::find_if(day.begin(), day.end(), same);
            EXPECT_EQ(r.callerName(), c.name);
            EXPECT_EQ(r.callerNumber(), c.number);
            EXPECT_EQ(r.date(), expected[i].date());
            EXPECT_EQ(r.time(), expected[i].time());
            EXPECT_EQ(r.reserved(), c.reserved);
            EXPECT_EQ(r.messageMark(), "1");
            EXPECT_EQ(r.callKind(), "2");
            // The duration comes from the data, not the header. 20000 samples is 2.5 seconds and
            // rounds to 0:00:03, while 8000 samples gives 0:00:01.
            EXPECT_EQ(r.duration(), c.samples == 20000 ? "0:00:03" : "0:00:01");
        }
        // Today's file holds only the killed message and PAUL's record, even after the second
        // start.
        EXPECT_EQ(CallRecordFile::forDay(home, today).readAll().size(), 2);
        // Resetting main lets the next pass start the line again from nothing.
        main.reset();
    }
}

TEST_F(LineMessages, KeptMessageStaysHeldUntilItsRecordNamesIt)
{
    // Between the end of the recording and the end of the call the message is held as while
    // it recorded, so the desktop's delete of the day leaves it; a message gone all the same
    // leaves a record without a message mark.
    answeringDefaults("2");
    load();
    for (const bool gone : { false, true }) {
        SCOPED_TRACE(gone ? "gone before the record" : "there");
        tapi.clearRecords();
        lineWave.clearCalls();
        clock.advance(1000);
        callUntilRecording();
        const QString path = tapi.recordPath;
        endRecording(Telephony::kRecordSilence, 3 * 8000, 3 * 8000);
        // Between the end of the recording and the hang-up, the message is still reported as
        // recording. The hang-up writes the record and releases the file.
        EXPECT_TRUE(MessageFile::isRecording(path));
        if (gone)
            QFile::remove(path);
        hangUp();
        EXPECT_FALSE(MessageFile::isRecording(path));
        const CallRecord r = records().last();
        // A message removed before the record was written leaves mark "0" and kind "0".
        EXPECT_EQ(r.messageMark(), gone ? "0" : "1");
        EXPECT_EQ(r.callKind(), gone ? "0" : "2");
    }
}
