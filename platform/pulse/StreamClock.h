// When a stream's frames are at the server's end of it: captured (a record
// stream) or heard (a playback stream).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// A playback stream, from the server's timing reports. Each tells the last
// frame that the sink has taken, less what it still holds; a sink takes its
// frames a cycle at a time, so that frame is not heard before the report's
// moment, which bounds when frame 0 is heard. The clock keeps, at the
// nominal rate, the second latest of the bounds of the last `Window`: the
// reports that come just before a cycle ends are exact, and one report that
// strays moves nothing.
class TStreamClock {
 public:
  using TClock = std::chrono::steady_clock;
  // Reports older than this are forgotten, so that a sink whose clock
  // drifts from this machine's is followed.
  static constexpr std::chrono::seconds Window{2};

  // The clock is known once this many reports have come, so that they
  // fall at several phases of the sink's cycle (a fresh stream's timing is
  // asked for every few milliseconds until then).
  static constexpr size_t Settling = 8;

  // Forgets every report: for a new stream.
  void Reset() { FCount = 0; }
  // A report: frame `AFrame` of the stream is not heard before `AAt`.
  void Report(int64_t AFrame, TClock::time_point AAt, uint32_t ARate);
  bool IsKnown() const { return FCount >= Settling; }
  // When frame `AFrame` of the stream is heard (only when known).
  TClock::time_point FrameTime(int64_t AFrame) const;

 private:
  // Room for a window's reports (one each 100 ms while the stream plays).
  static constexpr size_t Kept = 32;
  struct TOrigin {
    // When frame 0 is heard, by one report, and when that report came.
    TClock::time_point Origin;
    TClock::time_point At;
  };
  std::array<TOrigin, Kept> FOrigins{};
  size_t FCount = 0;
  TClock::time_point FOrigin{};
  uint32_t FRate = 1;
};

// A record stream, from when its frames could be read: each read bounds
// when the frames then readable had entered the source, no later than that
// moment. A source's clock seldom keeps this machine's time exactly, and a
// timer-driven server may drop whole cycles (PipeWire's null sinks lost a
// few percent at cycles of 256 frames on a loaded machine), so the clock
// measures the rate that the frames really keep, from the earliest bound of
// each short span of the last seconds, and counts from the earliest of the
// bounds of the last second, so that a late wake-up of this side or of the
// server's moves nothing.
class TStreamBoundClock {
 public:
  using TClock = std::chrono::steady_clock;
  // The rate is measured over this last span of time...
  static constexpr std::chrono::seconds Window{6};
  // ...cut into this many spans; the earliest bound of each is a point of
  // the line.
  static constexpr int Spans = 12;
  // The line passes under the bounds of this last span.
  static constexpr std::chrono::seconds Recent{1};

  void Reset() {
    FBounds.clear();
    FSpans.clear();
  }
  // At `ANow`, the stream's first `AFrames` frames are known to have
  // entered the source.
  void Bound(TClock::time_point ANow, int64_t AFrames, uint32_t ARate);
  bool IsKnown() const { return !FBounds.empty(); }
  // When frame `AFrame` entered (only when known).
  TClock::time_point FrameTime(int64_t AFrame) const;

 private:
  struct TBound {
    int64_t Frames;
    TClock::time_point At;
  };
  struct TSpan {
    TClock::time_point Start;
    // The span's earliest bound, at the nominal rate.
    TBound Earliest;
  };
  void FitRate(uint32_t ARate);

  // The bounds of the last `Recent`, and the spans of the last `Window`.
  std::deque<TBound> FBounds;
  std::deque<TSpan> FSpans;
  // The line: the time of frame FRefFrame, and the seconds each frame lasts.
  int64_t FRefFrame = 0;
  TClock::time_point FRefTime{};
  double FFrameSeconds = 0;
  // Room reused by each fit, so that a read allocates nothing.
  std::vector<double> FSlopes;
};
