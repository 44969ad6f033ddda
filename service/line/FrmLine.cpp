#include "service/line/FrmLine.h"

#include "service/remote/RemoteAccessMenu.h"

#include "controls/audio/Wave.h"
#include "controls/modem/Telephony.h"
#include "service/host/CallFeed.h"
#include "service/host/FrmMain.h"
#include "service/host/Waits.h"
#include "service/line/AutoSchedule.h"
#include "service/line/CallDecision.h"
#include "service/line/CallDefaults.h"
#include "service/line/LineCommand.h"
#include "service/line/LineEventSender.h"
#include "shared/channel/Channel.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/contacts/ContactMatcher.h"
#include "shared/journal/Journal.h"
#include "shared/records/CallRecord.h"
#include "shared/records/CallRecordFile.h"
#include "shared/records/MessageFile.h"
#include "shared/records/OrphanMessages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace quorvel {

namespace {
const QString kTabAnswering = QStringLiteral("Answer\\TabAnsweringMachine");
const QString kPlayIC = QStringLiteral("PLAY_IC");

// A failed open in automatic mode is tried again after this long, not at every tick: a modem
// that is missing would otherwise fill the journal with a few lines a second.
constexpr qint64 kAutoRetryMs = 60 * 1000;
// The longest piece of a refused command that goes into the journal.
constexpr int kJournalQuoteMax = 40;
// A line that would not open (another program holding the modem, a modem that does not answer)
// is tried again after this long, doubling up to the cap: the other program may end at any time.
constexpr int kOpenRetryFirstMs = 1000;
constexpr int kOpenRetryMaxMs = 60 * 1000;
} // namespace

FrmLine::FrmLine(FrmMain &main)
    : m_main(main)
    , m_tapi(main.controls().telephony)
    , m_lineWave(main.controls().lineWave)
    , m_localWave(main.controls().localWave)
    , m_journal(main.journal())
    , m_reg(main.reg().store())
    , m_contacts(std::make_unique<ContactMatcher>(main.home().contactsFile()))
    , m_line(main, *this)
    , m_tmrOpenRetry(*main.controls().clock,
                     [this]() {
                         if (m_wantOpen && !m_main.automaticMode && !m_deviceLost
                             && !m_line.listens())
                             openLine();
                     })
    , m_machine(main.controls().telephony, main.controls().lineWave, main.journal(), main.home())
    , m_events(
          [this](int number, const QStringList &fields) {
              Channel *channel = number == ChannelNo::CallerId ? m_udiCallerID.get()
                  : number == ChannelNo::Idle                  ? m_udiIdle.get()
                                                               : m_udiOut.get();
              send(channel, number, fields);
          },
          [this]() { return m_tapi ? m_tapi->lineIndex() : 0; })
    , m_tmrAutoMode(*main.controls().clock, [this]() { autoModeTick(); })
{
    // The sound controls first: the options below may name a sound to play. Telephony was
    // initialised by the main form on this same object.
    if (m_lineWave)
        m_lineWave->initialize();
    if (m_localWave)
        m_localWave->initialize();

    // The defaults every call starts from, remote access and speech, before any call can come.
    setDefaultCallOption();
    getOptions();

    // Channels to the desktop; a channel nobody listens on just drops what is sent.
    if (ChannelFactory *channels = main.controls().channels) {
        m_udiOut = channels->create(this);
        m_udiIn = channels->create(this);
        m_udiCallerID = channels->create(this);
        m_udiIdle = channels->create(this);
        for (Channel *channel :
             { m_udiOut.get(), m_udiIn.get(), m_udiCallerID.get(), m_udiIdle.get() })
            main.channelFaults().watch(channel);
        m_udiOut->openChannel(ChannelNo::Events);
        m_udiIn->openChannel(ChannelNo::Commands);
        m_udiCallerID->openChannel(ChannelNo::CallerId);
        m_udiIdle->openChannel(ChannelNo::Idle);
        connect(m_udiIn.get(), &Channel::textArrived, this, &FrmLine::handleCommand);
    }

    if (m_tapi) {
        connect(m_tapi, &Telephony::inComeCall, this, &FrmLine::onInComeCall);
        connect(m_tapi, &Telephony::callerID, this, &FrmLine::onCallerID);
        connect(m_tapi, &Telephony::ring, this, &FrmLine::onRing);
        connect(m_tapi, &Telephony::connected, this, &FrmLine::onConnected);
        connect(m_tapi, &Telephony::disconnected, this, &FrmLine::onDisconnected);
        connect(m_tapi, &Telephony::idle, this, &FrmLine::onIdle);
        connect(m_tapi, &Telephony::dialing, this, &FrmLine::onDialing);
        connect(m_tapi, &Telephony::deviceLost, this, &FrmLine::onDeviceLost);
        connect(m_tapi, &Telephony::deviceReturned, this, &FrmLine::onDeviceReturned);
        connect(m_tapi, &Telephony::lineError, this, &FrmLine::onLineError);
        connect(m_tapi, &Telephony::recordEnded, this, &FrmLine::onRecordEnded);
    }
    if (m_lineWave)
        connect(m_lineWave, &Wave::playDone, this, &FrmLine::onLinePlayDone);

    // The owner's keypad menu speaks through the machine's line playback; cutting a text goes
    // through stopLineAudio so the machine never takes that end for the greeting's.
    RemoteAccessMenu::Hooks menuHooks;
    menuHooks.playToLine = [this](const QString &path) { return m_machine.playToLine(path); };
    menuHooks.stopLine = [this]() { m_machine.stopLineAudio(); };
    menuHooks.drop = [this]() { dropCall(); };
    menuHooks.sendEvent
        = [this](const QStringList &fields) { send(m_udiOut.get(), ChannelNo::Events, fields); };
    menuHooks.lineIndex = [this]() { return m_tapi ? m_tapi->lineIndex() : 0; };
    menuHooks.journal = [this](const QString &text, const QString &tag) { journal(text, 0, tag); };
    m_remoteMenu = std::make_unique<RemoteAccessMenu>(m_remote, main.controls().speech, main.home(),
                                                      *main.controls().clock, std::move(menuHooks));
    if (m_tapi)
        connect(m_tapi, &Telephony::digitReceived, m_remoteMenu.get(), &RemoteAccessMenu::onDigit);
    if (m_localWave)
        connect(m_localWave, &Wave::playDone, this, &FrmLine::onLocalPlayDone);
    connect(&m_machine, &AnsweringMachine::greetingStarted, this,
            [this]() { m_events.playGreet(); });
    connect(&m_machine, &AnsweringMachine::recordingStarted, this, [this]() {
        m_recordTried = true;
        m_events.recMessage();
    });

    m_tmrAutoMode.setSingleShot(false);
    m_tmrAutoMode.setInterval(1000);

    // The matcher watches the contacts file from here on and re-reads it off the call path.
    indexContacts();
    recoverMessages();
}

