/*
 * Exercises one-shot timers on the running Qt event loop. Each test keeps the handle returned by
 * startTimer, since destroying it cancels the callback, then spins the loop until a flag or
 * counter set by the callback shows that it ran. The callbacks capture locals by reference, so
 * those must outlive the spinning.
 */
#include "platform/time/SystemClock.h"

#include "support/EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

TEST(SystemClock, ATimerMayBeDestroyedByItsOwnCallback)
{
    SystemClock clock;
    std::unique_ptr<Clock::Timer> timer;
    int fired = 0;
    timer = clock.startTimer(0ms, [&] {
        ++fired;
        // Drops the handle of the very timer whose callback is running, so the clock has to cope
        // with losing it mid-call.
        timer.reset();
    });
    ASSERT_TRUE(spinUntil([&] { return fired > 0; }));
    // Further passes of the loop give a timer that repeats the chance to raise the count past 1.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer, nullptr);
}

TEST(SystemClock, ADestroyedTimerNeverFires)
{
    SystemClock clock;
    bool firedLater = false;
    bool cancelledFired = false;
    auto cancelled = clock.startTimer(0ms, [&] { cancelledFired = true; });
    auto later = clock.startTimer(0ms, [&] { firedLater = true; });
    cancelled.reset();
    // Timers of equal delay fire in order, so once the later one fired the other had its
    // chance too.
    ASSERT_TRUE(spinUntil([&] { return firedLater; }));
    EXPECT_FALSE(cancelledFired);
}

TEST(SystemClock, FiresOnceFromTheEventLoopNeverSynchronously)
{
    int runs = 0;
    const auto timer = Clock::system().startTimer(0ms, [&runs] { ++runs; });
    EXPECT_EQ(runs, 0);

    ASSERT_TRUE(spinUntil([&runs] { return runs > 0; }));
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(SystemClock, ACallbackMayStartTheNextTimer)
{
    std::unique_ptr<Clock::Timer> timer;
    int runs = 0;
    std::function<void()> again = [&] {
        // Runs 1 and 2 start a successor and run 3 does not; the assignment replaces the handle of
        // the timer still in its callback.
        if (++runs < 3)
            timer = Clock::system().startTimer(0ms, again);
    };
    timer = Clock::system().startTimer(0ms, again);

    ASSERT_TRUE(spinUntil([&runs] { return runs == 3; }));
    EXPECT_EQ(runs, 3);
}

TEST(SystemClock, WaitsAtLeastTheDelay)
{
    bool fired = false;
    QElapsedTimer elapsed;
    // Started before the timer, so the reading covers the whole delay.
    elapsed.start();
    qint64 firedAfter = 0;
    const auto timer = Clock::system().startTimer(30ms, [&] {
        fired = true;
        firedAfter = elapsed.elapsed();
    });
    ASSERT_TRUE(spinUntil([&fired] { return fired; }));
    EXPECT_GE(firedAfter, 30);
}

} // namespace
