// Lags through a sound server, measured from recorded clicks and checked on
// a shared machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "OnsetRecorder.h"
#include "PulseTestServer.h"

// Plays the click file `AClick` into the null sink `AClicks` times, one
// after the other, and adds to `ALags` how long after each click entered
// the first source of `ARecorder` it entered the second, in ms. A click that
// does not come is a failure.
void MeasureClickLags(const TPulseTestServer& AServer, TOnsetRecorder& ARecorder,
                      const std::string& AClick, int AClicks, std::vector<double>& ALags);

// A machine that does not run the sound server for a few tens of
// milliseconds throws a path off its aim until it catches up, a second or
// two later; a run of measurements may meet one such moment. Each lag (ms)
// is within `ATolerance` of `ATarget`, except at most `AStrays` of them,
// which are still within `StrayTolerance`: a fault that comes back, such as
// a lag that is wrong at every start, fails.
void ExpectLagsHold(const std::vector<double>& ALags, double ATarget, double ATolerance,
                    size_t AStrays);

constexpr double StrayTolerance = 100;
