/*
 * Carries a stream from the input pin to the output pin. Start and stop notices are forwarded.
 * Each supplied buffer is copied and handed to ProcessBuffer under the paired lock, then submitted
 * after the lock is released.
 */
#include "ALCommonFilter.h"

TALCommonFilter::TALCommonFilter()
    : FInputPin(
          [this](const TOWNotifyOperation& AOperation) { HandleInputNotification(AOperation); }) {
  // The lock the component holds at this point becomes the input side. FLock is then replaced by
  // the pair of it and a new output lock.
  FInputLock = FLock;
  FOutputLock = std::make_shared<TChangeNotifyLock>(ChangeHook());
  FLock = std::make_shared<TPairedLock>(FInputLock, FOutputLock, ChangeHook());
}

TALCommonFilter::~TALCommonFilter() { StopInput(); }

void TALCommonFilter::SetEnabled(bool AValue) { FLock->GetAccess().Setter(FEnabled, AValue); }

void TALCommonFilter::StartWave(const TALWaveFormatExtensible& AFormat) {
  auto Section = FLock->WriteLock();
  FWaveFormat = AFormat;
  FRunning.store(true, std::memory_order_relaxed);
  FOutputPin.SendStartWave(AFormat);
}

void TALCommonFilter::StopWave() {
  FRunning.store(false, std::memory_order_relaxed);
  FOutputPin.SendStop();
}

void TALCommonFilter::ProcessBuffer(const TALAudioBuffer&, TALAudioBuffer&, bool&) {}

void TALCommonFilter::HandleInputNotification(const TOWNotifyOperation& AOperation) {
  if (auto* Start = dynamic_cast<const TOWStartWaveOperation*>(&AOperation)) {
    StartWave(Start->WaveFormat);
    return;
  }
  if (dynamic_cast<const TOWStopOperation*>(&AOperation)) {
    StopWave();
    return;
  }
  auto* Supplied = dynamic_cast<const TOWSuppliedBufferOperation*>(&AOperation);
  // Other notice kinds, and a buffer notice with no buffer, are dropped.
  if (!Supplied || !Supplied->Value) return;

  IALAudioBufferPtr Output;
  bool Send = true;
  {
    auto Section = FLock->WriteLock();
    // The copy is made only here, so a disabled or unlinked filter makes no copy.
    if (GetEnabled() && FOutputPin.IsConnected()) {
      Output = Supplied->Value->MakeCopy();
      ProcessBuffer(*Supplied->Value, *Output, Send);
    }
  }
  // A filter that processed nothing passes the buffer on as it came: sinks
  // treat the buffers they receive as read-only.
  if (Send) FOutputPin.SubmitBuffer(Output ? std::move(Output) : Supplied->Value);
}
