/*
 * Delivers notices and ranged values from source pins to sink pins. Sinks keep their callbacks'
 * exceptions from reaching the source, and the audio source tracks whether a stream runs, so that
 * sinks linked later still get its start.
 */
#include "OWPins.h"

TALOWAudioSinkPin::TALOWAudioSinkPin(TOperationEvent AOperationEvent)
    : FOperationEvent(std::move(AOperationEvent)) {}

void TALOWAudioSinkPin::Deliver(const TOWNotifyOperation& AOperation) noexcept {
  if (!FOperationEvent) return;
  try {
    FOperationEvent(AOperation);
  } catch (...) {
    // The notice is lost; the stream goes on with the next one.
  }
}

TALOWAudioSourcePin::~TALOWAudioSourcePin() { DisconnectAll(); }

void TALOWAudioSourcePin::Notify(const TOWNotifyOperation& AOperation) {
  std::lock_guard Guard(FLinkMutex);
  // Updated before delivery and under the same link lock that Connect takes, so a sink linked at
  // the same moment gets either this notice or the remembered start.
  if (auto* Start = dynamic_cast<const TOWStartWaveOperation*>(&AOperation))
    FRunningFormat = Start->WaveFormat;
  else if (dynamic_cast<const TOWStopOperation*>(&AOperation))
    FRunningFormat.reset();
  // Delivery runs in the sending thread; a slow sink holds up Connect and Disconnect on this
  // source.
  ForEachSink([&](TALOWAudioSinkPin& Sink) { Sink.Deliver(AOperation); });
}

void TALOWAudioSourcePin::SendStartWave(const TALWaveFormatExtensible& AFormat) {
  Notify(TOWStartWaveOperation(AFormat));
}

void TALOWAudioSourcePin::SendStop() { Notify(TOWStopOperation()); }

void TALOWAudioSourcePin::SubmitBuffer(IALAudioBufferPtr ABuffer) {
  Notify(TOWSuppliedBufferOperation(std::move(ABuffer)));
}

bool TALOWAudioSourcePin::IsRunning() const {
  std::lock_guard Guard(FLinkMutex);
  return FRunningFormat.has_value();
}

void TALOWAudioSourcePin::Linked(TALOWAudioSinkPin& ASink) {
  // Called from Connect under the link lock, so this start notice comes before any buffer sent
  // afterwards.
  if (FRunningFormat) ASink.Deliver(TOWStartWaveOperation(*FRunningFormat));
}

TOWRealRangedSinkPin::TOWRealRangedSinkPin(TValueEvent AValueEvent)
    : FValueEvent(std::move(AValueEvent)) {}

void TOWRealRangedSinkPin::Deliver(double AValue, double AMin, double AMax) noexcept {
  if (!FValueEvent) return;
  try {
    FValueEvent(AValue, AMin, AMax);
  } catch (...) {
    // A sink that fails loses this value only.
  }
}

TOWRealRangedSourcePin::~TOWRealRangedSourcePin() { DisconnectAll(); }

void TOWRealRangedSourcePin::SubmitValueRange(double AValue, double AMin, double AMax) {
  // Stored before delivery, so a sink's event that reads GetValue in this thread sees the new
  // value.
  FValue.store(AValue, std::memory_order_relaxed);
  FMin.store(AMin, std::memory_order_relaxed);
  FMax.store(AMax, std::memory_order_relaxed);
  ForEachSink([&](TOWRealRangedSinkPin& Sink) { Sink.Deliver(AValue, AMin, AMax); });
}
