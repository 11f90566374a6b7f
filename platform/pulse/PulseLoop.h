// One connection to the sound server, run by a thread of its own.
//
// The loop keeps trying: when there is no server, or the server goes away,
// it drops the context and makes a new one about once a second, quietly,
// until a server answers. Its owner hears of each ready context and of each
// loss through the listener, in the loop's thread with the loop lock held.
//
// Everything that touches the context or the owner's streams runs either in
// the loop's thread or under the loop lock (TPulseLoopLock). The lock is
// held only for short steps, never across a wait.
#pragma once

#include <pulse/context.h>
#include <pulse/mainloop-api.h>
#include <pulse/thread-mainloop.h>

#include <functional>
#include <string>

class TPulseLoop {
 public:
  class IListener {
   public:
    virtual ~IListener() = default;
    // The context has become ready.
    virtual void ContextReady(pa_context* AContext) = 0;
    // The context failed (no server, or the server went away). The loop
    // tries again by itself; the owner drops what it built on the context.
    virtual void ContextLost() = 0;
  };

  // Milliseconds between two attempts to reach the server.
  static constexpr unsigned RetryInterval = 1000;

  TPulseLoop(std::string AClientName, IListener& AListener);
  // Stops the thread; the context goes first.
  ~TPulseLoop();
  TPulseLoop(const TPulseLoop&) = delete;
  TPulseLoop& operator=(const TPulseLoop&) = delete;

  // Starts the thread and the first attempt to connect. Call it once,
  // without the lock.
  void Start();
  bool IsStarted() const { return FStarted; }
  // Drops the connection and stops the thread: no callback runs after it,
  // so the owner's timers and members can go. Call it without the lock.
  void Stop();

  void Lock();
  void Unlock();

  // Under the lock: the ready context, or nullptr.
  pa_context* Context() const { return FReady ? FContext : nullptr; }
  pa_mainloop_api* Api() const;

 private:
  void Connect();
  void DropContext();
  void ArmRetry();
  static void ContextStateCallback(pa_context* AContext, void* AUserData);
  static void RetryCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                            void* AUserData);

  std::string FClientName;
  IListener& FListener;
  pa_threaded_mainloop* FLoop;
  pa_context* FContext = nullptr;
  pa_time_event* FRetry = nullptr;
  bool FReady = false;
  bool FStarted = false;
};

// Holds the loop lock for a scope.
class TPulseLoopLock {
 public:
  explicit TPulseLoopLock(TPulseLoop& ALoop) : FLoop(ALoop) { FLoop.Lock(); }
  ~TPulseLoopLock() { FLoop.Unlock(); }
  TPulseLoopLock(const TPulseLoopLock&) = delete;
  TPulseLoopLock& operator=(const TPulseLoopLock&) = delete;

 private:
  TPulseLoop& FLoop;
};

// A one-shot timer in a loop's thread. Arm and Cancel run in the loop's
// thread or under its lock; the action runs in the loop's thread.
class TPulseTimer {
 public:
  using TAction = std::function<void()>;
  TPulseTimer(TPulseLoop& ALoop, TAction AAction);
  ~TPulseTimer();
  TPulseTimer(const TPulseTimer&) = delete;
  TPulseTimer& operator=(const TPulseTimer&) = delete;

  // Runs the action once, `AMilliseconds` from now, replacing an earlier
  // arming that has not fired.
  void Arm(unsigned AMilliseconds);
  void Cancel();
  bool IsArmed() const { return FEvent != nullptr; }

 private:
  static void Fired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* AUserData);
  TPulseLoop& FLoop;
  TAction FAction;
  pa_time_event* FEvent = nullptr;
};
