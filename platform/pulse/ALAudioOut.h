// The output component: plays the stream that reaches its input pin on the
// sound server's default sink.
//
// Each stream start (also the start notice that a running source sends when
// the pin is linked to it) opens a fresh playback stream, which stays silent
// until `PrefillInterval` ms of audio have arrived and then plays. When the
// input pin loses its link, or the stream stops, playback ends at once and
// what was waiting is dropped. Without a server the component waits for one,
// trying again about once a second.
//
// Connection: the component plays on the connection it is given, or on a
// private one of its own, which it starts at the first stream start.
//
// Threads: notices arrive in the sender's thread (for buffers, the capture's
// wave thread). In the loop's own thread they act at once; elsewhere a
// buffer takes the loop lock for a short step, and a start or stop notice,
// which may come while the sender holds its pin's links, is handed to the
// loop's thread, so that no thread waits for the loop lock while holding a
// lock that the loop's thread may want. Nothing waits for the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "OWPins.h"
#include "PulseLoop.h"

struct pa_stream;

class TALAudioOut : private TPulseLoop::IListener {
 public:
  // Milliseconds between two checks that the input pin is still linked.
  static constexpr unsigned LinkCheckInterval = 200;

  // On a private connection of its own.
  TALAudioOut();
  // On `ALoop`, which must outlive the component.
  explicit TALAudioOut(TPulseLoop& ALoop);
  ~TALAudioOut() override;
  TALAudioOut(const TALAudioOut&) = delete;
  TALAudioOut& operator=(const TALAudioOut&) = delete;

  TALOWAudioSinkPin& InputPin() { return FInputPin; }

  // Milliseconds of audio gathered before playback begins; takes effect at
  // the next stream start.
  uint32_t GetPrefillInterval() const { return FPrefillInterval.load(std::memory_order_relaxed); }
  void SetPrefillInterval(uint32_t AValue) {
    FPrefillInterval.store(AValue, std::memory_order_relaxed);
  }

 private:
  TALAudioOut(std::unique_ptr<TPulseLoop> AOwnLoop, TPulseLoop* ALoop);
  void HandleInputNotification(const TOWNotifyOperation& AOperation);
  void StartWave(const TALWaveFormatExtensible& AFormat);
  void StopWave();
  // Loop thread.
  void DoStartWave(const TALWaveFormatExtensible& AFormat);
  void DoStopWave();
  void Write(const TALAudioBuffer& ABuffer);

  // Loop thread or under the loop lock.
  void ContextReady(pa_context* AContext) override;
  void ContextLost() override;
  void OpenStream();
  void CloseStream();
  void CheckLink();
  void ReportStreamFailure();
  static void StreamStateCallback(pa_stream* AStream, void* AUserData);

  std::atomic<uint32_t> FPrefillInterval{600};
  std::unique_ptr<TPulseLoop> FOwnLoop;
  TPulseLoop& FLoop;

  // Guarded by the loop lock.
  TPulseTimer FRetry;
  TPulseTimer FLinkCheck;
  bool FWanted = false;
  TALWaveFormatExtensible FFormat{};
  pa_stream* FStream = nullptr;

  TALOWAudioSinkPin FInputPin;
};
