/*
 * Collects posted jobs in a locked FIFO instead of an event loop; RunAll drains it on the calling
 * thread, including jobs posted while it drains.
 */
#include "MainThreadPump.h"

TMainThreadPump::TMainThreadPump() {
  TMainThread::Attach();
  TMainThread::SetWakeUp([this](TMainThread::TJob AJob) {
    std::lock_guard Guard(FMutex);
    FJobs.push_back(std::move(AJob));
  });
}

TMainThreadPump::~TMainThreadPump() { TMainThread::SetWakeUp({}); }

size_t TMainThreadPump::RunAll() {
  size_t Count = 0;
  for (;;) {
    TMainThread::TJob Job;
    {
      std::lock_guard Guard(FMutex);
      if (FJobs.empty()) return Count;
      // Run outside the lock so that the job can post more.
      Job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    Job();
    ++Count;
  }
}

size_t TMainThreadPump::PostedCount() const {
  std::lock_guard Guard(FMutex);
  return FJobs.size();
}
