// Signal-processing primitives: strided integer-to-float conversion and a
// second-order IIR filter with 32-bit float memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Converts `ACount` samples of `ABitsPerSample` bits (8 unsigned, 16, 24 or
// 32 signed, little-endian), spaced `ASourceStep` bytes apart, into floats
// holding the integer values. Returns false, writing nothing, for any other
// width.
bool ConvertSamplesToFloat(const uint8_t* ASource, size_t ASourceStep, uint16_t ABitsPerSample,
                           float* ADest, size_t ACount);

// A second-order IIR filter in transposed direct form II. The taps are
// divided by A0 when the state is made; memory and output are 32-bit floats.
// Each sample computes y = b0*x + z0, then z0 = z1 + b1*x - a1*y and
// z1 = b2*x - a2*y. Within a step the arithmetic is double, so each stored
// value is rounded once.
struct TSLIIRState {
  float B0 = 0, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
  float Z0 = 0, Z1 = 0;

  // `ATaps` holds B0, B1, B2, A0, A1, A2. Returns false for A0 = 0.
  bool Init(const float ATaps[6]);

  float Step(float AX) {
    const float Y = static_cast<float>(double(B0) * AX + Z0);
    Z0 = static_cast<float>(double(Z1) + double(B1) * AX - double(A1) * Y);
    Z1 = static_cast<float>(double(B2) * AX - double(A2) * Y);
    return Y;
  }
  // Filters `ALength` samples in place, continuing from the memory.
  void Filter(float* AData, size_t ALength) {
    for (size_t I = 0; I < ALength; ++I) AData[I] = Step(AData[I]);
  }
};
