/*
 * Sits between the desktop UI and the line service, whether that runs as the launcher's child or
 * as an installed service. Text arriving on three of its six channels is classified by
 * ProxyEvent::decide and dispatched to handlers; these follow one call at a time through
 * m_callStatus and the shown, ended and idle-handled flags, and emit signals for the UI. runApp
 * opens the channels and, in service mode, may stop a running service and step through
 * attachStep's phases before starting it again, after which HELLO goes out on the commands
 * channel. A child that ends unexpectedly is restarted with a growing delay, and in service mode a
 * call watch notices a service that vanished during a call.
 */
#include "desktop/host/ServiceProxy.h"

#include "desktop/host/LineLauncher.h"
#include "desktop/host/ServiceManager.h"
#include "desktop/notify/Notifier.h"
#include "shared/channel/Channel.h"
#include "shared/channel/ChannelMessage.h"
#include "shared/common/Clock.h"
#include "shared/settings/SettingsCatalogue.h"
#include "shared/translation/TranslationTable.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {
// Translation entries.
constexpr int kStarting = 18;
constexpr int kLineOpenButton = 100;
constexpr int kLineClosedButton = 101;
constexpr int kAutoButton = 102;
constexpr int kDigit = 298;
constexpr int kCallEnded = 801;
constexpr int kIncomingCall = 802;
constexpr int kRing = 803;
constexpr int kAnsweredText = 804;
constexpr int kPlayingGreeting = 805;
constexpr int kRecordingMessage = 806;
constexpr int kDisconnected = 807;
constexpr int kRecordingCall = 809;
constexpr int kLineOpen = 814;
constexpr int kLineClosed = 815;
constexpr int kAutoOpenUntil = 816;
constexpr int kAutoClosedUntil = 817;

const QString kUnknown = QStringLiteral("UNKNOWN");
const QString kServiceProgramArgument = QStringLiteral("-gc");

} // namespace

ServiceProxy::ServiceProxy(ChannelFactory &channels, LineLauncher &launcher,
                           ServiceManager &manager, Notifier &notifier, const Clock &clock,
                           const TranslationTable &texts, RegistryRoutines settings,
                           QObject *parent)
    : ServiceProxy(channels, launcher, manager, notifier, clock, texts, std::move(settings),
                   Timing(), parent)
{
}

ServiceProxy::ServiceProxy(ChannelFactory &channels, LineLauncher &launcher,
                           ServiceManager &manager, Notifier &notifier, const Clock &clock,
                           const TranslationTable &texts, RegistryRoutines settings, Timing timing,
                           QObject *parent)
    : QObject(parent)
    , m_factory(channels)
    , m_launcher(launcher)
    , m_manager(manager)
    , m_notifier(notifier)
    , m_clock(clock)
    , m_texts(texts)
    , m_settings(std::move(settings))
    , m_timing(timing)
{
    setObjectName(QStringLiteral("serviceProxy"));
    m_out = m_factory.create(this);
    m_in = m_factory.create(this);
    m_tts = m_factory.create(this);
    m_proc = m_factory.create(this);
    m_callerId = m_factory.create(this);
    m_idle = m_factory.create(this);
    // Only the events, caller-id and idle channels are listened to. Each arrival is tagged with
    // its channel number so decide can tell them apart.
    connect(m_in.get(), &Channel::textArrived, this,
            [this](const QString &t) { handle(ChannelNo::Events, t); });
    connect(m_callerId.get(), &Channel::textArrived, this,
            [this](const QString &t) { handle(ChannelNo::CallerId, t); });
    connect(m_idle.get(), &Channel::textArrived, this,
            [this](const QString &t) { handle(ChannelNo::Idle, t); });

    m_helloTimer.setInterval(m_timing.helloMs);
    connect(&m_helloTimer, &QTimer::timeout, this, &ServiceProxy::onHelloTick);
    m_idleHelloTimer.setSingleShot(true);
    m_idleHelloTimer.setInterval(m_timing.helloAfterIdleMs);
    connect(&m_idleHelloTimer, &QTimer::timeout, this, &ServiceProxy::startHello);
    m_attachTimer.setInterval(m_timing.attachPollMs);
    connect(&m_attachTimer, &QTimer::timeout, this, &ServiceProxy::attachStep);
    connect(&m_launcher, &LineLauncher::finished, this, &ServiceProxy::onChildFinished);
}