void FrmLine::recoverMessages()
{
    for (OrphanMessages::Orphan &orphan : OrphanMessages::find(m_main.home(), m_locale)) {
        orphan.record.setLine(lineIndexText());
        orphan.record.setResult(m_main.texts().entry(1));
        CallRecordFile file = CallRecordFile::forDay(m_main.home(), orphan.day);
        const QString name = QFileInfo(orphan.path).fileName();
        if (file.append(orphan.record) == 0) {
            const QString text = QStringLiteral("The message ") + name
                + QStringLiteral(" has no record, and its record could not be written: ")
                + file.errorString();
            journal(text, file.errorNumber(), QStringLiteral("RecMessage"));
            std::fprintf(stderr, "quorline: %s\n", text.toLocal8Bit().constData());
            continue;
        }
        journal(QStringLiteral("Record stored for the message left without one: ") + name + ", "
                    + orphan.record.duration(),
                0, QStringLiteral("RecMessage"));
    }
}

FrmLine::~FrmLine()
{
    m_tmrAutoMode.stop();
    m_tmrOpenRetry.stop();
    // Unloading in the middle of a call still stores that call (closeLine ends it first).
    closeLine(false);
    if (m_lineWave)
        m_lineWave->shutdown();
    if (m_localWave)
        m_localWave->shutdown();
    // The controls outlive the form: nothing of theirs may reach it from here on.
    if (m_tapi)
        disconnect(m_tapi, nullptr, this, nullptr);
    if (m_lineWave)
        disconnect(m_lineWave, nullptr, this, nullptr);
    if (m_localWave)
        disconnect(m_localWave, nullptr, this, nullptr);
    m_line.releaseComm();
    releaseMessage();
}

// ---------------------------------------------------------------------------------------------
// Helpers

QString FrmLine::lineIndexText() const
{
    return m_events.lineIndexText();
}

void FrmLine::journal(const QString &text, long long code, const QString &tag) const
{
    m_journal.journalWrite(text, code, tag);
}

