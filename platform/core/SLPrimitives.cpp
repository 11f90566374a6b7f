/*
 * Converts strided integer samples to floats and normalises the IIR taps by A0.
 */
#include "SLPrimitives.h"

namespace {

template <class TRead>
void Convert(const uint8_t* ASource, size_t AStep, float* ADest, size_t ACount, TRead ARead) {
  // Sample K starts K times AStep bytes after ASource.
  for (size_t K = 0; K < ACount; ++K) ADest[K] = ARead(ASource + K * AStep);
}

}  // namespace

bool ConvertSamplesToFloat(const uint8_t* ASource, size_t ASourceStep, uint16_t ABitsPerSample,
                           float* ADest, size_t ACount) {
  switch (ABitsPerSample) {
    case 8:
      // Unsigned: values run from 0 to 255, with no centring.
      Convert(ASource, ASourceStep, ADest, ACount, [](const uint8_t* P) { return float(P[0]); });
      return true;
    case 16:
      Convert(ASource, ASourceStep, ADest, ACount, [](const uint8_t* P) {
        int16_t S;
        // memcpy, since the sample may sit at any byte offset.
        std::memcpy(&S, P, 2);
        return float(S);
      });
      return true;
    case 24:
      Convert(ASource, ASourceStep, ADest, ACount, [](const uint8_t* P) {
        // Sign from bit 23: shift the three bytes to the top, then back.
        const int32_t S =
            int32_t(uint32_t(P[0]) << 8 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 24) >> 8;
        return float(S);
      });
      return true;
    case 32:
      Convert(ASource, ASourceStep, ADest, ACount, [](const uint8_t* P) {
        int32_t S;
        std::memcpy(&S, P, 4);
        return float(S);
      });
      return true;
    default:
      return false;
  }
}

bool TSLIIRState::Init(const float ATaps[6]) {
  const float A0 = ATaps[3];
  // Checked before any field changes, so a failed Init leaves the state as it was.
  if (A0 == 0.0f) return false;
  // Example: taps {2, 0, 0, 2, 1, 0} give B0 = 1 and A1 = 0.5.
  B0 = ATaps[0] / A0;
  B1 = ATaps[1] / A0;
  B2 = ATaps[2] / A0;
  A1 = ATaps[4] / A0;
  A2 = ATaps[5] / A0;
  // The memory is cleared, so filtering starts from rest.
  Z0 = Z1 = 0.0f;
  return true;
}
