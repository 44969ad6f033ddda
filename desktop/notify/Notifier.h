#pragma once

#include <QObject>
#include <QString>

namespace quorvel {

// The program's presence in the notification area: the icon's tip, balloons, and the clicks on
// them. On a desktop without a tray the balloons become desktop notifications and the icon
// clicks never come.
class Notifier : public QObject {
    Q_OBJECT
public:
    enum class Icon { None, Information, Warning, Error };
    enum class Button { Left, Right };

    using QObject::QObject;
    ~Notifier() override = default;

    // True when there is an icon in a tray to click on.
    virtual bool hasIcon() const = 0;
    virtual void showBalloon(const QString &title, const QString &text, Icon icon, int timeoutMs)
        = 0;
    // Dismisses the balloon shown last, if it is still up.
    virtual void closeBalloon() = 0;
    virtual void setToolTip(const QString &tip) = 0;
    virtual QString toolTip() const = 0;

    // A balloon's time-out; every call notification uses it.
    static constexpr int kBalloonMs = 30000;

signals:
    void balloonClicked();
    void iconPressed(Notifier::Button button);
    void iconDoubleClicked();
};

} // namespace quorvel
