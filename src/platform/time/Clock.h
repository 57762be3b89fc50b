#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

// Time as the application sees it: the wall clock (for times kept across restarts) and
// one-shot timers on the calling thread's event loop (the result display, the update
// schedule, the drag's release poll, the shelf's grace period). Tests drive a manual clock
// instead of waiting.
class Clock
{
public:
    // A pending one-shot timer. Destroying it cancels it; that is allowed from inside its
    // own callback too.
    class Timer
    {
    public:
        virtual ~Timer() = default;
    };

    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Calls callback once, from the event loop (never synchronously), after delay.
    virtual std::unique_ptr<Timer> startTimer(std::chrono::milliseconds delay,
                                              std::function<void()> callback) = 0;

    // The real clock of the process. Its timers count on CLOCK_BOOTTIME, which keeps
    // running while the machine is suspended: a result shown for two seconds before a
    // suspend is gone right after the resume, not two seconds later.
    static Clock &system();
};
