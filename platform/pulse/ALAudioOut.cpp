#include "ALAudioOut.h"

#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "CaptureStamp.h"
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

// A fresh stream starts on this much silence, long enough for the server's
// first timing report to come back while it plays.
constexpr std::chrono::milliseconds PrimeSpan{200};
// Microseconds of audio that leaving out frames never takes the stream's
// queue below.
constexpr pa_usec_t KeepQueued = 40 * PA_USEC_PER_MSEC;

}  // namespace

TALAudioOut::TALAudioOut() : TALAudioOut(std::make_unique<TPulseLoop>(), nullptr) {}

TALAudioOut::TALAudioOut(TPulseLoop& ALoop) : TALAudioOut(nullptr, &ALoop) {}

TALAudioOut::TALAudioOut(std::unique_ptr<TPulseLoop> AOwnLoop, TPulseLoop* ALoop)
    : FOwnLoop(std::move(AOwnLoop)),
      FLoop(ALoop ? *ALoop : *FOwnLoop),
      FRetry(FLoop, [this] { OpenStream(); }),
      FLinkCheck(FLoop, [this] { CheckLink(); }),
      FTimingCheck(FLoop, [this] { CheckTiming(); }),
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
  FReceived = 0;
  FInputClock.Reset();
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
  const auto Now = TClock::now();
  const auto Stamp = TCaptureStamp::Current();
  TPulseLoopLock Guard(FLoop);
  // Unstamped audio counts as taken when it arrives, its last frame then
  // just captured; the input's own clock, made from those arrivals, keeps
  // the jitter of the sender's thread out of the lag.
  FInputClock.Bound(Now, FReceived + ABuffer.GetSize(), ABuffer.GetSampleRate());
  const auto FirstFrame = Stamp ? *Stamp : FInputClock.FrameTime(FReceived);
  FReceived += ABuffer.GetSize();
  if (!FStream) return;
  const auto* Data = ABuffer.ReadData();
  if (!Data) return;
  if (FPlaying) {
    Place(Data, ABuffer.GetByteSize(), FirstFrame);
    return;
  }
  // Until the stream's timing is known. Audio older than the prefill plus
  // a second is of no use any more.
  FHeld.push_back({std::vector<uint8_t>(Data, Data + ABuffer.GetByteSize()), FirstFrame});
  FHeldBytes += ABuffer.GetByteSize();
  const pa_sample_spec* Spec = pa_stream_get_sample_spec(FStream);
  const size_t Limit =
      pa_usec_to_bytes((pa_usec_t{GetPrefillInterval()} + 1000) * PA_USEC_PER_MSEC, Spec);
  while (FHeldBytes > Limit) {
    FHeldBytes -= FHeld.front().Bytes.size();
    FHeld.pop_front();
  }
  TryStartPlaying();
}

void TALAudioOut::Prime() {
  const pa_sample_spec* Spec = pa_stream_get_sample_spec(FStream);
  const auto Span = std::min<std::chrono::milliseconds>(
      PrimeSpan, std::chrono::milliseconds(GetPrefillInterval() / 2));
  WriteSilence(std::max(pa_usec_to_bytes(std::chrono::microseconds(Span).count(), Spec),
                        pa_frame_size(Spec)));
  FPrimed = TClock::now();
  FTimingCheck.Arm(PrimeCheckInterval);
}

void TALAudioOut::CheckTiming() {
  if (!FStream || pa_stream_get_state(FStream) != PA_STREAM_READY) return;
  TryStartPlaying();
  // Should the silence have run out before the server reported the stream
  // playing (the server stops a stream that runs dry), more is needed to
  // start it again.
  const pa_timing_info* Timing = pa_stream_get_timing_info(FStream);
  if (!FPlaying && Timing && !Timing->playing && Timing->write_index <= Timing->read_index &&
      TClock::now() - FPrimed > PrimeSpan) {
    Prime();
    return;
  }
  if (pa_operation* Op = pa_stream_update_timing_info(FStream, nullptr, nullptr))
    pa_operation_unref(Op);
  FTimingCheck.Arm(FPlaying ? PlayingCheckInterval : PrimeCheckInterval);
}

void TALAudioOut::TryStartPlaying() {
  if (FPlaying || FHeld.empty() || !FStream || pa_stream_get_state(FStream) != PA_STREAM_READY)
    return;
  if (!FClock.IsKnown()) return;
  FPlaying = true;
  for (const auto& Held : FHeld) Place(Held.Bytes.data(), Held.Bytes.size(), Held.FirstFrame);
  FHeld.clear();
  FHeldBytes = 0;
}

void TALAudioOut::Place(const uint8_t* AData, size_t ABytes, TClock::time_point AFirstFrame) {
  const pa_sample_spec* Spec = pa_stream_get_sample_spec(FStream);
  const size_t FrameBytes = pa_frame_size(Spec);
  if (FClock.IsKnown()) {
    // When the next frame written will be heard, against when this
    // buffer's first frame should be.
    const auto Heard = FClock.FrameTime(FWritten);
    const auto Aim = AFirstFrame + std::chrono::milliseconds(GetPrefillInterval());
    const auto Early = std::chrono::duration_cast<std::chrono::microseconds>(Aim - Heard);
    const size_t Frames = pa_usec_to_bytes(std::llabs(Early.count()), Spec) / FrameBytes;
    if (Early > LagTolerance) {
      WriteSilence(Frames * FrameBytes);
    } else if (-Early > LagTolerance) {
      // Late: leave out frames, but never run the stream dry for it.
      const auto Queued =
          std::chrono::duration_cast<std::chrono::microseconds>(Heard - TClock::now());
      const auto Spare = Queued - std::chrono::microseconds(KeepQueued);
      const size_t SpareFrames =
          Spare.count() > 0 ? pa_usec_to_bytes(Spare.count(), Spec) / FrameBytes : 0;
      const size_t Skip = std::min({Frames, ABytes / FrameBytes, SpareFrames}) * FrameBytes;
      AData += Skip;
      ABytes -= Skip;
    }
  }
  // The server copies the bytes into its own pool.
  if (ABytes && pa_stream_write(FStream, AData, ABytes, nullptr, 0, PA_SEEK_RELATIVE) == 0)
    FWritten += static_cast<int64_t>(ABytes / FrameBytes);
}

