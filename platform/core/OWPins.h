// Pins: the links along which components pass notices and values.
//
// A source pin feeds any number of sink pins; a sink pin has at most one
// source, so linking it to a new source drops the old link. A source
// delivers to its sinks under its own link lock, in the sending thread, so
// unlinking waits for a delivery in progress and a sink never hears from a
// source that it has left.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "ALAudioBuffer.h"
#include "ALWaveFormat.h"

// ---------------------------------------------------------------------------
// Link bookkeeping shared by the audio and the real-valued pins.

template <class TSelf, class TSink>
class TOWSourceLinks {
 public:
  TOWSourceLinks() = default;
  TOWSourceLinks(const TOWSourceLinks&) = delete;
  TOWSourceLinks& operator=(const TOWSourceLinks&) = delete;
  virtual ~TOWSourceLinks() = default;

  // Links `ASink`, dropping its previous source.
  void Connect(TSink& ASink) {
    TSelf* Self = static_cast<TSelf*>(this);
    TSelf* Old = ASink.GetSource();
    if (Old == Self) return;
    if (Old) Old->Disconnect(ASink);
    std::lock_guard Guard(FLinkMutex);
    FSinks.push_back(&ASink);
    ASink.SetSource(Self);
    Linked(ASink);
  }
  void Disconnect(TSink& ASink) {
    std::lock_guard Guard(FLinkMutex);
    auto It = std::find(FSinks.begin(), FSinks.end(), &ASink);
    if (It == FSinks.end()) return;
    FSinks.erase(It);
    ASink.SetSource(nullptr);
  }
  void DisconnectAll() {
    std::lock_guard Guard(FLinkMutex);
    for (TSink* Sink : FSinks) Sink->SetSource(nullptr);
    FSinks.clear();
  }
  bool IsConnected() const {
    std::lock_guard Guard(FLinkMutex);
    return !FSinks.empty();
  }

 protected:
  // Runs under the link lock when a sink has just been linked.
  virtual void Linked(TSink&) {}
  // Calls `AVisit` for each linked sink under the link lock. The lock is
  // re-entrant and the list is walked by index, so a sink may unlink itself.
  template <class TVisit>
  void ForEachSink(TVisit&& AVisit) {
    std::lock_guard Guard(FLinkMutex);
    for (size_t I = 0; I < FSinks.size(); ++I) AVisit(*FSinks[I]);
  }
  mutable std::recursive_mutex FLinkMutex;

 private:
  std::vector<TSink*> FSinks;
};

template <class TSelf, class TSource>
class TOWSinkLink {
 public:
  TOWSinkLink() = default;
  TOWSinkLink(const TOWSinkLink&) = delete;
  TOWSinkLink& operator=(const TOWSinkLink&) = delete;

  TSource* GetSource() const { return FSource.load(); }
  bool IsConnected() const { return GetSource() != nullptr; }
  // Links this pin to `ASource`, dropping its previous source.
  void Connect(TSource& ASource) { ASource.Connect(static_cast<TSelf&>(*this)); }
  void Disconnect() {
    if (TSource* Source = GetSource()) Source->Disconnect(static_cast<TSelf&>(*this));
  }

 protected:
  template <class, class>
  friend class TOWSourceLinks;
  void SetSource(TSource* ASource) { FSource.store(ASource); }

 private:
  std::atomic<TSource*> FSource{nullptr};
};

// ---------------------------------------------------------------------------
// Notices of an audio stream.

class TOWNotifyOperation {
 public:
  virtual ~TOWNotifyOperation() = default;
};
using IOWNotifyOperation = TOWNotifyOperation;

class TOWStartWaveOperation : public TOWNotifyOperation {
 public:
  explicit TOWStartWaveOperation(const TALWaveFormatExtensible& AWaveFormat)
      : WaveFormat(AWaveFormat) {}
  TALWaveFormatExtensible WaveFormat;
};

class TOWStopOperation : public TOWNotifyOperation {};

class TOWSuppliedBufferOperation : public TOWNotifyOperation {
 public:
  explicit TOWSuppliedBufferOperation(IALAudioBufferPtr AValue) : Value(std::move(AValue)) {}
  IALAudioBufferPtr Value;
};

// ---------------------------------------------------------------------------
// Audio pins.

class TALOWAudioSourcePin;

