#include "ALAudioOut.h"

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>

#include "PulseStream.h"

namespace {

// The stream's name in the server's and the desktop's lists.
constexpr const char* StreamName = "Monitor";

// The sample format of the server for a PCM stream, or INVALID.
pa_sample_format_t SampleFormatOf(const TALWaveFormatExtensible& AFormat) {
  switch (AFormat.Format.wBitsPerSample) {
    case 8:
      return PA_SAMPLE_U8;
    case 16:
      return PA_SAMPLE_S16LE;
    case 24:
      return PA_SAMPLE_S24LE;
    case 32:
      return PA_SAMPLE_S32LE;
    default:
      return PA_SAMPLE_INVALID;
  }
}

}  // namespace

TALAudioOut::TALAudioOut() : TALAudioOut(std::make_unique<TPulseLoop>(), nullptr) {}

TALAudioOut::TALAudioOut(TPulseLoop& ALoop) : TALAudioOut(nullptr, &ALoop) {}

TALAudioOut::TALAudioOut(std::unique_ptr<TPulseLoop> AOwnLoop, TPulseLoop* ALoop)
    : FOwnLoop(std::move(AOwnLoop)),
      FLoop(ALoop ? *ALoop : *FOwnLoop),
      FRetry(FLoop, [this] { OpenStream(); }),
      FLinkCheck(FLoop, [this] { CheckLink(); }),
      FInputPin(
          [this](const TOWNotifyOperation& AOperation) { HandleInputNotification(AOperation); }) {
  FLoop.AddListener(*this);
}

TALAudioOut::~TALAudioOut() {
  // No notice arrives any more once the pin is unlinked; a delivery in
  // progress finishes first.
  FInputPin.Disconnect();
  {
    TPulseLoopLock Guard(FLoop);
    FLoop.RemoveListener(*this);
    FLoop.CancelPosted(this);
    FWanted = false;
    FRetry.Cancel();
    FLinkCheck.Cancel();
    CloseStream();
  }
  // No callback of a private loop may reach the members that go before it.
  if (FOwnLoop) FOwnLoop->Stop();
}

void TALAudioOut::HandleInputNotification(const TOWNotifyOperation& AOperation) {
  if (auto* Buffer = dynamic_cast<const TOWSuppliedBufferOperation*>(&AOperation)) {
    if (Buffer->Value) Write(*Buffer->Value);
  } else if (auto* Start = dynamic_cast<const TOWStartWaveOperation*>(&AOperation)) {
    StartWave(Start->WaveFormat);
  } else if (dynamic_cast<const TOWStopOperation*>(&AOperation)) {
    StopWave();
  }
}

void TALAudioOut::StartWave(const TALWaveFormatExtensible& AFormat) {
  FLoop.Start();
  if (FLoop.InLoopThread())
    DoStartWave(AFormat);
  else
    FLoop.Post(this, [this, AFormat] { DoStartWave(AFormat); });
}

void TALAudioOut::StopWave() {
  if (!FLoop.IsStarted()) return;
  if (FLoop.InLoopThread())
    DoStopWave();
  else
    FLoop.Post(this, [this] { DoStopWave(); });
}

void TALAudioOut::DoStartWave(const TALWaveFormatExtensible& AFormat) {
  FWanted = true;
  FFormat = AFormat;
  // A fresh stream, so that the prefill starts again.
  CloseStream();
  OpenStream();
  FLinkCheck.Arm(LinkCheckInterval);
}

void TALAudioOut::DoStopWave() {
  FWanted = false;
  FRetry.Cancel();
  FLinkCheck.Cancel();
  CloseStream();
}

void TALAudioOut::Write(const TALAudioBuffer& ABuffer) {
  if (!FLoop.IsStarted()) return;
  TPulseLoopLock Guard(FLoop);
  if (!FStream || pa_stream_get_state(FStream) != PA_STREAM_READY) return;
  // The server copies the bytes into its own pool.
  pa_stream_write(FStream, ABuffer.ReadData(), ABuffer.GetByteSize(), nullptr, 0, PA_SEEK_RELATIVE);
}

void TALAudioOut::ContextReady(pa_context*) {
  if (FWanted) OpenStream();
}

void TALAudioOut::ContextLost() {
  FRetry.Cancel();
  CloseStream();
}

void TALAudioOut::OpenStream() {
  FRetry.Cancel();
  pa_context* Context = FLoop.Context();
  if (!Context || !FWanted || FStream) return;
  const pa_sample_spec Spec{SampleFormatOf(FFormat), FFormat.Format.nSamplesPerSec,
                            static_cast<uint8_t>(FFormat.Format.nChannels)};
  if (!pa_sample_spec_valid(&Spec)) return;
  pa_channel_map Map;
  if (!pa_channel_map_init_auto(&Map, Spec.channels, PA_CHANNEL_MAP_DEFAULT)) return;
  FStream = pa_stream_new(Context, StreamName, &Spec, &Map);
  if (!FStream) {
    FRetry.Arm(TPulseLoop::RetryInterval);
    return;
  }
  pa_stream_set_state_callback(FStream, StreamStateCallback, this);

  // The server holds playback back until `prebuf` bytes are there, and
  // again after running dry. Its target length must leave room for the
  // prefill plus one request.
  const uint32_t BytesPerMs = static_cast<uint32_t>(pa_bytes_per_second(&Spec) / 1000);
  const uint32_t Prefill = static_cast<uint32_t>(
      pa_usec_to_bytes(pa_usec_t{GetPrefillInterval()} * PA_USEC_PER_MSEC, &Spec));
  pa_buffer_attr Attr;
  Attr.minreq = 20 * BytesPerMs;
  Attr.prebuf = std::max<uint32_t>(Prefill, pa_frame_size(&Spec));
  Attr.tlength = Attr.prebuf + 2 * Attr.minreq;
  // Room for a second of clock drift between capture and playback.
  Attr.maxlength = Attr.tlength + 1000 * BytesPerMs;
  Attr.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(FStream, nullptr, &Attr, PA_STREAM_NOFLAGS, nullptr, nullptr) <
      0) {
    ReportStreamFailure();
    CloseStream();
    FRetry.Arm(TPulseLoop::RetryInterval);
  }
}

void TALAudioOut::CloseStream() {
  if (!FStream) return;
  // Also a stream that the server is still making is removed from it.
  DiscardStream(FStream);
  FStream = nullptr;
}

void TALAudioOut::CheckLink() {
  if (!FWanted) return;
  if (!FInputPin.IsConnected()) {
    // Unlinked: the monitor goes quiet now, not when the server runs dry.
    FWanted = false;
    FRetry.Cancel();
    CloseStream();
    return;
  }
  FLinkCheck.Arm(LinkCheckInterval);
}

void TALAudioOut::StreamStateCallback(pa_stream* AStream, void* AUserData) {
  auto* Self = static_cast<TALAudioOut*>(AUserData);
  const pa_stream_state_t State = pa_stream_get_state(AStream);
  if (State != PA_STREAM_FAILED && State != PA_STREAM_TERMINATED) return;
  if (State == PA_STREAM_FAILED) Self->ReportStreamFailure();
  Self->CloseStream();
  if (Self->FWanted && Self->FLoop.Context()) Self->FRetry.Arm(TPulseLoop::RetryInterval);
}

void TALAudioOut::ReportStreamFailure() {
  // With the server gone, its loss is what the user is told of.
  if (pa_context* Context = FLoop.Context())
    ReportAudioFailure(std::string("the monitor output stream failed: ") +
                       pa_strerror(pa_context_errno(Context)));
}
