// Balloons as desktop notifications, against a small notification server on a private session
// bus (the test runs under dbus-run-session).
#include "desktop/notify/FreedesktopNotifier.h"
#include "tests/support/QtPrinters.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTest>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

// The arguments of one Notify request as the server received them; the hints map is not kept,
// since the slot leaves that parameter unnamed.
struct NotifyCall {
    QString app;
    // Zero asks for a new notification; any other value is an id that Notify returned earlier, and
    // the server hands it back unchanged.
    uint replaces = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    int timeout = 0;
};

// Records every Notify and CloseNotification; answers with increasing ids.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // The bus is kept only so that click() can emit ActionInvoked on it; the notifier's own
    // connection then sees the signal arriving from this separate connection.
    explicit NotificationServer(QDBusConnection bus)
        : m_bus(bus)
    {
    }

    // Appended in arrival order, so calls.at(1) is always the second Notify of a test.
    QList<NotifyCall> calls;
    QList<uint> closed;
    // GetCapabilities returns this list as it stands; the markup test replaces it before it builds
    // each notifier.
    QStringList capabilities { QStringLiteral("actions"), QStringLiteral("body") };

    // The user clicks the notification `id`.
    void click(uint id, const QString &action = QStringLiteral("default"))
    {
        // A broadcast signal with the path and interface of the notification service, not
        // addressed to any receiver, so the notifier has to filter it by id and action itself.
        auto signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                 QStringLiteral("org.freedesktop.Notifications"),
                                                 QStringLiteral("ActionInvoked"));
        // The arguments go in the order id, then action key; "default" is the key that stands for
        // a click on the notification's body.
        signal << id << action;
        m_bus.send(signal);
    }

public slots:
    // ExportAllSlots puts these slots on the bus under their own names, so the names and argument
    // order must match the org.freedesktop.Notifications methods the notifier calls.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &, int timeout)
    {
        calls.append({ app, replaces, icon, summary, body, actions, timeout });
        // A replace request echoes its id; any other request takes the next counter value. For
        // example, the first call returns 1, and a second call with replaces 1 returns 1 again,
        // which is why CloseNotification later reports 1.
        return replaces ? replaces : ++m_next;
    }
    void CloseNotification(uint id) { closed.append(id); }
    QStringList GetCapabilities() { return capabilities; }

private:
    QDBusConnection m_bus;
    // Starts at 0, so the first new notification gets id 1 and 0 never names one.
    uint m_next = 0;
};

class DesktopNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping here leaves server null, which TearDown checks before it unregisters anything.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
        // The server must exist before registerObject. Because the ASSERTs come after it, TearDown
        // still unregisters when registration itself fails.
        server = std::make_unique<NotificationServer>(serverBus);
        ASSERT_TRUE(serverBus.isConnected());
        ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                             server.get(), QDBusConnection::ExportAllSlots));
        // Owning this well-known name on the session bus makes the notifier's calls reach this
        // object; it fails if another process already holds the name.
        ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    }
    void TearDown() override
    {
        // NoServerLosesTheBalloonWithoutHarm resets server and releases the name itself, so a null
        // server means there is nothing left to undo.
        if (server) {
            serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            serverBus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
    }

    // Qt returns the connection already opened under a name when the same name is asked for again,
    // so the tests share this connection; that is why TearDown must give back the name and the
    // path.
    QDBusConnection serverBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                              QStringLiteral("notify-server"));
    std::unique_ptr<NotificationServer> server;
};

