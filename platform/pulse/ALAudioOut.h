// The output component: plays the stream that reaches its input pin on the
// sound server's default sink.
//
// Each stream start (also the start notice that a running source sends when
// the pin is linked to it) opens a fresh playback stream, which stays silent
// for `PrefillInterval` ms and then plays.
//
// The prefill is kept exactly, whatever buffer the server grants: each
// buffer's audio comes out `PrefillInterval` ms after it entered the
// capture's source (after it reached the input pin when no capture stamped
// it, see CaptureStamp.h). The stream's timing reports say when the frames
// written are heard; the component pads with silence, or leaves out frames,
// where that strays from the aim by more than `LagTolerance`. When the
// input pin loses its link, or the stream stops, playback ends at once and
// what was waiting is dropped. Without a server the component waits for one,
// trying again about once a second.
//
// Connection: the component plays on the connection it is given, or on a
// private one of its own, which it starts at the first stream start.
//
// Threads: notices arrive in the sender's thread (for buffers, the capture's
// wave thread, which on a shared connection is the loop's own). In the
// loop's own thread they act at once, between the stream's timing reports
// and checks, never alongside them; elsewhere a buffer takes the loop lock
// for a short step, and a start or stop notice, which may come while the
// sender holds its pin's links, is handed to the loop's thread, so that no thread waits for the
// loop lock while holding a lock that the loop's thread may want. Nothing waits for the main
// thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "OWPins.h"
#include "PulseLoop.h"
#include "StreamClock.h"

struct pa_stream;

class TALAudioOut : private TPulseLoop::IListener {
 public:
  using TClock = std::chrono::steady_clock;
  // Milliseconds between two checks that the input pin is still linked.
  static constexpr unsigned LinkCheckInterval = 200;
  // How far the lag may stray before it is corrected.
  static constexpr std::chrono::milliseconds LagTolerance{5};
  // Milliseconds between two requests for a fresh stream's timing, until
  // the server reports it playing.
  static constexpr unsigned PrimeCheckInterval = 10;
  // Milliseconds between two requests for the timing of a stream that
  // plays: the stream's clock takes the reports that come just before the
  // sink ends a cycle, so it needs some at every phase of a cycle within
  // its window, and it follows a sink's clock that drifts from this
  // machine's only through fresh reports.
  static constexpr unsigned PlayingCheckInterval = 100;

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
  void Prime();
  void CheckTiming();
  void TryStartPlaying();
  void Place(const uint8_t* AData, size_t ABytes, TClock::time_point AFirstFrame);
  void WriteSilence(size_t ABytes);
  static void StreamStateCallback(pa_stream* AStream, void* AUserData);
  static void LatencyUpdateCallback(pa_stream* AStream, void* AUserData);

  std::atomic<uint32_t> FPrefillInterval{600};
  std::unique_ptr<TPulseLoop> FOwnLoop;
  TPulseLoop& FLoop;

  // Guarded by the loop lock.
  TPulseTimer FRetry;
  TPulseTimer FLinkCheck;
  // While the stream plays its first silence: asks for its timing until the
  // server reports it playing.
  TPulseTimer FTimingCheck;
  TClock::time_point FPrimed;
  bool FWanted = false;
  TALWaveFormatExtensible FFormat{};
  pa_stream* FStream = nullptr;
  // A fresh stream plays silence until its timing is known; the audio that
  // comes meanwhile waits here, with when its first frame was captured.
  struct THeld {
    std::vector<uint8_t> Bytes;
    TClock::time_point FirstFrame;
  };
  bool FPlaying = false;
  // Frames received since the stream start, and when they were taken.
  int64_t FReceived = 0;
  TStreamBoundClock FInputClock;
  // Frames written to the stream so far, and when its frames are heard.
  int64_t FWritten = 0;
  TStreamClock FClock;
  std::deque<THeld> FHeld;
  size_t FHeldBytes = 0;

  TALOWAudioSinkPin FInputPin;
};