void FrmLine::warn(const QString &text, const QString &tag)
{
    journal(text, 0, tag);
    std::fprintf(stderr, "quorline: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    m_warnings.append(text);
}

void FrmLine::sendWarnings()
{
    // "MAIL" fills the desktop's status bar; after the call's end, which would overwrite it.
    for (const QString &text : std::exchange(m_warnings, {}))
        send(m_udiOut.get(), ChannelNo::Events, { QStringLiteral("MAIL"), lineIndexText(), text });
}

QString FrmLine::callerText() const
{
    QString caller = (m_info.sCallerName + ' ' + m_info.sCallerNumber).trimmed();
    // Text from the network: no line break or other control may reach a message field.
    for (QChar &c : caller)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    if (caller.isEmpty())
        caller = QStringLiteral("UNKNOWN");
    return caller + QStringLiteral(" at ") + m_info.sTime;
}

void FrmLine::send(Channel *channel, int number, const QStringList &fields)
{
    if (!channel || !channel->openChannel(number))
        return;
    channel->sendText(ChannelMessage::join(fields));
}

QStringList FrmLine::supportedCommands()
{
    return { QStringLiteral("RecCall"), QStringLiteral("CallOutRec"), QStringLiteral("StopProc") };
}

void FrmLine::sendLineStatus()
{
    m_events.lineStatus(m_line.status(), m_main.automaticMode, supportedCommands());
}

// ---------------------------------------------------------------------------------------------
// Opening and closing the line

int FrmLine::openLine()
{
    m_wantOpen = true;
    if (!m_tapi) {
        m_line.setClosed();
        sendLineStatus();
        return m_line.status();
    }

    // The device by its stored name and the caller-ID source, then the open step unless
    // the line already listens.
    const int index = m_line.chooseDevice();
    if (!m_line.listens()) {
        m_line.open(index);
        if (m_line.status() == 0) {
            m_tmrOpenRetry.stop();
            m_openRetryMs = 0;
            m_openRetryCapJournalled = false;
        } else if (!m_main.automaticMode)
            scheduleOpenRetry();
    } else if (m_line.tapiCallerID()) {
        m_line.markOpen();
    }

    // The schedule keeps ticking while automatic mode holds the line.
    if (m_main.automaticMode)
        m_tmrAutoMode.start();
    sendLineStatus();
    return m_line.status();
}

void FrmLine::scheduleOpenRetry()
{
    const bool first = m_openRetryMs == 0;
    m_openRetryMs = first ? kOpenRetryFirstMs : std::min(m_openRetryMs * 2, kOpenRetryMaxMs);
    // Each longer wait is journalled; at the cap the journal says so once, not every minute.
    if (m_openRetryMs < kOpenRetryMaxMs || !m_openRetryCapJournalled) {
        m_openRetryCapJournalled = m_openRetryMs >= kOpenRetryMaxMs;
        journal(QStringLiteral("The line did not open; trying again in ")
                    + QString::number(m_openRetryMs / 1000)
                    + (m_openRetryCapJournalled ? QStringLiteral(" seconds, and then every ")
                               + QString::number(kOpenRetryMaxMs / 1000)
                               + QStringLiteral(" seconds until it opens")
                                                : QStringLiteral(" seconds")),
                0, QStringLiteral("LineOpen:Retry"));
    }
    m_tmrOpenRetry.start(m_openRetryMs);
}

void FrmLine::endCallOnClose()
{
    if (m_phase == CallPhase::Idle)
        return;
    // Closing the line hangs up whoever is on it: the call ends as a hang-up ends it, with
    // its record and its idle on the channels, and nothing of it left to hold the next one.
    journal(QStringLiteral("The line was closed during a call; the call ends"), 0,
            QStringLiteral("CloseLine"));
    endCall(QStringLiteral("ErrTapi1_Idle"));
    m_events.tapiIdle(m_info.sCallKind);
    sendWarnings();
    clearCallFlags();
}

void FrmLine::closeTheLine()
{
    m_line.close();
}

void FrmLine::getTapiFromComm()
{
    m_line.takeOver();
}

void FrmLine::closeLine(bool unloading)
{
    m_wantOpen = false;
    m_tmrOpenRetry.stop();
    m_openRetryMs = 0;
    m_openRetryCapJournalled = false;
    endCallOnClose();
    closeTheLine();
    if (!unloading)
        sendLineStatus();
}

// ---------------------------------------------------------------------------------------------
// Per-call options and information

void FrmLine::clearCallFlags()
{
    m_machineAnswer = false;
    m_dropOnConnect = false;
    m_noAutoAnswer = false;
    m_remoteCaller = false;
    m_answer = Answer::None;
    m_options.bHangUp = false;
    m_options.bDoNothing = false;
    m_options.bBeepAndWait = false;
}

void FrmLine::setDefaultCallOption()
{
    clearCallFlags();
    m_info.sDisplayName = m_main.texts().entry(1);
    m_options = CallDefaults::load(m_reg);

    RegistryRoutines reg(m_reg.store());
    reg.setSubkey(kTabAnswering);
    bool ok = false;
    const int hold = settingToInt(reg.getRegistryValue(kMaxHoldSetting), &ok);
    m_machine.setMaxHoldSeconds(ok && hold > 0 ? hold : AnsweringMachine::kDefaultMaxHoldSeconds);
    // On unless switched off: an answering machine takes messages.
    const QString record = reg.getRegistryValue(kRecordMessagesSetting, QString()).trimmed();
    m_recordMessages = record.isEmpty()
        || record.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || settingToBool(record);
    const int length = settingToInt(reg.getRegistryValue(kMaxMessageSetting), &ok);
    m_maxMessageSeconds
        = ok && length > 0 && length <= 3600 ? length : AnsweringMachine::kDefaultMaxMessageSeconds;
    m_machine.setMaxMessageSeconds(m_maxMessageSeconds);
}

void FrmLine::setCallInfo()
{
    const QDateTime now = m_main.controls().clock->now();
    if (!CallRecordFile::ensureDayFolder(m_main.home(), now.date()))
        journal(QStringLiteral("Cannot create the day folder ")
                    + CallRecordFile::dayFolder(now.date()),
                0, QStringLiteral("ErrSetCallInfo"));
    m_info = CallInfo();
    m_info.sTime = m_locale.longTime(now.time());
    m_info.sDate = m_locale.shortDate(now.date());
    m_info.sDisplayName = m_main.texts().entry(1);
    m_callStart = now;
    m_recordPath.clear();
    m_recordKind.clear();
    m_recordSuffix = 0;
    m_recordTried = false;
    m_recordKept = false;
    m_recordOnConnect = false;
}

void FrmLine::startCall()
{
    setDefaultCallOption();
    setCallInfo();
    if (!recordPending())
        m_phase = CallPhase::Active;
}

void FrmLine::announceCall()
{
    if (m_options.bEventsOnlyWithDesktop && !m_options.bDesktopRunning)
        return;
    if (m_options.bPlaySound_IC) {
        m_localPlay = kPlayIC;
        // A contact's own sound may name its file either way, like the default.
        const QString file = CallDefaults::soundFileName(m_options.sSoundFile);
        const QString path = m_main.home().soundDir() + '/' + file;
        const bool playable = m_localWave && m_main.home().contains(path, QStringLiteral("Sound"))
            && !QFileInfo(path).isDir();
        const int r = playable ? m_localWave->playFile(path, m_main.soundDeviceIndex(), 8000) : -1;
        // A sound that did not start never reports its end; the spoken text follows at once.
        if (r != 0) {
            if (m_localWave)
                journal(QStringLiteral("The incoming-call sound \"") + file
                            + QStringLiteral("\" could not be played: ")
                            + (playable ? m_localWave->playErrorText(r)
                                        : QStringLiteral("not a file in Sound")),
                        r, kPlayIC);
            m_localPlay.clear();
            if (m_options.bSayCall)
                speakAnnouncement();
        }
    } else if (m_options.bSayCall) {
        speakAnnouncement();
    }
}

void FrmLine::speakAnnouncement()
{
    SpeechForm *speech = m_main.speechForm();
    if (!speech)
        return;
    speech->speakIt(m_expander.expandTemplate(m_options.sSayText, m_info),
                    m_main.soundDeviceIndex());
}

int FrmLine::requestAnswer()
{
    const int r = m_tapi ? m_tapi->lineAnswer() : -1;
    // In serial caller-ID mode the modem driver only knows the call once its first ring after
    // the takeover came: an answer refused now is given at that ring.
    m_answer = r == 0 ? Answer::Requested : Answer::Pending;
    return r;
}

void FrmLine::answerWithMachine()
{
    // The latest decision wins: a drop asked for earlier no longer holds.
    m_machineAnswer = true;
    m_dropOnConnect = false;
    if (!m_tapi)
        return;
    const int r = requestAnswer();
    journal(QStringLiteral("Tapi.LineAnswer(") + QString::number(m_line.lineDevice())
            + QStringLiteral(")->") + m_tapi->errorText(r));
}

void FrmLine::letItRing()
{
    m_noAutoAnswer = true;
    m_machineAnswer = false;
    // An answer that the line refused earlier would otherwise be given at the next ring,
    // overriding this later decision.
    if (m_answer == Answer::Pending) {
        m_answer = Answer::None;
        m_dropOnConnect = false;
    }
}

void FrmLine::stopRecMessage()
{
    m_machine.stopRecMessage();
}

void FrmLine::dropCall()
{
    m_machine.dropCall();
}

void FrmLine::writeCallRecord(const QString &errTag)
{
    if (!recordPending())
        return;

    CallRecord record;
    record.setTime(m_info.sTime);
    record.setCallerName(m_info.sCallerName);
    record.setCallerNumber(m_info.sCallerNumber);
    record.setDate(m_info.sDate);
    record.setDuration(m_info.sDuration);
    record.setLine(lineIndexText());
    record.setReserved(QStringLiteral("0"));
    record.setResult(m_info.sDisplayName);
    record.setCallKind(QStringLiteral("0"));
    if (m_recordKept && !QFileInfo::exists(m_recordPath)) {
        // Removed with its day folder before the lock was taken: the record names no file.
        journal(QStringLiteral("The message was deleted before its record was written: ")
                    + QFileInfo(m_recordPath).fileName(),
                0, QStringLiteral("RecMessage"));
        record.setMessageMark(QStringLiteral("0"));
    } else if (m_recordKept) {
        record.setMessageMark(QStringLiteral("1"));
        record.setCallKind(m_recordKind);
        // The reserved mark tells a second file of the same second from the first.
        if (m_recordSuffix > 0)
            record.setReserved(QString::number(m_recordSuffix));
        matchMessageName(record);
    } else if (m_recordTried) {
        record.setMessageMark(QStringLiteral("0"));
    }

    // The day folder is the call's start day, kept as a date: a call that ends after
    // midnight still belongs to the day it began.
    const QDate day
        = m_callStart.isValid() ? m_callStart.date() : m_main.controls().clock->now().date();
    CallRecordFile file = CallRecordFile::forDay(m_main.home(), day);
    if (file.append(record) == 0) {
        journal(file.errorString(), file.errorNumber(), errTag);
        warn(QStringLiteral("The record of the call from ") + callerText()
                 + QStringLiteral(" could not be written: ") + file.errorString()
                 + (m_recordKept ? QStringLiteral("; its message is kept as ") + m_info.sMessageFile
                                 : QString()),
             QStringLiteral("CallRecord"));
    }
}

// ---------------------------------------------------------------------------------------------
// Telephony events

void FrmLine::onInComeCall()
{
    // A sound or speech of the last call is cut; its end is not this call's business.
    m_localPlay.clear();
    m_machine.stopLineAudio();
    if (m_localWave && m_localWave->isPlaying())
        m_localWave->stopPlay();

    if (!m_line.tapiCallerID()) {
        // The call the serial port offered, now on the telephony line. With no call on, it is
        // a new caller the modem driver told from the last one while it still held the port:
        // the port never saw that call, so the driver reports all of it.
        if (m_phase != CallPhase::Idle) {
            if (m_line.comm())
                m_line.comm()->stopIdleWatch();
            return;
        }
        m_callOnDriver = true;
    }

    callOffered(CallDecision::Source::Modem);
}

void FrmLine::callOffered(CallDecision::Source source)
{
    const bool modem = source == CallDecision::Source::Modem;
    journal(m_tapi ? m_tapi->errorText(0) : QString(), 0,
            (modem ? QStringLiteral("Tapi_InComeCall(") : QStringLiteral("Comm_InComeCall("))
                + lineIndexText() + ')');
    startCall();
    if (!m_options.bWaitForCallerID)
        announceCall();
    if (modem)
        m_events.tapiIncoming();
    else
        m_events.commIncoming();
}

void FrmLine::onCallerID(const QString &name, const QString &number)
{
    // The serial form reports the caller itself; the modem's copy would decide twice.
    if (!m_line.tapiCallerID() && !m_callOnDriver)
        return;
    callerKnown(CallDecision::Source::Modem, name, number);
}

void FrmLine::callerKnown(CallDecision::Source source, const QString &name, const QString &number)
{
    const bool modem = source == CallDecision::Source::Modem;
    ContactRecord contact;
    QString contactName;
    QString picture;
    const bool found = findCaller(name, number, contact, contactName, picture);
    if (found && modem)
        m_info.sContactName = contactName;
    if (applyDecision(CallDecision::decide(
            m_options, found ? std::optional(contact.greeting()) : std::nullopt, source))) {
        // The network feed's clients list a dropped caller once, as hung up, not also as a
        // caller.
        if (modem) {
            // The answer goes to the modem first: telling the network feed's clients takes a
            // moment per client, and the modem's pick-up takes far longer than their lines.
            requestAnswer();
            feedBlocked();
        } else {
            feedBlocked();
            // On the serial path the port holds the modem: the telephony line must take the
            // call before it can answer it, or the blocked caller just rings on.
            getTapiFromComm();
            requestAnswer();
        }
        return;
    }
    feedCaller();

    // With access by caller ID on, the port's caller ID only tells whether the owner is
    // calling: the call is neither shown nor announced, and the takeover comes from the rings.
    if (!modem && m_remote.allowCallerIDAccess) {
        if (name == m_remote.accessName && number == m_remote.accessNumber)
            m_remoteCaller = true;
        return;
    }

    const LineEventSender::Caller caller { name, number, contactName, picture };
    if (modem)
        m_events.tapiCallerId(caller, m_options);
    else
        m_events.commCallerId(caller, m_options);
    if (m_options.bWaitForCallerID)
        announceCall();
    const QString where = modem
        ? QStringLiteral("Tapi_CallerID:(Index:") + lineIndexText()
        : QStringLiteral("Comm_CallerID:(Port:") + QString::number(m_line.commPort());
    journal(where + QStringLiteral("):") + name + ':' + number + QStringLiteral(",Contact(")
            + contactName + ')');
    if (!modem)
        getTapiFromComm();
}

bool FrmLine::applyDecision(const CallDecision &decision)
{
    m_info.sDisplayName += decision.displaySuffix;
    using A = CallDecision::Action;
    switch (decision.action) {
    case A::Rings:
        return false;
    case A::Machine:
        m_machineAnswer = true;
        return false;
    case A::NoAutoAnswer:
        m_machineAnswer = false;
        m_noAutoAnswer = true;
        return false;
    case A::RingOn:
        letItRing();
        return false;
    case A::Drop:
        m_machineAnswer = false;
        m_dropOnConnect = true;
        // A contact without the machine is never answered by the rings, blocked or not.
        if (!m_options.bAnswerMachine)
            m_noAutoAnswer = true;
        return true;
    }
    return false;
}

bool FrmLine::findCaller(const QString &name, const QString &number, ContactRecord &contact,
                         QString &contactName, QString &picture)
{
    if (m_phase == CallPhase::Idle)
        m_phase = CallPhase::CallerOnly;
    m_info.sCallerName = name;
    m_info.sCallerNumber = number;
    const QString found = m_contacts->findContactByNumber(name, number, m_options, contact, m_reg);
    if (found == QLatin1String("-1"))
        return false;
    contactName = contact.name();
    picture = contact.picture();
    m_info.sDisplayName = contactName;
    m_info.nContactType = ContactRecord::toInt(contact.emergency()).value_or(0);
    return true;
}

void FrmLine::onRing(int count)
{
    if (CallFeed *feed = m_main.callFeed())
        feed->ring(count, m_main.controls().clock->now().time());
    m_events.ring(count);
    journal(QStringLiteral("Tapi_Ring(") + QString::number(m_line.lineDevice())
            + QStringLiteral("):") + QString::number(count));
    if (m_answer == Answer::Pending) {
        const int r = requestAnswer();
        journal(QStringLiteral("Tapi.LineAnswer(") + QString::number(m_line.lineDevice())
                + QStringLiteral(")->") + m_tapi->errorText(r));
        return;
    }
    if (m_noAutoAnswer || m_answer == Answer::Requested)
        return;
    const int rings = m_line.tapiCallerID() || m_callOnDriver ? count : count + 2;
    if (m_options.bAnswerMachine && rings >= m_options.nRings)
        answerWithMachine();
}

void FrmLine::onConnected()
{
    journal(m_tapi->errorText(0), 0, QStringLiteral("Tapi_Conected(") + lineIndexText() + ')');
    m_events.connected();
    if (SpeechForm *speech = m_main.speechForm())
        speech->stopSpeak();
    // The line settles after the modem goes off-hook before audio is sent into it.
    pauseTenths(5);
    if (m_dropOnConnect) {
        m_tapi->lineDrop();
        return;
    }
    if (m_recordOnConnect) {
        m_recordOnConnect = false;
        recordCall(true);
        return;
    }
    if (m_machineAnswer) {
        // The owner calling in is not asked for a message.
        if (m_recordMessages && !m_remoteCaller)
            m_machine.setMessageTarget(m_main.home().root(), prepareRecording(QStringLiteral("2")));
        else
            m_machine.setMessageTarget(QString(), QString());
        m_remoteMenu->callStarted(m_remoteCaller);
        // The owner known by caller ID needs the keypad too, even with code access off.
        m_machine.start(m_options.sGreetingFile, m_remote.allowRemoteAccess || m_remoteCaller);
    }
}

void FrmLine::onDisconnected()
{
    journal(m_tapi->errorText(0), 0, QStringLiteral("Tapi_Disconnected(") + lineIndexText() + ')');
    if (m_udiOut)
        m_udiOut->openChannel(ChannelNo::Events);
    stopRecMessage();
    dropCall();
}

void FrmLine::endCall(const QString &errTag)
{
    m_machine.stopLineAudio();
    m_machine.reset();
    m_remoteMenu->reset();
    writeCallRecord(errTag);
    releaseMessage();
    m_phase = CallPhase::Idle;
    m_callOnDriver = false;
    if (CallFeed *feed = m_main.callFeed())
        feed->callEnded(m_main.controls().clock->now().time());
}

NcidCall FrmLine::feedCall() const
{
    // The call's own start, as its record will show it.
    const QDateTime start = m_callStart.isValid() ? m_callStart : m_main.controls().clock->now();
    return { start.date(), start.time(), m_info.sCallerNumber, m_info.sCallerName };
}

void FrmLine::feedCaller()
{
    if (CallFeed *feed = m_main.callFeed())
        feed->callerKnown(feedCall());
}

void FrmLine::feedBlocked()
{
    if (CallFeed *feed = m_main.callFeed())
        feed->callBlocked(feedCall());
}

void FrmLine::indexContacts()
{
    // Reading a block list of 100,000 numbers takes a good part of a second: the matcher's
    // worker does it as soon as the desktop changes the file, never between caller ID and the
    // next ring. Starting it again does nothing.
    m_contacts->watch();
}

void FrmLine::onIdle()
{
    journal(m_tapi->errorText(0), 0, QStringLiteral("Tapi_Idle(") + lineIndexText() + ')');
    endCall(QStringLiteral("ErrTapi1_Idle"));
    m_events.tapiIdle(m_info.sCallKind);
    sendWarnings();
    // The port goes back to the serial form once the modem driver has finished with this
    // idle: closing its line from inside its own event would pull the line from under it.
    if (!m_line.tapiCallerID() && m_line.comm()) {
        QTimer::singleShot(0, this, [this]() {
            // Switched off or unplugged meanwhile: the port stays closed with the line. A new
            // call on the line keeps it until that call ends.
            if (m_line.comm() && m_wantOpen && !m_deviceLost && m_phase == CallPhase::Idle)
                m_line.comm()->commCloseTapi();
        });
    }
}

QString FrmLine::prepareRecording(const QString &kind)
{
    CallRecord record;
    record.setCallerName(m_info.sCallerName);
    record.setCallerNumber(m_info.sCallerNumber);
    record.setDate(m_info.sDate);
    record.setTime(m_info.sTime);
    record.setReserved(QStringLiteral("0"));
    const QDate day
        = m_callStart.isValid() ? m_callStart.date() : m_main.controls().clock->now().date();
    const QString folder = QFileInfo(CallRecordFile::forDay(m_main.home(), day).path()).path();
    // Two calls from one caller in the same second derive the same name: the later one takes
    // the first free number, and its record says which.
    m_recordSuffix = 0;
    QString path = folder + '/' + record.messageFileName();
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
        if (n > CallRecord::kMaxMessageSuffix)
            return QString();
        record.setReserved(QString::number(n));
        path = folder + '/' + record.messageFileName();
        m_recordSuffix = n;
    }
    m_recordKind = kind;
    m_recordPath = path;
    m_recordName = m_info.sCallerName;
    m_recordNumber = m_info.sCallerNumber;
    return path;
}

