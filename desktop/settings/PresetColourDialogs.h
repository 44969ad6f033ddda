#pragma once

#include "desktop/settings/ColourDialogs.h"

#include <QList>

namespace quorvel {

// Test double: answers every chooser at once with the preset colour (invalid = cancelled) and
// records the colour each one started from.
class PresetColourDialogs final : public ColourDialogs {
public:
    QColor answer;
    QList<QColor> shown;

    void chooseColour(QWidget *, const QString &, const QColor &initial,
                      std::function<void(const QColor &colour)> done) override
    {
        shown.append(initial);
        done(answer);
    }
};

} // namespace quorvel
