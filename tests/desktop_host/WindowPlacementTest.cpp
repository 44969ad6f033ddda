// Where a window goes whose place and size come from the settings file, on the screens there
// are: kept when it fits, brought back onto a screen when it would be off every one, and the
// usual place when the stored size makes no sense.
#include "desktop/layout/WindowPlacement.h"

#include <QDebug>
#include <gtest/gtest.h>

namespace quorvel::test {
namespace {

struct PlacementCase {
    const char *what;
    QList<QRect> screens;
    QRect stored;
    QRect applied;
};

const QRect kLaptop(0, 0, 1280, 800);
const QRect kRightMonitor(1280, 0, 1920, 1080);
// What the window gets when the stored values make no sense.
const QRect kDefault(440, 250, 400, 300);

std::string text(const QRect &r)
{
    QString out;
    QDebug(&out).nospace() << r;
    return out.toStdString();
}

TEST(WindowPlacement, StoredFramesLandWhollyOnAScreenThatExists)
{
    constexpr int kHuge = 1'000'000'000 / 15;
    const PlacementCase cases[] = {
        { "fits as stored", { kLaptop }, { 100, 100, 400, 300 }, { 100, 100, 400, 300 } },
        { "on a monitor that is gone",
          { kLaptop },
          { 3000, 200, 400, 300 },
          { 880, 200, 400, 300 } },
        { "above and left of the screen",
          { kLaptop },
          { -500, -40, 400, 300 },
          { 0, 0, 400, 300 } },
        { "partly past the bottom-right corner",
          { kLaptop },
          { 1000, 700, 400, 300 },
          { 880, 500, 400, 300 } },
        { "below a panel at the top",
          { QRect(0, 30, 1280, 770) },
          { 100, 0, 400, 300 },
          { 100, 30, 400, 300 } },
        { "huge place and size", { kLaptop }, { kHuge, kHuge, kHuge, kHuge }, kDefault },
        { "huge size", { kLaptop }, { 0, 0, 40000, 300 }, kDefault },
        { "no size", { kLaptop }, { 10, 10, 0, 0 }, kDefault },
        { "negative size", { kLaptop }, { 10, 10, -5, 100 }, kDefault },
        { "on the second monitor",
          { kLaptop, kRightMonitor },
          { 2000, 100, 400, 300 },
          { 2000, 100, 400, 300 } },
        { "mostly on the second monitor",
          { kLaptop, kRightMonitor },
          { 1200, 100, 400, 300 },
          { 1280, 100, 400, 300 } },
        { "left of both monitors: the nearest",
          { kLaptop, kRightMonitor },
          { -2000, 100, 400, 300 },
          { 0, 100, 400, 300 } },
        { "past the right monitor: the nearest",
          { kLaptop, kRightMonitor },
          { 9000, 2000, 400, 300 },
          { 2800, 780, 400, 300 } },
        { "taller than its screen, not than both",
          { kLaptop, kRightMonitor },
          { 100, 0, 1000, 1000 },
          { 100, 0, 1000, 800 } },
        { "no screens: as stored", {}, { 3000, 200, 400, 300 }, { 3000, 200, 400, 300 } },
        { "no screens, no size: the default", {}, { 10, 10, 0, 0 }, kDefault },
    };
    for (const PlacementCase &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(text(WindowPlacement::fit(c.stored, c.screens, kDefault)), text(c.applied));
    }
}

TEST(WindowPlacement, AnOffScreenDefaultIsBroughtOntoTheScreenToo)
{
    EXPECT_EQ(text(WindowPlacement::fit({ 0, 0, 0, 0 }, { kRightMonitor }, kDefault)),
              text(QRect(1280, 250, 400, 300)));
}

} // namespace
} // namespace quorvel::test
