#include "PulseLoop.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

timeval Later(unsigned AMilliseconds) {
  timeval When;
  pa_gettimeofday(&When);
  pa_timeval_add(&When, pa_usec_t{AMilliseconds} * PA_USEC_PER_MSEC);
  return When;
}

}  // namespace

void ReportAudioFailure(const std::string& AText) {
  std::fprintf(stderr, "Sonorelle : %s.\n", AText.c_str());
}

TPulseLoop::TPulseLoop() : FLoop(pa_threaded_mainloop_new()) {
  if (!FLoop) throw std::bad_alloc();
}

TPulseLoop::~TPulseLoop() {
  Stop();
  pa_threaded_mainloop_free(FLoop);
}

void TPulseLoop::Stop() {
  // Not started (or stopped already): nothing to take, so that a notice
  // arriving in the loop's thread never waits here.
  if (!FStarted) return;
  std::lock_guard Start(FStartMutex);
  if (!FStarted) return;
  Lock();
  DropContext();
  if (FRetry) {
    Api()->time_free(FRetry);
    FRetry = nullptr;
  }
  if (FWake) {
    Api()->io_free(FWake);
    FWake = nullptr;
  }
  Unlock();
  pa_threaded_mainloop_stop(FLoop);
  // Jobs posted from now on wait for the next start; none writes to the
  // descriptor once it is closed.
  std::lock_guard Jobs(FJobMutex);
  FStarted = false;
  close(FWakeFd);
  FWakeFd = -1;
}

void TPulseLoop::Start() {
  // Started already: a caller that holds the loop lock (a start notice sent
  // in the loop's thread or under its lock) must not wait for the mutex that
  // Stop holds while it takes that lock.
  if (FStarted) return;
  std::lock_guard Start(FStartMutex);
  if (FStarted) return;
  const int WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (WakeFd < 0) throw std::bad_alloc();
  if (pa_threaded_mainloop_start(FLoop) < 0) {
    close(WakeFd);
    throw std::bad_alloc();
  }
  TPulseLoopLock Guard(*this);
  FWake = Api()->io_new(Api(), WakeFd, PA_IO_EVENT_INPUT, WakeCallback, this);
  {
    std::lock_guard Jobs(FJobMutex);
    FWakeFd = WakeFd;
    FStarted = true;
  }
  Connect();
  // Jobs posted before the start run now.
  RunPosted();
}

void TPulseLoop::Lock() {
  if (!InLoopThread()) pa_threaded_mainloop_lock(FLoop);
}

void TPulseLoop::Unlock() {
  if (!InLoopThread()) pa_threaded_mainloop_unlock(FLoop);
}

bool TPulseLoop::InLoopThread() const { return pa_threaded_mainloop_in_thread(FLoop) != 0; }

pa_mainloop_api* TPulseLoop::Api() const { return pa_threaded_mainloop_get_api(FLoop); }

void TPulseLoop::ReportStreamFailure(const char* AStreamName) const {
  if (pa_context* Ready = Context())
    ReportAudioFailure(std::string(AStreamName) +
                       " a échoué : " + pa_strerror(pa_context_errno(Ready)));
}

void TPulseLoop::AddListener(IListener& AListener) {
  TPulseLoopLock Guard(*this);
  FListeners.push_back(&AListener);
  if (pa_context* Ready = Context()) AListener.ContextReady(Ready);
}

void TPulseLoop::RemoveListener(IListener& AListener) {
  TPulseLoopLock Guard(*this);
  std::erase(FListeners, &AListener);
}

void TPulseLoop::Post(const void* AOwner, std::function<void()> AJob) {
  std::lock_guard Guard(FJobMutex);
  FJobs.push_back({AOwner, std::move(AJob)});
  // A started loop is woken; one that is not runs the job at its start.
  if (FStarted) {
    const uint64_t One = 1;
    if (write(FWakeFd, &One, sizeof One) < 0) {
      // The counter is full: the loop has a wake-up waiting already.
    }
  }
}

void TPulseLoop::CancelPosted(const void* AOwner) {
  std::lock_guard Guard(FJobMutex);
  std::erase_if(FJobs, [AOwner](const TJob& AJob) { return AJob.Owner == AOwner; });
}

void TPulseLoop::RunPosted() {
  // Each job is taken out before it runs, so that a job may post another.
  while (true) {
    TJob Job;
    {
      std::lock_guard Guard(FJobMutex);
      if (FJobs.empty()) return;
      Job = std::move(FJobs.front());
      FJobs.pop_front();
    }
    Job.Run();
  }
}

void TPulseLoop::WakeCallback(pa_mainloop_api*, pa_io_event*, int AFd, pa_io_event_flags_t,
                              void* AUserData) {
  uint64_t Count;
  if (read(AFd, &Count, sizeof Count) < 0) {
    // Nothing to read: another wake-up took it.
  }
  static_cast<TPulseLoop*>(AUserData)->RunPosted();
}

