/*
 * Implements both clocks. SystemClock backs each timer with a heap QTimer kept in a hash under a
 * growing id, while ManualClock keeps callbacks in a map ordered by (due time, id) plus an
 * id-to-due index, and fires them only from advance(). In both clocks a timer leaves the
 * bookkeeping before its callback runs, so the callback may start timers or cancel any id, its own
 * included, without meeting a stale entry.
 */
#include "shared/common/Clock.h"

#include <QTimer>

#include <algorithm>
#include <limits>

namespace quorvel {

SystemClock::SystemClock()
{
    m_timer.start();
}

SystemClock::~SystemClock()
{
    // Only timers still pending are left in the hash; fired and cancelled ones were already taken
    // out and handed to deleteLater().
    for (QTimer *timer : std::as_const(m_timers))
        delete timer;
}

Clock::TimerId SystemClock::startTimer(qint64 ms, std::function<void()> callback) const
{
    const TimerId id = m_nextId++;
    auto *timer = new QTimer;
    timer->setSingleShot(true);
    // Ring cadences and hold times are measured against the modem's own timing; the coarse timer's
    // 5 % slack would make a 1 s timeout fire anywhere between 0.95 s and 1.05 s.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [this, id, timer, callback = std::move(callback)] {
                         // Forget the timer before the callback runs: it may cancel or start timers
                         // itself.
                         m_timers.remove(id);
                         timer->deleteLater();
                         callback();
                     });
    m_timers.insert(id, timer);
    // QTimer takes an int: a negative ms becomes 0, and anything above INT_MAX is capped at about
    // 24.8 days.
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    return id;
}

void SystemClock::cancelTimer(TimerId id) const
{
    // take() removes the entry, so a second cancel, or a cancel after the timer fired, finds
    // nothing.
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

Clock::TimerId ManualClock::startTimer(qint64 ms, std::function<void()> callback) const
{
    const TimerId id = m_nextId++;
    const qint64 due = m_mono + qMax<qint64>(0, ms);
    m_pending.emplace(std::make_pair(due, id), std::move(callback));
    m_dueOf.insert(id, due);
    return id;
}

void ManualClock::cancelTimer(TimerId id) const
{
    const auto due = m_dueOf.constFind(id);
    if (due == m_dueOf.cend())
        return;
    m_pending.erase(std::make_pair(*due, id));
    m_dueOf.erase(due);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 end = m_mono + qMax<qint64>(0, ms);
    // begin() is read again each round, so a timer that a callback starts and that falls due by
    // `end` fires in this same call.
    while (!m_pending.empty() && m_pending.begin()->first.first <= end) {
        auto first = m_pending.begin();
        const qint64 due = first->first.first;
        const TimerId id = first->first.second;
        std::function<void()> callback = std::move(first->second);
        m_pending.erase(first);
        m_dueOf.remove(id);
        m_now = m_now.addMSecs(due - m_mono);
        m_mono = due;
        callback();
    }
    // Both clocks land on `end` even when the last timer fell due earlier or none was pending.
    m_now = m_now.addMSecs(end - m_mono);
    m_mono = end;
}

qint64 ManualClock::msToNextTimer() const
{
    return m_pending.empty() ? -1 : m_pending.begin()->first.first - m_mono;
}

} // namespace quorvel
