/*
 * Blocks the calling thread for a number of tenths of a second.
 */
#include "service/host/Waits.h"

#include <chrono>
#include <thread>

namespace quorvel {

void pauseTenths(int tenths)
{
    if (tenths <= 0)
        return;
    // 100LL widens before multiplying, so a large count cannot overflow int; 5 tenths ends 500 ms
    // from now.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100LL * tenths);
    std::this_thread::sleep_until(end);
}

} // namespace quorvel
