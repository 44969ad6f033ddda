/*
 * Shows balloons as desktop notifications over D-Bus and turns clicks on them back into balloon
 * clicks. The first balloon asks the server whether it reads markup, and balloons wait in a queue
 * until it answers; after that each balloon goes straight to send(). Each Notify replaces the last
 * notification this object showed, and its reply records the new id. The signal slots use the set
 * of ids this object was given to ignore notifications that belong to other programs.
 */
#include "desktop/notify/FreedesktopNotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

namespace quorvel {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString iconName(Notifier::Icon icon)
{
    switch (icon) {
    case Notifier::Icon::Information:
        return QStringLiteral("dialog-information");
    case Notifier::Icon::Warning:
        return QStringLiteral("dialog-warning");
    case Notifier::Icon::Error:
        return QStringLiteral("dialog-error");
    case Notifier::Icon::None:
        break;
    }
    return QString();
}
} // namespace

FreedesktopNotifier::FreedesktopNotifier(QString appName, QDBusConnection bus, QObject *parent)
    : Notifier(parent)
    , m_appName(std::move(appName))
    , m_bus(std::move(bus))
{
    // The server broadcasts these signals to every client on the bus, so both slots get ids that
    // belong to other programs too.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

bool FreedesktopNotifier::serverPresent() const
{
    const auto *iface = m_bus.interface();
    // A synchronous query to the bus daemon; when the daemon gives no answer, the check counts as
    // no server.
    return iface && iface->isServiceRegistered(kService).value();
}

void FreedesktopNotifier::showBalloon(const QString &title, const QString &text, Icon icon,
                                      int timeoutMs)
{
    const Balloon balloon { title, text, icon, timeoutMs };
    // Balloons are queued while the state is Unknown or Asked, so they keep the order they were
    // shown in.
    if (m_markup == Markup::Yes || m_markup == Markup::No) {
        send(balloon);
        return;
    }
    m_waiting.append(balloon);
    askCapabilities();
}

void FreedesktopNotifier::askCapabilities()
{
    // Balloons shown while the question is still open only join the queue and do not send a second
    // GetCapabilities.
    if (m_markup == Markup::Asked)
        return;
    m_markup = Markup::Asked;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        if (reply.isError()) {
            // No server yet: the next balloon asks again, and these go out escaped, which is
            // never markup whoever reads them.
            m_markup = Markup::Unknown;
        } else {
            m_markup
                = reply.value().contains(QLatin1String("body-markup")) ? Markup::Yes : Markup::No;
        }
        // The queue is swapped out before sending, so m_waiting is empty again when the loop runs.
        const QList<Balloon> waiting = std::exchange(m_waiting, {});
        for (const Balloon &b : waiting)
            send(b);
    });
}

void FreedesktopNotifier::send(const Balloon &balloon)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // "default" is the action a click on the notification's body invokes.
    const QStringList actions { QStringLiteral("default"), QString() };
    // Balloons carry callers' names and numbers from the line: a server that reads the body as
    // markup would render a tag in them and load the image it names.
    const QString body = m_markup == Markup::No ? balloon.text : balloon.text.toHtmlEscaped();
    // Notify takes app name, id to replace (0 for a new one), icon name, summary, body, actions,
    // hints and timeout in milliseconds, in that order.
    call << m_appName << m_lastId << iconName(balloon.icon) << balloon.title << body << actions
         << QVariantMap() << balloon.timeoutMs;
    // Asynchronous: a notification server that hangs must not hold up the line events.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) {
            // The new id becomes the one the next balloon replaces.
            m_lastId = reply.value();
            m_ours.insert(m_lastId);
        }
        w->deleteLater();
    });
}

void FreedesktopNotifier::closeBalloon()
{
    // Nothing is open, or the server already reported the last one closed.
    if (m_lastId == 0)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("CloseNotification"));
    call << m_lastId;
    // m_lastId is cleared only when the server sends NotificationClosed for it.
    m_bus.asyncCall(call);
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    if (m_ours.contains(id) && action == QLatin1String("default"))
        emit balloonClicked();
}

void FreedesktopNotifier::onClosed(uint id, uint)
{
    // The close reason is not used; any close ends both click tracking and replacement for that
    // id.
    m_ours.remove(id);
    if (id == m_lastId)
        m_lastId = 0;
}

} // namespace quorvel