void TPulseLoop::Connect() {
  pa_proplist* Properties = pa_proplist_new();
  pa_proplist_sets(Properties, PA_PROP_APPLICATION_NAME, ApplicationName);
  pa_proplist_sets(Properties, PA_PROP_APPLICATION_ID, ApplicationId);
  pa_proplist_sets(Properties, PA_PROP_APPLICATION_ICON_NAME, IconName);
  FContext = pa_context_new_with_proplist(Api(), ApplicationName, Properties);
  pa_proplist_free(Properties);
  if (!FContext) {
    ArmRetry();
    return;
  }
  pa_context_set_state_callback(FContext, ContextStateCallback, this);
  pa_context_set_subscribe_callback(FContext, SubscribeCallback, this);
  // Never start a server of our own: the sound server is an outside service.
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    ReportLoss(pa_strerror(pa_context_errno(FContext)));
    DropContext();
    for (IListener* Listener : std::vector(FListeners)) Listener->ContextLost();
    ArmRetry();
  }
}

void TPulseLoop::DropContext() {
  if (!FContext) return;
  // First, so that the streams failing with it find no context to open
  // new streams on.
  FReady = false;
  pa_context_set_state_callback(FContext, nullptr, nullptr);
  pa_context_set_subscribe_callback(FContext, nullptr, nullptr);
  pa_context_disconnect(FContext);
  pa_context_unref(FContext);
  FContext = nullptr;
}

void TPulseLoop::ArmRetry() {
  if (FRetry) return;
  const timeval When = Later(RetryInterval);
  FRetry = Api()->time_new(Api(), &When, RetryCallback, this);
}

void TPulseLoop::ReportLoss(const char* AReason) {
  // Once per loss: the quiet retries that follow say nothing.
  if (FLossReported) return;
  FLossReported = true;
  ReportAudioFailure(
      std::string(FWasReady ? "le serveur de son a disparu : " : "aucun serveur de son : ") +
      AReason);
}

void TPulseLoop::ContextStateCallback(pa_context* AContext, void* AUserData) {
  auto* Self = static_cast<TPulseLoop*>(AUserData);
  switch (pa_context_get_state(AContext)) {
    case PA_CONTEXT_READY:
      Self->FReady = true;
      if (Self->FLossReported) ReportAudioFailure("le serveur de son répond de nouveau");
      Self->FLossReported = false;
      Self->FWasReady = true;
      // Sources come and go, the default source changes: the listeners
      // follow through the subscription.
      if (pa_operation* Op =
              pa_context_subscribe(AContext,
                                   static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                                                       PA_SUBSCRIPTION_MASK_SERVER),
                                   nullptr, nullptr))
        pa_operation_unref(Op);
      for (IListener* Listener : std::vector(Self->FListeners)) Listener->ContextReady(AContext);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      Self->ReportLoss(pa_strerror(pa_context_errno(AContext)));
      Self->DropContext();
      // The listeners hear of every failed attempt, also of those that
      // never got ready, so that a caller waiting for the first open learns
      // that there is no server.
      for (IListener* Listener : std::vector(Self->FListeners)) Listener->ContextLost();
      Self->ArmRetry();
      break;
    default:
      break;
  }
}

void TPulseLoop::SubscribeCallback(pa_context*, pa_subscription_event_type_t AEvent,
                                   uint32_t AIndex, void* AUserData) {
  auto* Self = static_cast<TPulseLoop*>(AUserData);
  for (IListener* Listener : std::vector(Self->FListeners)) Listener->ServerEvent(AEvent, AIndex);
}

void TPulseLoop::RetryCallback(pa_mainloop_api* AApi, pa_time_event* AEvent, const struct timeval*,
                               void* AUserData) {
  auto* Self = static_cast<TPulseLoop*>(AUserData);
  AApi->time_free(AEvent);
  Self->FRetry = nullptr;
  if (!Self->FContext) Self->Connect();
}

TPulseTimer::TPulseTimer(TPulseLoop& ALoop, TAction AAction)
    : FLoop(ALoop), FAction(std::move(AAction)) {}

TPulseTimer::~TPulseTimer() { Cancel(); }

void TPulseTimer::Arm(unsigned AMilliseconds) {
  const timeval When = Later(AMilliseconds);
  if (FEvent)
    FLoop.Api()->time_restart(FEvent, &When);
  else
    FEvent = FLoop.Api()->time_new(FLoop.Api(), &When, Fired, this);
}

void TPulseTimer::Cancel() {
  if (!FEvent) return;
  FLoop.Api()->time_free(FEvent);
  FEvent = nullptr;
}

void TPulseTimer::Fired(pa_mainloop_api* AApi, pa_time_event* AEvent, const struct timeval*,
                        void* AUserData) {
  auto* Self = static_cast<TPulseTimer*>(AUserData);
  AApi->time_free(AEvent);
  Self->FEvent = nullptr;
  Self->FAction();
}
