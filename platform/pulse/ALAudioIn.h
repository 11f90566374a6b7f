// The capture component: records a source of the sound server and sends its
// audio on the output pin as buffers of exactly `BufferSize` frames of
// stereo 16-bit PCM at `SampleRate` frames per second.
//
// Lifecycle: the owner calls Loaded when it has set the component up. An
// enabled component then opens the source named by `Device.DeviceName` (the
// server's default source while the name is empty), sends the stream-start
// notice in the calling thread and delivers buffers from its own thread
// (the wave thread), whatever sizes the server hands over.
//
// Robustness: with no server the component tries again about once a second
// and starts when one answers. When the server or the source goes away it
// sends a stop notice, and as soon as a source is there again (its own, or
// else the server's default) it starts again with a new start notice; when
// its own source comes back it moves back to it. A start notice always
// comes before the first buffer of a stream.
//
// One stream at a time: a stream that is being closed is gone from the
// server before the next one is opened, also when it was closed before the
// server had finished making it.
//
// Connection: the component runs on the connection it is given, or on a
// private one of its own. The wave thread is that connection's thread.
//
// Threads: the setters, Loaded and the destructor run in the main thread.
// The wave thread never waits for the main thread: both take the loop lock
// only for short steps.
#pragma once

#include <pulse/subscribe.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ALAudioBuffer.h"
#include "OWPins.h"
#include "PulseLoop.h"
#include "StreamClock.h"

struct pa_stream;
struct pa_operation;

class TALAudioIn;

// The device part of the capture component.
class TALAudioInDevice {
 public:
  explicit TALAudioInDevice(TALAudioIn& AOwner) : FOwner(AOwner) {}
  // The source to capture: a source's description as the device list shows
  // it, or a source's server name; empty for the server's default source.
  const std::string& GetDeviceName() const { return FDeviceName; }
  // A new name while capturing reopens the capture on that source.
  void SetDeviceName(const std::string& AValue);

 private:
  friend class TALAudioIn;
  TALAudioIn& FOwner;
  std::string FDeviceName;
};

// The stream format of the capture component. Samples are always 16-bit
// and stereo; a change takes effect at the next opening.
class TALAudioInFormat {
 public:
  uint32_t GetSampleRate() const { return FSampleRate; }
  void SetSampleRate(uint32_t AValue) { FSampleRate = AValue ? AValue : FSampleRate; }
  // Frames per delivered buffer.
  uint32_t GetBufferSize() const { return FBufferSize; }
  void SetBufferSize(uint32_t AValue) { FBufferSize = AValue ? AValue : FBufferSize; }
  uint16_t GetChannels() const { return 2; }
  uint16_t GetBitsPerSample() const { return 16; }

 private:
  uint32_t FSampleRate = 44100;
  uint32_t FBufferSize = 512;
};

class TALAudioIn : private TPulseLoop::IListener {
 public:
  // Frames that the server is asked to hand over at a time (93 ms). Each
  // transfer costs the server a round of wake-ups whatever its size: the
  // source fills a block of that length (a sink's monitor makes its sink
  // render one, and the sink asks its players for as much again), so the
  // fewer the better. A sound's level waits for the end of its meter period
  // and then for the transfer that holds it: with 4096 frames it shows, at
  // the median, about 120 ms after the sound.
  static constexpr uint32_t TransferFrames = 4096;
  // Milliseconds that Loaded waits at most for the server to open the
  // source, by default.
  static constexpr unsigned OpenTimeout = 1000;
  // Told, right after the notice, that a stream started (true) or stopped
  // (false). Runs in the thread that sends the notice, under the loop lock.
  using TOnStreamChange = std::function<void(bool AStarted)>;

  // On a private connection of its own.
  TALAudioIn();
  // On `ALoop`, which must outlive the component.
  explicit TALAudioIn(TPulseLoop& ALoop);
  // Stops the capture (with a stop notice) and closes the connection.
  ~TALAudioIn() override;
  TALAudioIn(const TALAudioIn&) = delete;
  TALAudioIn& operator=(const TALAudioIn&) = delete;

