// The peak programme meter: per channel, a first-order DC-blocking high-pass
// (a zero at DC, a pole at R = 1 - 40*pi/rate, about 20 Hz) followed by a
// peak detector with instant attack and an exponential release whose time
// constant is `HalfLife` ms. A channel's value is the detector's state after
// the last sample of the period, in raw sample units.
#pragma once

#include <atomic>
#include <vector>

#include "ALCommonMeter.h"
#include "SLPrimitives.h"

class TALPPMMeter : public TALCommonMeter {
 public:
  TALPPMMeter();
  ~TALPPMMeter() override;

  int32_t GetHalfLife() const { return FHalfLife.load(std::memory_order_relaxed); }
  // Any value is stored; the release treats values below 1 ms as 1 ms.
  void SetHalfLife(int32_t AValue);

  // The detector state of a channel.
  double GetChannelValue(int AChannel) const { return FValues[AChannel]; }
  // The pole of the channels' high-pass filter for the running stream.
  float GetPole() const { return FPole; }

 protected:
  void StartWave(const TALWaveFormatExtensible* AFormat) override;
  void CalculateValues(TALChannelReals& AValues) override;

 private:
  TALChannelReals FValues{};
  std::vector<TSLIIRState> FStates;
  float FPole = 0;
  std::atomic<int32_t> FHalfLife{1000};
};
