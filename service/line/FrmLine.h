#pragma once

#include "service/host/LineForm.h"
#include "service/host/SerialLink.h"
#include "service/line/AnsweringMachine.h"
#include "service/line/CallDecision.h"
#include "service/line/LineConnection.h"
#include "service/line/LineEventSender.h"
#include "service/line/RemoteAccessOptions.h"
#include "shared/call/CallInfo.h"
#include "shared/call/CallOptions.h"
#include "shared/common/ClockTimer.h"
#include "shared/common/LocaleText.h"
#include "shared/ncid/NcidText.h"
#include "shared/settings/RegistryRoutines.h"
#include "shared/templates/ServiceTemplateExpander.h"

#include <QDate>
#include <QStringList>

#include <memory>

namespace quorvel {

class Channel;
class CommControl;
class ContactMatcher;
class CallRecord;
class ContactRecord;
class FrmMain;
class RemoteAccessMenu;
class Journal;
class Telephony;
class Wave;
struct LineCommand;

// The line form: owns the modem line for the life of the service. Opens and closes the line,
// runs every call from offer to idle (options, caller ID and contacts, automatic answer,
// answering machine, record), reports line and call events on channels 407, 409 and 410,
// takes the desktop's commands on 408 and runs the daily on/off schedule.
//
// Created by the main form after telephony is up; destroying it is the form's unload.
class FrmLine : public LineForm, public SerialCallSink {
    Q_OBJECT
public:
    // "Answer\TabAnsweringMachine": seconds the machine keeps a line open after the greeting
    // before it gives up waiting for the caller's hang-up.
    static inline const QString kMaxHoldSetting = QStringLiteral("txtMaxHoldTime");
    static inline const QString kRecordMessagesSetting = QStringLiteral("chkRecordMessages");
    static inline const QString kMaxMessageSetting = QStringLiteral("txtMaxMessageLength");
    // A recording with less than this much of the caller's voice is no message.
    static constexpr qint64 kMinMessageSamples = 8000;
    // The optional commands of channel 408 this service acts on, as LineStatus names them.
    static QStringList supportedCommands();
    static constexpr int kCloseWaitTenths = LineConnection::kCloseWaitTenths;
    static constexpr int kTakeoverAttempts = LineConnection::kTakeoverAttempts;

    explicit FrmLine(FrmMain &main);
    ~FrmLine() override;

    // LineForm
    int openLine() override;

    // Close without reporting.
    void closeTheLine();
    // Close and report "LineStatus" unless `unloading`.
    void closeLine(bool unloading);

    // SerialCallSink: the serial caller-ID form's calls.
    void comm_InComeCall() override;
    void comm_CallerID(const QString &name, const QString &number) override;
    void getTapiFromComm() override;
    void comm_Idle() override;

    // One command of channel 408.
    void handleCommand(const QString &text);
    // One tick of the automatic on/off schedule (the timer calls it every second).
    void autoModeTick();
    // Reloads voice and rate into the speech engine ("GetTTSProp").
    void getTTSProp();
    // Loads the remote-access options, then the speech settings.
    void getOptions();

    void setDefaultCallOption();
    void setCallInfo();
    void announceCall();
    void answerWithMachine();
    void stopRecMessage();
    void dropCall();

    // State, for the host and for tests.
    int lineStatus() const { return m_line.status(); }
    bool isLineOpenFlag() const { return m_line.isOpen(); }
    bool tapiCallerID() const { return m_line.tapiCallerID(); }
    bool inCall() const { return m_phase != CallPhase::Idle; }
    bool machineAnswer() const { return m_machineAnswer; }
    bool dropOnConnect() const { return m_dropOnConnect; }
    bool noAutoAnswer() const { return m_noAutoAnswer; }
    bool remoteCaller() const { return m_remoteCaller; }
    bool recordMessages() const { return m_recordMessages; }
    // The message or recorded call of the current call; "" when none was kept.
    QString messageFile() const { return m_info.sMessageFile; }
    bool autoTimerActive() const { return m_tmrAutoMode.isActive(); }
    const CallOptions &callOptions() const { return m_options; }
    const CallInfo &callInfo() const { return m_info; }
    const RemoteAccessOptions &remoteAccess() const { return m_remote; }
    AnsweringMachine &machine() { return m_machine; }
    RemoteAccessMenu *remoteMenu() const { return m_remoteMenu.get(); }
    CommControl *commControl() const { return m_line.comm(); }

private:
    // Telephony events.
    void onInComeCall();
    void onCallerID(const QString &name, const QString &number);
    void onRing(int count);
    void onConnected();
    void onDisconnected();
    void onIdle();
    void onDialing();
    void onDeviceLost();
    void onDeviceReturned();
    void onLineError(int code);
    void onRecordEnded(int reason, qint64 samples, qint64 soundSamples);
    // A new file name for this call's recording in its day folder, as the record will name
    // it; kind "2" message, "3" recorded call, "4" recorded outgoing call.
    QString prepareRecording(const QString &kind);
    // RecCall True/False.
    void recordCall(bool on);
    // Caller ID may come after the answer, once the message had its name: the kept file takes
    // the name `record` derives, or the record keeps the caller the file was named after.
    void matchMessageName(CallRecord &record);
    // Wave events.
    void onLinePlayDone();
    void onLocalPlayDone();

