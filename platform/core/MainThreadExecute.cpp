/*
 * Queues procedures for the main thread. Execute either runs one at once or queues it with a tag
 * and posts one wake-up per batch, and that wake-up calls RunWaiting to drain the queue. Clear
 * drops tagged entries meanwhile.
 */
#include "MainThreadExecute.h"

#include <algorithm>

#include "MainThread.h"

namespace {

class TFunctionProc : public IMainThreadProc {
 public:
  explicit TFunctionProc(std::function<void()> AFunction) : FFunction(std::move(AFunction)) {}
  void Run() override { FFunction(); }

 private:
  std::function<void()> FFunction;
};

}  // namespace

IMainThreadExecutePtr TMainThreadExecute::Create() {
  return IMainThreadExecutePtr(new TMainThreadExecute());
}

TMainThreadExecute::~TMainThreadExecute() = default;

void TMainThreadExecute::Execute(bool AForcePost, TMainThreadProcPtr AOnExecute,
                                 bool AIgnoreMultiple, const void* AObject) {
  if (!AOnExecute) return;
  if (!AForcePost && TMainThread::IsMainThread()) {
    AOnExecute->Run();
    return;
  }
  bool NeedsWakeUp = false;
  {
    std::lock_guard Guard(FMutex);
    // Duplicates are found by pointer identity, not by what the procedure does.
    if (AIgnoreMultiple && std::any_of(FQueue.begin(), FQueue.end(),
                                       [&](const TEntry& E) { return E.Proc == AOnExecute; }))
      return;
    FQueue.push_back({std::move(AOnExecute), AObject});
    // Only the entry that finds no wake-up pending posts one; later entries ride on it.
    NeedsWakeUp = !FWakeUpPending;
    FWakeUpPending = true;
  }
  if (NeedsWakeUp) {
    // A weak pointer, so a wake-up that arrives after the executor is gone does nothing.
    std::weak_ptr<TMainThreadExecute> Self = weak_from_this();
    const bool Posted = TMainThread::Post([Self] {
      if (auto Executor = Self.lock()) Executor->RunWaiting();
    });
    // The entry stays queued until a later Execute manages to post a wake-up.
    if (!Posted) {
      // Nothing to wake: let the next entry try again.
      std::lock_guard Guard(FMutex);
      FWakeUpPending = false;
    }
  }
}

void TMainThreadExecute::Execute(bool AForcePost, std::function<void()> AOnExecute,
                                 const void* AObject) {
  Execute(AForcePost, std::make_shared<TFunctionProc>(std::move(AOnExecute)), false, AObject);
}

void TMainThreadExecute::Clear(const void* AObject) {
  std::lock_guard Guard(FMutex);
  if (!AObject) {
    FQueue.clear();
    return;
  }
  std::erase_if(FQueue, [&](const TEntry& E) { return E.Object == AObject; });
}

size_t TMainThreadExecute::WaitingCount() const {
  std::lock_guard Guard(FMutex);
  return FQueue.size();
}

void TMainThreadExecute::RunWaiting() {
  {
    std::lock_guard Guard(FMutex);
    // Cleared before draining, so an entry queued after the loop's last empty check still gets a
    // wake-up of its own.
    FWakeUpPending = false;
  }
  for (;;) {
    TMainThreadProcPtr Proc;
    {
      std::lock_guard Guard(FMutex);
      if (FQueue.empty()) return;
      // Taken out under the lock and run outside it, so a procedure may call Execute or Clear on
      // this executor.
      Proc = std::move(FQueue.front().Proc);
      FQueue.pop_front();
    }
    Proc->Run();
  }
}
