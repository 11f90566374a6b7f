#include "LagCheck.h"

#include <gtest/gtest.h>

#include <cmath>

void ExpectLagsHold(const std::vector<double>& ALags, double ATarget, double ATolerance,
                    size_t AStrays) {
  size_t Strays = 0;
  for (const double Lag : ALags) {
    EXPECT_NEAR(Lag, ATarget, StrayTolerance);
    if (std::abs(Lag - ATarget) > ATolerance) ++Strays;
  }
  EXPECT_LE(Strays, AStrays) << "lags more than " << ATolerance << " ms from " << ATarget
                             << " ms, of " << ALags.size();
}
