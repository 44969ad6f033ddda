#pragma once

#include "desktop/notify/Notifier.h"

#include <QDBusConnection>
#include <QList>
#include <QSet>

namespace quorvel {

// Balloons as desktop notifications (org.freedesktop.Notifications), for desktops without a
// system tray. A click on a notification (its "default" action) is a balloon click.
class FreedesktopNotifier final : public Notifier {
    Q_OBJECT
public:
    explicit FreedesktopNotifier(QString appName,
                                 QDBusConnection bus = QDBusConnection::sessionBus(),
                                 QObject *parent = nullptr);

    bool hasIcon() const override { return false; }
    void showBalloon(const QString &title, const QString &text, Icon icon, int timeoutMs) override;
    void closeBalloon() override;
    void setToolTip(const QString &tip) override { m_tip = tip; }
    QString toolTip() const override { return m_tip; }

    // True when a notification server answers on the bus.
    bool serverPresent() const;

private slots:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    struct Balloon {
        QString title;
        QString text;
        Icon icon;
        int timeoutMs;
    };
    enum class Markup { Unknown, Asked, Yes, No };
    void askCapabilities();
    void send(const Balloon &balloon);

    QString m_appName;
    QDBusConnection m_bus;
    QString m_tip;
    // The notification shown last: replaced by the next one, as a balloon replaces a balloon.
    uint m_lastId = 0;
    QSet<uint> m_ours;
    // Whether the server reads the body as markup; balloons wait for the answer.
    Markup m_markup = Markup::Unknown;
    QList<Balloon> m_waiting;
};

} // namespace quorvel
