#pragma once

#include "shared/common/ClockTimer.h"
#include "shared/common/DataHome.h"

#include <QObject>
#include <QString>

namespace quorvel {

class Journal;
class Telephony;
class Wave;

// The answering machine of the line: plays the caller's greeting into the line, then hangs up
// or plays the beep and keeps the line until the caller hangs up; with message recording on,
// every call it answers goes greeting, beep, and the caller's message recorded from the line
// until the caller stops talking, hangs up or reaches the length limit.
//
// Many modems never report the far end's hang-up (no busy tone detection, or a line that gives
// none), so a line held after the greeting would stay off-hook for ever; the machine drops it
// after a maximum hold time.
class AnsweringMachine : public QObject {
    Q_OBJECT
public:
    static inline const QString kPlayGreet = QStringLiteral("PLAY_GREET");
    static inline const QString kStepMessage = QStringLiteral("MESSAGE");
    static inline const QString kStepBeep = QStringLiteral("BEEP");
    static inline const QString kStepRecord = QStringLiteral("RECORD");
    static constexpr int kDefaultMaxMessageSeconds = 120;
    static constexpr int kDefaultMaxHoldSeconds = 120;

    // The hold time runs on `clock`.
    AnsweringMachine(Telephony *tapi, Wave *lineWave, const Journal &journal, DataHome home,
                     const Clock &clock, QObject *parent = nullptr);
    // The hold time runs on the journal's clock, the one the call's lines are stamped with.
    AnsweringMachine(Telephony *tapi, Wave *lineWave, const Journal &journal, DataHome home,
                     QObject *parent = nullptr);

    // The greeting every data home is shipped with, in Greets/.
    static QString defaultGreetingFile();

    // A connected call the machine answered: switch on keypad detection when remote access
    // is allowed, then play `greetingFile` (a name inside Greets/); when no such file exists,
    // the shipped greeting plays instead, with a journal line. A greeting that cannot play
    // ends the call. True when the greeting plays.
    bool start(const QString &greetingFile, bool monitorDigits);
    // Plays a file into the line in the line's format; 0 or the failing result code.
    int playToLine(const QString &path);
    // The line's playback ended by itself. The flags are the current call's.
    void playDone(bool remoteCaller, bool machineAnswer, bool beepAndWait);
    // Stops a recording on the line and journals the control's answer.
    void stopRecMessage();
    // Where this call's message goes (a new file below `root`); an empty path records none.
    void setMessageTarget(const QString &root, const QString &path);
    // Records the line into `path` now: 0 or the failing result code.
    int startRecording(const QString &root, const QString &path, int maxSeconds);
    bool isRecording() const;
    // Stops the greeting, the beep or the recording; the call stays up and nothing follows.
    void stopProcess();
    void setMaxMessageSeconds(int seconds);
    int maxMessageSeconds() const { return m_maxMessageSeconds; }
    // Stops playback and recording on the line and hangs up.
    void dropCall();
    // Stops whatever the line plays or records, without taking that end for the greeting's.
    void stopLineAudio();
    // The line went idle: forget the call.
    void reset();

    // The line's recording failed while the call is up. The machine's message (`message`)
    // cannot be taken any more, so the call ends; the hold limit stays armed in case the
    // hang-up does not come through, and bounds any other recording's call the same way.
    void recordingFailed(bool message);

    void setMaxHoldSeconds(int seconds);
    int maxHoldSeconds() const { return m_maxHoldSeconds; }

    QString linePlay() const { return m_linePlay; }
    QString nextStep() const { return m_nextStep; }
    // True while the line is kept open after the greeting, waiting for the caller's hang-up.
    bool isHolding() const { return m_holdTimer.isActive(); }

signals:
    // The greeting started playing into the line.
    void greetingStarted();
    // The line records (a message or the call).
    void recordingStarted();

private:
    QString lineTag() const;
    void hold();
    void holdExpired();

    Telephony *m_tapi;
    Wave *m_wave;
    const Journal &m_journal;
    DataHome m_home;
    QString m_linePlay;
    QString m_nextStep;
    // stopPlay reports the end of the playback it cut before it returns; that end is ours, not
    // the greeting's, and must not start the beep or a second hang-up.
    bool m_stopping = false;
    int m_maxHoldSeconds = kDefaultMaxHoldSeconds;
    int m_maxMessageSeconds = kDefaultMaxMessageSeconds;
    QString m_messageRoot;
    QString m_messagePath;
    // StopProc: the current step was cut by hand; its end starts nothing.
    bool m_halted = false;
    void recordMessage();
    ClockTimer m_holdTimer;
};

} // namespace quorvel
