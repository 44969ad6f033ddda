#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class QTimer;

namespace quorvel {

// Wall clock, monotonic clock and timers behind one seam, so schedules, journals, ring timeouts and
// hold times can be driven by a test clock instead of being waited out.
//
// Timers are part of the clock's outside service rather than of its state, so a const Clock (as the
// forms hold it) can start and cancel them.
class Clock {
public:
    // 0 is never a timer.
    using TimerId = quint64;

    virtual ~Clock() = default;
    // Local date and time, as the user sees it.
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds; only differences are meaningful.
    virtual qint64 monotonicMs() const = 0;

    // Calls `callback` once, `ms` milliseconds from now (0 or less: at the next turn of the event
    // loop), on the thread that started the timer.
    virtual TimerId startTimer(qint64 ms, std::function<void()> callback) const = 0;
    // The timer will not fire. Unknown, fired and already cancelled ids are ignored.
    virtual void cancelTimer(TimerId id) const = 0;
};

// The system's clocks; timers are QTimers on the caller's thread, so it needs an event loop.
class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    SystemClock(const SystemClock &) = delete;
    SystemClock &operator=(const SystemClock &) = delete;

    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }
    TimerId startTimer(qint64 ms, std::function<void()> callback) const override;
    void cancelTimer(TimerId id) const override;

private:
    QElapsedTimer m_timer;
    mutable QHash<TimerId, QTimer *> m_timers;
    mutable TimerId m_nextId = 1;
};

// A clock that only moves when told to. Timers fire only inside advance(), each at its due time:
// the clock reads the due time while its callback runs.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    qint64 monotonicMs() const override { return m_mono; }
    TimerId startTimer(qint64 ms, std::function<void()> callback) const override;
    void cancelTimer(TimerId id) const override;

    // Sets the wall clock without moving the monotonic clock or firing timers.
    void set(const QDateTime &t) { m_now = t; }
    // Moves both clocks on by `ms`, firing every timer that falls due on the way in due-time order
    // (timers due at the same moment in the order they were started), including timers that fired
    // callbacks start, when they fall due within the same span.
    void advance(qint64 ms);
    void advanceMs(qint64 ms) { advance(ms); }
    // Timers started and neither fired nor cancelled.
    int pendingTimers() const { return int(m_pending.size()); }
    // Milliseconds until the next timer is due, or -1 when none is pending.
    qint64 msToNextTimer() const;

private:
    QDateTime m_now;
    qint64 m_mono = 0;
    // (due monotonic ms, id) -> callback; ids grow, so equal due times keep their start order.
    mutable std::map<std::pair<qint64, TimerId>, std::function<void()>> m_pending;
    mutable QHash<TimerId, qint64> m_dueOf;
    mutable TimerId m_nextId = 1;
};

} // namespace quorvel
