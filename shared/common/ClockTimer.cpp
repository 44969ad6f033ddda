#include "shared/common/ClockTimer.h"

namespace quorvel {

ClockTimer::ClockTimer(const Clock &clock, std::function<void()> callback)
    : m_clock(clock)
    , m_callback(std::move(callback))
{
}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start()
{
    stop();
    m_id = m_clock.startTimer(m_intervalMs, [this] { fire(); });
}

void ClockTimer::start(qint64 ms)
{
    m_intervalMs = ms;
    start();
}

void ClockTimer::stop()
{
    if (m_id != 0)
        m_clock.cancelTimer(m_id);
    m_id = 0;
}

void ClockTimer::fire()
{
    m_id = 0;
    // Re-armed before the callback, which may stop or restart it. A repeating timer of 0 ms would
    // keep a test clock firing forever at one instant.
    if (!m_singleShot)
        m_id = m_clock.startTimer(qMax<qint64>(1, m_intervalMs), [this] { fire(); });
    m_callback();
}

} // namespace quorvel