void FrmLine::recordCall(bool on)
{
    if (!m_tapi)
        return;
    if (!on) {
        stopRecMessage();
        return;
    }
    if (!m_tapi->isCallConnected() || m_tapi->isLineRecording()) {
        journal(QStringLiteral("RecCall refused: no connected call, or one that records already"),
                0, QStringLiteral("udiIn_TextArrived"));
        return;
    }
    // A recording already kept for this call stays; the new one is the call's from now on.
    const QString kind
        = m_info.sCallKind == QLatin1String("1") ? QStringLiteral("4") : QStringLiteral("3");
    if (m_recordKept)
        return;
    const QString path = prepareRecording(kind);
    if (path.isEmpty())
        return;
    m_machine.startRecording(m_main.home().root(), path, 4 * 3600);
}

void FrmLine::holdMessage(const QString &path)
{
    releaseMessage();
    m_messageLockFd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_messageLockFd >= 0)
        MessageFile::lockForRecording(m_messageLockFd);
}

void FrmLine::releaseMessage()
{
    if (m_messageLockFd >= 0)
        ::close(m_messageLockFd);
    m_messageLockFd = -1;
}

void FrmLine::matchMessageName(CallRecord &record)
{
    const QString folder = QFileInfo(m_recordPath).path();
    if (folder + '/' + record.messageFileName() == m_recordPath)
        return;
    for (int n = 0; n <= CallRecord::kMaxMessageSuffix; n = n == 0 ? 2 : n + 1) {
        record.setReserved(QString::number(n));
        const QString path = folder + '/' + record.messageFileName();
        if (path == m_recordPath)
            return;
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        if (!QFile::rename(m_recordPath, path))
            break;
        journal(QStringLiteral("Message renamed for the caller ID that came after the answer: ")
                    + QFileInfo(path).fileName(),
                0, QStringLiteral("RecMessage"));
        m_recordPath = path;
        m_recordSuffix = n;
        m_info.sMessageFile = path;
        return;
    }
    // The file keeps its name: the record names the caller the file was named after.
    record.setCallerName(m_recordName);
    record.setCallerNumber(m_recordNumber);
    record.setReserved(m_recordSuffix > 0 ? QString::number(m_recordSuffix) : QStringLiteral("0"));
    journal(QStringLiteral("Message kept under the caller it was named after: ")
                + QFileInfo(m_recordPath).fileName(),
            0, QStringLiteral("RecMessage"));
}