ServiceProxy::~ServiceProxy()
{
    // The restart and call-watch timers come from the clock rather than QTimer members, so they
    // are cancelled here by id.
    m_clock.cancelTimer(m_restartTimer);
    m_clock.cancelTimer(m_callWatchTimer);
}

void ServiceProxy::setServiceMode(bool on)
{
    // Entering service mode cancels any pending child restart, so a restart timer cannot start a
    // child beside the service. The signal fires only on a real change.
    if (on)
        m_clock.cancelTimer(std::exchange(m_restartTimer, 0));
    if (m_serviceMode == on)
        return;
    m_serviceMode = on;
    emit serviceModeChanged(on);
}

QString ServiceProxy::entry(int n) const
{
    return m_texts.entry(n);
}

// These options can be overridden per call by onCallerId; afterIdle calls this again to restore
// them.
void ServiceProxy::reloadCallOptions()
{
    m_showCall = catalogue::readBool(m_settings, catalogue::kShowCall);
    m_displayStyle = catalogue::readNumber(m_settings, catalogue::kCallDisplayStyle);
    m_showLineControl = catalogue::readBool(m_settings, catalogue::kShowLineControl);
    m_waitForCallerId = catalogue::readBool(m_settings, catalogue::kReportOnCallerId);
}

// Call state and options are reset on every load. Only with the main window loaded does it adopt a
// running installed service and start attaching, with HELLO sent when the attach finishes.
void ServiceProxy::load(bool mainWindowLoaded)
{
    m_callStatus = kNothing;
    reloadCallOptions();
    m_timeOn = catalogue::readText(m_settings, catalogue::kTimeOn);
    m_timeOff = catalogue::readText(m_settings, catalogue::kTimeOff);
    if (!mainWindowLoaded)
        return;
    // A service found installed and running also becomes the stored choice.
    if (m_manager.isInstalled() && m_manager.state() == ServiceManager::State::Running) {
        setServiceMode(true);
        catalogue::write(m_settings, catalogue::kRunAsService, true);
    }
    m_helloAfterAttach = true;
    runApp();
}

Channel &ServiceProxy::channel(int number)
{
    switch (number) {
    case ChannelNo::Commands:
        return *m_out;
    case ChannelNo::Events:
        return *m_in;
    case ChannelNo::Tts:
        return *m_tts;
    case ChannelNo::Proc:
        return *m_proc;
    case ChannelNo::CallerId:
        return *m_callerId;
    default:
        // Any number not listed falls to the idle channel.
        return *m_idle;
    }
}

bool ServiceProxy::open(int number)
{
    return channel(number).openChannel(number);
}

void ServiceProxy::openAll()
{
    for (int n : { ChannelNo::Commands, ChannelNo::Events, ChannelNo::Tts, ChannelNo::Proc,
                   ChannelNo::CallerId, ChannelNo::Idle })
        open(n);
}

void ServiceProxy::setStarting(bool on)
{
    if (m_starting == on)
        return;
    m_starting = on;
    emit startingChanged(on);
}

void ServiceProxy::runApp()
{
    setStarting(true);
    m_notifier.setToolTip(entry(kStarting));
    // In process mode every channel is opened and a child is started only if none runs, then the
    // attach finishes at once. A failed start is reported but not retried here.
    if (!m_serviceMode) {
        openAll();
        if (!m_launcher.isRunning() && !startChild())
            emit mainStatusText(QStringLiteral("The line service could not be started."));
        finishRunApp();
        return;
    }
    emit mainStatusText(entry(kStarting));
    // && stops at the first channel that fails to open.
    const bool all = open(ChannelNo::Commands) && open(ChannelNo::Events) && open(ChannelNo::Tts)
        && open(ChannelNo::Proc);
    if (all) {
        openAll();
        finishRunApp();
        return;
    }
    // The channels failed but nothing is running to stop, so there is nothing to wait for.
    if (m_manager.state() != ServiceManager::State::Running) {
        openAll();
        finishRunApp();
        return;
    }
    // When stop() fails, the wait for Stopped is skipped and the proxy goes straight to waiting
    // for the commands channel.
    m_attachPhase = m_manager.stop() ? AttachPhase::WaitStopped : AttachPhase::WaitChannel;
    m_phaseStartMs = m_clock.monotonicMs();
    m_attachTimer.start();
}

