#pragma once

#include "desktop/notify/Notifier.h"

#include <QSystemTrayIcon>

class QMenu;

namespace quorvel {

// The icon in the system tray, with its menu and balloons.
class TrayNotifier final : public Notifier {
    Q_OBJECT
public:
    explicit TrayNotifier(const QIcon &icon, QObject *parent = nullptr);

    // The menu a right click opens; not owned.
    void setMenu(QMenu *menu);
    QSystemTrayIcon &trayIcon() { return m_tray; }

    bool hasIcon() const override { return true; }
    void showBalloon(const QString &title, const QString &text, Icon icon, int timeoutMs) override;
    void closeBalloon() override;
    void setToolTip(const QString &tip) override;
    QString toolTip() const override { return m_tray.toolTip(); }

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon m_tray;
};

} // namespace quorvel
