#pragma once

namespace quorvel {

// Pause of n tenths of a second that lets no event of the service run meanwhile. It sleeps on
// the monotonic clock instead of spinning, so a pause does not hold a core at 100%.
void pauseTenths(int tenths);

} // namespace quorvel
