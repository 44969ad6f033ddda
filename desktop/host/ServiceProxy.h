#pragma once

#include "desktop/host/LineState.h"
#include "desktop/host/ProxyEvent.h"
#include "desktop/notify/CommandSender.h"
#include "desktop/tools/SpeechSender.h"
#include "shared/settings/RegistryRoutines.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace quorvel {

class Channel;
class ChannelFactory;
class Clock;
class LineLauncher;
class Notifier;
class ServiceManager;
class TranslationTable;

// The desktop's side of the line service: it owns the desktop ends of the six channels,
// starts the service as a child process (or attaches to the installed service), greets it, and
// turns each event the service reports into what the user sees. It is a plain object: the
// windows listen to its signals and call its public functions.
//
// Every wait is a timer; nothing here runs a nested event loop, so a message that arrives
// during a wait (an "UnLoad_Me" included) is handled after the current handler has returned.
class ServiceProxy : public QObject, public CommandSender, public SpeechSender {
    Q_OBJECT
public:
    struct Timing {
        int helloMs = 1000; // between two "HELLO"s
        int helloAfterIdleMs = 3000; // from a call's end to the next greeting
        int attachBoundMs = 30000; // longest wait for the service to stop, and for 408 to open
        int attachPollMs = 250;
        int attachSettleMs = 4000; // after the channels are back, before the service starts
        // A child that ends by itself is started again after restartFirstMs; one that keeps
        // ending within childStableMs of its start waits twice as long each time, up to
        // restartMaxMs.
        int restartFirstMs = 1000;
        int restartMaxMs = 300000;
        int childStableMs = 60000;
        // During a call, how often the proxy looks whether the service still listens for
        // commands: nothing else reports an installed service that went away, and its call
        // would hold the line commands back for good.
        int callWatchMs = 5000;
    };

    ServiceProxy(ChannelFactory &channels, LineLauncher &launcher, ServiceManager &manager,
                 Notifier &notifier, const Clock &clock, const TranslationTable &texts,
                 RegistryRoutines settings, Timing timing, QObject *parent = nullptr);
    ServiceProxy(ChannelFactory &channels, LineLauncher &launcher, ServiceManager &manager,
                 Notifier &notifier, const Clock &clock, const TranslationTable &texts,
                 RegistryRoutines settings, QObject *parent = nullptr);
    ~ServiceProxy() override;

    static inline const QString kAppTitle = QStringLiteral("Quorvel 1.1");
    static inline const QString kNothing = QStringLiteral("NOTHING");
    static inline const QString kIncome = QStringLiteral("INCOME");
    static inline const QString kAnswered = QStringLiteral("ANSWERED");

    // The proxy's load. Without the main window only the state is set (the maintenance
    // switches use the proxy that way); with it, the service is started or attached to and
    // greeted.
    void load(bool mainWindowLoaded);
    // Opens the channels and starts the service or attaches to it. In service mode the attach
    // finishes later (attachFinished).
    void runApp();
    // Tells another running copy of the desktop program to end. False when none listens.
    bool unLoadApp();
    // Asks the running copy to bring its main window to the front; false when none listens.
    bool showApp();
    // Starts the greeting timer (up to two more "HELLO"s).
    void startHello();

    // Commands to the service on 408, control messages on 405, speech requests on 406. False
    // when the service does not listen (the message is dropped). "UNLOAD" goes only to the child
    // this program started; without one running it is not sent and counts as done.
    bool sendCommand(const QStringList &fields) override;
    bool sendControl(const QStringList &fields);
    // A speech request as it is sent: line breaks in the typed text become blanks.
    static QStringList speechFields(QStringList fields);
    bool sendSpeech(const QStringList &fields) override;

    // Re-reads the four incoming-call display settings.
    void reloadCallOptions();
    // Whether a popup window listens to popupRequested; without one the popup display style
    // falls back to the balloon, so a call is never shown nowhere.
    void setPopupAvailable(bool on) { m_popupAvailable = on; }

    QString callStatus() const { return m_callStatus; }
    // Whether the line service runs as the installed service (true) or as our child. Held here
    // only; every window follows serviceModeChanged.
    bool serviceMode() const { return m_serviceMode; }
    void setServiceMode(bool on);
    bool starting() const { return m_starting; }
    bool lineClosed() const { return m_lineClosed; }
    bool autoMode() const { return m_autoMode; }
    bool recCall() const { return m_recCall; }
    void setRecCall(bool on) { m_recCall = on; }
    QString callerName() const { return m_name; }
    QString callerNumber() const { return m_number; }
    QString contactName() const { return m_contact; }
    QString contactPicture() const { return m_picture; }
    QString idleValue() const { return m_idleValue; }

    // The call the dialer placed, if any; cleared at the end of every call, so the next call
    // that connects is not taken for an outgoing one.
    enum class DialKind { None, Standard, Recorded };
    DialKind dialKind() const { return m_dialKind; }
    void setDialKind(DialKind kind) { m_dialKind = kind; }
    // Optional commands the service said it acts on ("RecCall", "StopProc", "CallOutRec").
    QStringList supportedCommands() const { return m_supported; }

