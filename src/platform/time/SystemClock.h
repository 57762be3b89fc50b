#pragma once

#include "platform/time/Clock.h"

// The real clock: QDateTime::currentDateTimeUtc() and timers on CLOCK_BOOTTIME, watched by
// the calling thread's event loop. Falls back to the monotonic clock where no timerfd can
// be had (a restricted sandbox). Clock::system() hands out the process's one instance.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds delay,
                                      std::function<void()> callback) override;
};
