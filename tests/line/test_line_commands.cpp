// The desktop's commands on channel 408.
#include "tests/line/LineFixture.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

using LineCommands = LineFixture;

// Every message here arrives while an offered call waits to be answered at the second ring. It is
// empty, a bare separator, in the wrong case, carries a trailing space, lacks or adds fields, or
// dials a number holding letters, ';', '\r', sixty digits or far too many characters. None of them
// may touch the line, the sound, channel 407, auto-answer or automatic mode.
TEST_F(LineCommands, DamagedOrForeignMessagesChangeNothing)
{
    answeringDefaults("2");
    load();
    tapi.offerCall();
    // The records are cleared after the offer so the checks below see only what the messages did.
    tapi.clearRecords();
    channels.clearSent();
    lineWave.clearCalls();

    const QStringList messages = {
        "",
        "\r\n",
        "StopProc",
        "RecCall\r\nTrue",
        "CallOutRec\r\n5551234",
        "on",
        "HELLO ",
        "AUTO",
        "AUTO\r\n22:00",
        "CallOut",
        "CallOut\r\n",
        "CallOut\r\nabc",
        "CallOut\r\n555;ATZ",
        "CallOut\r\n555\rATH",
        "CallOut\r\n" + QString(60, '5'),
        QString(70000, 'x'),
    };
    for (const QString &m : messages)
        rawCommand(m);

    // Joining the operations into the failure text names any call that slipped through.
    EXPECT_TRUE(tapi.operations.isEmpty()) << tapi.operations.join(", ").toStdString();
    EXPECT_TRUE(lineWave.calls().isEmpty());
    EXPECT_TRUE(sent(407).isEmpty());
    EXPECT_FALSE(line().noAutoAnswer());
    EXPECT_FALSE(main->automaticMode);
    // Known commands that were refused say so (a recording or a dial needs a connected or
    // a free line); foreign ones pass without a word.
    EXPECT_EQ(journalText().count("udiIn_TextArrived->"), 10);
    EXPECT_EQ(journalText().count("RecCall refused"), 1);
    EXPECT_EQ(journalText().count("CallOut refused: a call is in progress"), 1);

    // The call goes on as if nothing had come.
    tapi.ringOnce(2);
    // The second ring still answers exactly once, so the offered call kept its state through all
    // of it.
    EXPECT_EQ(tapi.answerCount, 1);
}

// Each line-state command answers with exactly one LineStatus on 407. ON and OFF change the third
// field, and AUTO sets the fourth to True.
TEST_F(LineCommands, LineStateCommandsReportTheLine)
{
    load("1");
    channels.clearSent();
    command({ "HELLO" });
    command({ "ON" });
    command({ "OFF" });
    command({ "AUTO", "22:00", "06:00" });
    EXPECT_EQ(sent(407),
              (QStringList {
                  msg({ "LineStatus", "0", "1", "False", "RecCall", "CallOutRec", "StopProc" }),
                  msg({ "LineStatus", "0", "0", "False", "RecCall", "CallOutRec", "StopProc" }),
                  msg({ "LineStatus", "0", "1", "False", "RecCall", "CallOutRec", "StopProc" }),
                  msg({ "LineStatus", "0", "1", "True", "RecCall", "CallOutRec", "StopProc" }) }));
    // AUTO keeps both times and starts the auto timer. A later ON stops that timer and leaves
    // automatic mode.
    EXPECT_EQ(main->timeOn, "22:00");
    EXPECT_EQ(main->timeOff, "06:00");
    EXPECT_TRUE(line().autoTimerActive());
    command({ "ON" });
    EXPECT_FALSE(line().autoTimerActive());
    EXPECT_FALSE(main->automaticMode);
}

// Answering is set to ring 5, so any answer before that ring comes from the command. Result
// strings are compared character for character.
TEST_F(LineCommands, CallControllerChoicesWhileRinging)
{
    answeringDefaults("5");
    struct Case {
        const char *command;
        int answers;
        int dropsOnConnect;
        bool greeted;
        const char *result;
    };
    const Case cases[] = {
        { "AnswerMachine", 1, 0, true, "Manual  (Hello.wav)" },
        { "DropTheCall", 1, 1, false, "Manual (Hang Up)" },
        { "DoNothing", 0, 0, false, "Manual (Nothing)" },
    };
    load();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        tapi.clearRecords();
        lineWave.clearCalls();
        tapi.offerCall();
        tapi.ringOnce(1);
        command({ c.command });
        // Ringing goes on only while the call is unanswered. DoNothing passes ring 5 and ring 6
        // with no answer, so the command overrides the automatic answer.
        for (int ring = 2; ring <= 6; ++ring)
            if (tapi.answerCount == 0)
                tapi.ringOnce(ring);
        EXPECT_EQ(tapi.answerCount, c.answers);
        // Connecting is only possible after an answer. DropTheCall answers and then drops once the
        // call connects, without any greeting.
        if (c.answers) {
            tapi.connectCall();
            EXPECT_EQ(tapi.dropCount, c.dropsOnConnect);
            EXPECT_EQ(!lineWave.calls().isEmpty(), c.greeted);
        }
        tapi.goIdle();
        EXPECT_EQ(records().last().result(), c.result);
    }
}

