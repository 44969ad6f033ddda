#pragma once

#include "shared/common/Clock.h"

#include <functional>

namespace quorvel {

// One restartable timer on a Clock, for a class that keeps a timer as a member: start() restarts
// it, stop() and the destructor cancel it, so a callback never outlives its owner.
class ClockTimer {
public:
    ClockTimer(const Clock &clock, std::function<void()> callback);
    ~ClockTimer();
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    // A repeating timer fires every interval until stopped; a single-shot one once.
    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    void setInterval(qint64 ms) { m_intervalMs = ms; }
    qint64 interval() const { return m_intervalMs; }

    void start();
    void start(qint64 ms);
    void stop();
    bool isActive() const { return m_id != 0; }

private:
    void fire();

    const Clock &m_clock;
    std::function<void()> m_callback;
    qint64 m_intervalMs = 0;
    bool m_singleShot = true;
    Clock::TimerId m_id = 0;
};

} // namespace quorvel
