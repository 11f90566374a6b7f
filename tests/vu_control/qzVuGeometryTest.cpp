#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "qzVuGeometry.h"

namespace {

struct TIndexCase {
  int64_t M;
  int64_t Percent;
  int64_t Index;
};

// Halfway products go to the even index, and the extended-precision value
// of M / 100 decides which products are exactly halfway.
TEST(LedIndex, RoundsAtExtendedPrecisionWithHalvesToEven) {
  const TIndexCase Cases[] = {
      {15, 0, 15}, {15, 1, 15},  {15, 10, 14}, {15, 30, 10}, {15, 50, 8},
      {15, 70, 4}, {15, 90, 2},  {15, 75, 4},  {15, 92, 1},  {15, 100, 0},
      {30, 5, 29}, {42, 25, 31}, {39, 75, 10}, {39, 92, 3},  {39, 50, 20},
      {39, 90, 4}, {39, 80, 8},  {0, 0, 0},    {0, 37, 0},   {0, 100, 0},
  };
  for (const TIndexCase& C : Cases)
    EXPECT_EQ(LedIndex(C.M, C.Percent), C.Index) << "M " << C.M << ", " << C.Percent << " %";
}

TEST(LedIndex, PercentagesOutsideTheScaleFallOnNoLed) {
  EXPECT_EQ(LedIndex(39, 102), -1);
  EXPECT_EQ(LedIndex(39, INT_MAX), -1);
  EXPECT_EQ(LedIndex(39, -2), 40);
  EXPECT_EQ(LedIndex(39, INT_MIN), 40);
  // Just outside the scale but still rounding onto an end LED.
  EXPECT_EQ(LedIndex(39, 101), 0);
  EXPECT_EQ(LedIndex(39, -1), 39);
}

TEST(LastLedIndex, TruncatesTowardZero) {
  EXPECT_EQ(LastLedIndex(441, 3, 11), 39);
  EXPECT_EQ(LastLedIndex(196, 3, 12), 15);
  EXPECT_EQ(LastLedIndex(4, 3, 11), 0);     // -2 div 11
  EXPECT_EQ(LastLedIndex(10, 20, 11), -2);  // -30 div 11
  EXPECT_EQ(LastLedIndex(196, 3, 0), -1);   // no step: no LED
  EXPECT_EQ(LastLedIndex(0, INT_MIN, 1), 4294967296LL);
}

// For every pixel of the line, the LED drawn last over it (the highest
// index covering it) must be among the LEDs that DrawnLedRange keeps.
TEST(DrawnLedRange, KeepsTheTopmostLedOfEveryPixel) {
  struct TCase {
    int64_t FirstPos, Delta, LedLength, M, Line;
  };
  const TCase Cases[] = {
      {3, 11, 10, 39, 441},     // vertical, the usual layout
      {432, -11, 10, 39, 441},  // horizontal, index 0 at the right end
      {3, 3, 10, 60, 100},      // LEDs overlapping downwards
      {300, -3, 10, 60, 100},   // overlapping, right to left
      {-500, 7, 9, 200, 90},    // most LEDs before the line
      {900, -7, 9, 200, 90},    // most LEDs after the line
      {-20, 1, 50, 300, 40},    // long LEDs, step 1
      {5, 12, 10, 0, 4},        // a single LED cut by the edge
      {3, 10, 10, 16, 166},     // no spacing: the last LED passes the end margin
  };
  for (const TCase& C : Cases) {
    const TLedRange Range = DrawnLedRange(C.FirstPos, C.Delta, C.LedLength, C.M, C.Line);
    std::set<int64_t> Drawn;
    for (int64_t i = Range.First; i <= Range.Last; ++i) Drawn.insert(i);
    if (Range.DrawLastLed) Drawn.insert(C.M);
    EXPECT_LE(int64_t(Drawn.size()), C.Line + 2);
    for (int64_t Pixel = 0; Pixel < C.Line; ++Pixel) {
      int64_t Top = -1;
      for (int64_t i = 0; i <= C.M; ++i) {
        const int64_t Pos = C.FirstPos + i * C.Delta;
        if (Pos <= Pixel && Pixel < Pos + C.LedLength) Top = i;
      }
      if (Top < 0) continue;
      EXPECT_TRUE(Drawn.count(Top)) << "pixel " << Pixel << " LED " << Top << " (first pos "
                                    << C.FirstPos << ", delta " << C.Delta << ")";
    }
  }
}

TEST(DrawnLedRange, StaysSmallForHugeLedCounts) {
  // ExtremityMargin INT_MIN on a 196-pixel line: billions of LEDs, a few in view.
  const int64_t M = LastLedIndex(196, INT_MIN, 12);
  const TLedRange Range = DrawnLedRange(INT_MIN, 12, 10, M, 196);
  EXPECT_LE(Range.Last - Range.First + 1, 18);
  EXPECT_GE(Range.Last - Range.First + 1, 16);
  EXPECT_FALSE(Range.DrawLastLed);
}

TEST(DrawnLedRange, DrawsNothingForEmptyOrInvertedLeds) {
  EXPECT_GT(DrawnLedRange(3, 12, 0, 15, 196).First, DrawnLedRange(3, 12, 0, 15, 196).Last);
  EXPECT_FALSE(DrawnLedRange(3, 12, -4, 15, 196).DrawLastLed);
  EXPECT_FALSE(DrawnLedRange(3, 12, 10, 15, 0).DrawLastLed);
}

}  // namespace
