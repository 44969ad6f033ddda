// Opening and closing the line: device search, caller-ID source, serial hand-over, the bounded
// waits and the takeover loop.
#include "tests/line/LineFixture.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

class LineOpen : public LineFixture {
protected:
    // Replaces the fake telephony's device list. Each waveOutId comes from the list size before
    // the append, so "A" gets 1000 and "B" gets 1001.
    void devices(const QStringList &names)
    {
        tapi.devices.clear();
        for (const QString &n : names) {
            RecordingTelephony::Device d;
            d.caps = { n, true, true, false };
            d.waveOutId = 1000 + int(tapi.devices.size());
            tapi.devices.append(d);
        }
    }
    // Reads the stored modem name from the settings file, with "<absent>" as the fallback
    // argument.
    QString storedModem() const
    {
        RegistryRoutines reg(home.settingsFile());
        reg.setSubkey("Properties\\TabDevices");
        return reg.getRegistryValue("cmbModemDev", "<absent>");
    }
};

TEST_F(LineOpen, DeviceSearchByStoredName)
{
    struct Case {
        const char *title;
        QStringList devices;
        QString stored; // null: not stored at all
        // Index that the single lineOpen call of this load is expected to use.
        int openedIndex;
        // Number of "Device Details" entries that this load adds to the journal.
        int detailLines;
        QString storedAfter;
    };
    // Empty, absent, unknown and case-differing names all fall back to index 0 with no details,
    // and the first device's name is stored. With "Twin, Other, Twin" each match writes a details
    // entry and the last match, index 2, is opened. With no devices, the stored name stays as it
    // was.
    const Case cases[] = {
        { "empty name", { "A (/dev/ttyACM0)", "B (/dev/ttyACM1)" }, "", 0, 0, "A (/dev/ttyACM0)" },
        { "absent name",
          { "A (/dev/ttyACM0)", "B (/dev/ttyACM1)" },
          QString(),
          0,
          0,
          "A (/dev/ttyACM0)" },
        { "unknown name",
          { "A (/dev/ttyACM0)", "B (/dev/ttyACM1)" },
          "Gone",
          0,
          0,
          "A (/dev/ttyACM0)" },
        { "second device",
          { "A (/dev/ttyACM0)", "B (/dev/ttyACM1)" },
          "B (/dev/ttyACM1)",
          1,
          1,
          "B (/dev/ttyACM1)" },
        { "name differs in case",
          { "A (/dev/ttyACM0)", "B (/dev/ttyACM1)" },
          "b (/dev/ttyACM1)",
          0,
          0,
          "A (/dev/ttyACM0)" },
        { "two of one name", { "Twin", "Other", "Twin" }, "Twin", 2, 2, "Twin" },
        { "no modem plugged in", {}, "Mine", 0, 0, "Mine" },
    };
    // Each case resets the devices, the records, the open flag and the whole settings file, then
    // turns system logging on, so no case inherits another's state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        devices(c.devices);
        tapi.clearRecords();
        tapi.lineOpenState = false;
        QFile::remove(home.settingsFile());
        setting("Properties\\TabLog", "chkLogSys", "1");
        if (!c.stored.isNull())
            setting("Properties\\TabDevices", "cmbModemDev", c.stored);
        // The journal grows across cases, so only the text after this mark is counted.
        const QString before = journalText();
        load();
        ASSERT_EQ(tapi.opens.size(), 1);
        EXPECT_EQ(tapi.opens[0].lineIndex, c.openedIndex);
        EXPECT_EQ(tapi.opens[0].privilege, 6);
        EXPECT_EQ(tapi.opens[0].mediaMode, 6);
        EXPECT_EQ(journalText().mid(before.size()).count("->Device Details -\r\n"), c.detailLines);
        EXPECT_EQ(storedModem(), c.storedAfter);
        // Drops the loaded instance so the next case's load starts anew.
        main.reset();
    }
}

TEST_F(LineOpen, DeviceDetailsLineIsWrittenInFull)
{
    devices({ "Voice Modem (/dev/ttyACM0)" });
    setting("Properties\\TabDevices", "cmbModemDev", "Voice Modem (/dev/ttyACM0)");
    load();
    // Each continuation line of the details entry starts with 26 spaces, and the whole block must
    // appear once, word for word.
    const QString pad(26, ' ');
    EXPECT_EQ(journalCount("->Device Details -\r\n" + pad + "Line Index: 0\r\n" + pad
                           + "Device Name: Voice Modem (/dev/ttyACM0)\r\n" + pad
                           + "Tapi Capability: Yes\r\n" + pad + "Voice Capability: Yes\r\n" + pad
                           + "Monitor Digits: No(0)"),
              1);
    EXPECT_EQ(journalCount("OpenLine:Tapi1.LineOpen(0)->Success(0)"), 1);
}

