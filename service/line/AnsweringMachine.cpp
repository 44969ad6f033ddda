#include "service/line/AnsweringMachine.h"

#include "controls/audio/Wave.h"
#include "controls/modem/Telephony.h"
#include "shared/contacts/GreetingFiles.h"
#include "shared/journal/Journal.h"

#include <QFileInfo>

namespace quorvel {

namespace {
const QString kPlayTag = QStringLiteral("PlayToLine:Wave1.StartPlayACM");
// Chunk size for line playback: 50 ms of 8 kHz 16-bit audio, small enough that a hang-up
// cuts the greeting at once.
constexpr int kLineBufferBytes = 800;
} // namespace

AnsweringMachine::AnsweringMachine(Telephony *tapi, Wave *lineWave, const Journal &journal,
                                   DataHome home, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_tapi(tapi)
    , m_wave(lineWave)
    , m_journal(journal)
    , m_home(std::move(home))
    , m_holdTimer(clock, [this] { holdExpired(); })
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(m_maxHoldSeconds * 1000);
}

AnsweringMachine::AnsweringMachine(Telephony *tapi, Wave *lineWave, const Journal &journal,
                                   DataHome home, QObject *parent)
    : AnsweringMachine(tapi, lineWave, journal, std::move(home), journal.clock(), parent)
{
}

void AnsweringMachine::setMaxHoldSeconds(int seconds)
{
    m_maxHoldSeconds = seconds > 0 ? seconds : kDefaultMaxHoldSeconds;
    m_holdTimer.setInterval(qint64(m_maxHoldSeconds) * 1000);
}

QString AnsweringMachine::defaultGreetingFile()
{
    return QString::fromLatin1(GreetingFiles::kDefaultGreeting) + QStringLiteral(".wav");
}

QString AnsweringMachine::lineTag() const
{
    return QString::number(m_tapi ? m_tapi->lineIndex() : 0);
}

bool AnsweringMachine::start(const QString &greetingFile, bool monitorDigits)
{
    if (monitorDigits && m_tapi) {
        const int r = m_tapi->lineMonitorDigits(true);
        m_journal.journalWrite(m_tapi->errorText(r), r,
                               QStringLiteral("Tapi.LineMonitorDigits(") + lineTag() + ')');
    }

    QString path = m_home.greetsDir() + '/' + greetingFile;
    int r = 0;
    if (!m_home.contains(path, QStringLiteral("Greets")) || QFileInfo(path).isDir()) {
        // A greeting name from the settings or a contact that leads out of Greets/ is not
        // played: the line would otherwise read any file the service can reach.
        m_journal.journalWrite(QStringLiteral("Greeting is not a file in Greets: ") + greetingFile,
                               0, QStringLiteral("ErrTapi1_Connected"));
        r = -1;
    } else {
        if (!QFileInfo::exists(path)) {
            // A greeting never chosen, or deleted since, would end every answered call with
            // nothing played, and no caller could leave a message.
            const QString fallback = defaultGreetingFile();
            const QString fallbackPath = m_home.greetsDir() + '/' + fallback;
            if (greetingFile != fallback && m_home.contains(fallbackPath, QStringLiteral("Greets"))
                && QFileInfo(fallbackPath).isFile()) {
                const QString what = greetingFile == QLatin1String(".wav")
                    ? QStringLiteral("No greeting is chosen")
                    : QStringLiteral("Greeting \"") + greetingFile
                        + QStringLiteral("\" is missing");
                m_journal.journalWrite(what + QStringLiteral("; playing ") + fallback
                                           + QStringLiteral(" instead"),
                                       0, QStringLiteral("ErrTapi1_Connected"));
                path = fallbackPath;
            }
        }
        r = playToLine(path);
    }
    if (r != 0) {
        dropCall();
        return false;
    }
    emit greetingStarted();
    m_halted = false;
    m_linePlay = kPlayGreet;
    m_nextStep = kStepMessage;
    return true;
}

int AnsweringMachine::playToLine(const QString &path)
{
    if (!m_wave || !m_tapi)
        return -1;
    const int device = m_tapi->getDeviceID(Telephony::kDeviceClassWaveOut);
    const int r = m_wave->startPlayACM(path, WaveFormat::line(), device, kLineBufferBytes);
    m_journal.journalWrite(m_wave->playErrorText(r), r, kPlayTag);
    return r;
}

void AnsweringMachine::playDone(bool remoteCaller, bool machineAnswer, bool beepAndWait)
{
    if (m_stopping)
        return;
    if (!m_tapi || !m_tapi->isCallConnected()) {
        dropCall();
        return;
    }
    if (remoteCaller) {
        // The owner stays on the line; the hold limit still guards a missed hang-up.
        if (m_nextStep == kStepMessage)
            hold();
        return;
    }
    if (!machineAnswer || m_halted)
        return;
    if (!m_messagePath.isEmpty()) {
        // Greeting, beep, message; without a beep file the recording starts after the greeting.
        if (m_nextStep == kStepMessage && QFileInfo::exists(m_home.beepFile())) {
            if (playToLine(m_home.beepFile()) == 0) {
                m_nextStep = kStepBeep;
                return;
            }
        }
        if (m_nextStep == kStepMessage || m_nextStep == kStepBeep)
            recordMessage();
        return;
    }
    if (m_nextStep == kStepMessage) {
        if (!beepAndWait) {
            dropCall();
            return;
        }
        if (QFileInfo::exists(m_home.beepFile())) {
            playToLine(m_home.beepFile());
            m_nextStep = kStepBeep;
        }
        hold();
    }
}

void AnsweringMachine::setMessageTarget(const QString &root, const QString &path)
{
    m_messageRoot = root;
    m_messagePath = path;
}

void AnsweringMachine::setMaxMessageSeconds(int seconds)
{
    m_maxMessageSeconds = seconds > 0 ? seconds : kDefaultMaxMessageSeconds;
}

void AnsweringMachine::recordMessage()
{
    m_linePlay.clear();
    m_nextStep = kStepRecord;
    if (startRecording(m_messageRoot, m_messagePath, m_maxMessageSeconds) != 0)
        hold(); // no message, but the caller is not cut off either
}

int AnsweringMachine::startRecording(const QString &root, const QString &path, int maxSeconds)
{
    if (!m_tapi)
        return -1;
    // The recording has its own length limit; the hold time is for a line that only waits.
    m_holdTimer.stop();
    const int r = m_tapi->lineRecordStart(root, path, maxSeconds);
    m_journal.journalWrite(m_tapi->errorText(r), r,
                           QStringLiteral("RecMessage:Tapi.LineRecordStart(") + lineTag() + ')');
    if (r == 0)
        emit recordingStarted();
    return r;
}

bool AnsweringMachine::isRecording() const
{
    return m_tapi && m_tapi->isLineRecording();
}

void AnsweringMachine::stopProcess()
{
    m_halted = true;
    m_holdTimer.stop();
    stopLineAudio();
    m_linePlay.clear();
    m_nextStep.clear();
}

void AnsweringMachine::stopRecMessage()
{
    if (m_tapi && m_tapi->isLineRecording()) {
        const int r = m_tapi->lineRecordStop();
        m_journal.journalWrite(m_tapi->errorText(r), r,
                               QStringLiteral("StopRecMessage:Tapi.LineRecordStop(") + lineTag()
                                   + ')');
    }
    if (!m_wave)
        return;
    const int r = m_wave->stopRecord();
    m_journal.journalWrite(m_wave->recordErrorText(r), r,
                           QStringLiteral("StopRecMessage:Wave1.StopRecord"));
}

void AnsweringMachine::stopLineAudio()
{
    if (m_tapi && m_tapi->isLineRecording())
        m_tapi->lineRecordStop();
    if (!m_wave)
        return;
    m_stopping = true;
    if (m_wave->isRecording())
        m_wave->stopRecord();
    if (m_wave->isPlaying())
        m_wave->stopPlay();
    m_stopping = false;
}

void AnsweringMachine::dropCall()
{
    m_holdTimer.stop();
    stopLineAudio();
    if (!m_tapi)
        return;
    const int r = m_tapi->lineDrop();
    m_journal.journalWrite(m_tapi->errorText(r), r,
                           QStringLiteral("Tapi.LineDrop(") + lineTag() + ')');
}

void AnsweringMachine::reset()
{
    m_holdTimer.stop();
    m_halted = false;
    m_messagePath.clear();
    m_linePlay.clear();
    m_nextStep.clear();
}

void AnsweringMachine::recordingFailed(bool message)
{
    if (message)
        dropCall();
    hold();
}

void AnsweringMachine::hold()
{
    m_holdTimer.start();
}

void AnsweringMachine::holdExpired()
{
    // The line went idle meanwhile (reset stops the timer), so the call is still up: the
    // modem missed the caller's hang-up, or the caller never hung up.
    m_journal.journalWrite(QStringLiteral("Line held ") + QString::number(m_maxHoldSeconds)
                               + QStringLiteral(" seconds without a hang-up; dropping the call"),
                           0, QStringLiteral("AnsweringMachine:MaxHold"));
    dropCall();
}

} // namespace quorvel