// Linking an audio sink to a running source sends it the source's start
// notice at once.
class TALOWAudioSinkPin : public TOWSinkLink<TALOWAudioSinkPin, TALOWAudioSourcePin> {
 public:
  using TOperationEvent = std::function<void(const TOWNotifyOperation&)>;

  explicit TALOWAudioSinkPin(TOperationEvent AOperationEvent);
  // Leaves the source before the event goes, so no delivery is in progress.
  ~TALOWAudioSinkPin() { Disconnect(); }

 private:
  friend class TALOWAudioSourcePin;
  // Hands a notice to the owner. Nothing it raises leaves the pin: a notice
  // that fails is dropped and the stream goes on.
  void Deliver(const TOWNotifyOperation& AOperation) noexcept;
  TOperationEvent FOperationEvent;
};

class TALOWAudioSourcePin : public TOWSourceLinks<TALOWAudioSourcePin, TALOWAudioSinkPin> {
 public:
  TALOWAudioSourcePin() = default;
  ~TALOWAudioSourcePin() override;

  using TOWSourceLinks::Connect;
  using TOWSourceLinks::Disconnect;

  // Sends a notice to every linked sink. A start notice is remembered while
  // the stream runs, so that a sink linked later hears it too; a stop notice
  // ends the stream.
  void Notify(const TOWNotifyOperation& AOperation);
  void SendStartWave(const TALWaveFormatExtensible& AFormat);
  void SendStop();
  void SubmitBuffer(IALAudioBufferPtr ABuffer);
  bool IsRunning() const;

 protected:
  void Linked(TALOWAudioSinkPin& ASink) override;

 private:
  std::optional<TALWaveFormatExtensible> FRunningFormat;
};

// ---------------------------------------------------------------------------
// Real-valued pins that carry a value with its range.

class TOWRealRangedSourcePin;

class TOWRealRangedSinkPin : public TOWSinkLink<TOWRealRangedSinkPin, TOWRealRangedSourcePin> {
 public:
  using TValueEvent = std::function<void(double AValue, double AMin, double AMax)>;
  explicit TOWRealRangedSinkPin(TValueEvent AValueEvent);
  ~TOWRealRangedSinkPin() { Disconnect(); }

 private:
  friend class TOWRealRangedSourcePin;
  void Deliver(double AValue, double AMin, double AMax) noexcept;
  TValueEvent FValueEvent;
};

class TOWRealRangedSourcePin : public TOWSourceLinks<TOWRealRangedSourcePin, TOWRealRangedSinkPin> {
 public:
  TOWRealRangedSourcePin() = default;
  ~TOWRealRangedSourcePin() override;

  // The value last submitted; 0 for a new pin.
  double GetValue() const { return FValue.load(std::memory_order_relaxed); }
  // Stores the value with its range and passes them to every linked sink.
  void SubmitValueRange(double AValue, double AMin, double AMax);

  // The input pins whose data this pin's value is computed from.
  void AddFunctionSource(const void* APin) { FFunctionSources.push_back(APin); }

 private:
  std::atomic<double> FValue{0.0};
  std::atomic<double> FMin{0.0};
  std::atomic<double> FMax{0.0};
  std::vector<const void*> FFunctionSources;
};

// ---------------------------------------------------------------------------

// A list that owns its pins. It has no lock of its own: its owner keeps
// changes of the list apart from the code that walks it. A pin taken out of
// the list lives on while a copy of the list made before still holds it.
template <class TPin>
class TOWPinList {
 public:
  size_t Count() const { return FPins.size(); }
  TPin& GetPin(size_t AIndex) const { return *FPins.at(AIndex); }
  TPin& Add(std::unique_ptr<TPin> APin) {
    FPins.push_back(std::move(APin));
    return *FPins.back();
  }
  // Takes `APin` out of the list and gives it back: it is freed with the
  // last holder.
  std::shared_ptr<TPin> Remove(TPin& APin) {
    auto It = std::find_if(FPins.begin(), FPins.end(),
                           [&](const std::shared_ptr<TPin>& P) { return P.get() == &APin; });
    if (It == FPins.end()) return nullptr;
    std::shared_ptr<TPin> Removed = std::move(*It);
    FPins.erase(It);
    return Removed;
  }
  // The pins as they stand, for use without the owner's lock.
  void CopyTo(std::vector<std::shared_ptr<TPin>>& APins) const {
    APins.assign(FPins.begin(), FPins.end());
  }

 private:
  std::vector<std::shared_ptr<TPin>> FPins;
};
