/*
 * Puts the Notifier interface onto a QSystemTrayIcon. The icon is shown as soon as it is
 * constructed. Balloons map the program's icon kinds onto the tray's kinds, a click on a balloon
 * is passed on as balloonClicked, and tray activations become iconPressed or iconDoubleClicked.
 */
#include "desktop/notify/TrayNotifier.h"

#include <QMenu>

namespace quorvel {

namespace {
// Information and Warning keep their names, Error becomes Critical, and None, like any value
// outside the enum, ends at the NoIcon after the switch.
QSystemTrayIcon::MessageIcon messageIcon(Notifier::Icon icon)
{
    switch (icon) {
    case Notifier::Icon::Information:
        return QSystemTrayIcon::Information;
    case Notifier::Icon::Warning:
        return QSystemTrayIcon::Warning;
    case Notifier::Icon::Error:
        return QSystemTrayIcon::Critical;
    case Notifier::Icon::None:
        break;
    }
    return QSystemTrayIcon::NoIcon;
}
} // namespace

TrayNotifier::TrayNotifier(const QIcon &icon, QObject *parent)
    : Notifier(parent)
    , m_tray(icon)
{
    m_tray.setObjectName(QStringLiteral("trayIcon"));
    connect(&m_tray, &QSystemTrayIcon::activated, this, &TrayNotifier::onActivated);
    connect(&m_tray, &QSystemTrayIcon::messageClicked, this, &Notifier::balloonClicked);
    m_tray.show();
}

void TrayNotifier::setMenu(QMenu *menu)
{
    m_tray.setContextMenu(menu);
}

void TrayNotifier::showBalloon(const QString &title, const QString &text, Icon icon, int timeoutMs)
{
    m_tray.showMessage(title, text, messageIcon(icon), timeoutMs);
}

void TrayNotifier::closeBalloon()
{
    // Hiding and showing the icon again is the one way the tray offers to withdraw a balloon.
    m_tray.hide();
    m_tray.show();
}

void TrayNotifier::setToolTip(const QString &tip)
{
    m_tray.setToolTip(tip);
}

// Only a single click (Left), a context request (Right) and a double click are passed on; a middle
// click and any other reason are dropped.
void TrayNotifier::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit iconPressed(Button::Left);
        break;
    case QSystemTrayIcon::Context:
        emit iconPressed(Button::Right);
        break;
    case QSystemTrayIcon::DoubleClick:
        emit iconDoubleClicked();
        break;
    default:
        break;
    }
}

} // namespace quorvel