TEST_F(LineOpen, StatusFollowsTheOpenAndASecondOpenOnlyReports)
{
    // Code 1007 makes the open fail, and errorTexts supplies the text the journal shows next to
    // the code.
    tapi.lineOpenResult = 1007;
    tapi.errorTexts[1007] = "no such device";
    load();
    EXPECT_EQ(line().lineStatus(), 1);
    // The third field of the LineStatus message mirrors lineStatus(): "1" after the failed open,
    // "0" once open.
    EXPECT_EQ(sent(407),
              QStringList {
                  msg({ "LineStatus", "0", "1", "False", "RecCall", "CallOutRec", "StopProc" }) });
    EXPECT_EQ(journalCount("OpenLine:Tapi1.LineOpen(0)->no such device(1007)"), 1);

    tapi.lineOpenResult = 0;
    // The first ON opens the line. The second finds it open and only sends another status message,
    // so there is one open but two messages.
    command({ "ON" });
    command({ "ON" });
    EXPECT_EQ(tapi.opens.size(), 2) << "the open line is not opened again";
    EXPECT_EQ(sent(407).mid(1),
              (QStringList {
                  msg({ "LineStatus", "0", "0", "False", "RecCall", "CallOutRec", "StopProc" }),
                  msg({ "LineStatus", "0", "0", "False", "RecCall", "CallOutRec", "StopProc" }) }));

    // OFF closes and shuts down the driver once each and reports status 1 again.
    command({ "OFF" });
    EXPECT_EQ(tapi.closeCount, 1);
    EXPECT_EQ(tapi.shutdownCount, 1);
    EXPECT_EQ(journalCount("CloseLine->Success(0)"), 1);
    EXPECT_EQ(sent(407).last(),
              msg({ "LineStatus", "0", "1", "False", "RecCall", "CallOutRec", "StopProc" }));
}

TEST_F(LineOpen, UnloadClosesTheLine)
{
    load();
    ASSERT_TRUE(tapi.isLineOpen());
    main->unload();
    EXPECT_FALSE(tapi.isLineOpen());
    EXPECT_EQ(lineWave.shutdownCount(), 1);
}

TEST_F(LineOpen, SerialModeHandsThePortToTheSerialFormAndReportsWhatReallyListens)
{
    setting("Properties\\TabDevices\\CallerID", "Tapi", "0");
    setting("Properties\\TabDevices\\CallerID", "cmbATCommands", "AT#CID=1");
    withSerialForm = true;

    // Whether the serial port opens or not, the telephony line is opened, closed and shut down
    // first, and the port then gets the configured AT command. Only the port's outcome sets the
    // status.
    for (bool portOpens : { true, false }) {
        SCOPED_TRACE(portOpens ? "port opens" : "port busy");
        tapi.clearRecords();
        serialPortOpens = portOpens;
        load();
        ASSERT_NE(comm, nullptr);
        EXPECT_EQ(tapi.operations.mid(tapi.operations.size() - 3),
                  (QStringList { "lineOpen(6,6)", "lineClose", "lineShutdown" }));
        EXPECT_EQ(comm->operations, QStringList { "commConnect(1,AT#CID=1)" });
        EXPECT_FALSE(tapi.isLineOpen());
        EXPECT_EQ(line().lineStatus(), portOpens ? 0 : 1);
        EXPECT_EQ(sent(407).last(),
                  msg({ "LineStatus", "0", portOpens ? "0" : "1", "False", "RecCall", "CallOutRec",
                        "StopProc" }));

        if (portOpens) {
            // OFF in serial mode disconnects the port instead of closing a telephony line.
            command({ "OFF" });
            EXPECT_EQ(comm->operations.last(), "commDisconnect");
            EXPECT_EQ(
                sent(407).last(),
                msg({ "LineStatus", "0", "1", "False", "RecCall", "CallOutRec", "StopProc" }));
        }
        main.reset();
    }
}

