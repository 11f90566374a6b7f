#include "ALPPMMeter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The floor 0.005 is held at extended precision, where it lies just below
// the double nearest 0.005: a double is at or below it when it is at or
// below the double before that one.
const double FloorLimit = [] {
  double F = static_cast<double>(0.005L);
  if (static_cast<long double>(F) > 0.005L) F = std::nextafter(F, 0.0);
  return F;
}();

// The release length in samples, N = rate x HalfLife / 1000: a real
// quotient at extended precision.
struct TReleaseLength {
  long double N;
  // For the double precision release: 1 / N, and the bound on how far the
  // exact difference may lie from the double one, as a share of the latter.
  double Inverse;
  double Slack;
  bool DoublePrecision;

  TReleaseLength(uint32_t ARate, int32_t AHalfLife) {
    // A release of 0 ms or less would divide by zero or make the level rise:
    // the shortest release is 1 ms.
    const int64_t HalfLife = std::max<int32_t>(AHalfLife, 1);
    N = static_cast<long double>(int64_t{ARate} * HalfLife) / 1000.0L;
    Inverse = static_cast<double>(1.0L / N);
    // The product V / N differs from the extended quotient rounded to double
    // by less than 2^-51 of it, and the extended rounding of the difference
    // moves it by at most 2^-63: both taken twice over, relative to the
    // difference, which is at least V (1 - 1 / N).
    Slack = 0x1p-49 * Inverse + 0x1p-62;
    // From 64 samples on the slack stays below half the spacing of doubles.
    DoublePrecision = N >= 64;
  }
};

// The detector of one channel. The release arithmetic is defined at x87
// extended precision (long double) with the results rounded to double where
// they are stored, which fixes every value to the bit.
//
// That arithmetic is slow, and each sample's level waits for the one before.
// So the release is formed in double precision, with a product in place of
// the quotient, and checked: it gives the same double whenever the exact
// difference lies far enough inside the interval of reals that round to it,
// which holds for all but a few steps in a thousand. Those few take the
// extended path.
struct TDetector {
  double V;

  void Step(float AY, const TReleaseLength& AL) {
    const float A = std::fabs(AY);
    if (!(A <= V)) {
      // An attack, or a magnitude that is infinite or not a number, from
      // which no level can be measured.
      V = A <= std::numeric_limits<float>::max() ? A : 0;
    } else if (V <= FloorLimit) {
      V = 0;
    } else if (!AL.DoublePrecision || !DoubleRelease(A, AL)) {
      V = ExtendedRelease(V, A, AL.N);
    }
  }

  // max(V - d, A) with d = V / N, formed at extended precision, d and the
  // result rounded to double.
  static double ExtendedRelease(double AV, float A, long double AN) {
    const double D = static_cast<double>(AV / AN);
    const long double Released = static_cast<long double>(AV) - D;
    return static_cast<double>(std::max<long double>(Released, A));
  }

  // The same in double precision, when it can vouch for the result;
  // otherwise returns false and changes nothing.
  bool DoubleRelease(float A, const TReleaseLength& AL) {
    const double D = V * AL.Inverse;
    // V - D = S + E exactly, as D is below V / 2.
    const double S = V - D;
    const double E = (V - S) - D;
    // The extended result lies within Slack x S of S + E. S is its double
    // when S + E, moved by that much further from S, still rounds to S; on
    // the other side of S the slack is shorter than half a spacing.
    if (S + (E + std::copysign(AL.Slack * S, E)) != S) return false;
    // A lies below the level; the larger of S and A is what the extended
    // comparison keeps, since rounding keeps the order.
    V = std::max(S, static_cast<double>(A));
    return true;
  }
};

// The meter's filter with its taps written out: to the bit the arithmetic
// of TSLIIRState::Step with b0 = -0, b1 = 1, b2 = -1 and a2 = -0 (the taps
// divided by a0 = -1), for a given a1. Its output is then the first memory
// as it stands (only a zero output is formed in full, for the sign that the
// full sum gives it), so the next sample waits for one product and one sum
// less, and the second memory is the input negated.
struct TDcBlocker {
  float Z0, Z1;
  double A1;

  static bool Fits(const TSLIIRState& AState) {
    const auto Bits = [](float AValue) { return std::bit_cast<uint32_t>(AValue); };
    return Bits(AState.B0) == Bits(-0.0f) && Bits(AState.B1) == Bits(1.0f) &&
           Bits(AState.B2) == Bits(-1.0f) && Bits(AState.A2) == Bits(-0.0f);
  }
  explicit TDcBlocker(const TSLIIRState& AState) : Z0(AState.Z0), Z1(AState.Z1), A1(AState.A1) {}
  void StoreInto(TSLIIRState& AState) const {
    AState.Z0 = Z0;
    AState.Z1 = Z1;
  }
  float Step(float AX) {
    float Y = Z0;
    if (Y == 0) Y = static_cast<float>(-0.0 * AX + Z0);
    Z0 = static_cast<float>(double(Z1) + 1.0 * AX - A1 * Y);
    // -x - (-0 y) is -x but for the sign of a zero.
    Z1 = AX != 0 ? -AX : static_cast<float>(-1.0 * AX - -0.0 * Y);
    return Y;
  }
};

