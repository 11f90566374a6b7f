// The program's one connection to the sound server, run by a thread of its
// own and shared by the capture, the output and the device lists.
//
// The loop keeps trying: when there is no server, or the server goes away,
// it drops the context and makes a new one about once a second, quietly,
// until a server answers. Its listeners hear of each ready context, of each
// loss and of the server's source and server events, in the loop's thread
// with the loop lock held.
//
// Everything that touches the context or the listeners' streams runs either
// in the loop's thread or under the loop lock (TPulseLoopLock). The lock is
// held only for short steps, never across a wait. Taking it in the loop's
// own thread, which holds it while it runs callbacks, does nothing.
//
// Work that must not wait for the lock (because the caller holds a lock
// that the loop's thread may want) is handed over with Post.
#pragma once

#include <pulse/context.h>
#include <pulse/mainloop-api.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TPulseLoop {
 public:
  class IListener {
   public:
    virtual ~IListener() = default;
    // The context has become ready.
    virtual void ContextReady(pa_context* AContext) = 0;
    // The context failed (no server, or the server went away). The loop
    // tries again by itself; the listener drops what it built on the context.
    virtual void ContextLost() = 0;
    // A source or the server changed (the server's subscription event).
    virtual void ServerEvent(pa_subscription_event_type_t, uint32_t) {}
  };

  // Milliseconds between two attempts to reach the server.
  static constexpr unsigned RetryInterval = 1000;

  // What the server and the desktop's mixers know the program by.
  static constexpr const char* ApplicationName = "Sonorelle";
  static constexpr const char* ApplicationId = "sonorelle";
  static constexpr const char* IconName = "sonorelle";

  TPulseLoop();
  // Stops the thread; the context goes first.
  ~TPulseLoop();
  TPulseLoop(const TPulseLoop&) = delete;
  TPulseLoop& operator=(const TPulseLoop&) = delete;

  // Starts the thread and the first attempt to connect, once; later calls
  // do nothing. Any thread, without the lock.
  void Start();
  bool IsStarted() const { return FStarted.load(); }
  // Drops the connection and stops the thread: no callback runs after it.
  // Call it without the lock, from outside the loop's thread.
  void Stop();

  void Lock();
  void Unlock();
  bool InLoopThread() const;

  // Under the lock. A listener added while the context is ready hears of it
  // at once. After RemoveListener no call reaches the listener.
  void AddListener(IListener& AListener);
  void RemoveListener(IListener& AListener);

  // Runs `AJob` in the loop's thread, with the lock held, after the jobs
  // posted before it. Any thread, lock held or not. Jobs posted before
  // Start wait for it. `AOwner` tags the job for CancelPosted.
  void Post(const void* AOwner, std::function<void()> AJob);
  // Under the lock: drops the waiting jobs of `AOwner`.
  void CancelPosted(const void* AOwner);

  // Under the lock: the ready context, or nullptr.
  pa_context* Context() const { return FReady ? FContext : nullptr; }
  pa_mainloop_api* Api() const;
  // Under the lock: tells the user that a stream failed, with the server's
  // reason. `AStreamName` is the subject of the French sentence, article
  // included: "la capture", for one. Nothing while the server is gone: its
  // loss is what the user is told of.
  void ReportStreamFailure(const char* AStreamName) const;

 private:
  void Connect();
  void DropContext();
  void ArmRetry();
  void RunPosted();
  void ReportLoss(const char* AWhat);
  static void ContextStateCallback(pa_context* AContext, void* AUserData);
  static void SubscribeCallback(pa_context*, pa_subscription_event_type_t AEvent, uint32_t AIndex,
                                void* AUserData);
  static void RetryCallback(pa_mainloop_api*, pa_time_event*, const struct timeval*,
                            void* AUserData);
  static void WakeCallback(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                           void* AUserData);

  pa_threaded_mainloop* FLoop;
  std::mutex FStartMutex;
  std::atomic<bool> FStarted{false};

  // Guarded by the loop lock.
  std::vector<IListener*> FListeners;
  pa_context* FContext = nullptr;
  pa_time_event* FRetry = nullptr;
  pa_io_event* FWake = nullptr;
  bool FReady = false;
  // What the user was last told of: the server answered once, and is now
  // away.
  bool FWasReady = false;
  bool FLossReported = false;

  // Posted jobs; the eventfd wakes the loop's thread for them.
  struct TJob {
    const void* Owner;
    std::function<void()> Run;
  };
  std::mutex FJobMutex;
  std::deque<TJob> FJobs;
  int FWakeFd = -1;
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

// One line on standard error about a failure that changes what the user
// gets: "Sonorelle : <AText>.", in French like the window.
void ReportAudioFailure(const std::string& AText);
