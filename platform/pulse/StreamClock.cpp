#include "StreamClock.h"

#include <algorithm>

void TStreamClock::Report(TClock::time_point AFrameZero) {
  FOrigins[FCount % Kept] = AFrameZero;
  ++FCount;
  std::array<TClock::time_point, Kept> Sorted = FOrigins;
  const size_t N = std::min(FCount, Kept);
  std::nth_element(Sorted.begin(), Sorted.begin() + N / 2, Sorted.begin() + N);
  FOrigin = Sorted[N / 2];
}

TStreamClock::TClock::time_point TStreamClock::FrameTime(int64_t AFrame, uint32_t ARate) const {
  return FOrigin + std::chrono::duration_cast<TClock::duration>(
                       std::chrono::duration<double>(static_cast<double>(AFrame) / ARate));
}

void TStreamBoundClock::Bound(TClock::time_point ANow, TClock::time_point AFrameZero) {
  while (!FBounds.empty() && ANow - FBounds.front().first > Window) FBounds.pop_front();
  while (!FBounds.empty() && FBounds.back().second >= AFrameZero) FBounds.pop_back();
  FBounds.emplace_back(ANow, AFrameZero);
}

TStreamBoundClock::TClock::time_point TStreamBoundClock::FrameTime(int64_t AFrame,
                                                                   uint32_t ARate) const {
  return FBounds.front().second +
         std::chrono::duration_cast<TClock::duration>(
             std::chrono::duration<double>(static_cast<double>(AFrame) / ARate));
}
