// Base of the audio filter components: an input pin, an output pin, the
// running stream's format, `Enabled`, and the per-buffer plumbing.
//
// Locks: `FLock` pairs the input lock and the output lock. Everything that
// changes a filter's state takes the whole of `FLock`, input side first,
// and so does the handling of a buffer, so the thread that delivers buffers
// and the main thread always take the two in the same order.
#pragma once

#include <atomic>

#include "ALWaveFormat.h"
#include "LockComponent.h"
#include "OWPins.h"

class TALCommonFilter : public TLockComponent {
 public:
  TALCommonFilter();
  ~TALCommonFilter() override;

  TALOWAudioSinkPin& InputPin() { return FInputPin; }
  TALOWAudioSourcePin& OutputPin() { return FOutputPin; }

  bool GetEnabled() const { return FEnabled.load(std::memory_order_relaxed); }
  virtual void SetEnabled(bool AValue);
  bool IsRunning() const { return FRunning.load(std::memory_order_relaxed); }

 protected:
  // A stream starts: under the lock, copies the format, marks the stream
  // running and forwards the notice on the output pin.
  virtual void StartWave(const TALWaveFormatExtensible& AFormat);
  // The stream ends: marks it stopped and forwards the notice.
  virtual void StopWave();
  // Called under the lock for each buffer while the filter is enabled and its
  // output pin has a link. `AOutBuffer` holds a copy of the input on entry;
  // clearing `ASendOutputData` sends nothing for this buffer.
  virtual void ProcessBuffer(const TALAudioBuffer& AInBuffer, TALAudioBuffer& AOutBuffer,
                             bool& ASendOutputData);

  // Unlinks the input so that no notice arrives any more. A derived class
  // whose handlers use its own members calls it first in its destructor.
  void StopInput() { FInputPin.Disconnect(); }

  IChangeNotifyLockPtr FInputLock;
  IChangeNotifyLockPtr FOutputLock;
  TALWaveFormatExtensible FWaveFormat{};

 private:
  void HandleInputNotification(const TOWNotifyOperation& AOperation);

  std::atomic<bool> FEnabled{true};
  std::atomic<bool> FRunning{false};
  TALOWAudioSourcePin FOutputPin;
  TALOWAudioSinkPin FInputPin;
};
