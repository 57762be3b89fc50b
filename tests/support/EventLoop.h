#pragma once

#include <functional>

// Spins the event loop until condition holds, at most for the given time (a bound, not a
// schedule: it returns as soon as condition is true). Returns whether it holds.
bool spinUntil(const std::function<bool()> &condition, int milliseconds = 10'000);
