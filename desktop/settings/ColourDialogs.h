#pragma once

#include <QColor>
#include <QString>

#include <functional>

class QWidget;

namespace quorvel {

// Every colour chooser the desktop shows goes through this, so tests can preset the user's
// choice. Choosers are window-modal and answer through a callback with the chosen colour, or an
// invalid QColor when the user cancelled; the main loop keeps running while one is open.
class ColourDialogs {
public:
    virtual ~ColourDialogs() = default;

    virtual void chooseColour(QWidget *parent, const QString &title, const QColor &initial,
                              std::function<void(const QColor &colour)> done)
        = 0;
};

} // namespace quorvel
