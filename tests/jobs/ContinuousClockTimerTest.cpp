/*
 * Checks a one-shot timer that runs its action from the Qt event loop for as long as its context
 * object lives. These tests use real time, so they pump events until the expected effect shows.
 */
#include "jobs/ContinuousClockTimer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Gives up after 10 seconds so a broken timer cannot hang the run; callers must check the outcome
// themselves.
void spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(ContinuousClockTimerTest, RunsTheActionOnceFromTheEventLoop)
{
    QObject context;
    int runs = 0;
    runAfterOnContinuousClock(0ms, &context, [&runs] { ++runs; });
    EXPECT_EQ(runs, 0); // never synchronously

    spinUntil([&runs] { return runs > 0; });
    // Gives a wrongly repeated action a chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

TEST(ContinuousClockTimerTest, NothingRunsOnceTheContextIsGone)
{
    auto doomed = std::make_unique<QObject>();
    QObject survivor;
    bool doomedRan = false;
    bool survivorRan = false;
    runAfterOnContinuousClock(1ms, doomed.get(), [&doomedRan] { doomedRan = true; });
    // Same delay, scheduled second: once this one has run, the doomed one had its chance.
    runAfterOnContinuousClock(1ms, &survivor, [&survivorRan] { survivorRan = true; });
    doomed.reset();

    spinUntil([&survivorRan] { return survivorRan; });
    EXPECT_TRUE(survivorRan);
    EXPECT_FALSE(doomedRan);
}

TEST(ContinuousClockTimerTest, AnActionMayScheduleTheNextOne)
{
    QObject context;
    int runs = 0;
    // Captures itself by reference, so it must stay in scope until the third run.
    std::function<void()> again = [&] {
        if (++runs < 3)
            runAfterOnContinuousClock(0ms, &context, again);
    };
    runAfterOnContinuousClock(0ms, &context, again);

    spinUntil([&runs] { return runs == 3; });
    EXPECT_EQ(runs, 3);
}

} // namespace