// Each phase is bounded from m_phaseStartMs: WaitStopped lasts until the service reports Stopped,
// WaitChannel until the commands channel opens, and Settle for attachSettleMs before the service
// is started again. A bound that passes is only reported before moving on, so the attach always
// ends. The seconds use integer division, so an attachBoundMs of 2500 reads as "2 s".
void ServiceProxy::attachStep()
{
    const qint64 waited = m_clock.monotonicMs() - m_phaseStartMs;
    switch (m_attachPhase) {
    case AttachPhase::WaitStopped:
        if (m_manager.state() == ServiceManager::State::Stopped) {
            m_attachPhase = AttachPhase::WaitChannel;
            m_phaseStartMs = m_clock.monotonicMs();
        } else if (waited >= m_timing.attachBoundMs) {
            emit mainStatusText(QStringLiteral("The line service did not stop within %1 s.")
                                    .arg(m_timing.attachBoundMs / 1000));
            m_attachPhase = AttachPhase::WaitChannel;
            m_phaseStartMs = m_clock.monotonicMs();
        }
        return;
    case AttachPhase::WaitChannel:
        if (open(ChannelNo::Commands)) {
            afterChannelBack();
        } else if (waited >= m_timing.attachBoundMs) {
            emit mainStatusText(
                QStringLiteral("The line service's command channel did not open within %1 s.")
                    .arg(m_timing.attachBoundMs / 1000));
            afterChannelBack();
        }
        return;
    case AttachPhase::Settle:
        if (waited >= m_timing.attachSettleMs) {
            m_attachTimer.stop();
            m_attachPhase = AttachPhase::None;
            // The service is started only after the settle wait.
            m_manager.start();
            finishRunApp();
        }
        return;
    case AttachPhase::None:
        // Reached only if the timer fires with no attach in progress; it stops polling.
        m_attachTimer.stop();
        return;
    }
}

void ServiceProxy::afterChannelBack()
{
    // The commands channel is open here, or its wait ran out, so the remaining channels are opened
    // once before settling.
    for (int n : { ChannelNo::Events, ChannelNo::Tts, ChannelNo::Proc, ChannelNo::CallerId,
                   ChannelNo::Idle })
        open(n);
    m_attachPhase = AttachPhase::Settle;
    m_phaseStartMs = m_clock.monotonicMs();
}

void ServiceProxy::finishRunApp()
{
    setStarting(false);
    m_notifier.closeBalloon();
    m_notifier.setToolTip(kAppTitle);
    emit attachFinished();
    // HELLO is sent here only on the first attach after load. startHello then adds up to two more
    // at helloMs intervals.
    if (m_helloAfterAttach) {
        m_helloAfterAttach = false;
        if (open(ChannelNo::Commands))
            m_out->sendText(QStringLiteral("HELLO"));
        startHello();
    }
}

void ServiceProxy::startHello()
{
    m_helloCount = 0;
    m_helloTimer.start();
}

void ServiceProxy::onHelloTick()
{
    // HELLO is sent on the first two ticks, after which the timer stops and the count resets. A
    // tick whose channel does not open still uses up one of the two.
    if (m_helloCount < 2) {
        if (open(ChannelNo::Commands))
            m_out->sendText(QStringLiteral("HELLO"));
        ++m_helloCount;
    }
    if (m_helloCount >= 2) {
        m_helloTimer.stop();
        m_helloCount = 0;
    }
}

bool ServiceProxy::unLoadApp()
{
    return tellRunningCopy(QStringLiteral("UnLoad_Me"));
}

bool ServiceProxy::showApp()
{
    return tellRunningCopy(QStringLiteral("Show_Me"));
}

bool ServiceProxy::tellRunningCopy(const QString &message)
{
    // Opens the outgoing channel object on the events number rather than on the commands number,
    // so the text goes to the listener there. It returns false only when that open fails.
    if (!m_out->openChannel(ChannelNo::Events))
        return false;
    m_out->sendText(message);
    return true;
}

bool ServiceProxy::sendCommand(const QStringList &fields)
{
    if (!open(ChannelNo::Commands))
        return false;
    m_out->sendText(ChannelMessage::join(fields));
    return true;
}

