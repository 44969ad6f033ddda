#pragma once

#include <QList>
#include <QRect>

namespace quorvel {

// Where a window goes whose position and size come from the settings file. The file may hold
// anything: a place on a second monitor that has since been unplugged, a width from a
// higher-resolution screen, or numbers typed by hand. A window placed from them as they are can
// open where nobody sees it, and keep that place because it is saved back on exit.
class WindowPlacement {
public:
    // `stored` moved, and made smaller where it must be, so that it lies wholly on the screen
    // it overlaps most, or on the nearest screen when it overlaps none. `fallback` (placed the
    // same way) stands in when the stored size makes no sense: empty, or larger than all the
    // screens together. Without screens the stored frame, or the fallback, is taken as it is.
    static QRect fit(const QRect &stored, const QList<QRect> &screens, const QRect &fallback);

    // The areas windows may use on the screens there are now, the primary screen first.
    static QList<QRect> screenAreas();

    // The primary screen's area, or an empty rectangle without screens.
    static QRect primaryArea();
};

} // namespace quorvel
