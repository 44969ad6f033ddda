#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace quorvel {

// Every message box the main window shows goes through this, so tests can preset the user's
// answers. Boxes are window-modal and answer through a callback: the main loop keeps running
// while one is open (channel messages still arrive), and the caller continues in the callback.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;

    // Yes/No question; `done(true)` for Yes. Closing the box counts as No.
    virtual void confirm(QWidget *parent, const QString &title, const QString &text,
                         std::function<void(bool yes)> done)
        = 0;
    // Information with an OK button and a "don't show again" check box;
    // `done(checked)` once the user pressed OK or closed it.
    virtual void informationWithCheck(QWidget *parent, const QString &title, const QString &text,
                                      const QString &okText, const QString &checkText,
                                      std::function<void(bool checked)> done)
        = 0;
    // A plain information box; nothing waits for it.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
};

} // namespace quorvel
