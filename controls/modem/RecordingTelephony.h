#pragma once

#include "controls/modem/Telephony.h"

#include <QList>
#include <QMap>
#include <QStringList>

namespace quorvel {

// A telephony line for tests of the code above it: it records every operation it is asked for,
// answers with configurable result codes, and raises whatever events the test wants, on the
// test's command. Optionally (`autoEvents`) it behaves as a modem line: it follows an operation
// with the events the line would raise (answer -> connected; drop -> disconnected, idle; make call
// -> dialing), from the event loop, refuses what the line refuses (an operation on a closed line,
// an answer or drop without a call, a number that cannot be dialled) and reports keypad digits
// only while they are monitored on a connected call.
class RecordingTelephony final : public Telephony {
    Q_OBJECT
public:
    struct Device {
        LineDeviceCaps caps;
        QString portPath; // what commPortPath gives for this device's port number
        int waveOutId = -1; // getDeviceID(2)
    };
    struct OpenRequest {
        int lineIndex;
        int privilege;
        int mediaMode;
    };

    explicit RecordingTelephony(QObject *parent = nullptr);

    // Configuration
    QList<Device> devices;
    int initializeResult = 0;
    int lineOpenResult = 0;
    int lineCloseResult = 0;
    int lineShutdownResult = 0;
    int answerResult = 0;
    int dropResult = 0;
    int monitorResult = 0;
    QMap<int, QString> errorTexts; // code -> text; others read "error <code>", 0 "Success"
    // What the line refuses with when it behaves as a modem line.
    static constexpr int kErrLineNotOpen = 2;
    static constexpr int kErrInvalidCallState = 3;
    static constexpr int kErrInvalidNumber = 4;
    bool autoEvents = false; // raise the events a modem line would after each operation

    // What was asked, in order: "initialize", "setLineIndex(1)", "lineOpen(6,6)", "lineClose",
    // "lineShutdown", "lineAnswer", "lineDrop", "lineMakeCall(5551234)",
    // "lineMonitorDigits(true)". Queries (deviceCount, getDeviceCaps, isLineOpen...) are not
    // recorded.
    QStringList operations;
    QList<OpenRequest> opens;
    QStringList dialled;
    QList<bool> monitorRequests;
    int answerCount = 0;
    int dropCount = 0;
    int closeCount = 0;
    int shutdownCount = 0;
    bool monitoringDigits = false;

    // State the queries report; operations keep it up to date, and tests may set it.
    bool lineOpenState = false;
    bool callConnected = false;

    int initialize() override;
    QString errorText(int code) const override;
    int deviceCount() const override { return devices.size(); }
    int lineIndex() const override { return m_lineIndex; }
    void setLineIndex(int index) override;
    LineDeviceCaps getDeviceCaps() const override;
    int lineOpen(int privilege, int mediaMode) override;
    int lineClose() override;
    int lineShutdown() override;
    bool isLineOpen() const override { return lineOpenState; }
    int getDeviceID(int deviceClass) const override;
    QString commPortPath(int portNumber) const override;
    int lineAnswer() override;
    int lineDrop() override;
    void lineMakeCall(const QString &number) override;
    int lineMonitorDigits(bool on) override;
    bool isCallConnected() const override { return callConnected; }
    int lineRecordStart(const QString &root, const QString &path, int maxSeconds) override;
    int lineRecordStop() override;
    bool isLineRecording() const override { return recording; }

    // Recording: "lineRecordStart(<path>,<max>)" and "lineRecordStop" are recorded; the
    // double writes no file. finishRecording ends it as the line would.
    int recordResult = 0;
    bool recording = false;
    QString recordPath;
    void finishRecording(int reason, qint64 samples, qint64 soundSamples);
    // The recording fails as the line reports it: lineError(code), then recordEnded.
    void failRecording(int code, qint64 samples, qint64 soundSamples);

    // Raising events as a modem line would (they also move the reported state).
    void offerCall(); // inComeCall
    void ringOnce(int count); // ring(count)
    void sendCallerId(const QString &name, const QString &number);
    void connectCall(); // connected
    void hangUpFarEnd(); // disconnected
    void goIdle(); // idle
    void sendDigit(QChar digit); // digitReceived
    void startDialing(); // dialing
    void loseDevice(); // deviceLost (line closed)
    void returnDevice(); // deviceReturned

    void clearRecords();

private:
    enum class Call { None, Offered, Connected, Dialing };
    void refuseLater(int code);

    int m_lineIndex = 0;
    Call m_call = Call::None;
};

} // namespace quorvel