// Any filter state, stepped as it is.
struct TAnyFilter {
  TSLIIRState State;
  explicit TAnyFilter(const TSLIIRState& AState) : State(AState) {}
  void StoreInto(TSLIIRState& AState) const { AState = State; }
  float Step(float AX) { return State.Step(AX); }
};

// The release length as HalfLife stands: read afresh for every sample, the
// length formed again only when it changed.
struct TReleaseTracker {
  const std::atomic<int32_t>& HalfLife;
  uint32_t Rate;
  int32_t Seen;
  TReleaseLength Length;

  TReleaseTracker(const std::atomic<int32_t>& AHalfLife, uint32_t ARate)
      : HalfLife(AHalfLife),
        Rate(ARate),
        Seen(AHalfLife.load(std::memory_order_relaxed)),
        Length(ARate, Seen) {}
  // Whether the length changed.
  bool Update() {
    const int32_t Now = HalfLife.load(std::memory_order_relaxed);
    if (Now == Seen) return false;
    Seen = Now;
    Length = TReleaseLength(Rate, Now);
    return true;
  }
};

// Filters and measures samples AFrom to ALength - 1 of the period of two
// channels (AX1 may be null for one). The chains of the filters and of the
// detectors are independent of one another, so the processor overlaps them.
template <class TFilter>
void MeasurePair(TSLIIRState* AStates, double* AValues, float* AX0, float* AX1, size_t AFrom,
                 size_t ALength, TReleaseTracker& ARelease) {
  TFilter F0(AStates[0]);
  TDetector D0{AValues[0]};
  if (!AX1) {
    for (size_t K = AFrom; K < ALength; ++K) {
      AX0[K] = F0.Step(AX0[K]);
      ARelease.Update();
      D0.Step(AX0[K], ARelease.Length);
    }
  } else {
    TFilter F1(AStates[1]);
    TDetector D1{AValues[1]};
    for (size_t K = AFrom; K < ALength; ++K) {
      const float Y0 = F0.Step(AX0[K]);
      const float Y1 = F1.Step(AX1[K]);
      AX0[K] = Y0;
      AX1[K] = Y1;
      ARelease.Update();
      D0.Step(Y0, ARelease.Length);
      D1.Step(Y1, ARelease.Length);
    }
    F1.StoreInto(AStates[1]);
    AValues[1] = D1.V;
  }
  F0.StoreInto(AStates[0]);
  AValues[0] = D0.V;
}

