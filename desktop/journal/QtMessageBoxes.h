/*
 * Declares the MessageBoxes that shows real QMessageBox dialogs; each method returns at once, and
 * any answer arrives later through its callback.
 */
#pragma once

#include "desktop/journal/MessageBoxes.h"

namespace quorvel {

// The real boxes: QMessageBox opened window-modal with open(), never exec().
class QtMessageBoxes final : public MessageBoxes {
public:
    void confirm(QWidget *parent, const QString &title, const QString &text,
                 std::function<void(bool yes)> done) override;
    // okText replaces the Ok label unless empty; the callback receives the check box's state.
    void informationWithCheck(QWidget *parent, const QString &title, const QString &text,
                              const QString &okText, const QString &checkText,
                              std::function<void(bool checked)> done) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
};

} // namespace quorvel
