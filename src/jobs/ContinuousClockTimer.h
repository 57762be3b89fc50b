#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// Runs action once, on context's thread, after delay has passed on the clock that keeps
// counting while the machine is suspended (CLOCK_BOOTTIME): a result shown for two
// seconds before a suspend is gone right after the resume, not two seconds later.
// Nothing runs when context is destroyed first. Call on context's thread.
void runAfterOnContinuousClock(std::chrono::milliseconds delay, QObject *context,
                               std::function<void()> action);
