#include "ALAudioIn.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "CaptureStamp.h"
#include "PulseStream.h"

namespace {

// The stream's name in the server's and the desktop's lists.
constexpr const char* StreamName = "Capture";

}  // namespace

void TALAudioInDevice::SetDeviceName(const std::string& AValue) {
  if (AValue == FDeviceName) return;
  FDeviceName = AValue;
  FOwner.DeviceNameChanged();
}

TALAudioIn::TALAudioIn() : TALAudioIn(std::make_unique<TPulseLoop>(), nullptr) {}

TALAudioIn::TALAudioIn(TPulseLoop& ALoop) : TALAudioIn(nullptr, &ALoop) {}

TALAudioIn::TALAudioIn(std::unique_ptr<TPulseLoop> AOwnLoop, TPulseLoop* ALoop)
    : FOwnLoop(std::move(AOwnLoop)),
      FLoop(ALoop ? ALoop : FOwnLoop.get()),
      FRetry(*FLoop, [this] { OpenStream(); }) {
  FLoop->AddListener(*this);
}

TALAudioIn::~TALAudioIn() {
  StopCapture();
  {
    TPulseLoopLock Guard(*FLoop);
    FLoop->RemoveListener(*this);
    FRetry.Cancel();
    CancelResolve();
    // A stream still being closed finishes closing on its own.
    if (FClosing) pa_stream_set_state_callback(FClosing, DiscardedStreamStateCallback, nullptr);
    FClosing = nullptr;
  }
  // A private loop's thread could still call back into this component:
  // stop it before the members go.
  if (FOwnLoop) FOwnLoop->Stop();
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
  TPulseLoopLock Guard(*FLoop);
  FWantedName = FDevice.FDeviceName;
  if (!FActive) return;
  // The new source gets a stream of its own, with its own start notice,
  // once the old one is gone.
  CloseStream();
  OpenStream();
}

void TALAudioIn::StartCapture() {
  {
    std::lock_guard Guard(FOpenMutex);
    FOpenState = osPending;
  }
  {
    TPulseLoopLock Guard(*FLoop);
    FActive = true;
    FWantedName = FDevice.FDeviceName;
    FFormat = GetWaveFormat();
    FBufferFrames = FAudioFormat.GetBufferSize();
    // The audio that comes while the caller waits stays with the server
    // until the start notice is out.
    FStarterWaiting = true;
    if (FLoop->IsStarted()) {
      OpenStream();
      // No server for now: nothing to wait for.
      if (!FLoop->Context()) SetOpenState(osFailed);
    }
  }
  // Starting connects at once; the context's readiness opens the stream.
  FLoop->Start();

  {
    std::unique_lock Guard(FOpenMutex);
    FOpenChanged.wait_for(Guard, std::chrono::milliseconds(FOpenTimeout),
                          [this] { return FOpenState != osPending; });
  }
  // The stream is open: its start notice goes out here, in the calling
  // thread, unless the wave thread has already had to send it.
  TPulseLoopLock Guard(*FLoop);
  FStarterWaiting = false;
  if (FStream && pa_stream_get_state(FStream) == PA_STREAM_READY) SendStartOnce();
}

void TALAudioIn::StopCapture() {
  TPulseLoopLock Guard(*FLoop);
  FActive = false;
  CancelResolve();
  FRetry.Cancel();
  CloseStream();
}

void TALAudioIn::SetOnStreamChange(TOnStreamChange AValue) {
  TPulseLoopLock Guard(*FLoop);
  FOnStreamChange = std::move(AValue);
}

void TALAudioIn::SetOpenState(TOpenState AState) {
  std::lock_guard Guard(FOpenMutex);
  FOpenState = AState;
  FOpenChanged.notify_all();
}

void TALAudioIn::ContextReady(pa_context*) { OpenStream(); }

void TALAudioIn::ContextLost() {
  CancelResolve();
  FRetry.Cancel();
  CloseStream();
  SetOpenState(osFailed);
}

void TALAudioIn::OpenStream() {
  CancelResolve();
  FRetry.Cancel();
  pa_context* Context = FLoop->Context();
  // A stream being closed opens the next one when it is gone.
  if (!Context || !FActive || FStream || FClosing) return;
  if (FWantedName.empty()) {
    ConnectStream({}, true);
    return;
  }
  // The name may be a source's description or its server name: look it up.
  FResolvePurpose = rpOpen;
  FFoundSource.clear();
  FResolve = pa_context_get_source_info_list(Context, SourceInfoCallback, this);
  if (!FResolve) FRetry.Arm(TPulseLoop::RetryInterval);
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
    // Back to its own source, which the next opening finds by name.
    Self->CloseStream();
    Self->OpenStream();
    return;
  }
  // Its own source is missing: capture the default source meanwhile (said
  // once for each name).
  if (!Found && Self->FMissingReported != Self->FWantedName) {
    Self->FMissingReported = Self->FWantedName;
    ReportAudioFailure("la source « " + Self->FWantedName +
                       " » est absente ; capture de la source par défaut en attendant");
  }
  if (Found) Self->FMissingReported.clear();
  Self->ConnectStream(Source, Found);
}