    // Caller known: the contacts are searched, a match's options applied and its name taken
    // as the display name. False when no contact matched.
    bool findCaller(const QString &name, const QString &number, ContactRecord &contact,
                    QString &contactName, QString &picture);
    // The modem's and the serial port's offer and caller ID differ only in what they report
    // and in the serial port's takeover.
    void callOffered(CallDecision::Source source);
    void callerKnown(CallDecision::Source source, const QString &name, const QString &number);
    // The decision taken at caller ID, applied to the call's flags and display name. True when
    // the call is to be answered at once and dropped.
    bool applyDecision(const CallDecision &decision);

    void scheduleOpenRetry();
    // Messages a killed service left without their record get one, at start.
    void recoverMessages();
    // A call still on the line when it closes ends here, record and all.
    void endCallOnClose();
    // "DoNothing": the call rings on, whatever was decided before.
    void letItRing();
    void writeCallRecord(const QString &errTag);
    // A message or a record that was not stored as it should: in the journal and on stderr at
    // once, and on the desktop's status bar once the call's end has been reported
    // (sendWarnings).
    void warn(const QString &text, const QString &tag);
    void sendWarnings();
    // The caller as a warning names it.
    QString callerText() const;
    // The network caller-ID feed: the caller as the record will hold it.
    NcidCall feedCall() const;
    void feedCaller();
    void feedBlocked();
    void endCall(const QString &errTag);
    void startCall();
    int requestAnswer();
    void indexContacts();
    void clearCallFlags();
    void speakAnnouncement();

    void sendLineStatus();
    void send(Channel *channel, int number, const QStringList &fields);
    QString lineIndexText() const;
    void journal(const QString &text, long long code = 0, const QString &tag = QString()) const;

    FrmMain &m_main;
    Telephony *m_tapi;
    Wave *m_lineWave;
    Wave *m_localWave;
    const Journal &m_journal;
    RegistryRoutines m_reg;
    LocaleText m_locale;
    ServiceTemplateExpander m_expander;
    std::unique_ptr<ContactMatcher> m_contacts;

    std::unique_ptr<Channel> m_udiOut; // 407
    std::unique_ptr<Channel> m_udiIn; // 408
    std::unique_ptr<Channel> m_udiCallerID; // 409
    std::unique_ptr<Channel> m_udiIdle; // 410

    // Line (opening and closing).
    LineConnection m_line;
    // The user (or the start settings) wants the line on; a returning modem is reopened.
    bool m_wantOpen = false;
    bool m_deviceLost = false;
    // The invalid window texts already journalled, so a bad pair is reported once.
    QString m_badWindowJournalled;
    // When the schedule last failed to open the line (monotonic ms), -1 when it did not.
    qint64 m_autoOpenFailedAt = -1;
    // The wait before the next attempt to open a line that would not open; 0 when none.
    int m_openRetryMs = 0;
    bool m_openRetryCapJournalled = false;
    ClockTimer m_tmrOpenRetry;

    // Call.
    CallOptions m_options;
    CallInfo m_info;
    // When the call began, as its record shows it.
    QDateTime m_callStart;
    // Where the call on the line is; anything but Idle holds the schedule.
    enum class CallPhase {
        Idle,
        // A caller ID came with no offer before it: nothing to record.
        CallerOnly,
        // An incoming or outgoing call whose record is not written yet.
        Active,
        // "CallOut" asked the modem to dial and its dialing event has not come yet: a line
        // error now means the dial never started and no call event will end it.
        Dialing,
    };
    CallPhase m_phase = CallPhase::Idle;
    bool recordPending() const
    {
        return m_phase == CallPhase::Active || m_phase == CallPhase::Dialing;
    }
    // In serial caller-ID mode, a call the modem driver offered on the line it held rather
    // than the serial port: its rings and caller ID are the driver's.
    bool m_callOnDriver = false;
    bool m_machineAnswer = false;
    bool m_dropOnConnect = false;
    bool m_noAutoAnswer = false;
    bool m_remoteCaller = false;
    enum class Answer {
        None,
        // The line was told to answer this call (automatically, by rule or by command):
        // further rings must not answer it again.
        Requested,
        // An answer was asked for but the line could not take it yet; the next ring gives it.
        Pending,
    };
    Answer m_answer = Answer::None;
    QString m_localPlay;

    // Recording of the current call.
    bool m_recordMessages = true;
    int m_maxMessageSeconds = AnsweringMachine::kDefaultMaxMessageSeconds;
    QString m_recordPath; // the file being (or last) recorded
    QString m_recordName; // the caller name and number the file was named after
    QString m_recordNumber;
    QString m_recordKind; // the record's call kind when the recording is kept
    int m_recordSuffix = 0; // 0, or the number that tells the file from an earlier one
    bool m_recordTried = false;
    bool m_recordKept = false;
    // The kept message stays locked for recording from its end to its record, so the desktop's
    // delete of the day leaves it alone; -1 when none is held.
    int m_messageLockFd = -1;
    void holdMessage(const QString &path);
    void releaseMessage();
    // Why the line's recording failed, as the line reported it.
    QString m_recordError;
    QStringList m_warnings;
    // "CallOutRec": the outgoing call records once it connects.
    bool m_recordOnConnect = false;

    RemoteAccessOptions m_remote;
    AnsweringMachine m_machine;
    LineEventSender m_events;
    // The owner's keypad menu on a call the machine answered.
    std::unique_ptr<RemoteAccessMenu> m_remoteMenu;
    // The schedule's tick, once a second while automatic mode holds the line.
    ClockTimer m_tmrAutoMode;
};

} // namespace quorvel