bool ServiceProxy::sendControl(const QStringList &fields)
{
    // Before anything is sent, UNLOAD marks the child's end as expected and cancels a pending
    // restart.
    if (fields.value(0) == QLatin1String("UNLOAD")) {
        // Whoever listens on 405 without being our child is a service someone else started:
        // unloaded, it would close the line and keep running without screening.
        m_childEndExpected = true;
        m_clock.cancelTimer(std::exchange(m_restartTimer, 0));
        // With no child running, success is reported without sending UNLOAD at all.
        if (!m_launcher.isRunning())
            return true;
    }
    if (!open(ChannelNo::Proc))
        return false;
    m_proc->sendText(ChannelMessage::join(fields));
    return true;
}

QStringList ServiceProxy::speechFields(QStringList fields)
{
    // Fields are joined by CR LF: a line break typed into the text would start a new field, and
    // the field after the text of "MakeWave" is the file it writes.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n]+"));
    // Only field 1 of the three speech commands is changed, and each run of CR and LF becomes one
    // space: "a\r\n\nb" becomes "a b". Other fields pass unchanged.
    if (fields.size() > 1
        && (fields[0] == QLatin1String("Say") || fields[0] == QLatin1String("TestTTSSay")
            || fields[0] == QLatin1String("MakeWave")))
        fields[1].replace(breaks, QStringLiteral(" "));
    return fields;
}

bool ServiceProxy::sendSpeech(const QStringList &fields)
{
    // 405 answers only while the service runs. 406 is opened again on every request: that
    // finds the service's end when it started after the proxy first opened the channel.
    if (!open(ChannelNo::Proc))
        return false;
    // The result of reopening the speech channel is not checked; only the proc channel decides the
    // return value.
    open(ChannelNo::Tts);
    m_tts->sendText(ChannelMessage::join(speechFields(fields)));
    return true;
}

bool ServiceProxy::startChild()
{
    m_childEndExpected = false;
    // The start time is what lets childLost tell a quick failure from a stable run.
    m_childStartedMs = m_clock.monotonicMs();
    return m_launcher.start({ kServiceProgramArgument });
}

void ServiceProxy::onChildFinished()
{
    // Ends in service mode, or after UNLOAD, are expected and ignored.
    if (m_serviceMode || m_childEndExpected)
        return;
    childLost();
}

void ServiceProxy::childLost()
{
    // A child that ran for a while met a fault of its own: it starts again soon. One that keeps
    // ending right after its start (a modem that hangs it, a broken installation) would only
    // meet the same fault again: each try waits twice as long as the last.
    if (m_clock.monotonicMs() - m_childStartedMs >= m_timing.childStableMs)
        m_restartDelayMs = 0;
    // With restartFirstMs 2000 and restartMaxMs 16000, successive quick failures wait 2000, 4000,
    // 8000 and then 16000 ms every time after that. A child that lived childStableMs or longer
    // resets the delay to 2000.
    const bool again = m_restartDelayMs > 0;
    m_restartDelayMs
        = again ? std::min(m_restartDelayMs * 2, m_timing.restartMaxMs) : m_timing.restartFirstMs;
    // Rounds up to whole seconds: 2500 ms is shown as 3.
    const QString seconds = QString::number((m_restartDelayMs + 999) / 1000);
    const QString text = again
        ? QStringLiteral("The line service keeps stopping; calls are not screened. It is started "
                         "again in %1 s.")
              .arg(seconds)
        : QStringLiteral("The line service stopped; calls are not screened. It is started again "
                         "in %1 s.")
              .arg(seconds);
    // A call the child was handling ends with it; nothing screens the line until the new child
    // reports it.
    if (m_callStatus != kNothing) {
        m_idleHandled = true;
        doEndCallActions();
    }
    showServiceGone(text);
    // A pending restart is replaced rather than added to.
    m_clock.cancelTimer(m_restartTimer);
    m_restartTimer = m_clock.startTimer(m_restartDelayMs, [this] {
        m_restartTimer = 0;
        restartChild();
    });
}

