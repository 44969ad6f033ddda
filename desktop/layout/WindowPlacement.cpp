/*
 * Fits a stored window frame onto the screens there are now. Empty screens are dropped, a frame of
 * impossible size gives way to the fallback, and onto() picks a screen and clamps the frame into
 * it. screenAreas and primaryArea read the screens from QGuiApplication.
 */
#include "desktop/layout/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdint>

namespace quorvel {

namespace {

// Squared distance between the centres; 64-bit, as stored coordinates may be huge.
int64_t distance(const QRect &a, const QRect &b)
{
    const int64_t dx = int64_t(a.center().x()) - b.center().x();
    const int64_t dy = int64_t(a.center().y()) - b.center().y();
    return dx * dx + dy * dy;
}

int64_t overlap(const QRect &a, const QRect &b)
{
    const QRect shared = a.intersected(b);
    // The area is 64-bit, so two large rectangles cannot overflow int; it is zero when they do not
    // meet.
    return shared.isEmpty() ? 0 : int64_t(shared.width()) * shared.height();
}

bool makesSense(const QRect &frame, const QRect &allScreens)
{
    // Size is judged against the bounding box of all screens. Two 1920x1080 screens side by side
    // give 3840x1080, so a 3000-wide frame passes here and is then shrunk to fit one screen.
    return !frame.isEmpty() && frame.width() <= allScreens.width()
        && frame.height() <= allScreens.height();
}

QRect onto(const QRect &frame, const QList<QRect> &screens)
{
    // Callers pass a non-empty list. Starting at -1 lets the first screen win at once. Ties at
    // zero overlap go to the nearer centre, while ties at a positive overlap keep the earlier
    // screen.
    const QRect *best = &screens.first();
    int64_t bestOverlap = -1;
    for (const QRect &screen : screens) {
        const int64_t shared = overlap(frame, screen);
        if (shared > bestOverlap
            || (shared == bestOverlap && shared == 0
                && distance(frame, screen) < distance(frame, *best))) {
            best = &screen;
            bestOverlap = shared;
        }
    }
    const QRect &area = *best;
    const QSize size = frame.size().boundedTo(area.size());
    // Since the size is bounded by the area, the upper bound is never below the lower one. For an
    // area from 0 to 1920, a width of 800 and a stored x of 1500, x becomes 1120.
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return QRect(QPoint(x, y), size);
}

} // namespace

QRect WindowPlacement::fit(const QRect &stored, const QList<QRect> &screens, const QRect &fallback)
{
    QList<QRect> usable;
    QRect all;
    for (const QRect &screen : screens) {
        if (screen.isEmpty())
            continue;
        usable.append(screen);
        all = all.united(screen);
    }
    if (usable.isEmpty())
        return stored.isEmpty() ? fallback : stored;
    if (makesSense(stored, all))
        return onto(stored, usable);
    // An empty fallback is returned as it is.
    return fallback.isEmpty() ? fallback : onto(fallback, usable);
}

QList<QRect> WindowPlacement::screenAreas()
{
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    // The primary screen was added first and is skipped here, so it appears once, at the front.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    }
    return areas;
}

QRect WindowPlacement::primaryArea()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect();
}

} // namespace quorvel
