#include "ALPPMMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The detector of one channel. The release arithmetic is done at x87
// extended precision (long double) with the results rounded to double where
// they are stored, which fixes every value to the bit.
struct TDetector {
  double V;

  // Release length in samples: rate x HalfLife / 1000, a real quotient.
  static long double ReleaseSamples(uint32_t ARate, int32_t AHalfLife) {
    // A release of 0 ms or less would divide by zero or make the level rise:
    // the shortest release is 1 ms.
    const int64_t HalfLife = std::max<int32_t>(AHalfLife, 1);
    return static_cast<long double>(int64_t{ARate} * HalfLife) / 1000.0L;
  }

  void Step(float AY, long double AN) {
    const double D = static_cast<double>(V / AN);
    const float A = std::fabs(AY);
    if (!(A <= std::numeric_limits<float>::max())) {
      // Infinite (or not a number): no level can be measured from it.
      V = 0;
    } else if (A > V) {
      V = A;
    } else if (static_cast<long double>(V) <= 0.005L) {
      V = 0;
    } else {
      const long double Released = static_cast<long double>(V) - D;
      V = static_cast<double>(std::max<long double>(Released, A));
    }
  }
};

}  // namespace

TALPPMMeter::TALPPMMeter() = default;

TALPPMMeter::~TALPPMMeter() {
  // Stop the input before the filter states go.
  InputPin().Disconnect();
}

void TALPPMMeter::SetHalfLife(int32_t AValue) { FLock->GetAccess().Setter(FHalfLife, AValue); }

void TALPPMMeter::StartWave(const TALWaveFormatExtensible* AFormat) {
  if (!AFormat) return;
  auto Section = FLock->WriteLock();
  std::lock_guard Guard(ProcessLock());
  TALCommonMeter::StartWave(AFormat);
  // The pole, formed at extended precision and stored as a float. 40*pi
  // places the -3 dB corner near 20 Hz at every rate.
  const uint32_t Rate = FWaveFormat.Format.nSamplesPerSec;
  FPole = Rate ? static_cast<float>(1.0L - 125.66370614359172954L / Rate) : 0.0f;
  // y[n] = x[n-1] - x[n-2] + R*y[n-1]: taps B0..B2, A0..A2.
  const float Taps[6] = {0.0f, -1.0f, 1.0f, -1.0f, FPole, 0.0f};
  std::vector<TSLIIRState> States(FWaveFormat.Format.nChannels);
  for (auto& State : States) State.Init(Taps);
  FStates = std::move(States);
}

void TALPPMMeter::CalculateValues(TALChannelReals& AValues) {
  const int Count = std::min<int>(GetCountChannels(), FWaveFormat.Format.nChannels);
  const size_t Length = static_cast<size_t>(GetPeriodSamples());
  const uint32_t Rate = FWaveFormat.Format.nSamplesPerSec;
  // HalfLife is read afresh for every sample; the release length is only
  // formed again when it changed.
  int32_t HalfLife = GetHalfLife();
  long double N = TDetector::ReleaseSamples(Rate, HalfLife);
  auto CurrentN = [&]() -> long double {
    const int32_t Now = GetHalfLife();
    if (Now != HalfLife) {
      HalfLife = Now;
      N = TDetector::ReleaseSamples(Rate, HalfLife);
    }
    return N;
  };

  int I = 0;
  // Two channels at a time: their filter and detector chains are independent,
  // so the processor overlaps them.
  for (; I + 1 < Count; I += 2) {
    float* X0 = ChannelBlock(I);
    float* X1 = ChannelBlock(I + 1);
    TSLIIRState F0 = FStates[I], F1 = FStates[I + 1];
    TDetector D0{FValues[I]}, D1{FValues[I + 1]};
    for (size_t K = 0; K < Length; ++K) {
      const float Y0 = F0.Step(X0[K]);
      const float Y1 = F1.Step(X1[K]);
      X0[K] = Y0;
      X1[K] = Y1;
      const long double NK = CurrentN();
      D0.Step(Y0, NK);
      D1.Step(Y1, NK);
    }
    FStates[I] = F0;
    FStates[I + 1] = F1;
    FValues[I] = D0.V;
    FValues[I + 1] = D1.V;
  }
  for (; I < Count; ++I) {
    float* X = ChannelBlock(I);
    TSLIIRState F = FStates[I];
    TDetector D{FValues[I]};
    for (size_t K = 0; K < Length; ++K) {
      X[K] = F.Step(X[K]);
      D.Step(X[K], CurrentN());
    }
    FStates[I] = F;
    FValues[I] = D.V;
  }
  AValues = FValues;
}
