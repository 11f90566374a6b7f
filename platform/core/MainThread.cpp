/*
 * Records the main thread's id and the current wake-up in process-wide state. Posting copies the
 * wake-up under its mutex and calls it outside, so a wake-up that is replaced meanwhile stays
 * alive for the call.
 */
#include "MainThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A default id matches no thread, so IsMainThread is false until Attach.
std::atomic<std::thread::id> GMainThreadId{};
std::mutex GWakeUpMutex;
std::shared_ptr<const TMainThread::TWakeUp> GWakeUp;

}  // namespace

void TMainThread::Attach() { GMainThreadId.store(std::this_thread::get_id()); }

bool TMainThread::IsMainThread() { return GMainThreadId.load() == std::this_thread::get_id(); }

void TMainThread::SetWakeUp(TWakeUp AWakeUp) {
  auto WakeUp = AWakeUp ? std::make_shared<const TWakeUp>(std::move(AWakeUp)) : nullptr;
  std::lock_guard Guard(GWakeUpMutex);
  GWakeUp = std::move(WakeUp);
}

bool TMainThread::Post(TJob AJob) {
  std::shared_ptr<const TWakeUp> WakeUp;
  {
    std::lock_guard Guard(GWakeUpMutex);
    WakeUp = GWakeUp;
  }
  if (!WakeUp) return false;
  (*WakeUp)(std::move(AJob));
  return true;
}