void TALAudioIn::ServerEvent(pa_subscription_event_type_t AEvent, uint32_t) {
  const int Facility = AEvent & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const int Type = AEvent & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  // Hear of new sources, so that the capture can come back to its own
  // source when it reappears.
  if (Facility != PA_SUBSCRIPTION_EVENT_SOURCE || Type != PA_SUBSCRIPTION_EVENT_NEW) return;
  pa_context* Context = FLoop->Context();
  if (!Context || !FActive || FResolve) return;
  if (!FStream) {
    // Waiting for a source: try now rather than at the next retry.
    OpenStream();
    return;
  }
  if (FOnOwnDevice || FClosing) return;
  FResolvePurpose = rpReturn;
  FFoundSource.clear();
  FResolve = pa_context_get_source_info_list(Context, SourceInfoCallback, this);
}

void TALAudioIn::ConnectStream(const std::string& ASource, bool AOnOwnDevice) {
  pa_context* Context = FLoop->Context();
  // Never a second stream beside the one there is.
  if (!Context || !FActive || FStream || FClosing) return;
  FOnOwnDevice = AOnOwnDevice;
  const pa_sample_spec Spec{PA_SAMPLE_S16LE, FFormat.Format.nSamplesPerSec,
                            static_cast<uint8_t>(FFormat.Format.nChannels)};
  pa_channel_map Map;
  pa_channel_map_init_stereo(&Map);
  FStream = pa_stream_new(Context, StreamName, &Spec, &Map);
  if (!FStream) {
    FRetry.Arm(TPulseLoop::RetryInterval);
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
      0) {
    FLoop->ReportStreamFailure("la capture");
    StreamLost();
  }
}

void TALAudioIn::CloseStream() {
  if (pa_stream* Stream = std::exchange(FStream, nullptr)) {
    pa_stream_set_read_callback(Stream, nullptr, nullptr);
    const pa_stream_state_t State = pa_stream_get_state(Stream);
    if (State == PA_STREAM_CREATING || State == PA_STREAM_READY) {
      // A stream can only be disconnected once it is ready; until the
      // server has removed it, no other stream is opened.
      if (FClosing) pa_stream_set_state_callback(FClosing, DiscardedStreamStateCallback, nullptr);
      FClosing = Stream;
      pa_stream_set_state_callback(Stream, ClosingStateCallback, this);
      if (State == PA_STREAM_READY) pa_stream_disconnect(Stream);
    } else {
      pa_stream_set_state_callback(Stream, nullptr, nullptr);
      pa_stream_unref(Stream);
    }
  }
  FPendingBytes = 0;
  SendStop();
}

void TALAudioIn::ClosingStateCallback(pa_stream* AStream, void* AUserData) {
  auto* Self = static_cast<TALAudioIn*>(AUserData);
  const bool Gone = !PA_STREAM_IS_GOOD(pa_stream_get_state(AStream));
  // Disconnected once ready, freed once gone.
  DiscardedStreamStateCallback(AStream, nullptr);
  if (!Gone) return;
  Self->FClosing = nullptr;
  Self->OpenStream();
}

void TALAudioIn::StreamLost() {
  CloseStream();
  SetOpenState(osFailed);
  if (FActive && FLoop->Context()) FRetry.Arm(TPulseLoop::RetryInterval);
}

void TALAudioIn::StreamStateCallback(pa_stream* AStream, void* AUserData) {
  auto* Self = static_cast<TALAudioIn*>(AUserData);
  switch (pa_stream_get_state(AStream)) {
    case PA_STREAM_READY:
      Self->SetOpenState(osReady);
      break;
    case PA_STREAM_FAILED:
      Self->FLoop->ReportStreamFailure("la capture");
      Self->StreamLost();
      break;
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
  if (FOnStreamChange) FOnStreamChange(true);
}

void TALAudioIn::SendStop() {
  if (!FStartSent) return;
  FStartSent = false;
  FOutputPin.SendStop();
  if (FOnStreamChange) FOnStreamChange(false);
}

void TALAudioIn::NewPending() { FPending = TALAudioBuffer::CreateSize(FFormat, FBufferFrames); }

void TALAudioIn::ReadAvailable() {
  if (FStarterWaiting && !FStartSent) return;
  const uint32_t FrameBytes = FFormat.Format.nBlockAlign;
  const size_t BufferBytes = size_t{FBufferFrames} * FrameBytes;
  const double Rate = FFormat.Format.nSamplesPerSec;
  // Bytes of the pending buffer filled so far.
  size_t Filled = FPendingBytes;
  // A frame enters the source no later than it can be read: each read
  // bounds when the frames then readable did, and the clock fits its line
  // under those bounds. (The latency that the servers report on record
  // streams strays by hundreds of milliseconds: PulseAudio's on a sink's
  // monitor while the sink changes its latency, PipeWire's at any time.)
  const auto Now = TCaptureStamp::TClock::now();
  if (FStream) {
    const size_t Readable = pa_stream_readable_size(FStream);
    if (Readable != static_cast<size_t>(-1))
      FClock.Bound(Now, static_cast<int64_t>(FFramesRead + Readable / FrameBytes),
                   FFormat.Format.nSamplesPerSec);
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
        const TCaptureStamp Stamp(FClock.IsKnown()
                                      ? FClock.FrameTime(PendingStart)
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
