/*
 * Answers false for any platform name that starts with "wayland" in any case, and true otherwise.
 */
#include "desktop/layout/WindowSystem.h"

namespace quorvel {

bool WindowSystem::placesWindows(const QString &platformName)
{
    return !platformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

} // namespace quorvel
