// A stream source for the metering tests: a source pin that sends a start
// notice and buffers of samples made by a function of (frame, channel).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "ALAudioBuffer.h"
#include "OWPins.h"

class TTestStream {
 public:
  using TSampleFunction = std::function<int32_t(int64_t AFrame, int AChannel)>;

  explicit TTestStream(uint32_t ARate = 44100, uint16_t ABits = 16, uint16_t AChannels = 2)
      : FFormat(MakePcmWaveFormat(ARate, ABits, AChannels)) {}

  TALOWAudioSourcePin Pin;
  const TALWaveFormatExtensible& Format() const { return FFormat; }
  int64_t FramesSent() const { return FFrame; }

  void Start() {
    FFrame = 0;
    Pin.SendStartWave(FFormat);
  }

  // A buffer of `AFrames` frames, samples from `ASample`, continuing the
  // stream's frame count. Each sample is stored in its width's bytes,
  // little-endian, sign-extended past 32 bits.
  IALAudioBufferPtr MakeBuffer(uint32_t AFrames, const TSampleFunction& ASample) {
    auto B = TALAudioBuffer::CreateSize(FFormat, AFrames);
    const uint32_t Bytes = B->GetBytesPerSample();
    for (uint32_t F = 0; F < AFrames; ++F)
      for (int C = 0; C < FFormat.Format.nChannels; ++C) {
        const uint64_t V = static_cast<uint64_t>(int64_t{ASample(FFrame + F, C)});
        uint8_t* P = B->ModifyData() + F * B->GetDataStep() + C * Bytes;
        for (uint32_t K = 0; K < Bytes; ++K) P[K] = uint8_t(V >> (8 * K));
      }
    FFrame += AFrames;
    return B;
  }

  void Send(uint32_t AFrames, const TSampleFunction& ASample) {
    Pin.SubmitBuffer(MakeBuffer(AFrames, ASample));
  }
  void SendConstant(uint32_t AFrames, int32_t AValue) {
    Send(AFrames, [AValue](int64_t, int) { return AValue; });
  }

 private:
  TALWaveFormatExtensible FFormat;
  int64_t FFrame = 0;
};

// Every value that a real-valued pin carries, in order.
struct TValueLog {
  std::vector<double> Values;
  TOWRealRangedSinkPin Pin{[this](double V, double, double) { Values.push_back(V); }};
};
