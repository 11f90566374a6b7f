#include "ALAudioIn.h"

#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "CaptureStamp.h"

void TALAudioInDevice::SetDeviceName(const std::string& AValue) {
  if (AValue == FDeviceName) return;
  FDeviceName = AValue;
  FOwner.DeviceNameChanged();
}

TALAudioIn::TALAudioIn() = default;

TALAudioIn::~TALAudioIn() {
  if (!FLoop) return;
  StopCapture();
  {
    TPulseLoopLock Guard(*FLoop);
    if (pa_context* Context = FLoop->Context())
      pa_context_set_subscribe_callback(Context, nullptr, nullptr);
  }
  // The loop's thread could still call back into this component: stop it
  // before the timer that its callbacks use goes.
  FLoop->Stop();
  FRetry.reset();
  FLoop.reset();
}

TALWaveFormatExtensible TALAudioIn::GetWaveFormat() const {
  return MakePcmWaveFormat(FAudioFormat.GetSampleRate(), FAudioFormat.GetBitsPerSample(),
                           FAudioFormat.GetChannels());
}

void TALAudioIn::SetEnabled(bool AValue) {
  if (AValue == FEnabled) return;
  FEnabled = AValue;
  if (!FLoaded) return;
  if (FEnabled)
    StartCapture();
  else
    StopCapture();
}

void TALAudioIn::Loaded() {
  if (FLoaded) return;
  FLoaded = true;
  if (FEnabled) StartCapture();
}

void TALAudioIn::DeviceNameChanged() {
  if (!FLoop) return;
  TPulseLoopLock Guard(*FLoop);
  FWantedName = FDevice.FDeviceName;
  if (!FActive) return;
  // The new source gets a stream of its own, with its own start notice.
  CloseStream();
  OpenStream();
}

void TALAudioIn::StartCapture() {
  {
    std::lock_guard Guard(FOpenMutex);
    FOpenState = osPending;
  }
  if (!FLoop) {
    FLoop = std::make_unique<TPulseLoop>("Sonorelle capture",
                                         static_cast<TPulseLoop::IListener&>(*this));
    FRetry = std::make_unique<TPulseTimer>(*FLoop, [this] { OpenStream(); });
  }
  {
    TPulseLoopLock Guard(*FLoop);
    FActive = true;
    FWantedName = FDevice.FDeviceName;
    FFormat = GetWaveFormat();
    FBufferFrames = FAudioFormat.GetBufferSize();
    if (FLoop->IsStarted()) {
      OpenStream();
      // No server for now: nothing to wait for.
      if (!FLoop->Context()) SetOpenState(osFailed);
    }
  }
  // Starting connects at once; the context's readiness opens the stream.
  if (!FLoop->IsStarted()) FLoop->Start();

  {
    std::unique_lock Guard(FOpenMutex);
    FOpenChanged.wait_for(Guard, std::chrono::milliseconds(OpenTimeout),
                          [this] { return FOpenState != osPending; });
  }
  // The stream is open: its start notice goes out here, in the calling
  // thread, unless the wave thread has already had to send it.
  TPulseLoopLock Guard(*FLoop);
  if (FStream && pa_stream_get_state(FStream) == PA_STREAM_READY) SendStartOnce();
}

void TALAudioIn::StopCapture() {
  if (!FLoop) return;
  TPulseLoopLock Guard(*FLoop);
  FActive = false;
  CancelResolve();
  FRetry->Cancel();
  CloseStream();
}

void TALAudioIn::SetOpenState(TOpenState AState) {
  std::lock_guard Guard(FOpenMutex);
  FOpenState = AState;
  FOpenChanged.notify_all();
}

