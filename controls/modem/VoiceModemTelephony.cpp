/*
 * Drives a voice modem on a serial port as a Telephony line. initialize probes the candidate ports
 * into a device list, and lineOpen opens the selected port and runs the AT setup. From then on,
 * the channel's unsolicited result lines and DLE events drive a call state machine that emits the
 * Telephony signals. m_generation is bumped on every open, close and fault, so a queued emission
 * or command reply can tell that its line is gone; after any emit the code re-checks the
 * generation and call state, because the handler may have dropped the call or closed the line.
 * Playback goes through LinePlayback, recording ends only through finishRecording, and a poll
 * timer watches and reopens a lost port.
 */
#include "controls/modem/VoiceModemTelephony.h"

#include "controls/audio/LineAudio.h"
#include "controls/modem/LinePlayback.h"
#include "controls/modem/ModemLineAudioSink.h"
#include "shared/modem/CallerIdLine.h"
#include "shared/modem/DialString.h"
#include "shared/modem/DleDecoder.h"

#include <QFileInfo>
#include <QPointer>

namespace quorvel {

namespace {

// The rate the voice compression is negotiated at (AT+VSM) and the playback path works in.
constexpr int kSampleRate = LinePlayback::kSampleRate;

} // namespace

VoiceModemTelephony::VoiceModemTelephony(const Clock &clock, VoiceModemConfig config,
                                         QObject *parent)
    : Telephony(parent)
    , m_config(std::move(config))
    , m_clock(clock)
    , m_probe(m_config)
    , m_channel(new ModemChannel(this))
    , m_ringTimer(clock, [this] { onRingTimeout(); })
    , m_settleTimer(clock, [this] { reportCallerId(); })
    , m_dialTimer(clock, [this] { onDialTimeout(); })
    , m_recordTimer(clock, [this] { finishRecording(kRecordMaxLength, true); })
{
    // The playback object reaches back into this line only through these callbacks: the current
    // generation, the reply check (which may fault the line), the report of a refusal, and the
    // sink of a device index, which is null outside the device list.
    LinePlayback::Line line;
    line.generation = [this] { return m_generation; };
    line.replyUsable = [this](const ModemReply &r) { return replyUsable(r); };
    line.refused = [this] {
        // failWith stores the text and returns the code, so lineError carries kErrModemRefused and
        // errorText(kErrModemRefused) then reads this message.
        emit lineError(
            failWith(kErrModemRefused, QStringLiteral("the modem refused to play audio")));
    };
    line.sinkOf = [this](int index) {
        return index >= 0 && index < m_devices.size() ? m_devices[index].sink : nullptr;
    };
    m_playback = new LinePlayback(m_channel, m_clock, m_config, std::move(line), this);

    // All modem input reaches the call state machine through these channel signals; nothing reads
    // the port directly.
    connect(m_channel, &ModemChannel::unsolicitedLine, this, &VoiceModemTelephony::onLine);
    connect(m_channel, &ModemChannel::dleEvent, this, &VoiceModemTelephony::onDleEvent);
    connect(m_channel, &ModemChannel::lost, this, &VoiceModemTelephony::onLost);
    connect(m_channel, &ModemChannel::voiceData, this, &VoiceModemTelephony::onVoiceData);
    connect(m_channel, &ModemChannel::receiveEnded, this, &VoiceModemTelephony::onReceiveEnded);

    // Clamped so a zero or tiny setting still polls: devicePollMs 0 gives a 50 ms interval.
    m_pollTimer.setInterval(qMax(50, m_config.devicePollMs));
    connect(&m_pollTimer, &QTimer::timeout, this, &VoiceModemTelephony::onPoll);
}

VoiceModemTelephony::~VoiceModemTelephony()
{
    // The line is closed with an attempt to hang up before the registry entries of the sinks are
    // removed.
    closeLine(true);
    for (Device &d : m_devices) {
        if (m_config.audioRegistry && d.sinkId >= 0)
            m_config.audioRegistry->remove(d.sinkId);
    }
}

// The text stays until the same code fails again, so errorText(code) gives the latest cause
// recorded for that code.
int VoiceModemTelephony::failWith(int code, const QString &text)
{
    m_errorTexts.insert(code, text);
    return code;
}

// Queued, so the emission runs from the event loop after the current method has returned; callers
// capture the generation when the emission must be skipped after a close.
void VoiceModemTelephony::emitLater(std::function<void()> emitter)
{
    QMetaObject::invokeMethod(this, std::move(emitter), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Devices

int VoiceModemTelephony::initialize()
{
    // The list is rebuilt from scratch on each call; only the open device's entry is carried over
    // unprobed.
    const QStringList paths = m_probe.candidatePaths();

    // An open or lost line whose port is no longer a candidate is closed first, so that it is not
    // carried into the new list.
    const QString openPath = m_lineState != LineState::Closed ? devicePath(m_openIndex) : QString();
    if (!openPath.isEmpty() && !paths.contains(openPath))
        closeLine(true);
    // Taken after the possible close: non-empty only when the open device is still among the
    // candidates.
    const QString keptPath = m_lineState != LineState::Closed ? devicePath(m_openIndex) : QString();

    QList<Device> devices;
    for (const QString &path : std::as_const(paths)) {
        // The open line's modem is busy with its calls; keep what is known about it.
        if (!keptPath.isEmpty() && path == keptPath) {
            // Its port is held by the channel, so it is copied as it is rather than probed again.
            devices.append(m_devices[m_openIndex]);
            continue;
        }
        Device d;
        d.path = path;
        // Only ports the probe accepts join the list; a port that fails is left out without an
        // error.
        if (m_probe.probe(d))
            devices.append(d);
    }

    // A device that stays keeps its voice output id; the others' sinks go.
    QList<Device> old = std::exchange(m_devices, devices);
    for (Device &d : m_devices) {
        d.sink = nullptr;
        d.sinkId = -1;
        for (Device &o : old) {
            if (o.path == d.path && o.sink) {
                d.sink = std::exchange(o.sink, nullptr);
                d.sinkId = o.sinkId;
                break;
            }
        }
    }
    for (Device &o : old) {
        if (!o.sink)
            continue;
        if (m_config.audioRegistry)
            m_config.audioRegistry->remove(o.sinkId);
        o.sink->deleteLater();
    }
    // Recomputed because the kept device can sit at another position in the new list; it stays -1
    // when nothing was kept.
    m_openIndex = -1;
    for (int i = 0; i < m_devices.size(); ++i) {
        registerSink(m_devices[i], i);
        if (!keptPath.isEmpty() && m_devices[i].path == keptPath)
            m_openIndex = i;
    }
    // A running playback follows its device to the new index.
    if (m_playback->isActive())
        m_playback->setDevice(m_openIndex);
    // Never fails: finding no modem leaves an empty list and deviceCount 0.
    return 0;
}

void VoiceModemTelephony::registerSink(Device &device, int index)
{
    // A carried-over sink keeps its registry id; only its index is updated.
    if (device.sink) {
        device.sink->setDeviceIndex(index); // indexes may have shifted with the new list
        return;
    }
    // Without a registry sinkId stays -1, so getDeviceID(2) reports -1.
    device.sink = new ModemLineAudioSink(this, index, this);
    if (m_config.audioRegistry)
        device.sinkId = m_config.audioRegistry->add(device.sink);
}

int VoiceModemTelephony::deviceCount() const
{
    return m_devices.size();
}

QString VoiceModemTelephony::devicePath(int index) const
{
    return index >= 0 && index < m_devices.size() ? m_devices[index].path : QString();
}

LineDeviceCaps VoiceModemTelephony::getDeviceCaps() const
{
    // Reports the selected index (m_lineIndex), which need not be the open one; out of range gives
    // empty caps.
    if (m_lineIndex < 0 || m_lineIndex >= m_devices.size())
        return {};
    return m_devices[m_lineIndex].caps;
}

int VoiceModemTelephony::getDeviceID(int deviceClass) const
{
    if (m_lineIndex < 0 || m_lineIndex >= m_devices.size())
        return -1;
    // Example: selected index 0 gives port number 1, and commPortPath(1) maps back to
    // devicePath(0).
    if (deviceClass == kDeviceClassComm)
        return m_lineIndex + 1; // port numbers count from 1, as serial ports always have
    if (deviceClass == kDeviceClassWaveOut)
        return m_devices[m_lineIndex].sinkId;
    return -1;
}

QString VoiceModemTelephony::commPortPath(int portNumber) const
{
    // The inverse of getDeviceID(22); 0 or a number past the list gives "".
    return devicePath(portNumber - 1);
}

std::optional<VoiceCompression> VoiceModemTelephony::voiceCompression() const
{
    // Only an open line reports a compression; a closed or lost one gives nullopt.
    return m_lineState == LineState::Open ? m_compression : std::nullopt;
}

QString VoiceModemTelephony::errorText(int code) const
{
    // A recorded text wins over the fixed one, so a port error such as kErrPortBusy reads the
    // serial port's own message.
    if (code == 0)
        return QStringLiteral("Success");
    const auto it = m_errorTexts.constFind(code);
    if (it != m_errorTexts.constEnd())
        return *it;
    switch (code) {
    case kErrBadDevice:
        return QStringLiteral("no line device at this index");
    case kErrLineNotOpen:
        return QStringLiteral("the line is not open");
    case kErrNotResponding:
        return QStringLiteral("modem not responding");
    case kErrPortBusy:
        return QStringLiteral("the modem's port is in use by another program");
    case kErrPortAlreadyOpen:
        return QStringLiteral("the modem's port is already open in this program");
    case kErrPortPermission:
        return QStringLiteral("no permission to open the modem's port");
    case kErrPortNotFound:
        return QStringLiteral("the modem's port does not exist");
    case kErrPortFailed:
        return QStringLiteral("the modem's port cannot be opened");
    case kErrInvalidCallState:
        return QStringLiteral("no call in a state for this operation");
    case kErrNoVoice:
        return QStringLiteral("the modem has no usable voice mode");
    case kErrModemRefused:
        return QStringLiteral("the modem refused the command");
    case kErrDeviceLost:
        return QStringLiteral("the modem went away");
    case kErrInvalidNumber:
        return QStringLiteral("not a number that can be dialled");
    case kErrRecordFile:
        return QStringLiteral("the message file cannot be created");
    case kErrRecording:
        return QStringLiteral("the line is recording already");
    }
    return QStringLiteral("unknown error %1").arg(code);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

bool VoiceModemTelephony::isLineOpen() const
{
    // True only when the selected index is the open device: selecting another index makes the line
    // read closed while its port stays open.
    return m_lineState == LineState::Open && m_openIndex == m_lineIndex;
}

int VoiceModemTelephony::lineOpen(int privilege, int mediaMode)
{
    // Every privilege gets the same line: a modem has one call at a time, and taking a ringing
    // call over from the serial caller-ID reader is simply opening the port while it rings.
    // That call's caller ID is behind it, read from the port.
    Q_UNUSED(mediaMode);
    // Checked against the selected index; lineOpen ignores mediaMode.
    if (m_lineIndex < 0 || m_lineIndex >= m_devices.size())
        return kErrBadDevice;
    if (isLineOpen())
        return 0;
    // A lost line's port is closed already, so closeLine writes nothing to it and only resets the
    // state.
    if (m_lineState != LineState::Closed)
        closeLine(true); // another device's line, or this one while it is away
    const int r = openLine(m_lineIndex);
    if (r == 0) {
        // Kept until the next call starts, where startCall moves it into m_takenOver.
        // isNewCallersBlock then treats caller ID that follows a ring as a new caller's, because
        // the taken-over call's own caller ID came before the port was opened.
        m_takeOverPending = privilege == kPrivilegeTakeOver;
        // Polling runs while the line is open or lost; closeLine stops it.
        m_pollTimer.start();
    }
    return r;
}

int VoiceModemTelephony::openLine(int index)
{
    Device &device = m_devices[index];
    // Each open failure of the serial port maps to its own code, with the port's message as the
    // text.
    if (!m_channel->open(device.path, m_probe.portSettings())) {
        const SerialPort &port = m_channel->port();
        const QString text = port.errorString();
        switch (port.error()) {
        case SerialPort::Busy:
            return failWith(kErrPortBusy, text);
        case SerialPort::AlreadyOpen:
            return failWith(kErrPortAlreadyOpen, text);
        case SerialPort::PermissionDenied:
            return failWith(kErrPortPermission, text);
        case SerialPort::NotFound:
            return failWith(kErrPortNotFound, text);
        default:
            return failWith(kErrPortFailed, text);
        }
    }
    // Unsolicited lines are held for the setup exchange and released only after the call state
    // below is reset. A failed setup closes the port again and leaves the line state as it was.
    m_channel->holdUnsolicited(true);
    const int r = setUpModem(device);
    if (r != 0) {
        m_channel->close();
        return r;
    }
    m_openIndex = index;
    m_lineState = LineState::Open;
    // Replies and queued emissions from before this open now carry a stale generation and are
    // ignored.
    ++m_generation;
    resetCall();
    m_call = CallState::Idle;
    m_monitorDigits = false;
    m_channel->holdUnsolicited(false);
    return 0;
}

int VoiceModemTelephony::setUpModem(Device &device)
{
    const int bound = m_config.commandTimeoutMs;
    // Distinguishes a port that went away during the exchange (the channel closed) from a modem
    // that is only silent.
    const auto notResponding = [&]() {
        if (!m_channel->isOpen())
            return failWith(kErrDeviceLost,
                            SerialPort::errorText(SerialPort::DeviceLost, device.path));
        return failWith(kErrNotResponding,
                        QStringLiteral("modem not responding on ") + device.path);
    };
    if (!ModemProbe::wakeUp(*m_channel, bound))
        return notResponding();
    // The ATZ timeout fails the open; the ATE0 and ATV1 replies are not checked at all.
    if (m_channel->exec("ATZ", bound).timedOut)
        return notResponding();
    m_channel->exec("ATE0", bound);
    m_channel->exec("ATV1", bound);
    // Identification runs once per device; the flag travels with the device entry that initialize
    // carries over.
    if (!device.identified) {
        if (!m_probe.identify(device, *m_channel))
            return notResponding();
    }
    // Caller-ID reporting is lost with every reset; V.253 spelling first, then the Rockwell one.
    m_callerIdOn = false;
    // The first spelling the modem accepts wins. An ERROR to both leaves caller ID off without
    // failing the open, but a timeout fails it.
    for (const char *cmd : { "AT+VCID=1", "AT#CID=1" }) {
        const ModemReply r = m_channel->exec(cmd, bound);
        if (r.timedOut)
            return notResponding();
        if (r.ok()) {
            m_callerIdOn = true;
            break;
        }
    }
    m_compression.reset();
    m_voiceMode = false;
    // The voice setup is tried only for devices whose caps report voice. An ERROR to AT+FCLASS=8
    // leaves m_voiceMode false and no compression, so lineRecordStart returns kErrNoVoice and
    // playbackStart refuses.
    if (device.caps.voice) {
        const ModemReply fclass = m_channel->exec("AT+FCLASS=8", bound);
        if (fclass.timedOut)
            return notResponding();
        if (fclass.ok()) {
            m_voiceMode = true;
            // Tried in the order VoiceFormatList::usable gives them; the first one for which
            // "AT+VSM=<id>,<rate>" is accepted becomes the line's compression. If none is
            // accepted, voice mode is on without a compression.
            const QList<VoiceCompression> candidates
                = VoiceFormatList::usable(device.methods, kSampleRate);
            for (const VoiceCompression &m : std::as_const(candidates)) {
                const ModemReply r = m_channel->exec("AT+VSM=" + QByteArray::number(m.id) + ','
                                                         + QByteArray::number(kSampleRate),
                                                     bound);
                if (r.timedOut)
                    return notResponding();
                if (r.ok()) {
                    m_compression = m;
                    break;
                }
            }
            // Only a timeout of this command matters; its result is not checked.
            if (m_channel->exec("AT+VLS=0", bound).timedOut)
                return notResponding();
        }
    }
    // A port that vanished during the exchange fails the open even if every command got a reply.
    return m_channel->isOpen() ? 0 : notResponding();
}

void VoiceModemTelephony::closeLine(bool hangUp)
{
    // Timers are stopped first so that none fires into the line while it is being taken down.
    m_ringTimer.stop();
    m_settleTimer.stop();
    m_dialTimer.stop();
    m_pollTimer.stop();
    if (m_channel->isOpen() && hangUp) {
        // Best effort on the way out: end a transmission and put the line on hook, so the
        // modem is not left off hook when the port closes (most also hang up on DTR drop).
        QByteArray bye;
        // A reception in progress is ended, and an end-of-data marker ends a transmission or
        // playback.
        if (m_channel->isReceiving())
            bye += QByteArray("\x10!", 2);
        if (m_channel->isTransmitting() || m_playback->isActive())
            bye += Dle::endOfData();
        // ATH only when the modem is off hook: an offered or ignored call was never answered.
        if (callActive() && m_call != CallState::Offering && m_call != CallState::Ignoring)
            bye += "ATH\r";
        if (!bye.isEmpty()) {
            // Written raw and not waited for, because the port closes on the next line.
            m_channel->writeRaw(bye);
        }
    }
    m_channel->close();
    // The port is closed already, so the recording ends without telling the modem and reports
    // kRecordStopped.
    if (m_record != RecordState::None)
        finishRecording(kRecordStopped, false);
    // The sink is notified only at the end, after the line reads closed, so its handler sees the
    // final state.
    ModemLineAudioSink *sink = m_playback->abandon();
    m_lineState = LineState::Closed;
    m_openIndex = -1;
    m_takeOverPending = false;
    // Discards every pending reply and queued emission of the line that was open.
    ++m_generation;
    resetCall();
    m_call = CallState::Idle;
    if (sink)
        sink->notifyFinished();
}

int VoiceModemTelephony::lineClose()
{
    // A lost line's port is closed already: it is closed without a hang-up, and the close
    // succeeds.
    if (m_lineState == LineState::Lost) {
        closeLine(false);
        return 0;
    }
    // Fails only on a closed line; an open port is closed even when another index is selected.
    if (!isLineOpen() && m_lineState != LineState::Open)
        return kErrLineNotOpen;
    closeLine(true);
    return 0;
}

int VoiceModemTelephony::lineShutdown()
{
    // Never fails; a closed line is left alone.
    if (m_lineState != LineState::Closed)
        closeLine(true);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Modem input

void VoiceModemTelephony::onLine(const QByteArray &line, AtResult result)
{
    switch (result) {
    case AtResult::Ring:
        onRing();
        return;
    // VCON connects only a dialled call; an answered call is connected by the ATA reply handler
    // instead.
    case AtResult::Vcon:
        if (m_call == CallState::Dialing) {
            m_dialTimer.stop();
            m_call = CallState::Connected;
            emit connected();
        }
        return;
    case AtResult::NoCarrier:
    case AtResult::Busy:
    case AtResult::NoDialtone:
    case AtResult::NoAnswer:
        // These end only a call that is off hook; during answering the ATA reply handler receives
        // them.
        if (m_call == CallState::Connected || m_call == CallState::Dialing)
            farEndGone();
        return;
    case AtResult::Text:
        // Unparsed text is dropped.
        if (const auto cid = CallerIdLine::parse(line))
            onCallerIdLine(*cid);
        return; // anything else is noise or an answer that came too late
    default:
        return;
    }
}

void VoiceModemTelephony::onDleEvent(char event)
{
    if (event == 'R') {
        // Only a modem in voice mode reports rings as DLE R; in data mode the pair is a stray
        // 0x10 in line noise and must not make a call.
        if (m_voiceMode)
            onRing();
        return;
    }
    // Digits are dropped unless monitoring is on and a call is connected.
    if (Dle::isDtmfDigit(event)) {
        if (m_monitorDigits && m_call == CallState::Connected)
            emit digitReceived(QChar::fromLatin1(event));
        return;
    }
    // Example: a busy tone during a recording gives recordEnded(kRecordBusy) first; farEndGone
    // then finds no recording and only ends the call.
    if (Dle::isHangupEvent(event)
        && (m_call == CallState::Connected || m_call == CallState::Dialing)) {
        if (m_record != RecordState::None) {
            const quint64 gen = m_generation;
            const int reason = event == 's' || event == 'q' ? kRecordSilence
                : event == 'b'                              ? kRecordBusy
                : event == 'd'                              ? kRecordDialTone
                                                            : kRecordHangUp;
            finishRecording(reason, true);
            // The recordEnded handler may have closed the line or dropped the call; then the end
            // of the call is not reported here.
            if (gen != m_generation || m_call != CallState::Connected)
                return;
        }
        farEndGone();
    }
}

void VoiceModemTelephony::onRing()
{
    const quint64 gen = m_generation;
    switch (m_call) {
    case CallState::Idle:
        // The first ring of a call starts it. If the inComeCall handler answers, drops or closes
        // at once, this ring is not counted and ring is not emitted.
        startCall();
        emit inComeCall();
        if (gen != m_generation || m_call != CallState::Offering)
            return;
        break;
    case CallState::Offering:
    case CallState::Answering:
        break;
    case CallState::Ignoring:
        // A dropped call's rings only keep the ring timer alive, so the call reads over once they
        // stop; no signal is emitted.
        m_ringSinceCallerId = true;
        m_ringTimer.start(m_config.ringTimeoutMs);
        return;
    default:
        return; // a connected or dialling line does not ring
    }
    ++m_ringCount;
    m_ringSinceCallerId = true;
    m_ringTimer.start(m_config.ringTimeoutMs);
    // Caller ID comes between the first and second ring; by the second it is whatever came,
    // and a line without the service reports the caller unknown, once.
    if (!m_callerIdReported && (!m_callerId.isEmpty() || m_ringCount >= 2)) {
        reportCallerId();
        if (gen != m_generation || !callActive())
            return;
    }
    emit ring(m_ringCount);
}

bool VoiceModemTelephony::isNewCallersBlock() const
{
    // The exchange sends caller ID once, next to a call's first ring. A caller who gives up
    // and redials within the ring timeout leaves no gap the modem reports: the new caller's
    // first ring looks like one more of the last call's, and only its caller ID tells.
    if (!m_ringSinceCallerId)
        return false;
    // For a dropped call, any caller ID after a ring is a new caller's.
    if (m_call == CallState::Ignoring)
        return true;
    // For an offered call, caller ID after a ring belongs to a new caller if the call had caller
    // ID already, was taken over, or has rung twice.
    return m_call == CallState::Offering
        && (!m_callerId.isEmpty() || m_takenOver || m_ringCount >= 2);
}

// Returns false when a handler closed the line or changed the call, so that the caller stops
// handling the caller ID line.
bool VoiceModemTelephony::startNextCall()
{
    const quint64 gen = m_generation;
    const bool wasOffered = m_call == CallState::Offering;
    m_call = CallState::Idle;
    resetCall();
    // The offered call ends with idle alone; a dropped one got disconnected and idle from lineDrop
    // already.
    if (wasOffered) {
        emit idle();
        if (gen != m_generation || m_call != CallState::Idle)
            return false;
    }
    startCall();
    // The ring before the block was the new caller's first.
    m_ringCount = 1;
    m_ringTimer.start(m_config.ringTimeoutMs);
    emit inComeCall();
    return gen == m_generation && m_call == CallState::Offering;
}

void VoiceModemTelephony::onCallerIdLine(const CallerIdLine &line)
{
    // Caller ID is meaningless while the line dials or hangs up.
    if (m_call == CallState::Dialing || m_call == CallState::Dropping)
        return;
    if (isNewCallersBlock() && !startNextCall())
        return;
    // Once the caller ID is reported, further lines of the same call are ignored, and so are those
    // of a dropped call unless they start a new one.
    if (m_callerIdReported || m_call == CallState::Ignoring)
        return;
    m_ringSinceCallerId = false;
    m_callerId.apply(line);
    // Stored only; startCall keeps it when the ring comes, and onRingTimeout clears it if none
    // does.
    if (m_call == CallState::Idle) {
        // Some exchanges send caller ID before the first ring; it waits for that ring, and is
        // forgotten if none comes.
        m_ringTimer.start(m_config.ringTimeoutMs);
        return;
    }
    // The settle timer restarts with each incomplete line, so the report comes callerIdSettleMs
    // after the burst's last line.
    if (m_callerId.isComplete())
        reportCallerId();
    else
        m_settleTimer.start(m_config.callerIdSettleMs);
}

// Reached from the settle timer, the second ring, a complete caller ID, and lineAnswer's queued
// emission.
void VoiceModemTelephony::reportCallerId()
{
    m_settleTimer.stop();
    // Reported at most once per incoming call, and never for an idle, dropped or hanging-up one.
    if (m_callerIdReported || !m_incoming || m_call == CallState::Idle
        || m_call == CallState::Ignoring || m_call == CallState::Dropping)
        return;
    m_callerIdReported = true;
    emit callerID(m_callerId.callerName(), m_callerId.callerNumber());
}

void VoiceModemTelephony::onRingTimeout()
{
    switch (m_call) {
    case CallState::Idle:
        m_callerId.clear(); // caller ID without a ring
        return;
    case CallState::Ignoring:
        // A dropped call's disconnected and idle went out from lineDrop, so it ends silently.
        m_call = CallState::Idle;
        resetCall();
        return;
    case CallState::Offering:
        // The caller gave up: a modem says nothing, the rings just stop.
        m_call = CallState::Idle;
        resetCall();
        emit idle();
        return;
    default:
        return;
    }
}

void VoiceModemTelephony::onDialTimeout()
{
    // No VCON within dialAnswerTimeoutMs: the call is treated as unanswered.
    if (m_call == CallState::Dialing)
        farEndGone();
}

void VoiceModemTelephony::onLost(const QString &detail)
{
    const QString path = m_openIndex >= 0 ? devicePath(m_openIndex) : QString();
    // Uses the open device's path for the message; the line state is changed by fault.
    fault(kErrDeviceLost, SerialPort::errorText(SerialPort::DeviceLost, path, detail));
}

void VoiceModemTelephony::onPoll()
{
    // With no open or lost device there is nothing to watch, so polling stops.
    if (m_openIndex < 0 || m_openIndex >= m_devices.size()) {
        m_pollTimer.stop();
        return;
    }
    const QString path = m_devices[m_openIndex].path;
    if (m_lineState == LineState::Open) {
        // A vanished path with the descriptor still quiet: the device is gone all the same.
        if (!m_channel->isOpen() || !QFileInfo::exists(path)
            || SerialPort::canonicalDevicePath(path) != m_channel->port().device())
            fault(kErrDeviceLost, SerialPort::errorText(SerialPort::DeviceLost, path));
        return;
    }
    // A lost line is reopened only once its path exists again.
    if (m_lineState != LineState::Lost || !QFileInfo::exists(path))
        return;
    const int index = m_openIndex;
    // On failure the line stays lost at the same index, so the next tick tries again. On success
    // openLine has set the line open and bumped the generation; the take-over privilege is not
    // restored.
    if (openLine(index) != 0) {
        m_lineState = LineState::Lost;
        m_openIndex = index;
        return;
    }
    emit deviceReturned();
}

// ---------------------------------------------------------------------------------------------
// Calls

bool VoiceModemTelephony::callActive() const
{
    // A dropped call still rings but is no longer active: it takes no hang-up and gets no
    // disconnected from fault.
    return m_call != CallState::Idle && m_call != CallState::Ignoring;
}

void VoiceModemTelephony::startCall()
{
    // Saved across resetCall, which clears the caller ID.
    const CallerIdRecord early = m_callerId; // caller ID that came before the first ring
    resetCall();
    m_callerId = early;
    m_incoming = true;
    // Consumed by the first call after lineOpen only.
    m_takenOver = m_takeOverPending;
    m_takeOverPending = false;
    m_call = CallState::Offering;
}

// Clears the timers and per-call flags; the caller sets m_call, and digit monitoring and any
// recording are left as they are.
void VoiceModemTelephony::resetCall()
{
    m_ringTimer.stop();
    m_settleTimer.stop();
    m_dialTimer.stop();
    m_ringCount = 0;
    m_incoming = false;
    m_disconnectedReported = false;
    m_callerIdReported = false;
    m_ringSinceCallerId = false;
    m_takenOver = false;
    m_hangUpSent = false;
    m_callerId.clear();
}

bool VoiceModemTelephony::isCallConnected() const
{
    return isLineOpen() && m_call == CallState::Connected;
}

int VoiceModemTelephony::lineAnswer()
{
    if (!isLineOpen())
        return kErrLineNotOpen;
    // Only a ringing call can be answered; Ignoring does not count, since that call was dropped.
    if (m_call != CallState::Offering)
        return failWith(kErrInvalidCallState, QStringLiteral("no ringing call to answer"));
    // Whatever caller ID is in goes out before the call connects.
    if (!m_callerIdReported && !m_callerId.isEmpty())
        emitLater([this, gen = m_generation] {
            if (gen == m_generation)
                reportCallerId();
        });
    m_call = CallState::Answering;
    // The ring timer would otherwise end the call as given up while the modem picks up.
    m_ringTimer.stop();
    const quint64 gen = m_generation;
    m_channel->send("ATA", m_config.answerTimeoutMs,
                    [this, gen](const ModemReply &r) {
                        // A reply that comes after a drop or close is ignored; lineDrop has
                        // already sent ATH.
                        if (gen != m_generation || m_call != CallState::Answering)
                            return; // dropped or closed meanwhile
                        if (!replyUsable(r))
                            return;
                        // Any of VCON, OK or CONNECT counts as picked up. The other listed results
                        // mean the call was gone before the modem could take it.
                        if (r.result == AtResult::Vcon || r.result == AtResult::Ok
                            || r.result == AtResult::Connect) {
                            m_call = CallState::Connected;
                            emit connected();
                            return;
                        }
                        // The call was gone before the modem could take it.
                        m_disconnectedReported = true;
                        m_call = CallState::Dropping;
                        emit disconnected();
                        if (gen == m_generation && m_call == CallState::Dropping)
                            hangUp();
                    },
                    { AtResult::Vcon, AtResult::Connect, AtResult::NoCarrier, AtResult::NoAnswer,
                      AtResult::Busy, AtResult::NoDialtone });
    return 0;
}

int VoiceModemTelephony::lineDrop()
{
    if (!isLineOpen())
        return kErrLineNotOpen;
    switch (m_call) {
    case CallState::Idle:
    case CallState::Ignoring:
        // Nothing to drop: an ignored call was dropped already.
        return failWith(kErrInvalidCallState, QStringLiteral("no call to drop"));
    case CallState::Dropping:
        // A second drop while hanging up succeeds without a second ATH.
        return 0;
    case CallState::Offering: {
        // A modem cannot refuse a ringing call; the call is over for us and its remaining
        // rings are let pass.
        m_call = CallState::Ignoring;
        m_ringSinceCallerId = false;
        m_settleTimer.stop();
        m_ringTimer.start(m_config.ringTimeoutMs);
        const quint64 gen = m_generation;
        emitLater([this, gen] {
            if (gen != m_generation)
                return;
            emit disconnected();
            if (gen == m_generation)
                emit idle();
        });
        return 0;
    }
    case CallState::Answering:
    case CallState::Connected:
    case CallState::Dialing:
        // A drop while answering makes the pending ATA reply be ignored, since the state is no
        // longer Answering.
        m_call = CallState::Dropping;
        m_dialTimer.stop();
        hangUp();
        return 0;
    }
    return 0;
}

void VoiceModemTelephony::farEndGone()
{
    const quint64 gen = m_generation;
    m_dialTimer.stop();
    // The recording ends with kRecordHangUp; if its handler closed the line, nothing more is
    // reported.
    if (m_record != RecordState::None) {
        // The recording is closed before the call's end is told, so its record can name it.
        finishRecording(kRecordHangUp, true);
        if (gen != m_generation)
            return;
    }
    m_call = CallState::Dropping;
    if (!m_disconnectedReported) {
        m_disconnectedReported = true;
        emit disconnected();
    }
    // The handler may have dropped the call itself already (then its ATH is on the way), or
    // closed the line.
    if (gen == m_generation && m_call == CallState::Dropping)
        hangUp();
}

void VoiceModemTelephony::hangUp()
{
    if (m_record != RecordState::None) {
        const quint64 gen = m_generation;
        // Example: lineDrop during a recording gives kRecordStopped; a far-end hang-up, already
        // reported as disconnected, gives kRecordHangUp.
        finishRecording(m_disconnectedReported ? kRecordHangUp : kRecordStopped, true);
        if (gen != m_generation)
            return;
    }
    if (m_playback->isActive())
        m_playback->finish(true);
    // One ATH per call, and only while the call is being dropped on an open port.
    if (!m_channel->isOpen() || m_call != CallState::Dropping || m_hangUpSent)
        return;
    m_hangUpSent = true;
    const quint64 gen = m_generation;
    m_channel->send("ATH", m_config.commandTimeoutMs, [this, gen](const ModemReply &r) {
        if (gen != m_generation)
            return;
        // A timed-out ATH faults the line through replyUsable instead of finishing the call.
        if (!replyUsable(r))
            return;
        finishCall();
    });
}

void VoiceModemTelephony::finishCall()
{
    if (m_call != CallState::Dropping)
        return;
    const quint64 gen = m_generation;
    // Example: a local drop of a connected call emits disconnected here and then idle after the
    // ATH reply. A far-end hang-up reported disconnected earlier and gets only idle.
    const bool reportDisconnect = !m_disconnectedReported;
    m_call = CallState::Idle;
    resetCall();
    if (reportDisconnect) {
        emit disconnected();
        if (gen != m_generation || m_call != CallState::Idle)
            return;
    }
    emit idle();
}

void VoiceModemTelephony::lineMakeCall(const QString &number)
{
    int error = 0;
    // Parsed before the state checks so that its error can be chosen; the checks run in order:
    // line, number, call.
    const auto dial = dialString(number);
    if (!isLineOpen())
        error = kErrLineNotOpen;
    else if (!dial)
        error = failWith(kErrInvalidNumber,
                         QStringLiteral("not a number that can be dialled: \"%1\"").arg(number));
    else if (m_call != CallState::Idle && m_call != CallState::Ignoring)
        error = failWith(kErrInvalidCallState, QStringLiteral("a call is already on the line"));
    else if (m_call == CallState::Ignoring)
        error = failWith(kErrInvalidCallState, QStringLiteral("the line is still ringing"));
    if (error) {
        // lineMakeCall returns nothing, so a refusal reaches the caller as lineError from the
        // event loop.
        emitLater([this, error] { emit lineError(error); });
        return;
    }
    resetCall();
    m_call = CallState::Dialing;
    const quint64 gen = m_generation;
    emitLater([this, gen] {
        if (gen == m_generation)
            emit dialing();
    });
    // Dialling takes time per digit (DTMF or pulse) and per pause.
    const int bound = m_config.commandTimeoutMs + dial->size() * 250 + dial->count(',') * 2000;
    // The trailing ';' returns the modem to command mode after dialling, so OK can come before the
    // far end answers; the dial timer then waits for VCON.
    m_channel->send("ATD" + *dial + ';', bound,
                    [this, gen](const ModemReply &r) {
                        if (gen != m_generation || m_call != CallState::Dialing)
                            return;
                        if (!replyUsable(r))
                            return;
                        if (r.result == AtResult::Vcon) {
                            m_call = CallState::Connected;
                            emit connected();
                            return;
                        }
                        if (r.result == AtResult::Ok) {
                            m_dialTimer.start(m_config.dialAnswerTimeoutMs);
                            return;
                        }
                        // The refusal's text is stored under kErrModemRefused, but it is reported
                        // as the call's end (disconnected, then idle), not as lineError.
                        if (r.result == AtResult::Error)
                            m_errorTexts.insert(kErrModemRefused,
                                                QStringLiteral("the modem refused to dial"));
                        farEndGone();
                    },
                    { AtResult::Vcon, AtResult::Busy, AtResult::NoDialtone, AtResult::NoCarrier,
                      AtResult::NoAnswer });
}

int VoiceModemTelephony::lineMonitorDigits(bool on)
{
    if (!isLineOpen())
        return kErrLineNotOpen;
    // Only the flag is stored; onDleEvent filters the digits. It lasts across calls until the line
    // is opened again.
    m_monitorDigits = on;
    return 0;
}

// A timeout with the port still open faults the line as not responding. Either way false tells the
// caller to drop the reply.
bool VoiceModemTelephony::replyUsable(const ModemReply &reply)
{
    if (!reply.timedOut)
        return true;
    const QString path = m_openIndex >= 0 ? devicePath(m_openIndex) : QString();
    if (!m_channel->isOpen())
        return false; // lost: onLost has handled it
    fault(kErrNotResponding, QStringLiteral("modem not responding on ") + path);
    return false;
}

void VoiceModemTelephony::fault(int code, const QString &detail)
{
    // Only an open line faults; a second fault while lost is ignored.
    if (m_lineState != LineState::Open)
        return;
    m_errorTexts.insert(code, detail);
    // Captured before resetCall so that the signals below describe the call that was up.
    const CallState call = m_call;
    const bool reportDisconnect = !m_disconnectedReported;
    const int index = m_openIndex;

    ModemLineAudioSink *sink = m_playback->abandon();
    m_channel->close();
    const bool wasRecording = m_record != RecordState::None;
    resetCall();
    m_call = CallState::Idle;
    m_lineState = LineState::Lost;
    m_openIndex = index;
    ++m_generation;
    m_pollTimer.start();

    // Each emission may delete this object, so every later step checks the QPointer first. The
    // order is: recordEnded, the sink's finish, lineError (not for a lost device, where deviceLost
    // says it), disconnected and idle for an active call, then deviceLost.
    QPointer<VoiceModemTelephony> self(this);
    if (wasRecording)
        finishRecording(code == kErrDeviceLost ? kRecordDeviceLost : kRecordFailed, false);
    if (!self)
        return;
    if (sink)
        sink->notifyFinished();
    if (!self)
        return;
    if (code != kErrDeviceLost)
        emit lineError(code);
    if (self && call != CallState::Idle && call != CallState::Ignoring) {
        if (reportDisconnect)
            emit disconnected();
        if (self)
            emit idle();
    }
    if (self)
        emit deviceLost();
}

// ---------------------------------------------------------------------------------------------
// Playback into the line

bool VoiceModemTelephony::playbackStart(int deviceIndex)
{
    // Playback needs a connected call on the open device and a negotiated compression.
    if (m_lineState != LineState::Open || deviceIndex != m_openIndex
        || m_call != CallState::Connected || !m_compression)
        return false;
    return m_playback->start(deviceIndex, *m_compression->format);
}

bool VoiceModemTelephony::playbackWrite(int deviceIndex, const QByteArray &pcm16)
{
    return m_playback->write(deviceIndex, pcm16);
}

void VoiceModemTelephony::playbackEnd(int deviceIndex)
{
    m_playback->end(deviceIndex);
}

void VoiceModemTelephony::playbackStop(int deviceIndex)
{
    m_playback->stop(deviceIndex);
}

bool VoiceModemTelephony::playbackActive(int deviceIndex) const
{
    return m_playback->active(deviceIndex);
}

int VoiceModemTelephony::playbackPlayedMs(int deviceIndex) const
{
    return m_playback->playedMs(deviceIndex);
}

// ---------------------------------------------------------------------------------------------
// Recording from the line

int VoiceModemTelephony::lineRecordStart(const QString &root, const QString &path, int maxSeconds)
{
    // Checked in order: open line, connected call, voice compression, no recording yet, file
    // created.
    if (!isLineOpen())
        return kErrLineNotOpen;
    if (m_call != CallState::Connected)
        return failWith(kErrInvalidCallState, QStringLiteral("no connected call to record"));
    if (!m_compression)
        return kErrNoVoice;
    if (m_record != RecordState::None)
        return kErrRecording;
    if (!m_recorder.open(root, path))
        return failWith(kErrRecordFile, m_recorder.errorString());
    m_record = RecordState::Starting;
    // maxSeconds below 1 counts as 1. Example: maxSeconds 30 with commandTimeoutMs 3000 limits the
    // file to 30 seconds of samples and arms the timer for 33000 ms.
    m_recordLimitSamples = qint64(qMax(1, maxSeconds)) * MessageWaveWriter::kSampleRate;
    // The samples lag the clock by the modem's answer to AT+VRX and its buffering at most.
    m_recordTimer.start(qint64(qMax(1, maxSeconds)) * 1000 + m_config.commandTimeoutMs);
    const quint64 gen = m_generation;
    const VoiceFormat format = *m_compression->format;
    m_channel->send(
        "AT+VRX", m_config.commandTimeoutMs,
        [this, gen, format](const ModemReply &r) {
            if (gen != m_generation)
                return;
            // Stopped before the modem began. If it answered CONNECT, reception is started and
            // ended at once so that the modem leaves receive mode.
            if (m_record != RecordState::Starting) {
                // Stopped before the modem began: what it opens is closed again.
                if (r.result == AtResult::Connect && !r.timedOut) {
                    m_channel->beginReceive(format);
                    m_channel->endReceive(m_config.commandTimeoutMs, [](const ModemReply &) {});
                }
                return;
            }
            if (!replyUsable(r))
                return;
            if (r.result == AtResult::Connect) {
                m_record = RecordState::Receiving;
                m_channel->beginReceive(format);
                return;
            }
            // Any final result other than CONNECT is a refusal: lineError comes first, then
            // recordEnded(kRecordFailed), as the Telephony contract orders them.
            m_errorTexts.insert(kErrModemRefused, QStringLiteral("the modem refused to record"));
            emit lineError(kErrModemRefused);
            if (gen == m_generation)
                finishRecording(kRecordFailed, false);
        },
        { AtResult::Connect });
    return 0;
}

int VoiceModemTelephony::lineRecordStop()
{
    if (m_record == RecordState::None)
        return 0;
    finishRecording(kRecordStopped, true);
    return 0;
}

void VoiceModemTelephony::onVoiceData(const QByteArray &pcm16)
{
    if (m_record != RecordState::Receiving)
        return;
    QByteArray samples = pcm16;
    // The room is counted in samples of 2 bytes. Example: a limit of 8000, 7900 written and a
    // 400-byte chunk (200 samples) is full; it is cut to 200 bytes and the recording ends with
    // kRecordMaxLength.
    const qint64 room = m_recordLimitSamples - m_recorder.samples();
    const bool full = samples.size() / 2 >= room;
    if (full)
        samples.truncate(room * 2);
    if (!m_recorder.write(samples)) {
        m_errorTexts.insert(kErrRecordFile, m_recorder.errorString());
        const quint64 gen = m_generation;
        // A write failure is reported as lineError, then recordEnded(kRecordFailed) unless the
        // handler closed the line.
        emit lineError(kErrRecordFile);
        if (gen == m_generation)
            finishRecording(kRecordFailed, true);
        return;
    }
    if (full)
        finishRecording(kRecordMaxLength, true);
}

void VoiceModemTelephony::onReceiveEnded()
{
    // The modem left reception on its own (some do at the far end's hang-up).
    if (m_record == RecordState::Receiving)
        finishRecording(kRecordHangUp, false);
}

void VoiceModemTelephony::finishRecording(int reason, bool tellModem)
{
    if (m_record == RecordState::None)
        return;
    m_recordTimer.stop();
    // Cleared before anything is emitted, so a nested finishRecording from a handler returns at
    // once.
    const RecordState was = std::exchange(m_record, RecordState::None);
    // The modem is told only if reception really started and is still running on an open port.
    if (tellModem && was == RecordState::Receiving && m_channel->isOpen()
        && m_channel->isReceiving())
        m_channel->endReceive(m_config.commandTimeoutMs, [](const ModemReply &) {});
    // Samples after the caller's last sound are line hiss or the tone that ended the call.
    const qint64 sound = m_recorder.soundSamples();
    // The sound count is read before finish closes the file; recordEnded is emitted only after
    // that.
    const qint64 samples = m_recorder.finish(true);
    emit recordEnded(reason, samples, sound);
}

} // namespace quorvel