    // Handles one message as if it had arrived on `channel`.
    void handle(int channel, const QString &message);

signals:
    // A line event for both status lines (the call controller's and the main window's).
    void statusText(const QString &text);
    // A text for the main window's line panel only.
    void mainStatusText(const QString &text);
    void lineStatusChanged(const quorvel::LineState &state);
    // The same report as the service sent it: status (-1 when unreadable) and automatic mode.
    void lineStatusReported(int status, bool automatic);
    void callStatusChanged(const QString &status);
    // The call just ended (or the service asked): the calls list should be read again.
    void callsReloadRequested();
    // The call controller window should be shown.
    void callControlRequested();
    // The popup display style announces a new call: the popup shows `title`, name and number.
    void popupRequested(const QString &title, const QString &name, const QString &number);
    // The popup display style learnt the caller: an open popup shows these (`picture` is the
    // contact's picture file name, empty when none).
    void popupCallerUpdated(const QString &title, const QString &name, const QString &number,
                            const QString &contact, const QString &picture);
    // The caller of the current call is known.
    void callerIdentified(const QString &name, const QString &number, const QString &contact,
                          const QString &picture);
    // Another copy of the desktop program asked this one to end.
    void unloadRequested();
    // Another copy was started while this one runs: the user wants the main window.
    void showRequested();
    void startingChanged(bool starting);
    void serviceModeChanged(bool serviceMode);
    // The service was started or attached to, or attaching gave up.
    void attachFinished();
    // The line started dialling out.
    void dialingStarted();
    // A call the dialer placed is connected.
    void outgoingConnected(bool recorded);
    // A call ended (after the call status went back to "NOTHING").
    void callEnded();
    void supportedCommandsChanged(const QStringList &names);
    // The answering machine began taking the caller's message ("RecMessage"); it lasts until
    // callEnded.
    void messageRecordingStarted();

private:
    // A message on 407 to the copy of the program that already runs.
    bool tellRunningCopy(const QString &message);
    enum class AttachPhase { None, WaitStopped, WaitChannel, Settle };

    Channel &channel(int number);
    bool open(int number);
    void openAll();
    void setStarting(bool on);
    void finishRunApp();
    void attachStep();
    void afterChannelBack();
    void setCallStatus(const QString &status);
    QString entry(int n) const;

    bool usesPopup() const;
    void beginCallIfNew();
    void doInCallActions();
    void doEndCallActions();
    void onIncoming(const ProxyEvent &e);
    void onRing(const ProxyEvent &e);
    void onCallerId(const ProxyEvent &e);
    void onConnected();
    void onIdle(const ProxyEvent &e);
    void onCommIdle();
    void afterIdle();
    void onMonitorDigit(const ProxyEvent &e);
    void onLineStatus(const ProxyEvent &e);
    void onDialing();
    void onHelloTick();
    bool startChild();
    void onChildFinished();
    void childLost();
    void showServiceGone(const QString &text);
    void watchCall();
    void onCallWatch();
    void restartChild();

    ChannelFactory &m_factory;
    LineLauncher &m_launcher;
    ServiceManager &m_manager;
    Notifier &m_notifier;
    const Clock &m_clock;
    const TranslationTable &m_texts;
    RegistryRoutines m_settings;
    Timing m_timing;

    // udiOut 408, udiIn 407, uDiTTS 406, udiProc 405, uDiCallerID 409, udiIdle 410.
    std::unique_ptr<Channel> m_out;
    std::unique_ptr<Channel> m_in;
    std::unique_ptr<Channel> m_tts;
    std::unique_ptr<Channel> m_proc;
    std::unique_ptr<Channel> m_callerId;
    std::unique_ptr<Channel> m_idle;

    QTimer m_helloTimer;
    int m_helloCount = 0;
    QTimer m_idleHelloTimer;
    QTimer m_attachTimer;
    AttachPhase m_attachPhase = AttachPhase::None;
    qint64 m_phaseStartMs = 0;
    bool m_helloAfterAttach = false;

    QString m_callStatus = kNothing;
    bool m_recCall = false;
    bool m_serviceMode = false;
    bool m_starting = false;
    bool m_showCall = false;
    bool m_popupAvailable = false;
    int m_displayStyle = 0;
    bool m_showLineControl = false;
    bool m_waitForCallerId = false;
    bool m_inCallShown = false;
    bool m_endCallDone = false;
    bool m_idleHandled = false;
    bool m_lineClosed = false;
    bool m_autoMode = false;
    QString m_timeOn;
    QString m_timeOff;
    QString m_name;
    QString m_number;
    QString m_contact;
    QString m_picture;
    QString m_idleValue;
    DialKind m_dialKind = DialKind::None;
    QStringList m_supported;

    // The child's supervision: an end nobody asked for is shown and the child started again.
    bool m_childEndExpected = false;
    qint64 m_childStartedMs = 0;
    int m_restartDelayMs = 0;
    quint64 m_restartTimer = 0;
    quint64 m_callWatchTimer = 0;
};

} // namespace quorvel
