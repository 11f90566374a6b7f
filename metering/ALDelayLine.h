// The delay line: passes the stream arriving on its input pin on from its
// output pin delayed by exactly D frames, D following from its delay amount
// and the running stream's rate. Every stream starts with D frames of
// silence; a disabled line passes buffers on unchanged and holds a silent,
// frozen memory.
//
// The memory is a ring of D frames, so a buffer of n frames costs O(n)
// whatever the delay. It is brought to a new D at the next processed buffer:
// a growth repeats the newest held frame (new frames are silent at sample
// widths other than 8, 16, 24 and 32 bits), a shrink drops the newest frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ALAudioBuffer.h"
#include "ALCommonFilter.h"
#include "LockComponent.h"

enum TSLDelayMode : uint8_t { dmMilliseconds, dmSamples };

// A delay amount: `Value` (never below 0) in `Mode` units. It locks with its
// owner's lock and calls the owner's change callback, under that lock, for
// each change.
class TSLDelayValue : public TLockPersistent {
 public:
  // A free-standing amount with a lock of its own and no owner.
  TSLDelayValue();
  TSLDelayValue(IChangeNotifyLockPtr AOwnerLock, TOnChange AOnChange);

  int64_t GetValue() const { return FValue.load(std::memory_order_relaxed); }
  // A value below 0 is stored as 0.
  void SetValue(int64_t AValue);
  TSLDelayMode GetMode() const { return FMode.load(std::memory_order_relaxed); }
  void SetMode(TSLDelayMode AValue);
  // Sets Value and then Mode from `ASource`, each through its setter.
  void Assign(const TSLDelayValue& ASource);

 private:
  std::atomic<int64_t> FValue{100};
  std::atomic<TSLDelayMode> FMode{dmMilliseconds};
};

class TALDelayLine : public TALCommonFilter {
 public:
  // The most memory a line holds: 64 MiB, 380 s of 16-bit stereo at
  // 44100 Hz. Longer delays are held at this length. The bound keeps every
  // change of the delay short: a new memory is made and filled in the
  // thread that delivers the audio.
  static constexpr uint64_t MaxDelayBytes = uint64_t{64} << 20;

  TALDelayLine();
  ~TALDelayLine() override;

  TSLDelayValue& DelayValue() { return *FDelayValue; }
  void SetDelayValue(const TSLDelayValue& AValue) { FDelayValue->Assign(AValue); }
  void SetEnabled(bool AValue) override;

  // D, the delay in frames that the line works with: 0 before the first
  // stream start; after a memory that could not be made, the length that
  // the line still holds.
  int64_t GetSamplesDelay() const { return FSamplesDelay.load(std::memory_order_relaxed); }
  // Frames the memory holds now.
  uint32_t GetMemoryFrames();

 protected:
  void StartWave(const TALWaveFormatExtensible& AFormat) override;
  void ProcessBuffer(const TALAudioBuffer& AInBuffer, TALAudioBuffer& AOutBuffer,
                     bool& ASendOutputData) override;
  // A new memory of `AFrames` frames in the stream's format, content
  // undefined. Throws std::bad_alloc when it cannot be had.
  virtual IALAudioBufferPtr NewMemory(uint32_t AFrames);

 private:
  void DelayValueChanged();
  void UpdateSamplesDelay();
  void CreateDelayBuffer();
  void ResizeDelayBuffer();

  std::unique_ptr<TSLDelayValue> FDelayValue;
  std::atomic<int64_t> FSamplesDelay{0};
  // The ring: FDelayBuffer's frames, oldest at FDelayPos.
  IALAudioBufferPtr FDelayBuffer;
  uint32_t FDelayPos = 0;
  bool FNeedsResize = false;
};