void ServiceProxy::showServiceGone(const QString &text)
{
    m_lineClosed = true;
    m_autoMode = false;
    LineState state;
    state.closed = true;
    state.buttonText = entry(kLineClosedButton);
    state.panelText = text;
    emit lineStatusChanged(state);
    // The values (1, false) match onLineStatus's report of a closed line under manual control.
    emit lineStatusReported(1, false);
    emit mainStatusText(text);
    m_notifier.showBalloon(kAppTitle, text, Notifier::Icon::Warning, Notifier::kBalloonMs);
}

void ServiceProxy::watchCall()
{
    // A single clock timer exists while a call is active and is cancelled when status returns to
    // nothing.
    if (m_callStatus == kNothing) {
        m_clock.cancelTimer(std::exchange(m_callWatchTimer, 0));
        return;
    }
    // A pending timer is not restarted, so it fires callWatchMs after it was armed, and
    // onCallWatch re-arms it while the call lasts.
    if (m_callWatchTimer == 0)
        m_callWatchTimer = m_clock.startTimer(m_timing.callWatchMs, [this] {
            m_callWatchTimer = 0;
            onCallWatch();
        });
}

void ServiceProxy::onCallWatch()
{
    // A child's end is the launcher's to report, and it ends the child's call; an installed
    // service has nobody else to notice it gone.
    if (m_callStatus == kNothing || m_starting || !m_serviceMode || open(ChannelNo::Commands)) {
        watchCall();
        return;
    }
    // The service that had the call went away without its idle (killed, crashed, stopped
    // by hand): the call's notifications end, and with them what waited for its end.
    m_idleHandled = true;
    showServiceGone(QStringLiteral("The line service went away during a call; calls are not "
                                   "screened until it runs again."));
    doEndCallActions();
}

void ServiceProxy::restartChild()
{
    // The timer may outlive the reason for the restart: a mode change, an UNLOAD or a child
    // already running makes it do nothing.
    if (m_serviceMode || m_childEndExpected || m_launcher.isRunning())
        return;
    openAll();
    // A failed start goes back through childLost. Because the start time was just stamped, the
    // delay doubles.
    if (!startChild()) {
        childLost();
        return;
    }
    // The warning stays up until the new child reports the line.
    startHello();
}

void ServiceProxy::setCallStatus(const QString &status)
{
    // Every status change arms or cancels the call watch before the UI hears of it.
    m_callStatus = status;
    watchCall();
    emit callStatusChanged(status);
}

void ServiceProxy::handle(int channel, const QString &message)
{
    // decide classifies the text by channel and content; an Ignored kind drops the message.
    const ProxyEvent e = ProxyEvent::decide(channel, message);
    using Kind = ProxyEvent::Kind;
    switch (e.kind) {
    case Kind::Ignored:
        return;
    case Kind::Incoming:
        onIncoming(e);
        return;
    case Kind::CallerId:
        onCallerId(e);
        return;
    case Kind::Connected:
        onConnected();
        return;
    case Kind::Disconnected:
        emit statusText(entry(kDisconnected));
        return;
    case Kind::Idle:
        onIdle(e);
        return;
    case Kind::CommIdle:
        onCommIdle();
        return;
    case Kind::MonitorDigit:
        onMonitorDigit(e);
        return;
    case Kind::Ring:
        onRing(e);
        return;
    case Kind::PlayGreet:
        emit statusText(entry(kAnsweredText) + QStringLiteral(" - ") + entry(kPlayingGreeting));
        return;
    case Kind::RecMessage:
        emit statusText(entry(kAnsweredText) + QStringLiteral(" - ") + entry(kRecordingMessage));
        emit messageRecordingStarted();
        return;
    case Kind::RecCall:
        emit statusText(entry(kAnsweredText) + QStringLiteral(" - ") + entry(kRecordingCall));
        return;
    case Kind::LineStatus:
        onLineStatus(e);
        return;
    case Kind::Mail:
        if (const auto t = e.text(2))
            emit mainStatusText(*t);
        return;
    case Kind::Dialing:
        onDialing();
        return;
    case Kind::UnloadMe:
        emit unloadRequested();
        return;
    case Kind::ShowMe:
        emit showRequested();
        return;
    }
}

void ServiceProxy::beginCallIfNew()
{
    // The first event of a call: whatever the previous call left behind must not decide this
    // one (a call that ended on the serial port never reported its idle on the line).
    if (m_callStatus != kNothing)
        return;
    m_inCallShown = false;
    m_endCallDone = false;
    m_idleHandled = false;
}