void FrmLine::onRecordEnded(int reason, qint64 samples, qint64 soundSamples)
{
    const QString path = m_recordPath;
    const QString error = std::exchange(m_recordError, {});
    if (path.isEmpty())
        return;
    if (soundSamples >= kMinMessageSamples) {
        m_recordKept = true;
        m_info.sMessageFile = path;
        holdMessage(path);
        const qint64 seconds = (samples + 4000) / 8000;
        m_info.sDuration = QStringLiteral("%1:%2:%3")
                               .arg(seconds / 3600)
                               .arg(seconds / 60 % 60, 2, 10, QChar('0'))
                               .arg(seconds % 60, 2, 10, QChar('0'));
        journal(QStringLiteral("Message kept: ") + QFileInfo(path).fileName() + QStringLiteral(", ")
                    + m_info.sDuration,
                reason, QStringLiteral("RecMessage"));
    } else {
        // Under a second of voice: a caller who hung up at the beep leaves no message.
        QFile::remove(path);
        m_recordPath.clear();
        journal(QStringLiteral("No message: under one second of voice"), reason,
                QStringLiteral("RecMessage"));
    }
    if (reason == Telephony::kRecordFailed) {
        const QString cause
            = error.isEmpty() ? QStringLiteral("the line stopped recording") : error;
        warn(m_recordKept ? QStringLiteral("The message from ") + callerText()
                     + QStringLiteral(" was cut short (") + cause + QStringLiteral("); ")
                     + m_info.sDuration + QStringLiteral(" of it is kept")
                          : QStringLiteral("The message from ") + callerText()
                     + QStringLiteral(" could not be recorded: ") + cause,
             QStringLiteral("RecMessage"));
    }
    // At the length limit the machine ends the call; the other ends already ended it or
    // were asked for. A failed recording leaves a line that only waits.
    if (!m_tapi || !m_tapi->isCallConnected() || !m_machineAnswer)
        return;
    if (reason == Telephony::kRecordMaxLength)
        dropCall();
    else if (reason == Telephony::kRecordFailed)
        m_machine.recordingFailed(m_recordKind == QLatin1String("2"));
}

