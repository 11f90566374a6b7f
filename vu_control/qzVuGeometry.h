// Integer geometry of the LED bars: how many LEDs a length holds, which LED
// a percentage falls on, and which LEDs can still be seen once drawn.
// Everything is computed in 64 bits so that no margin or size, however
// large, can overflow.
#pragma once

#include <cstdint>

// The last LED index M of a bar: (ALength - 2 * AExtremityMargin) div AStep,
// truncated toward zero. A bar holds the LEDs 0..M, none when M < 0. A step
// of 0 holds no LED at all (returns -1), so the meter shows its background.
int64_t LastLedIndex(int64_t ALength, int64_t AExtremityMargin, int64_t AStep);

// The LED index of a percentage: the integer nearest to (M / 100) * (100 - v)
// in 80-bit extended precision, halves to even. 100 % is index 0, 0 % is M.
// Results outside 0..M (from a percentage outside 0..100) are brought to -1
// or M + 1, which no LED carries.
int64_t LedIndex(int64_t ALastIndex, int64_t APercent);

// The LEDs 0..ALastIndex of a bar are drawn in index order at the positions
// AFirstPos + i * ADelta, each ALedLength long, on a line of ALineLength
// pixels. DrawnLedRange gives the LEDs whose drawing leaves at least one
// pixel on the line once the later LEDs have been drawn over it: the indexes
// First..Last below ALastIndex, then ALastIndex itself when DrawLastLed is
// set. Drawing only those, in order, gives the same picture as drawing them
// all, and their number never exceeds the line length plus two.
struct TLedRange {
  int64_t First;
  int64_t Last;  // First > Last: none below ALastIndex
  bool DrawLastLed;
};
TLedRange DrawnLedRange(int64_t AFirstPos, int64_t ADelta, int64_t ALedLength, int64_t ALastIndex,
                        int64_t ALineLength);