  TALOWAudioSourcePin& OutputPin() { return FOutputPin; }
  TALAudioInDevice& Device() { return FDevice; }
  TALAudioInFormat& AudioFormat() { return FAudioFormat; }

  bool GetEnabled() const { return FEnabled; }
  // Disabling stops the capture; enabling after Loaded starts it.
  void SetEnabled(bool AValue);

  // Loading has ended: an enabled component starts capturing. Waits up to
  // the open timeout for the source to open, so that the start notice goes
  // out in the calling thread; without a server it returns at once and the
  // capture starts later, from the wave thread.
  void Loaded();
  // How long Loaded and a start wait for the source to open, in ms.
  void SetOpenTimeout(unsigned AMilliseconds) { FOpenTimeout = AMilliseconds; }
  void SetOnStreamChange(TOnStreamChange AValue);

  // The format of the stream that the component sends.
  TALWaveFormatExtensible GetWaveFormat() const;

 private:
  friend class TALAudioInDevice;
  TALAudioIn(std::unique_ptr<TPulseLoop> AOwnLoop, TPulseLoop* ALoop);
  enum TOpenState : uint8_t { osPending, osReady, osFailed };
  // What a look-up of the source list is for.
  enum TResolvePurpose : uint8_t { rpOpen, rpReturn };

  void DeviceNameChanged();
  void StartCapture();
  void StopCapture();

  // Loop thread or under the loop lock.
  void ContextReady(pa_context* AContext) override;
  void ContextLost() override;
  void OpenStream();
  void ConnectStream(const std::string& ASource, bool AOnOwnDevice);
  void CloseStream();
  void CancelResolve();
  void StreamLost();
  void SendStartOnce();
  void SendStop();
  static void ClosingStateCallback(pa_stream* AStream, void* AUserData);
  void ReadAvailable();
  void NewPending();
  void SetOpenState(TOpenState AState);

  static void StreamStateCallback(pa_stream* AStream, void* AUserData);
  static void StreamReadCallback(pa_stream* AStream, size_t ABytes, void* AUserData);
  static void SourceInfoCallback(pa_context*, const struct pa_source_info* AInfo, int AEol,
                                 void* AUserData);
  void ServerEvent(pa_subscription_event_type_t AEvent, uint32_t AIndex) override;

  TALOWAudioSourcePin FOutputPin;
  TALAudioInDevice FDevice{*this};
  TALAudioInFormat FAudioFormat;
  bool FEnabled = true;
  bool FLoaded = false;
  unsigned FOpenTimeout = OpenTimeout;

  std::unique_ptr<TPulseLoop> FOwnLoop;
  TPulseLoop* FLoop;

  // Guarded by the loop lock.
  TPulseTimer FRetry;
  TOnStreamChange FOnStreamChange;
  bool FActive = false;
  std::string FWantedName;
  TALWaveFormatExtensible FFormat{};
  uint32_t FBufferFrames = 512;
  pa_stream* FStream = nullptr;
  // A stream that was closed and is not yet gone from the server.
  pa_stream* FClosing = nullptr;
  bool FOnOwnDevice = false;
  bool FStartSent = false;
  // A start waits for the stream to open, to send its start notice.
  bool FStarterWaiting = false;
  pa_operation* FResolve = nullptr;
  TResolvePurpose FResolvePurpose = rpOpen;
  std::string FFoundSource;
  // The missing source that the user was last told of.
  std::string FMissingReported;
  IALAudioBufferPtr FPending;
  size_t FPendingBytes = 0;
  // Frames read from the stream so far, and when its frames entered the
  // source.
  uint64_t FFramesRead = 0;
  TStreamBoundClock FClock;

  // The outcome of the current opening, for Loaded.
  std::mutex FOpenMutex;
  std::condition_variable FOpenChanged;
  TOpenState FOpenState = osPending;
};
