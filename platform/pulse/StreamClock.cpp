#include "StreamClock.h"

#include <algorithm>
#include <cmath>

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

}  // namespace

void TStreamClock::Report(int64_t AFrame, TClock::time_point AAt, uint32_t ARate) {
  FRate = ARate;
  FOrigins[FCount % Kept] = {AAt - Span(static_cast<double>(AFrame) / ARate), AAt};
  ++FCount;
  // The latest two bounds of the window; the newest report is always in it.
  TClock::time_point Latest = TClock::time_point::min();
  TClock::time_point Second = TClock::time_point::min();
  for (size_t I = 0; I < std::min(FCount, Kept); ++I) {
    const TOrigin& Each = FOrigins[I];
    if (AAt - Each.At > Window) continue;
    if (Each.Origin > Latest) {
      Second = Latest;
      Latest = Each.Origin;
    } else if (Each.Origin > Second) {
      Second = Each.Origin;
    }
  }
  FOrigin = Second == TClock::time_point::min() ? Latest : Second;
}

TClock::time_point TStreamClock::FrameTime(int64_t AFrame) const {
  return FOrigin + Span(static_cast<double>(AFrame) / FRate);
}

void TStreamBoundClock::Bound(TClock::time_point ANow, int64_t AFrames, uint32_t ARate) {
  while (!FBounds.empty() && ANow - FBounds.front().At > Recent) FBounds.pop_front();
  FBounds.push_back({AFrames, ANow});
  // The bound joins its span, or opens the next one; the rate is fitted
  // again each time a span is complete.
  const double Nominal = 1.0 / ARate;
  const auto Earlier = [&](const TBound& A, const TBound& B) {
    return Seconds(A.At - B.At) < static_cast<double>(A.Frames - B.Frames) * Nominal;
  };
  const auto SpanLength = std::chrono::duration_cast<TClock::duration>(Window) / Spans;
  if (FSpans.empty() || ANow - FSpans.back().Start >= SpanLength) {
    FSpans.push_back({ANow, {AFrames, ANow}});
    while (ANow - FSpans.front().Start > Window) FSpans.pop_front();
    FitRate(ARate);
  } else if (Earlier(FBounds.back(), FSpans.back().Earliest)) {
    FSpans.back().Earliest = FBounds.back();
  }
  // Where the line passes: the earliest of the latest bounds, at that rate,
  // so that an error of the rate counts over a short span only.
  double Offset = 0;
  for (const TBound& B : FBounds)
    Offset = std::min(
        Offset, Seconds(B.At - ANow) - static_cast<double>(B.Frames - AFrames) * FFrameSeconds);
  FRefFrame = AFrames;
  FRefTime = ANow + Span(Offset);
}

void TStreamBoundClock::FitRate(uint32_t ARate) {
  // The median of the slopes between the earliest bounds of every two spans
  // far enough apart, so that a few spans that stray move nothing; the
  // nominal length of a frame when no two spans are.
  const double Nominal = 1.0 / ARate;
  FSlopes.clear();
  for (size_t I = 0; I < FSpans.size(); ++I)
    for (size_t J = I + 1; J < FSpans.size(); ++J) {
      const TBound& A = FSpans[I].Earliest;
      const TBound& B = FSpans[J].Earliest;
      const auto Frames = static_cast<double>(B.Frames - A.Frames);
      if (std::abs(Frames) * Nominal >= MinSlopeSpan)
        FSlopes.push_back(Seconds(B.At - A.At) / Frames);
    }
  FFrameSeconds = FSlopes.empty() ? Nominal
                                  : std::clamp(Median(FSlopes), Nominal * (1 - MaxDrift),
                                               Nominal * (1 + MaxDrift));
}

TClock::time_point TStreamBoundClock::FrameTime(int64_t AFrame) const {
  return FRefTime + Span(static_cast<double>(AFrame - FRefFrame) * FFrameSeconds);
}
