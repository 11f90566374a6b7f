// The stream clocks against a simulated source whose clock drifts from
// this machine's, drops cycles, and whose frames are read late at times.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "StreamClock.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr uint32_t Rate = 44100;

TClock::duration Secs(double ASeconds) {
  return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(ASeconds));
}

double Ms(TClock::duration ASpan) {
  return std::chrono::duration<double, std::milli>(ASpan).count();
}

// A source that delivers `AChunk` frames at a time, its frames lasting
// `(1 + ADrift) / Rate` s; from `ADropAt` s on, `ADropped` frames' worth of
// time passes without frames (a dropped cycle). Each read comes 0 to 2 ms
// after the chunk is complete, every seventh 40 ms late.
struct TSource {
  double Drift = 0;
  int64_t Chunk = 3072;
  double DropAt = 1e9;
  int64_t Dropped = 0;

  // When frame `AFrame` entered, in seconds from the start.
  double Entered(int64_t AFrame) const {
    const double Seconds = static_cast<double>(AFrame) * (1 + Drift) / Rate;
    return Seconds < DropAt ? Seconds : Seconds + static_cast<double>(Dropped) / Rate;
  }
};

// Feeds `ASeconds` of reads to a clock; returns the clock's error, in ms,
// on the last frame read.
double RunBoundClock(const TSource& ASource, double ASeconds, TStreamBoundClock& AClock) {
  const TClock::time_point Start{};
  std::mt19937 Random(7);
  std::uniform_real_distribution<double> Jitter(0, 0.002);
  int64_t Frames = 0;
  for (int Read = 0; ASource.Entered(Frames) < ASeconds; ++Read) {
    Frames += ASource.Chunk;
    const double Late = Jitter(Random) + (Read % 7 == 3 ? 0.040 : 0);
    AClock.Bound(Start + Secs(ASource.Entered(Frames - 1) + Late), Frames, Rate);
  }
  return Ms(AClock.FrameTime(Frames - 1) - (Start + Secs(ASource.Entered(Frames - 1))));
}

}  // namespace

TEST(StreamBoundClock, FollowsTheRateThatTheSourceKeeps) {
  struct TCase {
    const char* Name;
    double Drift;
    int64_t Chunk;
  };
  for (const TCase& C :
       {TCase{"on time", 0, 3072}, TCase{"1 % slow", 0.01, 3072},
        TCase{"3 % slow, small reads", 0.03, 256}, TCase{"2 % fast", -0.02, 1024}}) {
    SCOPED_TRACE(C.Name);
    TStreamBoundClock Clock;
    const double Error = RunBoundClock({C.Drift, C.Chunk}, 10, Clock);
    // A frame counts as entered no later than it did, and not much earlier.
    EXPECT_GE(Error, -0.5);
    EXPECT_LE(Error, 2.5);
  }
}

TEST(StreamBoundClock, TakesADroppedCycleWithinTheWindow) {
  TSource Source;
  Source.DropAt = 3;
  Source.Dropped = 1024;
  TStreamBoundClock Clock;
  const double Error = RunBoundClock(Source, 3 + TStreamBoundClock::Window.count() + 0.1, Clock);
  EXPECT_GE(Error, -0.5);
  EXPECT_LE(Error, 2.5);
}

TEST(StreamClock, OneStrayReportMovesNothing) {
  TStreamClock Clock;
  const TClock::time_point Start{};
  // Frame 44100 k is heard at k s; the third report is 300 ms off.
  Clock.Report(0, Start, Rate);
  Clock.Report(44100, Start + Secs(1), Rate);
  Clock.Report(88200, Start + Secs(2.3), Rate);
  EXPECT_NEAR(Ms(Clock.FrameTime(132300) - Start), 3000, 0.01);
  // A sink that falls behind: the clock follows the latest reports.
  Clock.Report(132300, Start + Secs(3.01), Rate);
  Clock.Report(176400, Start + Secs(4.01), Rate);
  EXPECT_NEAR(Ms(Clock.FrameTime(220500) - Start), 5010, 0.01);
}

// A sink that takes a whole cycle of frames at a time and plays them over
// that cycle: its reports, at every phase of a cycle, tell a frame up to
// one cycle ahead of the one heard. The clock must tell the frame heard,
// not the reports' average (half a cycle early): once known, from reports
// 10 ms apart as for a fresh stream, and closer once the reports of the
// following second, 100 ms apart, have come.
TEST(StreamClock, TellsTheFrameHeardWhereTheSinkTakesWholeCycles) {
  for (const int64_t Cycle : {256, 1024, 4096}) {
    SCOPED_TRACE("cycle " + std::to_string(Cycle));
    const double CycleMs = static_cast<double>(Cycle) * 1000 / Rate;
    TStreamClock Clock;
    const TClock::time_point Start{};
    std::mt19937 Random(11);
    std::uniform_real_distribution<double> Jitter(0, 0.010);
    double WorstAtFirst = 0;
    double WorstLater = 0;
    for (double At = 0.1; At < 6;) {
      const auto Taken =
          static_cast<int64_t>(std::ceil(At * Rate / static_cast<double>(Cycle))) * Cycle;
      Clock.Report(Taken, Start + Secs(At), Rate);
      // Where the clock places the frame heard 600 ms later.
      const int64_t Ahead = static_cast<int64_t>(std::llround((At + 0.6) * Rate));
      const double Error = std::abs(Ms(Clock.FrameTime(Ahead) - Start) - (At + 0.6) * 1000);
      if (Clock.IsKnown()) {
        double& Worst = At < 1.1 ? WorstAtFirst : WorstLater;
        Worst = std::max(Worst, Error);
      }
      At += Clock.IsKnown() ? 0.1 + Jitter(Random) : 0.010;
    }
    EXPECT_LT(WorstAtFirst, 0.5 * CycleMs);
    EXPECT_LT(WorstLater, 0.35 * CycleMs);
  }
}
