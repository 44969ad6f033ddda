#pragma once

#include "controls/modem/MessageWaveWriter.h"
#include "controls/modem/ModemChannel.h"
#include "controls/modem/ModemProbe.h"
#include "controls/modem/Telephony.h"
#include "controls/modem/VoiceModemConfig.h"
#include "controls/serial/SerialPort.h"
#include "shared/common/Clock.h"
#include "shared/common/ClockTimer.h"
#include "shared/modem/AtResult.h"
#include "shared/modem/CallerIdRecord.h"
#include "shared/modem/VoiceFormatList.h"

#include <QList>
#include <QMap>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class LinePlayback;
class ModemLineAudioSink;

// The telephone line through a voice modem on a serial port (V.253 class 8 AT commands): the
// call state machine. Finding and naming the modems is ModemProbe's part, playing audio into
// the line LinePlayback's.
//
// One line device per modem. The line opens by resetting the modem, switching its caller-ID
// report on and putting it in voice mode; from then on it listens: RING lines make a call,
// caller-ID lines name the caller, ATA answers (VCON), ATH hangs up, ATD dials. Audio for the
// line comes through a LineAudioSink registered per device (getDeviceID(2)) and goes out with
// AT+VTX; what the far end says is recorded with AT+VRX straight into a WAV file
// (lineRecordStart). The modem's DLE events report DTMF digits, silence and the far end
// hanging up.
//
// Everything runs on the thread that owns the object, driven by the event loop. Only lineOpen
// and initialize talk to a modem synchronously, each command bounded by the configured time-out.
// A modem that stops answering, or a device that vanishes, ends any call (disconnected, idle),
// closes the line and emits deviceLost; the path is then watched and the line reopened when the
// device returns (deviceReturned).
class VoiceModemTelephony final : public Telephony {
    Q_OBJECT
public:
    // Result codes besides 0. errorText names the port where one is involved.
    enum ErrorCode {
        kErrBadDevice = 1001, // no device at the current line index
        kErrLineNotOpen = 1002,
        kErrNotResponding = 1003, // "modem not responding on <path>"
        kErrPortBusy = 1004, // another program holds the port
        kErrPortAlreadyOpen = 1005, // this program holds it (the serial caller-ID reader)
        kErrPortPermission = 1006,
        kErrPortNotFound = 1007,
        kErrPortFailed = 1008,
        kErrInvalidCallState = 1009, // no call to answer or drop, or a call is in the way
        kErrNoVoice = 1010, // the modem offers no voice mode we can use
        kErrModemRefused = 1011, // the modem answered ERROR
        kErrDeviceLost = 1012,
        kErrInvalidNumber = 1013,
        kErrRecordFile = 1014, // the message file cannot be created
        kErrRecording = 1015, // a recording is running already
    };

    // `clock` times the waits of a call (the ring cadence, the caller-ID settle, the far end's
    // answer) and what has played to the line; it must outlive the driver.
    VoiceModemTelephony(const Clock &clock, VoiceModemConfig config, QObject *parent = nullptr);
    ~VoiceModemTelephony() override;

    int initialize() override;
    QString errorText(int code) const override;
    int deviceCount() const override;
    int lineIndex() const override { return m_lineIndex; }
    void setLineIndex(int index) override { m_lineIndex = index; }
    LineDeviceCaps getDeviceCaps() const override;
    int lineOpen(int privilege, int mediaMode) override;
    int lineClose() override;
    int lineShutdown() override;
    bool isLineOpen() const override;
    int getDeviceID(int deviceClass) const override;
    QString commPortPath(int portNumber) const override;
    int lineAnswer() override;
    int lineDrop() override;
    void lineMakeCall(const QString &number) override;
    int lineMonitorDigits(bool on) override;
    bool isCallConnected() const override;
    int lineRecordStart(const QString &root, const QString &path, int maxSeconds) override;
    int lineRecordStop() override;
    bool isLineRecording() const override { return m_record != RecordState::None; }

    // The port behind a device index; "" when there is none.
    QString devicePath(int index) const;
    // The sample format the open line transmits in; nullopt when closed or without voice.
    std::optional<VoiceCompression> voiceCompression() const;

