#include "QtWaitCheck.h"
#include "TelephonyEvents.h"
#include "controls/modem/RecordingTelephony.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::test::TelephonyEvents;

TEST(ModemRecordingTelephony, RecordsWhatItIsAskedAndAnswersAsConfigured)
{
    RecordingTelephony line;
    // Each device holds caps, a port path and a wave-out id; Modem B has -1, which getDeviceID
    // returns for the wave-out class.
    line.devices = { { { "Modem A (/dev/ttyACM0)", true, true, true }, "/dev/ttyACM0", 1000 },
                     { { "Modem B (/dev/ttyUSB0)", true, false, false }, "/dev/ttyUSB0", -1 } };
    line.lineOpenResult = 0;
    line.answerResult = 42;
    line.errorTexts[42] = "no call";

    EXPECT_EQ(line.initialize(), 0);
    EXPECT_EQ(line.deviceCount(), 2);
    line.setLineIndex(1);
    EXPECT_EQ(line.getDeviceCaps().name, "Modem B (/dev/ttyUSB0)");
    EXPECT_EQ(line.getDeviceID(Telephony::kDeviceClassComm), 2);
    EXPECT_EQ(line.commPortPath(2), "/dev/ttyUSB0");
    EXPECT_EQ(line.getDeviceID(Telephony::kDeviceClassWaveOut), -1);
    EXPECT_EQ(line.lineOpen(4, 8), 0);
    EXPECT_TRUE(line.isLineOpen());
    EXPECT_EQ(line.lineAnswer(), 42);
    EXPECT_EQ(line.errorText(42), "no call");
    EXPECT_EQ(line.errorText(0), "Success");
    line.lineMakeCall("5551234");
    EXPECT_EQ(line.lineMonitorDigits(true), 0);
    EXPECT_EQ(line.lineDrop(), 0);
    EXPECT_EQ(line.lineClose(), 0);
    EXPECT_FALSE(line.isLineOpen());

    // Queries such as deviceCount, getDeviceCaps, getDeviceID, commPortPath and errorText are not
    // logged; only these state-changing calls are.
    EXPECT_EQ(line.operations,
              (QStringList { "initialize", "setLineIndex(1)", "lineOpen(4,8)", "lineAnswer",
                             "lineMakeCall(5551234)", "lineMonitorDigits(true)", "lineDrop",
                             "lineClose" }));
    ASSERT_EQ(line.opens.size(), 1);
    EXPECT_EQ(line.opens[0].lineIndex, 1);
    EXPECT_EQ(line.dialled, QStringList { "5551234" });
    EXPECT_TRUE(line.monitoringDigits);

    // A failing open leaves the line closed.
    line.lineOpenResult = 7;
    // A nonzero open result is returned and leaves isLineOpen false.
    EXPECT_EQ(line.lineOpen(6, 6), 7);
    EXPECT_FALSE(line.isLineOpen());
}

TEST(ModemRecordingTelephony, RaisesEventsOnCommandAndAfterOperations)
{
    const test::QtWaitGuard waits;
    RecordingTelephony line;
    TelephonyEvents events(&line);
    line.offerCall();
    line.ringOnce(1);
    line.sendCallerId("JOHN SMITH", "5551234");
    line.sendDigit('5');
    EXPECT_EQ(
        events.log,
        (QStringList { "inComeCall", "ring(1)", "callerID(JOHN SMITH,5551234)", "digit(5)" }));

    // With autoEvents the line behaves like a modem line after each operation, later.
    events.log.clear();
    line.autoEvents = true;
    line.lineOpen(6, 6);
    line.offerCall();
    events.log.clear();
    // connected is raised after lineAnswer returns, not inside it, so the log is still empty here;
    // QTRY spins the event loop for up to 2 s.
    EXPECT_EQ(line.lineAnswer(), 0);
    EXPECT_TRUE(events.log.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(events.log, QStringList { "connected" }, 2000);
    EXPECT_TRUE(line.isCallConnected());
    line.lineDrop();
    QTRY_COMPARE_WITH_TIMEOUT(events.log, (QStringList { "connected", "disconnected", "idle" }),
                              2000);
    EXPECT_FALSE(line.isCallConnected());
    line.lineMakeCall("0");
    // Only the last entry is checked, since earlier events stay in the log.
    QTRY_COMPARE_WITH_TIMEOUT(events.log.last(), QString("dialing"), 2000);
    line.loseDevice();
    EXPECT_FALSE(line.isLineOpen());
    line.returnDevice();
    // deviceLost and deviceReturned are compared without waiting, so these two come at once,
    // unlike the autoEvents ones.
    EXPECT_EQ(events.log.mid(events.log.size() - 2),
              (QStringList { "deviceLost", "deviceReturned" }));
}