bool ServiceProxy::usesPopup() const
{
    // The popup needs to be available and display style 0; otherwise the call is shown in a
    // balloon.
    return m_popupAvailable && m_displayStyle == 0;
}

void ServiceProxy::doInCallActions()
{
    // The popup or balloon appears once per call, with "UNKNOWN" as name and number until caller
    // ID arrives. Line control and the Incoming status repeat on every call.
    if (!m_inCallShown) {
        m_inCallShown = true;
        m_name = kUnknown;
        m_number = kUnknown;
        m_contact.clear();
        m_picture.clear();
        if (m_showCall && usesPopup())
            emit popupRequested(entry(kIncomingCall), m_name, m_number);
        else if (m_showCall)
            m_notifier.showBalloon(entry(kIncomingCall), m_name + QStringLiteral("  ") + m_number,
                                   Notifier::Icon::Information, Notifier::kBalloonMs);
    }
    if (m_showLineControl)
        emit callControlRequested();
    setCallStatus(kIncome);
}

void ServiceProxy::doEndCallActions()
{
    // Setting the status to nothing also cancels the call watch. Callers guard this with
    // m_idleHandled so the end runs once per call.
    if (!m_endCallDone)
        m_endCallDone = true;
    m_dialKind = DialKind::None;
    setCallStatus(kNothing);
    emit callsReloadRequested();
    m_inCallShown = false;
    emit callEnded();
}

void ServiceProxy::onIncoming(const ProxyEvent &e)
{
    beginCallIfNew();
    // Before the call status changes, so the controller shows the record flag of this call.
    if (const auto rec = e.flag(2))
        m_recCall = *rec;
    // Without waiting for caller ID, the first incoming event shows the call. An event from the
    // serial port leaves m_idleHandled as it was.
    if (!m_waitForCallerId) {
        m_endCallDone = false;
        if (!e.serial)
            m_idleHandled = false;
        doInCallActions();
    }
    emit statusText(entry(kIncomingCall));
}

void ServiceProxy::onRing(const ProxyEvent &e)
{
    beginCallIfNew();
    if (const auto rec = e.flag(3))
        m_recCall = *rec;
    const auto count = e.number(2);
    if (count) {
        // A count below 2 shows the call on the first ring; later rings only update the text.
        // Without a count, only the status is set.
        if (!m_waitForCallerId && *count < 2)
            doInCallActions();
        emit statusText(entry(kRing) + QLatin1Char(' ') + QString::number(*count));
    }
    setCallStatus(kIncome);
}

void ServiceProxy::onCallerId(const ProxyEvent &e)
{
    // An event with fewer than nine fields is dropped whole. When fields 6 to 8 are not empty,
    // they override the show, style and line-control options until afterIdle rereads them.
    if (e.fields.size() < 9)
        return;
    beginCallIfNew();
    if (!e.fields.at(6).isEmpty()) {
        if (const auto b = e.flag(6))
            m_showCall = *b;
    }
    if (!e.fields.at(7).isEmpty()) {
        if (const auto n = e.number(7))
            m_displayStyle = *n;
    }
    if (!e.fields.at(8).isEmpty()) {
        if (const auto b = e.flag(8))
            m_showLineControl = *b;
    }
    // When waiting for caller ID, this event is what shows the call, and the popup gets the
    // caller's details right after.
    if (m_waitForCallerId) {
        m_endCallDone = false;
        if (!e.serial)
            m_idleHandled = false;
        doInCallActions();
    }
    m_name = e.fields.at(2);
    m_number = e.fields.at(3);
    m_contact = e.fields.at(4);
    m_picture = e.fields.at(5);
    if (m_showCall && usesPopup()) {
        emit popupCallerUpdated(entry(kIncomingCall), m_name, m_number, m_contact, m_picture);
    } else if (m_showCall) {
        QString text = m_name + QStringLiteral("  ") + m_number;
        if (!m_contact.isEmpty())
            text += QStringLiteral(" - ") + m_contact;
        m_notifier.showBalloon(entry(kIncomingCall), text, Notifier::Icon::Information,
                               Notifier::kBalloonMs);
    }
    emit callerIdentified(m_name, m_number, m_contact, m_picture);
    emit statusText(m_name + QLatin1Char(' ') + m_number);
    // A caller ID from the serial port does not change the call status.
    if (!e.serial)
        setCallStatus(kIncome);
}

