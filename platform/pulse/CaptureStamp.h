// When the audio being delivered entered its source.
//
// The capture delivers its buffers in its wave thread, one call per buffer,
// and for the span of each delivery it publishes here the moment at which
// that buffer's first frame entered the source. Whatever handles the buffer
// within the same call can read it: a delay line passes each buffer on at
// once as one buffer of the same length, so the output at the end of the
// monitor path learns when the sound it plays was captured, and can line
// its playback up with it.
#pragma once

#include <chrono>
#include <optional>

class TCaptureStamp {
 public:
  using TClock = std::chrono::steady_clock;

  // Publishes `AFirstFrame` in this thread until the object goes.
  explicit TCaptureStamp(TClock::time_point AFirstFrame);
  ~TCaptureStamp();
  TCaptureStamp(const TCaptureStamp&) = delete;
  TCaptureStamp& operator=(const TCaptureStamp&) = delete;

  // The stamp of the delivery in progress in this thread, if any.
  static std::optional<TClock::time_point> Current();

 private:
  std::optional<TClock::time_point> FPrevious;
};
