/*
 * Checks on the real event loop that destroying a timer ends it, both from inside its own callback
 * and before it has fired.
 */
#include "platform/updates/SystemUpdateClock.h"

#include "LoopbackHttpServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

TEST(SystemUpdateClock, ATimerMayBeDestroyedByItsOwnCallback)
{
    SystemUpdateClock clock;
    std::unique_ptr<UpdateTimer> timer;
    int fired = 0;
    timer = clock.startTimer(0ms, [&] {
        ++fired;
        // Comes last because destroying the timer may destroy this running callback too.
        timer.reset();
    });
    ASSERT_TRUE(spinUntil([&] { return fired > 0; }));
    // Further rounds give a timer that wrongly repeats the chance to fire again.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer, nullptr);
}

TEST(SystemUpdateClock, ADestroyedTimerNeverFires)
{
    SystemUpdateClock clock;
    bool firedLater = false;
    bool cancelledFired = false;
    // Must be started before the later timer, since the final check relies on that order.
    auto cancelled = clock.startTimer(0ms, [&] { cancelledFired = true; });
    auto later = clock.startTimer(0ms, [&] { firedLater = true; });
    cancelled.reset();
    // Timers of equal delay fire in order, so once the later one fired the other had its
    // chance too.
    ASSERT_TRUE(spinUntil([&] { return firedLater; }));
    EXPECT_FALSE(cancelledFired);
}

} // namespace