TEST_F(DesktopNotifications, ABalloonIsANotificationWithTheSameTitleAndText)
{
    FreedesktopNotifier notifier(QStringLiteral("Quorvel 1.1"));
    EXPECT_FALSE(notifier.hasIcon());
    EXPECT_TRUE(notifier.serverPresent());
    notifier.showBalloon("Incoming call", "ALICE  5550101 - Alice", Notifier::Icon::Information,
                         30000);
    // The D-Bus call goes out asynchronously, so the count is polled for up to 5 s instead of read
    // at once.
    QTRY_COMPARE_WITH_TIMEOUT(server->calls.size(), 1, 5000);
    const NotifyCall &c = server->calls.constFirst();
    EXPECT_EQ(c.app, QStringLiteral("Quorvel 1.1"));
    EXPECT_EQ(c.summary, QStringLiteral("Incoming call"));
    EXPECT_EQ(c.body, QStringLiteral("ALICE  5550101 - Alice"));
    EXPECT_EQ(c.timeout, 30000);
    // Icon::Information is expected as the freedesktop icon name dialog-information, and
    // Icon::Warning as dialog-warning further down.
    EXPECT_EQ(c.icon, QStringLiteral("dialog-information"));
    // The click test relies on this "default" action: without it, a click on the body would not
    // produce ActionInvoked with "default".
    EXPECT_TRUE(c.actions.contains(QStringLiteral("default")));
    EXPECT_EQ(c.replaces, 0u);

    // The next balloon replaces the first, as a tray balloon would.
    QTest::qWait(50);
    notifier.showBalloon("Incoming call", "BOB  5550102", Notifier::Icon::Warning, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(server->calls.size(), 2, 5000);
    EXPECT_EQ(server->calls.at(1).replaces, 1u);
    EXPECT_EQ(server->calls.at(1).icon, QStringLiteral("dialog-warning"));
    // The notifier closes the id it holds for the current balloon; after the replacement that id
    // is still 1.
    notifier.closeBalloon();
    QTRY_COMPARE_WITH_TIMEOUT(server->closed, QList<uint> { 1u }, 5000);
}

TEST_F(DesktopNotifications, AClickOnOurNotificationIsABalloonClick)
{
    FreedesktopNotifier notifier(QStringLiteral("Quorvel 1.1"));
    int clicks = 0;
    QObject::connect(&notifier, &Notifier::balloonClicked, [&] { ++clicks; });
    notifier.showBalloon("Incoming call", "ALICE", Notifier::Icon::Information, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(server->calls.size(), 1, 5000);
    // Waits for the reply carrying id 1 to arrive before the clicks, so the notifier knows which
    // id is its own.
    QTest::qWait(50);
    // Id 77 was never returned by this server, and the action "other" on id 1 below is not the
    // default one; neither may count as a click.
    server->click(77); // another program's notification
    server->click(1, QStringLiteral("other"));
    server->click(1);
    QTRY_COMPARE_WITH_TIMEOUT(clicks, 1, 5000);
    // A further wait gives any late, wrongly counted click the chance to show up before the final
    // count is checked.
    QTest::qWait(100);
    EXPECT_EQ(clicks, 1);
}

// Caller names come from the line. A server that renders the body as markup gets it escaped,
// so a tag in a name stays text; a server that shows plain text gets the name as it is.
TEST_F(DesktopNotifications, ACallersNameIsNeverMarkupInTheBody)
{
    // The name holds a tag, an ampersand and double quotes, so all four escapes can be checked in
    // one string.
    const QString name = QStringLiteral("<img src=/dev/zero> & \"Co\"");
    struct Case {
        const char *what;
        QStringList capabilities;
        QString body;
    };
    const Case cases[] = {
        { "markup server",
          { "actions", "body", "body-markup" },
          "&lt;img src=/dev/zero&gt; &amp; &quot;Co&quot;  5550101" },
        { "plain server", { "actions", "body" }, name + "  5550101" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the list makes calls.size() reach 1 only through this case's own Notify.
        server->calls.clear();
        server->capabilities = c.capabilities;
        // Each case builds a fresh notifier after the capabilities are set, so it sees this
        // server's list.
        FreedesktopNotifier notifier(QStringLiteral("Quorvel 1.1"));
        notifier.showBalloon("Incoming call", name + "  5550101", Notifier::Icon::Information,
                             30000);
        QTRY_COMPARE_WITH_TIMEOUT(server->calls.size(), 1, 5000);
        EXPECT_EQ(server->calls.constFirst().body, c.body);
        EXPECT_EQ(server->calls.constFirst().summary, QStringLiteral("Incoming call"));
    }
}

TEST_F(DesktopNotifications, NoServerLosesTheBalloonWithoutHarm)
{
    server.reset();
    // With no owner for the name on this private bus, no notification service is there at all.
    serverBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    FreedesktopNotifier notifier(QStringLiteral("Quorvel 1.1"));
    EXPECT_FALSE(notifier.serverPresent());
    // Both calls must return without a server; the test passes if nothing blocks or crashes.
    notifier.showBalloon("t", "x", Notifier::Icon::Information, 30000);
    notifier.closeBalloon();
    // Gives any error reply that arrives asynchronously time to be handled before the notifier is
    // destroyed.
    QTest::qWait(100);
}

} // namespace
} // namespace quorvel::test

#include "test_desk_notify.moc"
