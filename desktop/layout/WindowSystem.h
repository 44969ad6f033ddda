#pragma once

#include <QString>

namespace quorvel {

// What the session's windowing system lets a window do by itself.
class WindowSystem {
public:
    // Whether a window may put itself where it wants. Not under Wayland: there the compositor
    // alone places windows, a window's own moves are ignored, and the positions it reports are
    // not on any screen. `platformName` is QGuiApplication::platformName() ("xcb", "wayland",
    // "wayland-egl", ...).
    static bool placesWindows(const QString &platformName);
};

} // namespace quorvel