void FrmLine::onDialing()
{
    if (m_phase == CallPhase::Dialing)
        m_phase = CallPhase::Active;
    m_events.dialing();
}

void FrmLine::onDeviceLost()
{
    journal(QStringLiteral("The modem is gone; the line is closed until it returns"), 0,
            QStringLiteral("LineOpen:DeviceLost"));
    m_deviceLost = true;
    // A call cut by the unplugging still gets its record and its end on the channels.
    if (recordPending())
        onIdle();
    m_phase = CallPhase::Idle;
    m_line.lost();
    sendLineStatus();
}

void FrmLine::onDeviceReturned()
{
    journal(QStringLiteral("The modem is back"), 0, QStringLiteral("LineOpen:DeviceReturned"));
    m_deviceLost = false;
    if (m_main.automaticMode)
        autoModeTick();
    else if (m_wantOpen)
        openLine();
    else
        closeLine(false); // switched off while it was away
}

void FrmLine::onLineError(int code)
{
    journal(m_tapi->errorText(code), code, QStringLiteral("Tapi1_LineError"));
    if (m_tapi->isLineRecording())
        m_recordError = m_tapi->errorText(code);
    if (m_phase != CallPhase::Dialing)
        return;
    // The dial never started, so no call event will end it: end it here, or the schedule
    // would wait for it for ever and every later "CallOut" would be refused.
    m_phase = CallPhase::Idle;
    m_events.tapiIdle(m_info.sCallKind);
    m_line.handBack();
}

