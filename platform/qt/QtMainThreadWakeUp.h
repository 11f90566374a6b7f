// Binds the main-thread executors to the Qt event loop: a job handed to the
// main thread from any thread is queued to the event loop of the thread that
// made this object, which becomes the main thread, and runs there when the
// loop next dispatches its events.
//
// Make one after the application object and before any component that
// reports to the main thread; free it after them. Jobs still queued when it
// is freed are dropped.
#pragma once

#include <memory>

class TQtMainThreadWakeUp {
 public:
  TQtMainThreadWakeUp();
  ~TQtMainThreadWakeUp();
  TQtMainThreadWakeUp(const TQtMainThreadWakeUp&) = delete;
  TQtMainThreadWakeUp& operator=(const TQtMainThreadWakeUp&) = delete;

 private:
  struct TTarget;
  std::shared_ptr<TTarget> FTarget;
};
