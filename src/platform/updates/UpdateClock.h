#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

// A pending one-shot timer. Destroying it cancels it; that is allowed from inside its own
// callback too.
class UpdateTimer
{
public:
    virtual ~UpdateTimer() = default;
};

// Time as the updater sees it: the wall clock (for the last-check time kept across
// restarts) and one-shot timers (for the schedule and the fetch deadline). Tests drive a
// manual clock instead of waiting.
class UpdateClock
{
public:
    virtual ~UpdateClock() = default;

    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<UpdateTimer> startTimer(std::chrono::milliseconds delay,
                                                    std::function<void()> callback) = 0;
};