// ---------------------------------------------------------------------------------------------
// Serial caller ID

void FrmLine::comm_InComeCall()
{
    callOffered(CallDecision::Source::Serial);
}

void FrmLine::comm_CallerID(const QString &name, const QString &number)
{
    callerKnown(CallDecision::Source::Serial, name, number);
}

void FrmLine::comm_Idle()
{
    journal(QStringLiteral("Comm_Idle(") + QString::number(m_line.lineDevice()) + ')');
    m_events.commIdle();
    endCall(QStringLiteral("ErrComm_Idle"));
    sendWarnings();
}

// ---------------------------------------------------------------------------------------------
// Wave events

void FrmLine::onLinePlayDone()
{
    // While the call is up, the owner's menu may own the line's playback (its own texts, or
    // the greeting's end when the owner is keying in); after a hang-up the machine drops.
    if (m_tapi && m_tapi->isCallConnected()) {
        if (m_remoteMenu->onPlayDone())
            return;
        if (m_machineAnswer && m_machine.linePlay() == AnsweringMachine::kPlayGreet
            && m_machine.nextStep() == AnsweringMachine::kStepMessage
            && m_remoteMenu->onGreetingDone())
            return;
    }
    m_machine.playDone(m_remoteCaller, m_machineAnswer, m_options.bBeepAndWait);
}