// The caller-ID method as the desktop's dialog shows it: the driver's unless "Tapi" is "0",
// with or without the rest of the section.
TEST_F(LineOpen, CallerIdComesFromTheDriverUnlessTheSerialPortIsChosen)
{
    const QString section = QStringLiteral("Properties\\TabDevices\\CallerID");
    struct Case {
        const char *tapi; // nullptr: absent
        bool withCommand;
        bool driver;
    };
    // Only an explicit "0" selects the serial port; an absent key, even with an AT command stored,
    // keeps the driver.
    const Case cases[] = {
        { nullptr, false, true },
        { nullptr, true, true },
        { "1", true, true },
        { "0", true, false },
    };
    withSerialForm = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tapi ? c.tapi : "<absent>") + (c.withCommand ? " +cmd" : ""));
        RegistryRoutines reg(home.settingsFile());
        // The section is deleted before each case so keys from the previous case cannot leak in.
        reg.deleteKey(section);
        if (c.tapi)
            setting(section, "Tapi", c.tapi);
        if (c.withCommand)
            setting(section, "cmbATCommands", "AT#CID=1");
        // Clears the pointer so the check below sees only a serial form made by this load.
        comm = nullptr;
        load();
        EXPECT_EQ(tapi.isLineOpen(), c.driver);
        EXPECT_EQ(comm != nullptr && comm->isPortOpen(), !c.driver);
        main.reset();
    }
}

TEST_F(LineOpen, SerialModeWithoutASerialFormKeepsTheLineClosed)
{
    setting("Properties\\TabDevices\\CallerID", "Tapi", "0");
    load();
    EXPECT_EQ(line().lineStatus(), 1);
    EXPECT_FALSE(tapi.isLineOpen());
    // Without a serial form the open step only journals this and leaves the status at 1.
    EXPECT_EQ(
        journalCount(
            "LineOpen:CommConnect->Serial caller ID is not available; the line stays closed(0)"),
        1);
    EXPECT_EQ(sent(407).last(),
              msg({ "LineStatus", "0", "1", "False", "RecCall", "CallOutRec", "StopProc" }));
}

TEST_F(LineOpen, StuckModemLineIsWaitedForBoundedly)
{
    setting("Properties\\TabDevices\\CallerID", "Tapi", "0");
    withSerialForm = true;
    // Close and shutdown both fail, so the line never reports closed. The bounded wait gives up
    // after 5 seconds and still connects the port, with an empty command because none is stored.
    tapi.lineCloseResult = 1003;
    tapi.lineShutdownResult = 1003;
    load();
    EXPECT_EQ(journalCount("LineOpen:errOpenTheLine->The modem line still reports open after 5 "
                           "seconds; going on(0)"),
              1);
    ASSERT_NE(comm, nullptr);
    EXPECT_EQ(comm->operations.last(), "commConnect(1,)");
}

TEST_F(LineOpen, TakeoverGivesUpAfterTenRetriesAndListensAgain)
{
    setting("Properties\\TabDevices\\CallerID", "Tapi", "0");
    withSerialForm = true;
    load();
    tapi.clearRecords();
    comm->operations.clear();
    tapi.lineOpenResult = 1004;
    // The serial side reports the incoming call first, then the takeover asks the telephony line
    // to open.
    line().comm_InComeCall();
    line().getTapiFromComm();
    // Every attempt fails with 1004. The journal is expected to hold one more entry of that text
    // than there are attempts, and the port is reconnected and left listening.
    EXPECT_EQ(tapi.opens.size(), FrmLine::kTakeoverAttempts);
    EXPECT_EQ(journalCount("GetTapiFromComm:Tapi1.LineOpen->error 1004(1004)"),
              FrmLine::kTakeoverAttempts + 1);
    EXPECT_EQ(comm->operations.last(), "commConnect(1,)");
    EXPECT_TRUE(comm->isPortOpen());

    // Once the telephony line holds the call, further rings ask for nothing.
    tapi.lineOpenResult = 0;
    // The first successful call opens the line. The second finds the call held and opens nothing,
    // so the count grows by one.
    line().getTapiFromComm();
    line().getTapiFromComm();
    EXPECT_EQ(tapi.opens.size(), FrmLine::kTakeoverAttempts + 1);
}

// Switching the line on while it already listens is no news for the journal.
TEST_F(LineOpen, RepeatedOnJournalsTheDeviceOnce)
{
    load();
    command({ "ON" });
    // Counts journal lines after the first repeated ON; 50 more ONs must add none.
    const int before = journalText().count("\r\n");
    for (int i = 0; i < 50; ++i)
        command({ "ON" });
    EXPECT_EQ(journalText().count("\r\n"), before);
    EXPECT_EQ(journalText().count("Device Details -"), 1);

    // Another device is news.
    setting("Properties\\TabDevices", "cmbModemDev", "Voice Modem (/dev/ttyACM0)");
    // The list changes after the stored name, so the next ON finds the chosen device at index 1
    // and writes a second details entry.
    devices({ "Other modem", "Voice Modem (/dev/ttyACM0)" });
    command({ "OFF" });
    command({ "ON" });
    EXPECT_EQ(journalText().count("Device Details -"), 2);
}

