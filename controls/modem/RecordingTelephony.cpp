/*
 * A Telephony whose line operations append a text entry to `operations` and return result codes
 * that the caller sets in public fields. With `autoEvents` on, it also checks line and call state
 * as a device would, and emits the resulting events later from the event loop, so listeners never
 * run inside the call. Methods such as `offerCall`, `ringOnce`, `connectCall`, `hangUpFarEnd` and
 * `sendDigit` act as the far side. `clearRecords` empties the logs but leaves state and results
 * alone.
 */
#include "controls/modem/RecordingTelephony.h"

#include "shared/modem/DialString.h"

namespace quorvel {

RecordingTelephony::RecordingTelephony(QObject *parent)
    : Telephony(parent)
{
}

int RecordingTelephony::initialize()
{
    operations.append(QStringLiteral("initialize"));
    return initializeResult;
}

// Entries in `errorTexts` win. Otherwise 0 reads "Success" and, for example, 5 reads "error 5".
QString RecordingTelephony::errorText(int code) const
{
    if (errorTexts.contains(code))
        return errorTexts.value(code);
    return code == 0 ? QStringLiteral("Success") : QStringLiteral("error %1").arg(code);
}

void RecordingTelephony::setLineIndex(int index)
{
    operations.append(QStringLiteral("setLineIndex(%1)").arg(index));
    m_lineIndex = index;
}

LineDeviceCaps RecordingTelephony::getDeviceCaps() const
{
    if (m_lineIndex < 0 || m_lineIndex >= devices.size())
        return {};
    return devices[m_lineIndex].caps;
}

int RecordingTelephony::lineOpen(int privilege, int mediaMode)
{
    operations.append(QStringLiteral("lineOpen(%1,%2)").arg(privilege).arg(mediaMode));
    // Every attempt is logged with the line index, but the line only counts as open when the
    // result is 0.
    opens.append({ m_lineIndex, privilege, mediaMode });
    if (lineOpenResult == 0)
        lineOpenState = true;
    return lineOpenResult;
}

int RecordingTelephony::lineClose()
{
    operations.append(QStringLiteral("lineClose"));
    ++closeCount;
    // With `autoEvents`, closing a line that is not open fails as on a device, even when
    // `lineCloseResult` is 0. The attempt is still counted.
    if (autoEvents && lineCloseResult == 0 && !lineOpenState)
        return kErrLineNotOpen;
    if (lineCloseResult == 0) {
        m_call = Call::None;
        lineOpenState = false;
        callConnected = false;
    }
    return lineCloseResult;
}

int RecordingTelephony::lineShutdown()
{
    operations.append(QStringLiteral("lineShutdown"));
    ++shutdownCount;
    if (lineShutdownResult == 0) {
        m_call = Call::None;
        lineOpenState = false;
        callConnected = false;
    }
    return lineShutdownResult;
}

int RecordingTelephony::getDeviceID(int deviceClass) const
{
    if (m_lineIndex < 0 || m_lineIndex >= devices.size())
        return -1;
    // The comm id is the index plus one, and `commPortPath` undoes that: id 3 gives
    // `devices[2].portPath`.
    if (deviceClass == kDeviceClassComm)
        return m_lineIndex + 1;
    if (deviceClass == kDeviceClassWaveOut)
        return devices[m_lineIndex].waveOutId;
    return -1;
}

QString RecordingTelephony::commPortPath(int portNumber) const
{
    const int index = portNumber - 1;
    return index >= 0 && index < devices.size() ? devices[index].portPath : QString();
}

int RecordingTelephony::lineAnswer()
{
    operations.append(QStringLiteral("lineAnswer"));
    ++answerCount;
    // A nonzero `answerResult` is returned whatever the state. Without `autoEvents`, 0 comes back
    // and nothing follows.
    if (answerResult != 0 || !autoEvents)
        return answerResult;
    if (!lineOpenState)
        return kErrLineNotOpen;
    if (m_call != Call::Offered)
        return kErrInvalidCallState;
    // The connection is reported from the event loop, after `lineAnswer` has returned 0.
    QMetaObject::invokeMethod(this, &RecordingTelephony::connectCall, Qt::QueuedConnection);
    return 0;
}

int RecordingTelephony::lineDrop()
{
    operations.append(QStringLiteral("lineDrop"));
    ++dropCount;
    // The call is cleared at once. Disconnect, which also ends a recording with the hang-up
    // reason, and then idle follow in that order from the event loop.
    if (dropResult == 0 && autoEvents) {
        if (!lineOpenState)
            return kErrLineNotOpen;
        if (m_call == Call::None)
            return kErrInvalidCallState;
        m_call = Call::None;
        QMetaObject::invokeMethod(
            this,
            [this] {
                hangUpFarEnd();
                goIdle();
            },
            Qt::QueuedConnection);
    }
    return dropResult;
}

void RecordingTelephony::lineMakeCall(const QString &number)
{
    operations.append(QStringLiteral("lineMakeCall(%1)").arg(number));
    dialled.append(number);
    if (!autoEvents)
        return;
    // Refusals arrive later as `lineError`, since the call returns nothing. The number is logged
    // before the checks of open line, valid number and free call.
    if (!lineOpenState)
        return refuseLater(kErrLineNotOpen);
    if (!dialString(number))
        return refuseLater(kErrInvalidNumber);
    if (m_call != Call::None)
        return refuseLater(kErrInvalidCallState);
    m_call = Call::Dialing;
    QMetaObject::invokeMethod(this, &RecordingTelephony::startDialing, Qt::QueuedConnection);
}

void RecordingTelephony::refuseLater(int code)
{
    QMetaObject::invokeMethod(
        this, [this, code] { emit lineError(code); }, Qt::QueuedConnection);
}

int RecordingTelephony::lineRecordStart(const QString &root, const QString &path, int maxSeconds)
{
    Q_UNUSED(root);
    operations.append(QStringLiteral("lineRecordStart(%1,%2)").arg(path).arg(maxSeconds));
    // A set `recordResult` wins over the call-state check; `root` is not used.
    if (recordResult != 0)
        return recordResult;
    if (autoEvents && !callConnected)
        return kErrInvalidCallState;
    recording = true;
    recordPath = path;
    return 0;
}

int RecordingTelephony::lineRecordStop()
{
    operations.append(QStringLiteral("lineRecordStop"));
    if (recording)
        finishRecording(kRecordStopped, 0, 0);
    return 0;
}

void RecordingTelephony::finishRecording(int reason, qint64 samples, qint64 soundSamples)
{
    // The guard makes each recording end, and emit, only once.
    if (!recording)
        return;
    recording = false;
    emit recordEnded(reason, samples, soundSamples);
}

void RecordingTelephony::failRecording(int code, qint64 samples, qint64 soundSamples)
{
    if (!recording)
        return;
    // The error is emitted before the `recordEnded` that carries the failed reason.
    emit lineError(code);
    finishRecording(kRecordFailed, samples, soundSamples);
}

int RecordingTelephony::lineMonitorDigits(bool on)
{
    operations.append(QStringLiteral("lineMonitorDigits(%1)").arg(on ? "true" : "false"));
    monitorRequests.append(on);
    if (autoEvents && monitorResult == 0 && !lineOpenState)
        return kErrLineNotOpen;
    // The monitoring state only changes when the request succeeds.
    if (monitorResult == 0)
        monitoringDigits = on;
    return monitorResult;
}

void RecordingTelephony::offerCall()
{
    m_call = Call::Offered;
    emit inComeCall();
}

void RecordingTelephony::ringOnce(int count)
{
    emit ring(count);
}

void RecordingTelephony::sendCallerId(const QString &name, const QString &number)
{
    emit callerID(name, number);
}

void RecordingTelephony::connectCall()
{
    m_call = Call::Connected;
    callConnected = true;
    emit connected();
}

void RecordingTelephony::hangUpFarEnd()
{
    finishRecording(kRecordHangUp, 0, 0);
    callConnected = false;
    emit disconnected();
}

void RecordingTelephony::goIdle()
{
    m_call = Call::None;
    callConnected = false;
    emit idle();
}

void RecordingTelephony::sendDigit(QChar digit)
{
    // With `autoEvents`, digits are emitted only while monitoring is on and a call is connected.
    if (autoEvents && !(monitoringDigits && callConnected))
        return; // a modem line reports no digits nobody asked for
    emit digitReceived(digit);
}

void RecordingTelephony::startDialing()
{
    m_call = Call::Dialing;
    emit dialing();
}

void RecordingTelephony::loseDevice()
{
    // Losing the device closes the line; `returnDevice` reopens it with no call.
    m_call = Call::None;
    lineOpenState = false;
    callConnected = false;
    emit deviceLost();
}

void RecordingTelephony::returnDevice()
{
    lineOpenState = true;
    emit deviceReturned();
}

void RecordingTelephony::clearRecords()
{
    operations.clear();
    opens.clear();
    dialled.clear();
    monitorRequests.clear();
    // Only the logs and counters are reset; results, state and `devices` remain.
    answerCount = dropCount = closeCount = shutdownCount = 0;
}

} // namespace quorvel
