// A wake-up for the main-thread executors that collects the jobs instead of
// handing them to an event loop, so that a test can run them by hand.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "MainThread.h"

class TMainThreadPump {
 public:
  // Marks the calling thread as the main thread and binds the wake-up to
  // this pump. The destructor unbinds it.
  TMainThreadPump();
  ~TMainThreadPump();
  TMainThreadPump(const TMainThreadPump&) = delete;
  TMainThreadPump& operator=(const TMainThreadPump&) = delete;

  // Runs the jobs posted so far, and those they post, until none is left.
  // Returns how many ran.
  size_t RunAll();
  size_t PostedCount() const;

 private:
  mutable std::mutex FMutex;
  std::deque<TMainThread::TJob> FJobs;
};
