// Finds when a sound entered a source, to the millisecond, for tests that
// measure how far one stream lags another.
//
// One client records each given source with fragments of 256 frames (6 ms)
// and asks for as little latency, which also makes the server run the
// sinks behind those sources in blocks that short: frame N entered its
// source N frames after frame 0, which entered no later than any moment at
// which the frames then readable had all come in. (The latency that the servers report on record
// streams is not used: PipeWire's strays by up to 150 ms.)
#pragma once

#include <pulse/thread-mainloop.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "StreamClock.h"

struct pa_context;
struct pa_stream;

class TOnsetRecorder {
 public:
  using TClock = std::chrono::steady_clock;

  // Records `ASources` (server names) on the server at `AServerAddress`;
  // an onset is a frame louder than `AThreshold` after at least 200 ms
  // of quieter frames. Throws when the streams do not start within 5 s.
  TOnsetRecorder(const std::string& AServerAddress, const std::vector<std::string>& ASources,
                 int AThreshold);
  ~TOnsetRecorder();
  TOnsetRecorder(const TOnsetRecorder&) = delete;
  TOnsetRecorder& operator=(const TOnsetRecorder&) = delete;

  // The first onset on source `AIndex` that entered it after `AFrom`;
  // nothing when none comes within `ATimeout`.
  std::optional<TClock::time_point> WaitOnset(size_t AIndex, TClock::time_point AFrom,
                                              std::chrono::milliseconds ATimeout);
  // The frames (counted from the start of the recording) of the first
  // `ACount` onsets on source `AIndex`; fewer when they do not all come
  // within `ATimeout`.
  std::vector<int64_t> WaitOnsetFrames(size_t AIndex, size_t ACount,
                                       std::chrono::milliseconds ATimeout);

 private:
  struct TChannel {
    TOnsetRecorder* Owner = nullptr;
    pa_stream* Stream = nullptr;
    bool Ready = false;
    bool Failed = false;
    uint64_t QuietFrames = 0;
    uint64_t FramesRead = 0;
    TStreamBoundClock Clock;
    std::vector<TClock::time_point> Onsets;
    std::vector<int64_t> OnsetFrames;
  };
  static void ContextState(pa_context* AContext, void* AUserData);
  static void StreamState(pa_stream* AStream, void* AUserData);
  static void StreamRead(pa_stream* AStream, size_t, void* AUserData);

  int FThreshold;
  pa_threaded_mainloop* FLoop;
  pa_context* FContext = nullptr;
  std::vector<TChannel> FChannels;
  std::mutex FMutex;
  std::condition_variable FChanged;
};
