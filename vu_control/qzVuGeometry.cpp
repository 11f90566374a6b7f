#include "qzVuGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

// The rounding of LED indexes is fixed to the 64-bit significand of the x87
// extended format; another long double would move LEDs at halfway values.
static_assert(std::numeric_limits<long double>::digits == 64,
              "LED index rounding needs the 80-bit extended long double");

namespace {

int64_t FloorDiv(int64_t A, int64_t B) {
  int64_t Q = A / B;
  if ((A % B != 0) && ((A < 0) != (B < 0))) --Q;
  return Q;
}

int64_t CeilDiv(int64_t A, int64_t B) { return -FloorDiv(-A, B); }

}  // namespace

int64_t LastLedIndex(int64_t ALength, int64_t AExtremityMargin, int64_t AStep) {
  if (AStep == 0) return -1;
  return (ALength - 2 * AExtremityMargin) / AStep;
}

int64_t LedIndex(int64_t ALastIndex, int64_t APercent) {
  const long double Scale = static_cast<long double>(ALastIndex) / 100.0L;
  const long double Product = Scale * (100.0L - static_cast<long double>(APercent));
  // The default rounding mode rounds halves to even.
  const long double Rounded = std::nearbyint(Product);
  if (Rounded < -1.0L) return -1;
  if (Rounded > static_cast<long double>(ALastIndex) + 1.0L) return ALastIndex + 1;
  return static_cast<int64_t>(Rounded);
}

TLedRange DrawnLedRange(int64_t AFirstPos, int64_t ADelta, int64_t ALedLength, int64_t ALastIndex,
                        int64_t ALineLength) {
  if (ALedLength <= 0 || ALastIndex < 0 || ALineLength <= 0 || ADelta == 0) return {0, -1, false};
  // The part of LED i that LED i + 1 leaves uncovered: the whole LED when
  // they do not overlap, else the strip of |ADelta| pixels on the side that
  // LED i + 1 moved away from. The last LED is never covered.
  const int64_t Gap = ADelta > 0 ? ADelta : -ADelta;
  int64_t Offset = 0;
  int64_t Width = ALedLength;
  if (Gap < ALedLength) {
    Width = Gap;
    Offset = ADelta > 0 ? 0 : ALedLength - Gap;
  }
  // LED i leaves a pixel when Lo < position(i) < Hi.
  const int64_t Lo = -Offset - Width;
  const int64_t Hi = ALineLength - Offset;
  int64_t First;
  int64_t Last;
  if (ADelta > 0) {
    First = FloorDiv(Lo - AFirstPos, ADelta) + 1;
    Last = CeilDiv(Hi - AFirstPos, ADelta) - 1;
  } else {
    First = FloorDiv(AFirstPos - Hi, Gap) + 1;
    Last = CeilDiv(AFirstPos - Lo, Gap) - 1;
  }
  First = std::max<int64_t>(First, 0);
  Last = std::min<int64_t>(Last, ALastIndex - 1);
  // The last LED shows whole wherever it lies on the line.
  const int64_t LastPos = AFirstPos + ALastIndex * ADelta;
  return {First, Last, LastPos < ALineLength && LastPos + ALedLength > 0};
}