    // The playback side of the line's LineAudioSink (ModemLineAudioSink calls these).
    bool playbackStart(int deviceIndex);
    bool playbackWrite(int deviceIndex, const QByteArray &pcm16);
    void playbackEnd(int deviceIndex);
    void playbackStop(int deviceIndex);
    bool playbackActive(int deviceIndex) const;
    int playbackPlayedMs(int deviceIndex) const;

private:
    enum class LineState { Closed, Open, Lost };
    enum class RecordState {
        None,
        Starting, // AT+VRX sent
        Receiving, // samples coming
    };
    enum class CallState {
        Idle,
        Offering, // ringing, not answered
        Answering, // ATA sent
        Connected,
        Dialing, // ATD sent, far end not picked up yet
        Dropping, // ATH on its way
        Ignoring, // dropped before the answer; the caller's rings still come and are let pass
    };
    struct Device : ModemIdentity {
        ModemLineAudioSink *sink = nullptr;
        int sinkId = -1;
    };

    int failWith(int code, const QString &text);
    void emitLater(std::function<void()> emitter);

    // Set-up
    int openLine(int index);
    int setUpModem(Device &device);
    void closeLine(bool hangUp);
    void registerSink(Device &device, int index);

    // Modem input
    void onLine(const QByteArray &line, AtResult result);
    void onDleEvent(char event);
    void onLost(const QString &detail);
    void onRing();
    void onCallerIdLine(const CallerIdLine &line);
    // A caller-ID block that cannot belong to the ringing call; true when it starts a new one.
    bool isNewCallersBlock() const;
    // The ringing call is over and the caller of the block that just came starts the next;
    // false when a handler closed the line meanwhile.
    bool startNextCall();
    void reportCallerId();
    void onRingTimeout();
    void onDialTimeout();
    void onPoll();

    // Call flow
    void startCall();
    void resetCall();
    bool callActive() const;
    void farEndGone();
    void hangUp();
    void finishCall();
    void fault(int code, const QString &detail);
    bool replyUsable(const ModemReply &reply);

    // Recording
    void onVoiceData(const QByteArray &pcm16);
    void onReceiveEnded();
    // Ends the recording: the modem is told to stop sending (`tellModem`), the file closed
    // and recordEnded emitted.
    void finishRecording(int reason, bool tellModem);

    VoiceModemConfig m_config;
    const Clock &m_clock;
    ModemProbe m_probe;
    QList<Device> m_devices;
    int m_lineIndex = 0;

    ModemChannel *m_channel;
    LinePlayback *m_playback;
    LineState m_lineState = LineState::Closed;
    int m_openIndex = -1;
    quint64 m_generation = 0;
    bool m_callerIdOn = false;
    bool m_voiceMode = false; // the modem took AT+FCLASS=8
    std::optional<VoiceCompression> m_compression;

    CallState m_call = CallState::Idle;
    int m_ringCount = 0;
    bool m_incoming = false;
    bool m_disconnectedReported = false;
    bool m_callerIdReported = false;
    // A ring came since the last caller-ID line of this call.
    bool m_ringSinceCallerId = false;
    // The call was taken over from the serial caller-ID reader, which read its caller ID.
    bool m_takenOver = false;
    // The line was opened to take a ringing call over: the next call it sees is that one.
    bool m_takeOverPending = false;
    bool m_hangUpSent = false;
    CallerIdRecord m_callerId;
    bool m_monitorDigits = false;

    ClockTimer m_ringTimer;
    ClockTimer m_settleTimer;
    ClockTimer m_dialTimer;
    // Looks for a lost modem's return by opening its port: it runs at the pace of the serial
    // line, not of the call's clock.
    QTimer m_pollTimer;

    RecordState m_record = RecordState::None;
    MessageWaveWriter m_recorder;
    qint64 m_recordLimitSamples = 0;
    // The length limit in time as well: a modem that stops sending samples never reaches the
    // limit in samples.
    ClockTimer m_recordTimer;

    QMap<int, QString> m_errorTexts;
};

} // namespace quorvel