void TALAudioIn::ContextReady(pa_context* AContext) {
  // Hear of new sources, so that the capture can come back to its own
  // source when it reappears.
  pa_context_set_subscribe_callback(AContext, SubscribeCallback, this);
  if (pa_operation* Op =
          pa_context_subscribe(AContext, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
    pa_operation_unref(Op);
  OpenStream();
}

void TALAudioIn::ContextLost() {
  CancelResolve();
  FRetry->Cancel();
  CloseStream();
  SetOpenState(osFailed);
}

void TALAudioIn::OpenStream() {
  CancelResolve();
  FRetry->Cancel();
  pa_context* Context = FLoop->Context();
  if (!Context || !FActive || FStream) return;
  if (FWantedName.empty()) {
    ConnectStream({}, true);
    return;
  }
  // The name may be a source's description or its server name: look it up.
  FResolvePurpose = rpOpen;
  FFoundSource.clear();
  FResolve = pa_context_get_source_info_list(Context, SourceInfoCallback, this);
  if (!FResolve) FRetry->Arm(TPulseLoop::RetryInterval);
}

void TALAudioIn::CancelResolve() {
  if (!FResolve) return;
  pa_operation_cancel(FResolve);
  pa_operation_unref(FResolve);
  FResolve = nullptr;
}

void TALAudioIn::SourceInfoCallback(pa_context*, const pa_source_info* AInfo, int AEol,
                                    void* AUserData) {
  auto* Self = static_cast<TALAudioIn*>(AUserData);
  if (!AEol) {
    // A source whose server name is the wanted name wins; otherwise the
    // first one (in the server's order) whose description matches.
    if (AInfo->name && Self->FWantedName == AInfo->name)
      Self->FFoundSource = std::string("=") + AInfo->name;
    else if (Self->FFoundSource.empty() && AInfo->description &&
             strcasecmp(AInfo->description, Self->FWantedName.c_str()) == 0)
      Self->FFoundSource = std::string("~") + AInfo->name;
    return;
  }
  pa_operation_unref(Self->FResolve);
  Self->FResolve = nullptr;
  if (AEol < 0) return;  // The context is failing; ContextLost follows.
  const bool Found = !Self->FFoundSource.empty();
  const std::string Source = Found ? Self->FFoundSource.substr(1) : std::string();
  if (Self->FResolvePurpose == rpReturn) {
    if (!Found || !Self->FActive) return;
    Self->CloseStream();
    Self->ConnectStream(Source, true);
    return;
  }
  // Its own source is missing: capture the default source meanwhile.
  Self->ConnectStream(Source, Found);
}

void TALAudioIn::SubscribeCallback(pa_context* AContext, pa_subscription_event_type_t AEvent,
                                   uint32_t, void* AUserData) {
  auto* Self = static_cast<TALAudioIn*>(AUserData);
  const int Facility = AEvent & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const int Type = AEvent & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (Facility != PA_SUBSCRIPTION_EVENT_SOURCE || Type != PA_SUBSCRIPTION_EVENT_NEW) return;
  if (!Self->FActive || Self->FResolve) return;
  if (!Self->FStream) {
    // Waiting for a source: try now rather than at the next retry.
    Self->OpenStream();
    return;
  }
  if (Self->FOnOwnDevice) return;
  Self->FResolvePurpose = rpReturn;
  Self->FFoundSource.clear();
  Self->FResolve = pa_context_get_source_info_list(AContext, SourceInfoCallback, Self);
}

void TALAudioIn::ConnectStream(const std::string& ASource, bool AOnOwnDevice) {
  pa_context* Context = FLoop->Context();
  if (!Context || !FActive) return;
  FOnOwnDevice = AOnOwnDevice;
  const pa_sample_spec Spec{PA_SAMPLE_S16LE, FFormat.Format.nSamplesPerSec,
                            static_cast<uint8_t>(FFormat.Format.nChannels)};
  pa_channel_map Map;
  pa_channel_map_init_stereo(&Map);
  FStream = pa_stream_new(Context, "Capture", &Spec, &Map);
  if (!FStream) {
    FRetry->Arm(TPulseLoop::RetryInterval);
    return;
  }
  pa_stream_set_state_callback(FStream, StreamStateCallback, this);
  pa_stream_set_read_callback(FStream, StreamReadCallback, this);
  FPendingBytes = 0;
  FFramesRead = 0;
  FClock.Reset();
  NewPending();

  pa_buffer_attr Attr;
  Attr.maxlength = static_cast<uint32_t>(-1);
  Attr.tlength = static_cast<uint32_t>(-1);
  Attr.prebuf = static_cast<uint32_t>(-1);
  Attr.minreq = static_cast<uint32_t>(-1);
  Attr.fragsize = TransferFrames * FFormat.Format.nBlockAlign;
  // The source is asked to run at about the transfer size, so that the
  // audio comes steadily and not in bursts of the sink's latency (a monitor
  // source otherwise follows its sink's large blocks). A named source keeps
  // the stream: if the source goes, the stream fails and the capture
  // reopens by its own rules. The default source's stream may follow the
  // server's default.
  pa_stream_flags_t Flags = PA_STREAM_ADJUST_LATENCY;
  if (!ASource.empty()) Flags = static_cast<pa_stream_flags_t>(Flags | PA_STREAM_DONT_MOVE);
  if (pa_stream_connect_record(FStream, ASource.empty() ? nullptr : ASource.c_str(), &Attr, Flags) <
      0)
    StreamLost();
}

void TALAudioIn::CloseStream() {
  if (FStream) {
    pa_stream_set_state_callback(FStream, nullptr, nullptr);
    pa_stream_set_read_callback(FStream, nullptr, nullptr);
    pa_stream_disconnect(FStream);
    pa_stream_unref(FStream);
    FStream = nullptr;
  }
  FPendingBytes = 0;
  if (FStartSent) {
    FStartSent = false;
    FOutputPin.SendStop();
  }
}

void TALAudioIn::StreamLost() {
  CloseStream();
  SetOpenState(osFailed);
  if (FActive && FLoop->Context()) FRetry->Arm(TPulseLoop::RetryInterval);
}

void TALAudioIn::StreamStateCallback(pa_stream* AStream, void* AUserData) {
  auto* Self = static_cast<TALAudioIn*>(AUserData);
  switch (pa_stream_get_state(AStream)) {
    case PA_STREAM_READY:
      Self->SetOpenState(osReady);
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      Self->StreamLost();
      break;
    default:
      break;
  }
}

void TALAudioIn::StreamReadCallback(pa_stream*, size_t, void* AUserData) {
  static_cast<TALAudioIn*>(AUserData)->ReadAvailable();
}

void TALAudioIn::SendStartOnce() {
  if (FStartSent) return;
  FStartSent = true;
  FOutputPin.SendStartWave(FFormat);
}

void TALAudioIn::NewPending() { FPending = TALAudioBuffer::CreateSize(FFormat, FBufferFrames); }

void TALAudioIn::ReadAvailable() {
  const uint32_t FrameBytes = FFormat.Format.nBlockAlign;
  const size_t BufferBytes = size_t{FBufferFrames} * FrameBytes;
  const double Rate = FFormat.Format.nSamplesPerSec;
  // Bytes of the pending buffer filled so far.
  size_t Filled = FPendingBytes;
  // A frame enters the source no later than it can be read: each read
  // bounds when frame 0 did, and the latest bound of the last few seconds
  // is taken. (The latency that the servers report on record streams
  // strays by hundreds of milliseconds: PulseAudio's on a sink's monitor
  // while the sink changes its latency, PipeWire's at any time.)
  const auto Now = TCaptureStamp::TClock::now();
  if (FStream) {
    const size_t Readable = pa_stream_readable_size(FStream);
    if (Readable != static_cast<size_t>(-1))
      FClock.Bound(Now,
                   Now - std::chrono::duration_cast<TCaptureStamp::TClock::duration>(
                             std::chrono::duration<double>(
                                 static_cast<double>(FFramesRead + Readable / FrameBytes) / Rate)));
  }
  // The stream's frame at which the pending buffer starts.
  int64_t PendingStart = static_cast<int64_t>(FFramesRead - Filled / FrameBytes);
  const auto FramesSpan = [Rate](int64_t AFrames) {
    return std::chrono::duration_cast<TCaptureStamp::TClock::duration>(
        std::chrono::duration<double>(static_cast<double>(AFrames) / Rate));
  };
  while (FStream) {
    const void* Data = nullptr;
    size_t Bytes = 0;
    if (pa_stream_peek(FStream, &Data, &Bytes) < 0 || Bytes == 0) break;
    const auto* Source = static_cast<const uint8_t*>(Data);
    size_t Offset = 0;
    while (Offset < Bytes) {
      const size_t Count = std::min(Bytes - Offset, BufferBytes - Filled);
      uint8_t* Dest = FPending->ModifyData() + Filled;
      // A hole in the record stream reads as silence.
      if (Source)
        std::memcpy(Dest, Source + Offset, Count);
      else
        std::memset(Dest, 0, Count);
      Filled += Count;
      Offset += Count;
      if (Filled == BufferBytes) {
        SendStartOnce();
        // Until the server's first timing report, a buffer counts as
        // captured the moment it is complete.
        const TCaptureStamp Stamp(
            FClock.IsKnown() ? FClock.FrameTime(PendingStart, FFormat.Format.nSamplesPerSec)
                             : TCaptureStamp::TClock::now() - FramesSpan(FBufferFrames));
        FOutputPin.SubmitBuffer(std::move(FPending));
        NewPending();
        Filled = 0;
        PendingStart += FBufferFrames;
      }
    }
    pa_stream_drop(FStream);
    FFramesRead += Bytes / FrameBytes;
  }
  FPendingBytes = Filled;
}