void TALAudioOut::WriteSilence(size_t ABytes) {
  if (!ABytes) return;
  void* Data = nullptr;
  size_t Bytes = ABytes;
  // The server's own memory where it offers it; each piece zeroed.
  while (ABytes) {
    Bytes = ABytes;
    if (pa_stream_begin_write(FStream, &Data, &Bytes) < 0 || !Data || !Bytes) return;
    Bytes = std::min(Bytes, ABytes);
    std::memset(Data, 0, Bytes);
    if (pa_stream_write(FStream, Data, Bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    FWritten += static_cast<int64_t>(Bytes / pa_frame_size(pa_stream_get_sample_spec(FStream)));
    ABytes -= Bytes;
  }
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
  pa_stream_set_latency_update_callback(FStream, LatencyUpdateCallback, this);
  FWritten = 0;
  FClock.Reset();
  FPlaying = false;
  FHeld.clear();
  FHeldBytes = 0;

  // The stream plays as soon as anything is written: the component itself
  // writes the silence that the prefill stands for, and writes ahead of the
  // server's requests. The target length is kept short, because PipeWire
  // sizes its own buffering after it and leaves that out of the latency it
  // reports.
  const uint32_t BytesPerMs = static_cast<uint32_t>(pa_bytes_per_second(&Spec) / 1000);
  const uint32_t Prefill = static_cast<uint32_t>(
      pa_usec_to_bytes(pa_usec_t{GetPrefillInterval()} * PA_USEC_PER_MSEC, &Spec));
  pa_buffer_attr Attr;
  Attr.minreq = 20 * BytesPerMs;
  Attr.prebuf = static_cast<uint32_t>(pa_frame_size(&Spec));
  Attr.tlength = 100 * BytesPerMs;
  // Room for the prefill, the audio held at the start and clock drift.
  Attr.maxlength = Prefill + Attr.tlength + 2000 * BytesPerMs;
  Attr.fragsize = static_cast<uint32_t>(-1);
  const auto Flags = PA_STREAM_AUTO_TIMING_UPDATE;
  if (pa_stream_connect_playback(FStream, nullptr, &Attr, Flags, nullptr, nullptr) < 0) {
    FLoop.ReportStreamFailure("la sortie d'écoute");
    CloseStream();
    FRetry.Arm(TPulseLoop::RetryInterval);
  }
}

void TALAudioOut::CloseStream() {
  FPlaying = false;
  FHeld.clear();
  FHeldBytes = 0;
  FTimingCheck.Cancel();
  if (!FStream) return;
  pa_stream_set_latency_update_callback(FStream, nullptr, nullptr);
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
  if (State == PA_STREAM_READY) {
    Self->Prime();
    return;
  }
  if (State != PA_STREAM_FAILED && State != PA_STREAM_TERMINATED) return;
  if (State == PA_STREAM_FAILED) Self->FLoop.ReportStreamFailure("la sortie d'écoute");
  Self->CloseStream();
  if (Self->FWanted && Self->FLoop.Context()) Self->FRetry.Arm(TPulseLoop::RetryInterval);
}

void TALAudioOut::LatencyUpdateCallback(pa_stream* AStream, void* AUserData) {
  auto* Self = static_cast<TALAudioOut*>(AUserData);
  // Only a stream that plays tells when its frames are heard. The report
  // itself, not libpulse's interpolation of the reports: that wanders by
  // tens of milliseconds over the first seconds of a stream where the sink
  // takes its frames a whole cycle at a time (as PipeWire's do).
  const pa_timing_info* Timing = pa_stream_get_timing_info(AStream);
  if (!Timing || !Timing->playing || Timing->read_index_corrupt) return;
  const pa_sample_spec* Spec = pa_stream_get_sample_spec(AStream);
  const auto FrameBytes = static_cast<int64_t>(pa_frame_size(Spec));
  // The frame heard when the server made the report: the last one the sink
  // had taken, less what it still held. The report's own time, not this
  // callback's, which a busy machine may run tens of milliseconds later.
  const int64_t Heard =
      Timing->read_index / FrameBytes -
      static_cast<int64_t>(pa_usec_to_bytes(Timing->sink_usec, Spec)) / FrameBytes;
  timeval Now{};
  pa_gettimeofday(&Now);
  const auto Age = pa_timeval_cmp(&Now, &Timing->timestamp) > 0
                       ? std::chrono::microseconds(pa_timeval_diff(&Now, &Timing->timestamp))
                       : std::chrono::microseconds(0);
  Self->FClock.Report(Heard, TClock::now() - Age, Spec->rate);
  Self->TryStartPlaying();
}
