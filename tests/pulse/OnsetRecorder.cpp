/*
 * Records each given source through one threaded-main-loop client and stamps onsets, the first
 * loud frame after 200 ms of quiet. The constructor connects the context, opens one record stream
 * per source and waits up to 5 s for all of them to be ready. StreamRead runs on the loop's
 * thread: it feeds each channel's clock a time bound, then appends onsets under FMutex and
 * notifies FChanged. WaitOnset and WaitOnsetFrames block on that condition from test threads.
 * Callbacks hold pointers into FChannels, which is sized once in the constructor and never
 * resized.
 */
#include "OnsetRecorder.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr uint32_t Rate = 44100;
// 256 frames at 44100 Hz is about 5.8 ms.
constexpr uint32_t FragmentFrames = 256;
// 44100 / 5 = 8820 frames, which is 200 ms of quiet.
constexpr uint64_t QuietBeforeOnset = Rate / 5;

}  // namespace

TOnsetRecorder::TOnsetRecorder(const std::string& AServerAddress,
                               const std::vector<std::string>& ASources, int AThreshold)
    : FThreshold(AThreshold), FLoop(pa_threaded_mainloop_new()), FChannels(ASources.size()) {
  if (!FLoop) throw std::runtime_error("no main loop");
  pa_threaded_mainloop_start(FLoop);
  pa_threaded_mainloop_lock(FLoop);
  FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "Onset recorder");
  pa_context_set_state_callback(FContext, ContextState, FLoop);
  pa_context_connect(FContext, AServerAddress.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
  // ContextState signals the loop, so each wait wakes on any context state change. The lock taken
  // at the start is released before throwing.
  for (;;) {
    const pa_context_state_t State = pa_context_get_state(FContext);
    if (State == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(State)) {
      pa_threaded_mainloop_unlock(FLoop);
      throw std::runtime_error("the onset recorder cannot reach the server");
    }
    pa_threaded_mainloop_wait(FLoop);
  }
  const pa_sample_spec Spec{PA_SAMPLE_S16LE, Rate, 2};
  for (size_t I = 0; I < ASources.size(); ++I) {
    TChannel& C = FChannels[I];
    C.Owner = this;
    C.Stream = pa_stream_new(FContext, "Onset recorder", &Spec, nullptr);
    pa_stream_set_state_callback(C.Stream, StreamState, &C);
    pa_stream_set_read_callback(C.Stream, StreamRead, &C);
    pa_buffer_attr Attr;
    Attr.maxlength = static_cast<uint32_t>(-1);
    Attr.tlength = Attr.prebuf = Attr.minreq = static_cast<uint32_t>(-1);
    // The size is in bytes, at 4 bytes per frame (two 16-bit channels): 256 × 4 = 1024.
    Attr.fragsize = FragmentFrames * 4;
    pa_stream_connect_record(
        C.Stream, ASources[I].c_str(), &Attr,
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                       PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE));
  }
  pa_threaded_mainloop_unlock(FLoop);

  // StreamState sets Ready and Failed under FMutex and notifies. A failed stream does not end the
  // wait early: the predicate stays false until the 5 s timeout.
  std::unique_lock Guard(FMutex);
  const bool Started = FChanged.wait_for(Guard, std::chrono::seconds(5), [this] {
    for (const auto& C : FChannels)
      if (!C.Ready || C.Failed) return false;
    return true;
  });
  if (!Started) throw std::runtime_error("the onset recorder's streams did not start");
}

TOnsetRecorder::~TOnsetRecorder() {
  // Callbacks are cleared under the loop lock before disconnecting, so neither StreamRead nor
  // StreamState can run on channels being torn down.
  pa_threaded_mainloop_lock(FLoop);
  for (auto& C : FChannels) {
    if (!C.Stream) continue;
    pa_stream_set_read_callback(C.Stream, nullptr, nullptr);
    pa_stream_set_state_callback(C.Stream, nullptr, nullptr);
    pa_stream_disconnect(C.Stream);
    pa_stream_unref(C.Stream);
  }
  pa_context_set_state_callback(FContext, nullptr, nullptr);
  pa_context_disconnect(FContext);
  pa_context_unref(FContext);
  pa_threaded_mainloop_unlock(FLoop);
  // The loop is stopped only after unlocking, since stopping while holding its lock would
  // deadlock.
  pa_threaded_mainloop_stop(FLoop);
  pa_threaded_mainloop_free(FLoop);
}

