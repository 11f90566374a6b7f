/*
 * Measures click lags between the two sources of a recorder and judges a series of them.
 * MeasureClickLags plays one click at a time and times each from its onset on source 0 to its
 * onset on source 1. ExpectLagsHold requires every lag to be within StrayTolerance, and lets at
 * most AStrays of them lie beyond ATolerance.
 */
#include "LagCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

using namespace std::chrono_literals;

void MeasureClickLags(const TPulseTestServer& AServer, TOnsetRecorder& ARecorder,
                      const std::string& AClick, int AClicks, std::vector<double>& ALags) {
  for (int I = 0; I < AClicks; ++I) {
    const auto Before = TOnsetRecorder::TClock::now();
    TPulseTestPlayer Player(AServer, AClick);
    const auto In = ARecorder.WaitOnset(0, Before, 5s);
    if (!In) {
      ADD_FAILURE() << "the click did not reach the first source";
      // Stops at the first missing click; the lags measured so far stay in ALags.
      return;
    }
    // Source 1's onset is looked for only from source 0's onset on.
    const auto Out = ARecorder.WaitOnset(1, *In, 4s);
    if (!Out) {
      ADD_FAILURE() << "the click did not reach the second source";
      return;
    }
    ALags.push_back(std::chrono::duration<double, std::milli>(*Out - *In).count());
    std::printf("%s: lag %.0f ms\n", AServer.KindName(), ALags.back());
    // Some of the player's silence after the click.
    std::this_thread::sleep_for(1200ms);
  }
}

void ExpectLagsHold(const std::vector<double>& ALags, double ATarget, double ATolerance,
                    size_t AStrays) {
  size_t Strays = 0;
  for (const double Lag : ALags) {
    EXPECT_NEAR(Lag, ATarget, StrayTolerance);
    // Example: with target 1100 and tolerance 20, a lag of 1130 counts as a stray but passes the
    // 100 ms check, while 1210 fails EXPECT_NEAR.
    if (std::abs(Lag - ATarget) > ATolerance) ++Strays;
  }
  EXPECT_LE(Strays, AStrays) << "lags more than " << ATolerance << " ms from " << ATarget
                             << " ms, of " << ALags.size();
}
