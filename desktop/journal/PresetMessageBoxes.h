/*
 * Records every box request in `shown` and answers confirm and informationWithCheck at once with
 * the preset flags, so code that asks a MessageBoxes runs to its end without anyone clicking.
 */
#pragma once

#include "desktop/journal/MessageBoxes.h"

#include <QStringList>

namespace quorvel {

// Test double: answers every box at once with the preset answer and records what was asked.
class PresetMessageBoxes final : public MessageBoxes {
public:
    struct Shown {
        QString kind; // "confirm", "informationWithCheck", "information"
        QString title;
        QString text;
    };

    // By default confirm answers yes and the check box is reported unticked; a test sets these
    // before the code asks.
    bool confirmAnswer = true;
    bool checkAnswer = false;
    QList<Shown> shown;

    void confirm(QWidget *, const QString &title, const QString &text,
                 std::function<void(bool yes)> done) override
    {
        shown.append({ QStringLiteral("confirm"), title, text });
        done(confirmAnswer);
    }
    void informationWithCheck(QWidget *, const QString &title, const QString &text, const QString &,
                              const QString &, std::function<void(bool checked)> done) override
    {
        shown.append({ QStringLiteral("informationWithCheck"), title, text });
        done(checkAnswer);
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        // Only recorded: information takes no callback, so there is nothing to answer.
        shown.append({ QStringLiteral("information"), title, text });
    }
};

} // namespace quorvel