void FrmLine::onLocalPlayDone()
{
    if (m_line.takeSkipPlayDone())
        return;
    if (m_localPlay == kPlayIC && m_options.bSayCall) {
        m_localPlay.clear();
        speakAnnouncement();
    }
}

// ---------------------------------------------------------------------------------------------
// Commands and schedule

void FrmLine::handleCommand(const QString &text)
{
    const LineCommand cmd = LineCommand::parse(text);
    using K = LineCommand::Kind;
    switch (cmd.kind) {
    case K::Unknown:
        return;
    case K::Malformed:
        journal(cmd.problem + QStringLiteral(": \"")
                    + ChannelMessage::split(text).join(' ').left(kJournalQuoteMax)
                    + QStringLiteral("\" ignored"),
                0, QStringLiteral("udiIn_TextArrived"));
        return;
    case K::On:
        m_tmrAutoMode.stop();
        m_main.automaticMode = false;
        openLine();
        return;
    case K::Off:
        m_tmrAutoMode.stop();
        m_main.automaticMode = false;
        closeLine(false);
        return;
    case K::Auto:
        m_main.timeOn = cmd.timeOn;
        m_main.timeOff = cmd.timeOff;
        m_main.automaticMode = true;
        m_badWindowJournalled.clear();
        m_autoOpenFailedAt = -1;
        m_tmrAutoMode.start();
        sendLineStatus();
        return;
    case K::AnswerMachine:
        answerWithMachine();
        m_info.sDisplayName = QStringLiteral("Manual  (") + m_options.sGreetingFile + ')';
        return;
    case K::DropTheCall:
        m_dropOnConnect = true;
        requestAnswer();
        m_info.sDisplayName = QStringLiteral("Manual (Hang Up)");
        return;
    case K::DoNothing:
        letItRing();
        m_info.sDisplayName = QStringLiteral("Manual (Nothing)");
        return;
    case K::CallOut:
        if (recordPending()) {
            // Dialling now would overwrite the call in progress and lose its record.
            journal(QStringLiteral("CallOut refused: a call is in progress"), 0,
                    QStringLiteral("udiIn_TextArrived"));
            return;
        }
        if (!m_line.tapiCallerID())
            getTapiFromComm();
        // Nothing of the last incoming call may answer, greet or drop the outgoing one.
        clearCallFlags();
        setCallInfo();
        m_info.sCallKind = QStringLiteral("1");
        m_info.sDisplayName = m_main.texts().entry(13);
        m_info.sCallerNumber = cmd.number;
        // An outgoing call holds the schedule like an incoming one.
        m_phase = CallPhase::Dialing;
        if (m_tapi)
            m_tapi->lineMakeCall(cmd.number);
        return;
    case K::CallOutRec:
        handleCommand(QStringLiteral("CallOut\r\n") + cmd.number);
        if (m_phase == CallPhase::Dialing || m_phase == CallPhase::Active)
            m_recordOnConnect = true;
        return;
    case K::RecCall:
        recordCall(cmd.on);
        return;
    case K::StopProc:
        m_machine.stopProcess();
        return;
    case K::DropCall:
        dropCall();
        m_info.sDisplayName = QStringLiteral("Manual (Hang Up)");
        return;
    case K::Hello:
        sendLineStatus();
        return;
    case K::GetTTSProp:
        // The desktop sends this after every change of its settings dialog.
        getTTSProp();
        m_main.reloadCallFeed();
        return;
    case K::GetOptions:
        getOptions();
        return;
    }
}

void FrmLine::getTTSProp()
{
    if (SpeechForm *speech = m_main.speechForm())
        speech->loadSpeechSettings();
}

void FrmLine::getOptions()
{
    m_remote = RemoteAccessOptions::load(m_reg);
    m_main.reloadCallFeed();
    m_expander.setKeys(m_remote.keys);
    getTTSProp();
}

void FrmLine::autoModeTick()
{
    if (m_phase != CallPhase::Idle || m_deviceLost || !m_tapi)
        return;
    const AutoSchedule::Verdict verdict = AutoSchedule::windowTest(
        m_main.timeOn, m_main.timeOff, m_main.controls().clock->now().time());
    if (verdict == AutoSchedule::Verdict::Invalid) {
        const QString pair = m_main.timeOn + '\n' + m_main.timeOff;
        if (pair != m_badWindowJournalled) {
            m_badWindowJournalled = pair;
            journal(QStringLiteral("Automatic mode: \"") + m_main.timeOn
                        + QStringLiteral("\" to \"") + m_main.timeOff
                        + QStringLiteral("\" is not a time window; the line stays as it is"),
                    0, QStringLiteral("tmrAutoMode"));
        }
        return;
    }
    const bool open = m_line.listens();
    if (verdict == AutoSchedule::Verdict::Inside && !open) {
        const qint64 now = m_main.controls().clock->monotonicMs();
        if (m_autoOpenFailedAt >= 0 && now - m_autoOpenFailedAt < kAutoRetryMs)
            return;
        openLine();
        m_autoOpenFailedAt = m_line.status() == 0 ? -1 : now;
    } else if (verdict == AutoSchedule::Verdict::Outside && open) {
        m_autoOpenFailedAt = -1;
        closeLine(false);
    } else if (verdict == AutoSchedule::Verdict::Outside) {
        m_autoOpenFailedAt = -1;
    }
}

} // namespace quorvel
