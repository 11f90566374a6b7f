// A FIFO of procedures that run on the main thread. Each component that
// reports to the main thread owns one, so clearing it drops that
// component's waiting entries and no one else's.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class IMainThreadProc {
 public:
  virtual ~IMainThreadProc() = default;
  virtual void Run() = 0;
};
using TMainThreadProcPtr = std::shared_ptr<IMainThreadProc>;

class TMainThreadExecute;
using IMainThreadExecute = TMainThreadExecute;
using IMainThreadExecutePtr = std::shared_ptr<TMainThreadExecute>;

class TMainThreadExecute : public std::enable_shared_from_this<TMainThreadExecute> {
 public:
  static IMainThreadExecutePtr Create();
  // Waiting entries are dropped without running.
  ~TMainThreadExecute();

  // On the main thread with `AForcePost` false, runs `AOnExecute` at once.
  // Otherwise appends it to the FIFO and makes sure that the main thread
  // will run the FIFO, with one wake-up while entries wait. With
  // `AIgnoreMultiple` set, a procedure that already waits is not appended
  // again. `AObject` tags the entry for Clear.
  void Execute(bool AForcePost, TMainThreadProcPtr AOnExecute, bool AIgnoreMultiple,
               const void* AObject = nullptr);
  void Execute(bool AForcePost, std::function<void()> AOnExecute, const void* AObject = nullptr);
  // Removes waiting entries tagged with `AObject`; with nullptr, all of them.
  // An entry that is running goes on.
  void Clear(const void* AObject = nullptr);
  size_t WaitingCount() const;
  // Runs the waiting entries in order, each removed before it runs.
  // Called on the main thread by the wake-up.
  void RunWaiting();

 private:
  TMainThreadExecute() = default;
  struct TEntry {
    TMainThreadProcPtr Proc;
    const void* Object;
  };
  mutable std::mutex FMutex;
  std::deque<TEntry> FQueue;
  bool FWakeUpPending = false;
};
