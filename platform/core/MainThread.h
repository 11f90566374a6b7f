// Which thread is the main thread, and how work is handed to it.
//
// The program binds the wake-up to its event loop; tests bind it to a pump
// that they run by hand (TMainThreadPump). Without a wake-up nothing is
// posted and work handed over waits in its executor.
#pragma once

#include <functional>

class TMainThread {
 public:
  using TJob = std::function<void()>;
  using TWakeUp = std::function<void(TJob)>;

  // Marks the calling thread as the main thread.
  static void Attach();
  static bool IsMainThread();
  // Installs the function that makes the main thread run a job later; it may
  // be called from any thread. An empty function removes it.
  static void SetWakeUp(TWakeUp AWakeUp);
  // Hands `AJob` to the main thread. Returns false when no wake-up is bound.
  static bool Post(TJob AJob);
};
