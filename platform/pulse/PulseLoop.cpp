#include "PulseLoop.h"

#include <pulse/timeval.h>
#include <sys/time.h>

#include <new>

namespace {

timeval Later(unsigned AMilliseconds) {
  timeval When;
  pa_gettimeofday(&When);
  pa_timeval_add(&When, pa_usec_t{AMilliseconds} * PA_USEC_PER_MSEC);
  return When;
}

}  // namespace

TPulseLoop::TPulseLoop(std::string AClientName, IListener& AListener)
    : FClientName(std::move(AClientName)), FListener(AListener), FLoop(pa_threaded_mainloop_new()) {
  if (!FLoop) throw std::bad_alloc();
}

TPulseLoop::~TPulseLoop() {
  Stop();
  pa_threaded_mainloop_free(FLoop);
}

void TPulseLoop::Stop() {
  if (!FStarted) return;
  Lock();
  DropContext();
  if (FRetry) {
    Api()->time_free(FRetry);
    FRetry = nullptr;
  }
  Unlock();
  pa_threaded_mainloop_stop(FLoop);
  FStarted = false;
}

void TPulseLoop::Start() {
  if (FStarted) return;
  if (pa_threaded_mainloop_start(FLoop) < 0) throw std::bad_alloc();
  FStarted = true;
  TPulseLoopLock Guard(*this);
  Connect();
}

void TPulseLoop::Lock() { pa_threaded_mainloop_lock(FLoop); }
void TPulseLoop::Unlock() { pa_threaded_mainloop_unlock(FLoop); }

pa_mainloop_api* TPulseLoop::Api() const { return pa_threaded_mainloop_get_api(FLoop); }

void TPulseLoop::Connect() {
  FContext = pa_context_new(Api(), FClientName.c_str());
  if (!FContext) {
    ArmRetry();
    return;
  }
  pa_context_set_state_callback(FContext, ContextStateCallback, this);
  // Never start a server of our own: the sound server is an outside service.
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    DropContext();
    FListener.ContextLost();
    ArmRetry();
  }
}

void TPulseLoop::DropContext() {
  if (!FContext) return;
  pa_context_set_state_callback(FContext, nullptr, nullptr);
  pa_context_disconnect(FContext);
  pa_context_unref(FContext);
  FContext = nullptr;
  FReady = false;
}

void TPulseLoop::ArmRetry() {
  if (FRetry) return;
  const timeval When = Later(RetryInterval);
  FRetry = Api()->time_new(Api(), &When, RetryCallback, this);
}

void TPulseLoop::ContextStateCallback(pa_context* AContext, void* AUserData) {
  auto* Self = static_cast<TPulseLoop*>(AUserData);
  switch (pa_context_get_state(AContext)) {
    case PA_CONTEXT_READY:
      Self->FReady = true;
      Self->FListener.ContextReady(AContext);
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      Self->DropContext();
      // The owner hears of every failed attempt, also of those that never
      // got ready, so that a caller waiting for the first open learns that
      // there is no server.
      Self->FListener.ContextLost();
      Self->ArmRetry();
      break;
    default:
      break;
  }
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