void TOnsetRecorder::ContextState(pa_context*, void* AUserData) {
  pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(AUserData), 0);
}

void TOnsetRecorder::StreamState(pa_stream* AStream, void* AUserData) {
  auto& C = *static_cast<TChannel*>(AUserData);
  const pa_stream_state_t State = pa_stream_get_state(AStream);
  std::lock_guard Guard(C.Owner->FMutex);
  C.Ready = State == PA_STREAM_READY;
  C.Failed = State == PA_STREAM_FAILED || State == PA_STREAM_TERMINATED;
  C.Owner->FChanged.notify_all();
}

void TOnsetRecorder::StreamRead(pa_stream* AStream, size_t, void* AUserData) {
  auto& C = *static_cast<TChannel*>(AUserData);
  // Every frame readable now has entered the source: a bound on when they
  // did. The clock's line under the bounds of the last seconds keeps a late
  // wake-up of this thread, or of the server's, out of the onsets.
  const auto Now = TClock::now();
  // For example, with FramesRead at 1000 and 2048 bytes readable (512 frames), frame 1512 entered
  // no later than Now.
  const size_t Readable = pa_stream_readable_size(AStream);
  if (Readable != static_cast<size_t>(-1))
    C.Clock.Bound(Now, static_cast<int64_t>(C.FramesRead + Readable / 4), Rate);
  for (;;) {
    const void* Data = nullptr;
    size_t Bytes = 0;
    // A hole in the stream comes as null Data with a nonzero size. Its frames count as quiet, and
    // they are dropped like data.
    if (pa_stream_peek(AStream, &Data, &Bytes) < 0 || Bytes == 0) return;
    const auto* Samples = static_cast<const int16_t*>(Data);
    const size_t Frames = Bytes / 4;
    for (size_t F = 0; F < Frames; ++F) {
      const bool Loud = Samples && (std::abs(Samples[2 * F]) > C.Owner->FThreshold ||
                                    std::abs(Samples[2 * F + 1]) > C.Owner->FThreshold);
      if (!Loud) {
        ++C.QuietFrames;
        continue;
      }
      // Onsets need a known clock. A loud frame seen before the first bound still resets the quiet
      // count, so that onset is lost.
      if (C.QuietFrames >= QuietBeforeOnset && C.Clock.IsKnown()) {
        const auto Entered = C.Clock.FrameTime(static_cast<int64_t>(C.FramesRead + F));
        std::lock_guard Guard(C.Owner->FMutex);
        C.Onsets.push_back(Entered);
        C.OnsetFrames.push_back(static_cast<int64_t>(C.FramesRead + F));
        C.Owner->FChanged.notify_all();
      }
      C.QuietFrames = 0;
    }
    // FramesRead advances only after the scan, so FramesRead + F indexes each frame from the start
    // of the recording.
    pa_stream_drop(AStream);
    C.FramesRead += Frames;
  }
}

std::optional<TOnsetRecorder::TClock::time_point> TOnsetRecorder::WaitOnset(
    size_t AIndex, TClock::time_point AFrom, std::chrono::milliseconds ATimeout) {
  std::optional<TClock::time_point> Found;
  std::unique_lock Guard(FMutex);
  // This gives the first stored onset later than AFrom. If none arrives within the timeout, Found
  // stays empty.
  FChanged.wait_for(Guard, ATimeout, [&] {
    for (const auto& T : FChannels.at(AIndex).Onsets)
      if (T > AFrom) {
        Found = T;
        return true;
      }
    return false;
  });
  return Found;
}

std::vector<int64_t> TOnsetRecorder::WaitOnsetFrames(size_t AIndex, size_t ACount,
                                                     std::chrono::milliseconds ATimeout) {
  std::unique_lock Guard(FMutex);
  const auto& Frames = FChannels.at(AIndex).OnsetFrames;
  // at() throws for a bad index. On timeout, the onsets found so far are copied while the lock is
  // still held.
  FChanged.wait_for(Guard, ATimeout, [&] { return Frames.size() >= ACount; });
  return {Frames.begin(),
          Frames.begin() + static_cast<std::ptrdiff_t>(std::min(ACount, Frames.size()))};
}