TEST_F(LineCommands, CallOutStartsCleanAfterABlockedCallAndIsRecordedAsOutgoing)
{
    addContact("Pest", "800", "2");
    // The call from 8001 that follows plays the blocked call whose drop-on-connect must not carry
    // into the dial below.
    load();
    // A blocked call leaves drop-on-connect behind.
    tapi.offerCall();
    tapi.sendCallerId("A", "8001");
    tapi.connectCall();
    tapi.goIdle();
    tapi.clearRecords();
    channels.clearSent();

    // Spaces around the number are trimmed, so " 555-1234 " is dialled as "555-1234" with its dash
    // kept.
    command({ "CallOut", " 555-1234 " });
    EXPECT_EQ(tapi.dialled, QStringList { "555-1234" });
    EXPECT_TRUE(line().inCall()) << "the schedule waits for the outgoing call";
    tapi.startDialing();
    tapi.connectCall();
    EXPECT_EQ(tapi.dropCount, 0) << "the blocked caller's rule must not hang up the outgoing call";
    EXPECT_TRUE(lineWave.calls().isEmpty());

    command({ "CallOut", "5550000" });
    EXPECT_EQ(tapi.dialled.size(), 1) << "no second call over the one in progress";

    command({ "DropCall" });
    EXPECT_EQ(tapi.dropCount, 1);
    tapi.hangUpFarEnd();
    tapi.goIdle();
    // The outgoing call reports dialing, connected and idle on 407, in that order and nothing
    // else.
    EXPECT_EQ(sent(407),
              (QStringList { msg({ "Tapi_Dialing", "0" }), msg({ "Tapi_Connected", "0" }),
                             msg({ "Tapi_Idle", "0", "1" }) }));
    const CallRecord r = records().last();
    EXPECT_EQ(r.callerNumber(), "555-1234");
    // An outgoing call is recorded under the dialled number with the caller name UNKNOWN.
    EXPECT_EQ(r.callerName(), "UNKNOWN");
    EXPECT_EQ(r.result(), "Manual (Hang Up)");
}

TEST_F(LineCommands, CallOutTheModemRefusesEndsAtOnce)
{
    load();
    channels.clearSent();
    command({ "CallOut", "5551234" });
    // Error 1002 arrives before the double started dialing, so the call ends at once. Its idle
    // goes out on 410 and a second CallOut dials again, making two dials.
    emit tapi.lineError(1002);
    EXPECT_FALSE(line().inCall());
    EXPECT_EQ(sent(410), QStringList { msg({ "Tapi_Idle", "0", "1" }) });
    EXPECT_EQ(journalCount("Tapi1_LineError->error 1002(1002)"), 1);
    command({ "CallOut", "5551234" });
    EXPECT_EQ(tapi.dialled.size(), 2);
}

TEST_F(LineCommands, LineErrorAfterTheDialStartedLeavesTheCallToItsIdle)
{
    // Only a dial that never started is ended by a line error; once the modem dials, the call
    // ends at its idle with one record, like any other.
    load();
    command({ "CallOut", "5551234" });
    tapi.startDialing();
    channels.clearSent();
    emit tapi.lineError(1002);
    EXPECT_TRUE(line().inCall());
    EXPECT_TRUE(sent(410).isEmpty());
    // After the dial started, the error leaves the call in progress. This CallOut is refused and
    // the dial count stays at one.
    command({ "CallOut", "5550000" });
    EXPECT_EQ(tapi.dialled.size(), 1) << "the call is still in progress";
    tapi.goIdle();
    EXPECT_FALSE(line().inCall());
    EXPECT_EQ(sent(410), QStringList { msg({ "Tapi_Idle", "0", "1" }) });
    ASSERT_EQ(records().size(), 1);
    EXPECT_EQ(records().last().callerNumber(), "5551234");
}

TEST_F(LineCommands, GetTTSPropLoadsVoiceAndRate)
{
    speech.setVoices({ "en", "de", "fr" });
    load();
    // Both settings are written after load(), so GetTTSProp has to read them again when it runs.
    // The rate becomes -3 and a setVoice call follows.
    setting("Properties\\TabTTS", "TTSVoices", "2");
    setting("Properties\\TabTTS", "sldrTTS", "-3");
    speech.clearCalls();
    command({ "GetTTSProp" });
    EXPECT_EQ(speech.rate(), -3);
    bool voiceSet = false;
    for (const RecordingSpeech::Call &c : speech.calls())
        voiceSet |= c.operation == "setVoice";
    EXPECT_TRUE(voiceSet);
}

// The control messages of channel 405 are known by their first field; a desktop that adds
// fields must still be understood.
TEST_F(LineCommands, ControlMessagesAreKnownByTheirFirstField)
{
    // With two output devices, index 0 is selected before any command.
    localWave.setOutputDevices({ "Built-in", "USB headset" });
    load();
    ASSERT_EQ(main->soundDeviceIndex(), 0);
    auto control = channels.create();
    control->openChannel(405);

    setting("Properties\\TabDevices", "cmbSoundDev", "USB headset");
    // The trailing "1" must not hide the command. qWaitFor is needed because the text reaches the
    // line asynchronously over the channel.
    control->sendText(msg({ "GETSOUNDINDEX", "1" }));
    EXPECT_TRUE(QTest::qWaitFor([this] { return main->soundDeviceIndex() == 1; }));

    // UNLOAD with an extra "now" field still unloads.
    control->sendText(msg({ "UNLOAD", "now" }));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !main->isLoaded(); }));
}

} // namespace