// "ON" during a call taken over from the serial port must not run the open step again: that
// closes the telephony line and hangs up the caller.
TEST_F(LineOpen, OnDuringATakenOverSerialCallLeavesTheCallAlone)
{
    setting("Properties\\TabDevices\\CallerID", "Tapi", "0");
    withSerialForm = true;
    load();
    line().comm_InComeCall();
    line().getTapiFromComm();
    ASSERT_TRUE(tapi.isLineOpen());
    tapi.clearRecords();
    comm->operations.clear();

    // The line opened by the takeover must stay untouched: no open, no close and no serial call.
    // The status still reports the line open.
    command({ "ON" });
    EXPECT_TRUE(tapi.isLineOpen());
    EXPECT_TRUE(tapi.opens.isEmpty());
    EXPECT_EQ(tapi.closeCount, 0);
    EXPECT_TRUE(comm->operations.isEmpty());
    EXPECT_EQ(sent(407).last(),
              msg({ "LineStatus", "0", "0", "False", "RecCall", "CallOutRec", "StopProc" }));
}

// The line-ready beep plays on the sound device the user chose, not on the first one.
TEST_F(LineOpen, LineReadyBeepPlaysOnTheChosenSoundDevice)
{
    // "USB headset" is at index 1, so the beep must go to device 1, not 0.
    localWave.setOutputDevices({ "Built-in", "USB headset" });
    setting("Properties\\TabDevices", "cmbSoundDev", "USB headset");
    setting("Properties\\TabGeneral", "chkModemSoundControl", "1");
    load();
    ASSERT_FALSE(localWave.calls().isEmpty());
    EXPECT_EQ(localWave.calls().first().path, home.beepFile());
    EXPECT_EQ(localWave.calls().first().device, 1);
}

// A modem held by another program is tried again, at growing intervals, until it opens.
TEST_F(LineOpen, ALineInUseIsTriedAgainUntilItOpens)
{
    tapi.lineOpenResult = 1004;
    tapi.errorTexts[1004] = "the modem's port is in use by another program";
    load();
    EXPECT_EQ(line().lineStatus(), 1);
    EXPECT_EQ(journalCount("LineOpen:Retry->The line did not open; trying again in 1 seconds(0)"),
              1);
    // The first retry comes after 1000 ms: 999 ms gives no new open, and one more millisecond
    // gives the second.
    clock.advance(999);
    EXPECT_EQ(tapi.opens.size(), 1);
    clock.advance(1);
    EXPECT_EQ(tapi.opens.size(), 2);
    EXPECT_EQ(journalCount("LineOpen:Retry->The line did not open; trying again in 2 seconds(0)"),
              1);
    // The wait doubles up to a minute, and the journal says so once at the cap.
    for (int wait : { 2, 4, 8, 16, 32, 60, 60 })
        clock.advance(wait * 1000);
    // Failed opens schedule waits of 1, 2, 4, 8, 16, 32 and then 60 seconds, since 64 is capped.
    // The two extra 60-second waits bring opens 8 and 9, and the cap message is journalled only
    // when the wait first reaches 60.
    EXPECT_EQ(tapi.opens.size(), 9);
    EXPECT_EQ(journalCount("LineOpen:Retry->The line did not open; trying again in 60 seconds, "
                           "and then every 60 seconds until it opens(0)"),
              1);

    tapi.lineOpenResult = 0;
    clock.advance(60 * 1000);
    EXPECT_EQ(line().lineStatus(), 0);
    EXPECT_EQ(sent(407).last(),
              msg({ "LineStatus", "0", "0", "False", "RecCall", "CallOutRec", "StopProc" }));
    // Once open, the retry timer must not fire again, so the count stays fixed over 120 seconds.
    const int opens = int(tapi.opens.size());
    clock.advance(120 * 1000);
    EXPECT_EQ(tapi.opens.size(), opens) << "an open line is left alone";

    // Switched off, nothing tries again.
    tapi.lineOpenResult = 1004;
    // The ON fails and would schedule a retry, but the OFF that follows must cancel it.
    command({ "OFF" });
    command({ "ON" });
    command({ "OFF" });
    const int afterOff = int(tapi.opens.size());
    clock.advance(120 * 1000);
    EXPECT_EQ(tapi.opens.size(), afterOff);
}

} // namespace
