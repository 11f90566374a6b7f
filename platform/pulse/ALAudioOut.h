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
// Threads: notices arrive in the sender's thread (for buffers, the capture's
// wave thread); they take this component's loop lock for a short step and
// never wait for the main thread. The component connects to the server at
// the first stream start, not before.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "OWPins.h"
#include "PulseLoop.h"

struct pa_stream;

class TALAudioOut : private TPulseLoop::IListener {
 public:
  // Milliseconds between two checks that the input pin is still linked.
  static constexpr unsigned LinkCheckInterval = 200;

  TALAudioOut();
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
  void HandleInputNotification(const TOWNotifyOperation& AOperation);
  void StartWave(const TALWaveFormatExtensible& AFormat);
  void StopWave();
  void Write(const TALAudioBuffer& ABuffer);

  // Loop thread or under the loop lock.
  void ContextReady(pa_context* AContext) override;
  void ContextLost() override;
  void OpenStream();
  void CloseStream();
  void CheckLink();
  static void StreamStateCallback(pa_stream* AStream, void* AUserData);

  std::atomic<uint32_t> FPrefillInterval{600};
  TPulseLoop FLoop;
  std::once_flag FStartLoop;
  std::atomic<bool> FLoopStarted{false};

  // Guarded by the loop lock.
  TPulseTimer FRetry;
  TPulseTimer FLinkCheck;
  bool FWanted = false;
  TALWaveFormatExtensible FFormat{};
  pa_stream* FStream = nullptr;

  TALOWAudioSinkPin FInputPin;
};