#if defined(__SSE2__)
// The filters and detectors of two channels, each pair of steps as one
// packed step: the same arithmetic as TDcBlocker and TDetector, lane by
// lane, in half the instructions. Returns the sample it stopped at: the
// period's end, or a sample where the release became too short for double
// precision, which the scalar steps then take on from.
size_t MeasurePairPacked(TSLIIRState* AStates, double* AValues, float* AX0, float* AX1,
                         size_t ALength, TReleaseTracker& ARelease) {
  if (!ARelease.Length.DoublePrecision) return 0;
  const __m128d Zero = _mm_setzero_pd();
  const __m128d SignBit = _mm_set1_pd(-0.0);
  const __m128d MinusOne = _mm_set1_pd(-1.0);
  const __m128d FloatMax = _mm_set1_pd(std::numeric_limits<float>::max());
  const __m128d Floor = _mm_set1_pd(FloorLimit);
  const __m128d A1 = _mm_set1_pd(AStates[0].A1);
  __m128d Inverse = _mm_set1_pd(ARelease.Length.Inverse);
  __m128d Slack = _mm_set1_pd(ARelease.Length.Slack);
  // Lane 0 is channel 0, lane 1 channel 1; the memories are floats held as
  // doubles.
  __m128d Z0 = _mm_set_pd(AStates[1].Z0, AStates[0].Z0);
  __m128d Z1 = _mm_set_pd(AStates[1].Z1, AStates[0].Z1);
  __m128d V = _mm_loadu_pd(AValues);
  const auto Float = [](__m128d AValue) { return _mm_cvtps_pd(_mm_cvtpd_ps(AValue)); };
  size_t K = 0;
  for (; K < ALength; ++K) {
    if (ARelease.Update()) {
      if (!ARelease.Length.DoublePrecision) break;
      Inverse = _mm_set1_pd(ARelease.Length.Inverse);
      Slack = _mm_set1_pd(ARelease.Length.Slack);
    }
    const __m128d X = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(AX0 + K), _mm_load_ss(AX1 + K)));
    // The filters.
    __m128d Y = Z0;
    if (_mm_movemask_pd(_mm_cmpeq_pd(Y, Zero))) Y = Float(_mm_add_pd(_mm_mul_pd(SignBit, X), Z0));
    Z0 = Float(_mm_sub_pd(_mm_add_pd(Z1, X), _mm_mul_pd(A1, Y)));
    if (_mm_movemask_pd(_mm_cmpeq_pd(X, Zero)))
      Z1 = Float(_mm_sub_pd(_mm_mul_pd(MinusOne, X), _mm_mul_pd(SignBit, Y)));
    else
      Z1 = _mm_xor_pd(X, SignBit);
    const __m128 YFloat = _mm_cvtpd_ps(Y);
    _mm_store_ss(AX0 + K, YFloat);
    _mm_store_ss(AX1 + K, _mm_shuffle_ps(YFloat, YFloat, 1));
    // The detectors.
    const __m128d A = _mm_andnot_pd(SignBit, Y);
    const __m128d Attack = _mm_cmpnle_pd(A, V);  // also a magnitude that is not a number
    const __m128d Measurable = _mm_and_pd(A, _mm_cmple_pd(A, FloatMax));
    const __m128d Floored = _mm_cmple_pd(V, Floor);
    const __m128d D = _mm_mul_pd(V, Inverse);
    const __m128d S = _mm_sub_pd(V, D);
    const __m128d E = _mm_sub_pd(_mm_sub_pd(V, S), D);
    const __m128d Moved = _mm_add_pd(E, _mm_or_pd(_mm_and_pd(E, SignBit), _mm_mul_pd(Slack, S)));
    const __m128d Vouched = _mm_cmpeq_pd(_mm_add_pd(S, Moved), S);
    const __m128d Releasing = _mm_andnot_pd(_mm_or_pd(Attack, Floored), _mm_cmpeq_pd(Zero, Zero));
    const __m128d Released = _mm_max_pd(S, A);
    __m128d Next = _mm_or_pd(_mm_and_pd(Attack, Measurable), _mm_and_pd(Releasing, Released));
    if (_mm_movemask_pd(_mm_andnot_pd(Vouched, Releasing))) {
      // A lane the double precision cannot vouch for: the extended path.
      alignas(16) double Lanes[2], Levels[2], Magnitudes[2];
      _mm_store_pd(Lanes, Next);
      _mm_store_pd(Levels, V);
      _mm_store_pd(Magnitudes, A);
      const int Unsure = _mm_movemask_pd(_mm_andnot_pd(Vouched, Releasing));
      for (int L = 0; L < 2; ++L)
        if (Unsure & (1 << L))
          Lanes[L] = TDetector::ExtendedRelease(Levels[L], static_cast<float>(Magnitudes[L]),
                                                ARelease.Length.N);
      Next = _mm_load_pd(Lanes);
    }
    V = Next;
  }
  alignas(16) double Memory[2];
  _mm_store_pd(Memory, Z0);
  AStates[0].Z0 = static_cast<float>(Memory[0]);
  AStates[1].Z0 = static_cast<float>(Memory[1]);
  _mm_store_pd(Memory, Z1);
  AStates[0].Z1 = static_cast<float>(Memory[0]);
  AStates[1].Z1 = static_cast<float>(Memory[1]);
  _mm_storeu_pd(AValues, V);
  return K;
}
#endif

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
  TReleaseTracker Release(FHalfLife, Rate);
  for (int I = 0; I < Count; I += 2) {
    float* X0 = ChannelBlock(I);
    float* X1 = I + 1 < Count ? ChannelBlock(I + 1) : nullptr;
    const bool DcBlockers =
        TDcBlocker::Fits(FStates[I]) &&
        (!X1 || (TDcBlocker::Fits(FStates[I + 1]) && FStates[I + 1].A1 == FStates[I].A1));
    size_t From = 0;
#if defined(__SSE2__)
    if (DcBlockers && X1)
      From = MeasurePairPacked(&FStates[I], &FValues[I], X0, X1, Length, Release);
#endif
    if (DcBlockers)
      MeasurePair<TDcBlocker>(&FStates[I], &FValues[I], X0, X1, From, Length, Release);
    else
      MeasurePair<TAnyFilter>(&FStates[I], &FValues[I], X0, X1, From, Length, Release);
  }
  AValues = FValues;
}
