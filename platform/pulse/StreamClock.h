// When a stream's frames are at the server's end of it: captured (a record
// stream) or heard (a playback stream).
//
// Each timing report of the server gives the stream's latency, and with it
// when frame 0 of the stream was (or will be) at the server's end. The
// clock keeps the median of the latest reports, so that one report that
// strays moves nothing.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

class TStreamClock {
 public:
  using TClock = std::chrono::steady_clock;

  // Forgets every report: for a new stream.
  void Reset() { FCount = 0; }
  // A report: frame 0 is at the server's end at `AFrameZero`.
  void Report(TClock::time_point AFrameZero);
  bool IsKnown() const { return FCount > 0; }
  // When frame `AFrame` of the stream is at the server's end (only when
  // known).
  TClock::time_point FrameTime(int64_t AFrame, uint32_t ARate) const;

 private:
  static constexpr size_t Kept = 5;
  std::array<TClock::time_point, Kept> FOrigins{};
  size_t FCount = 0;
  TClock::time_point FOrigin{};
};

// When a record stream's frames entered the source, from when they could be
// read: frame 0 entered no later than any read time less the frames read
// by then. The latest such bound found in the last `Window` is taken, so
// that a source whose clock drifts against this machine's is followed.
class TStreamBoundClock {
 public:
  using TClock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds Window{3};

  void Reset() { FBounds.clear(); }
  // At `ANow`, frame 0 is known to have entered by `AFrameZero`.
  void Bound(TClock::time_point ANow, TClock::time_point AFrameZero);
  bool IsKnown() const { return !FBounds.empty(); }
  // When frame `AFrame` entered (only when known).
  TClock::time_point FrameTime(int64_t AFrame, uint32_t ARate) const;

 private:
  // (when found, bound), oldest first, each bound below the ones before it.
  std::deque<std::pair<TClock::time_point, TClock::time_point>> FBounds;
};
