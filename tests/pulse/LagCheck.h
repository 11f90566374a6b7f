// Checks lags measured through a sound server on a shared machine.
#pragma once

#include <cstddef>
#include <vector>

// A machine that does not run the sound server for a few tens of
// milliseconds throws a path off its aim until it catches up, a second or
// two later; a run of measurements may meet one such moment. Each lag (ms)
// is within `ATolerance` of `ATarget`, except at most `AStrays` of them,
// which are still within `StrayTolerance`: a fault that comes back, such as
// a lag that is wrong at every start, fails.
void ExpectLagsHold(const std::vector<double>& ALags, double ATarget, double ATolerance,
                    size_t AStrays);

constexpr double StrayTolerance = 100;
