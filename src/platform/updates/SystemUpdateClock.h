#pragma once

#include "platform/updates/UpdateClock.h"

// The real clock: QDateTime::currentDateTimeUtc() and coarse timers on the calling thread's
// event loop.
class SystemUpdateClock final : public UpdateClock
{
public:
    QDateTime now() const override;
    std::unique_ptr<UpdateTimer> startTimer(std::chrono::milliseconds delay,
                                            std::function<void()> callback) override;
};
