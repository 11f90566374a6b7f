#include "StreamClock.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

// The measured length of a frame may differ from the nominal one by this
// much at most: beyond, the measure is taken for a fault of the bounds.
constexpr double MaxDrift = 0.05;
// Points closer than this (in seconds of frames) give no slope: the
// jitter of the reads would weigh too much.
constexpr double MinSlopeSpan = 3.0;

double Seconds(TClock::duration ASpan) { return std::chrono::duration<double>(ASpan).count(); }

TClock::duration Span(double ASeconds) {
  return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(ASeconds));
}

double Median(std::vector<double>& AValues) {
  const auto Middle = AValues.begin() + static_cast<std::ptrdiff_t>(AValues.size() / 2);
  std::nth_element(AValues.begin(), Middle, AValues.end());
  return *Middle;
}

// A point of a line: a frame and the seconds at which it was at the
// server's end, both relative to the latest bound.
struct TPoint {
  double Frame;
  double Time;
};

// The rate of a line through `APoints`, robust to a few that stray: the
// median of the slopes between every two points far enough apart (the
// nominal length of a frame when none are), kept within the drift allowed.
double FitSlope(const std::vector<TPoint>& APoints, uint32_t ARate) {
  const double Nominal = 1.0 / ARate;
  std::vector<double> Slopes;
  for (size_t I = 0; I < APoints.size(); ++I)
    for (size_t J = I + 1; J < APoints.size(); ++J) {
      const double Frames = APoints[J].Frame - APoints[I].Frame;
      if (std::abs(Frames) * Nominal >= MinSlopeSpan)
        Slopes.push_back((APoints[J].Time - APoints[I].Time) / Frames);
    }
  if (Slopes.empty()) return Nominal;
  return std::clamp(Median(Slopes), Nominal * (1 - MaxDrift), Nominal * (1 + MaxDrift));
}

}  // namespace

void TStreamClock::Report(int64_t AFrame, TClock::time_point AAt, uint32_t ARate) {
  FRate = ARate;
  FOrigins[FCount % Kept] = AAt - Span(static_cast<double>(AFrame) / ARate);
  ++FCount;
  std::array<TClock::time_point, Kept> Sorted = FOrigins;
  const size_t N = std::min(FCount, Kept);
  std::nth_element(Sorted.begin(), Sorted.begin() + N / 2, Sorted.begin() + N);
  FOrigin = Sorted[N / 2];
}

TClock::time_point TStreamClock::FrameTime(int64_t AFrame) const {
  return FOrigin + Span(static_cast<double>(AFrame) / FRate);
}

void TStreamBoundClock::Bound(TClock::time_point ANow, int64_t AFrames, uint32_t ARate) {
  while (!FBounds.empty() && ANow - FBounds.front().At > Window) FBounds.pop_front();
  FBounds.push_back({AFrames, ANow});
  const auto Point = [&](const TBound& B) {
    return TPoint{static_cast<double>(B.Frames - AFrames), Seconds(B.At - ANow)};
  };
  // The rate: from the earliest bound of each span (at the nominal rate).
  const double Nominal = 1.0 / ARate;
  const auto SpanLength = std::chrono::duration_cast<TClock::duration>(Window) / Spans;
  std::vector<TPoint> Points;
  for (size_t I = 0; I < FBounds.size();) {
    const auto SpanEnd = FBounds[I].At + SpanLength;
    TPoint Best = Point(FBounds[I]);
    for (; I < FBounds.size() && FBounds[I].At < SpanEnd; ++I) {
      const TPoint P = Point(FBounds[I]);
      if (P.Time - P.Frame * Nominal < Best.Time - Best.Frame * Nominal) Best = P;
    }
    Points.push_back(Best);
  }
  FFrameSeconds = FitSlope(Points, ARate);
  // Where the line passes: the earliest of the latest bounds, at that rate,
  // so that an error of the rate counts over a short span only.
  double Offset = 0;
  for (auto B = FBounds.rbegin(); B != FBounds.rend() && ANow - B->At <= Recent; ++B) {
    const TPoint P = Point(*B);
    Offset = std::min(Offset, P.Time - P.Frame * FFrameSeconds);
  }
  FRefFrame = AFrames;
  FRefTime = ANow + Span(Offset);
}

TClock::time_point TStreamBoundClock::FrameTime(int64_t AFrame) const {
  return FRefTime + Span(static_cast<double>(AFrame - FRefFrame) * FFrameSeconds);
}