void ServiceProxy::onConnected()
{
    m_endCallDone = false;
    m_inCallShown = false;
    m_idleHandled = false;
    emit statusText(entry(kAnsweredText));
    setCallStatus(kAnswered);
    // An outgoing call that connects also reports whether it is being recorded.
    if (m_dialKind != DialKind::None)
        emit outgoingConnected(m_dialKind == DialKind::Recorded);
}

void ServiceProxy::onDialing()
{
    beginCallIfNew();
    m_endCallDone = false;
    emit dialingStarted();
}

void ServiceProxy::onIdle(const ProxyEvent &e)
{
    // The idle value is stored even when the end was already handled, for example by onCommIdle or
    // by a lost service, but afterIdle then does not run.
    if (const auto v = e.text(2))
        m_idleValue = *v;
    if (m_idleHandled)
        return;
    m_idleHandled = true;
    doEndCallActions();
    afterIdle();
}

void ServiceProxy::onCommIdle()
{
    // A call that ended on the serial port never reaches the line's idle, so this is its end.
    if (!m_idleHandled) {
        m_idleHandled = true;
        doEndCallActions();
    }
    afterIdle();
}

void ServiceProxy::afterIdle()
{
    reloadCallOptions();
    emit statusText(entry(kCallEnded));
    // The service may have reopened the line after the call; ask again once it has settled.
    m_idleHelloTimer.start();
}

void ServiceProxy::onMonitorDigit(const ProxyEvent &e)
{
    const auto digit = e.text(2);
    if (!digit)
        return;
    // DoRefresh and OpenRemotAccess are control words; any other value is shown as a digit.
    if (*digit == QLatin1String("DoRefresh"))
        emit callsReloadRequested();
    else if (*digit == QLatin1String("OpenRemotAccess"))
        emit statusText(QStringLiteral("Remote Access"));
    else
        emit statusText(entry(kDigit) + QStringLiteral(" : ") + *digit);
}

void ServiceProxy::onLineStatus(const ProxyEvent &e)
{
    const auto status = e.number(2);
    const auto automatic = e.flag(3);
    // A report without a readable automatic flag is dropped whole, including its command list.
    if (!automatic)
        return;
    // After the two values the service names the optional commands it acts on; an older
    // service names none.
    QStringList supported = e.fields.mid(4);
    // Empty names are removed before the comparison, so trailing empty fields do not count as a
    // change.
    supported.removeAll(QString());
    if (supported != m_supported) {
        m_supported = supported;
        emit supportedCommandsChanged(m_supported);
    }
    // The report says what the line does now, not what the user chose: the service closes the
    // line as it unloads, and a modem that cannot be opened reports a closed line. Stored, either
    // would leave the next start without screening, so only the user's own commands store it.

    LineState state;
    state.autoMode = *automatic;
    m_autoMode = *automatic;
    // Only 0 (open) and 1 (closed) count. Any other or missing status keeps the earlier
    // m_lineClosed and leaves closed and the panel text at their defaults. For example, automatic
    // with status 1 shows the auto-closed entry followed by the time-on setting.
    const bool known = status && (*status == 0 || *status == 1);
    if (*automatic) {
        state.buttonText = entry(kAutoButton);
        if (known) {
            const bool closed = *status == 1;
            state.closed = closed;
            state.panelText = closed ? entry(kAutoClosedUntil) + QLatin1Char(' ') + m_timeOn
                                     : entry(kAutoOpenUntil) + QLatin1Char(' ') + m_timeOff;
            m_lineClosed = closed;
        }
    } else if (known) {
        const bool closed = *status == 1;
        state.closed = closed;
        state.buttonText = entry(closed ? kLineClosedButton : kLineOpenButton);
        state.panelText = entry(closed ? kLineClosed : kLineOpen);
        m_lineClosed = closed;
    }
    emit lineStatusChanged(state);
    // A missing status is reported as -1.
    emit lineStatusReported(status.value_or(-1), *automatic);
}

} // namespace quorvel
