#include "shared/common/Clock.h"
#include "shared/common/ClockTimer.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

namespace {

TEST(ManualClockTimers, FireInDueOrderAtTheirDueTime)
{
    ManualClock clock;
    const QDateTime start = clock.now();
    std::string order;
    QList<qint64> seenAt;
    auto mark = [&](char c) {
        return [&, c] {
            order += c;
            seenAt.append(clock.monotonicMs());
        };
    };
    clock.startTimer(300, mark('c'));
    clock.startTimer(100, mark('a'));
    clock.startTimer(100, mark('b')); // same due time: start order
    clock.startTimer(1000, mark('z'));

    clock.advance(99);
    EXPECT_EQ(order, "");
    clock.advance(201); // reaches 300 exactly: due timers fire at the end of the span too
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(seenAt, (QList<qint64> { 100, 100, 300 }));
    EXPECT_EQ(clock.monotonicMs(), 300);
    EXPECT_EQ(clock.now(), start.addMSecs(300));
    EXPECT_EQ(clock.pendingTimers(), 1);
    EXPECT_EQ(clock.msToNextTimer(), 700);
}

TEST(ManualClockTimers, TimersStartedByCallbacksFireWhenDueWithinTheSpan)
{
    ManualClock clock;
    std::string order;
    clock.startTimer(100, [&] {
        order += 'a';
        clock.startTimer(50, [&] { order += 'b'; }); // due at 150
        clock.startTimer(0, [&] { order += 'n'; }); // due now, after the running one
        clock.startTimer(500, [&] { order += 'x'; }); // due at 600: not in this span
    });
    clock.startTimer(120, [&] { order += 'c'; });
    clock.advance(200);
    EXPECT_EQ(order, "ancb");
    EXPECT_EQ(clock.pendingTimers(), 1);
    clock.advance(400);
    EXPECT_EQ(order, "ancbx");
}

TEST(ManualClockTimers, CancelledTimersNeverFire)
{
    ManualClock clock;
    std::string order;
    const auto a = clock.startTimer(100, [&] { order += 'a'; });
    Clock::TimerId c = 0;
    clock.startTimer(50, [&] {
        order += 'b';
        clock.cancelTimer(c); // a callback cancels a later timer of the same span
    });
    c = clock.startTimer(150, [&] { order += 'c'; });
    clock.cancelTimer(a);
    clock.cancelTimer(a); // twice, and unknown ids, are harmless
    clock.cancelTimer(0);
    clock.cancelTimer(9999);
    clock.advance(1000);
    EXPECT_EQ(order, "b");
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_EQ(clock.msToNextTimer(), -1);
}

TEST(ClockTimerOnManualClock, RestartStopRepeatAndOwnerLifetime)
{
    ManualClock clock;
    int fired = 0;
    {
        ClockTimer timer(clock, [&] { ++fired; });
        timer.setInterval(100);
        timer.start();
        clock.advance(60);
        timer.start(); // a restart pushes the deadline out
        clock.advance(60);
        EXPECT_EQ(fired, 0);
        EXPECT_TRUE(timer.isActive());
        clock.advance(40);
        EXPECT_EQ(fired, 1);
        EXPECT_FALSE(timer.isActive());

        timer.setSingleShot(false);
        timer.start(30);
        clock.advance(100);
        EXPECT_EQ(fired, 4);
        EXPECT_TRUE(timer.isActive());
        timer.stop();
        clock.advance(100);
        EXPECT_EQ(fired, 4);

        timer.start(10);
    }
    // The owner is gone: its pending timer went with it.
    EXPECT_EQ(clock.pendingTimers(), 0);
    clock.advance(100);
    EXPECT_EQ(fired, 4);

    // A repeating timer that stops itself from its callback fires no more.
    ClockTimer *self = nullptr;
    ClockTimer stopper(clock, [&] {
        if (++fired == 6)
            self->stop();
    });
    self = &stopper;
    stopper.setSingleShot(false);
    stopper.start(10);
    clock.advance(1000);
    EXPECT_EQ(fired, 6);
}

TEST(SystemClockTimers, FireOnTheEventLoopAndCancel)
{
    SystemClock clock;
    int fired = 0;
    int cancelled = 0;
    const auto id = clock.startTimer(5, [&] { ++cancelled; });
    clock.startTimer(20, [&] { ++fired; });
    clock.startTimer(0, [&] { clock.cancelTimer(id); }); // may or may not beat the 5 ms one
    clock.cancelTimer(id);
    QTRY_COMPARE(fired, 1);
    EXPECT_EQ(cancelled, 0);
}

} // namespace
