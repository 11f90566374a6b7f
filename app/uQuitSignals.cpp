#include "uQuitSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace {

constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The end that the handler writes to; -1 while nothing is caught.
std::atomic<int> GWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction GOldActions[std::size(QuitSignals)];
// Whether the signal is caught here: one ignored from the start (nohup, a
// parent's `trap '' HUP`) stays ignored.
bool GCaught[std::size(QuitSignals)];

extern "C" void OnQuitSignal(int ASignal) {
  const int SavedErrno = errno;
  const unsigned char Number = static_cast<unsigned char>(ASignal);
  // Non-blocking: should the pair be full, the signals already waiting in
  // it ask for the same thing.
  const ssize_t Written = ::write(GWriteFd.load(), &Number, 1);
  (void)Written;
  errno = SavedErrno;
}

}  // namespace

TQuitSignals::TQuitSignals() {
  int Fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, Fds) != 0) return;
  FReadFd = Fds[0];
  FWriteFd = Fds[1];
  GWriteFd.store(FWriteFd);
  struct sigaction Action {};
  Action.sa_handler = OnQuitSignal;
  sigemptyset(&Action.sa_mask);
  // Calls that the signal interrupts elsewhere in the process go on.
  Action.sa_flags = SA_RESTART;
  for (size_t I = 0; I < std::size(QuitSignals); ++I) {
    ::sigaction(QuitSignals[I], nullptr, &GOldActions[I]);
    GCaught[I] = GOldActions[I].sa_handler != SIG_IGN;
    if (GCaught[I]) ::sigaction(QuitSignals[I], &Action, nullptr);
  }
}

TQuitSignals::~TQuitSignals() {
  FNotifier.reset();
  if (FWriteFd < 0) return;
  for (size_t I = 0; I < std::size(QuitSignals); ++I)
    if (GCaught[I]) ::sigaction(QuitSignals[I], &GOldActions[I], nullptr);
  GWriteFd.store(-1);
  ::close(FWriteFd);
  ::close(FReadFd);
}

void TQuitSignals::Listen(std::function<void(int ASignal)> AOnSignal) {
  FOnSignal = std::move(AOnSignal);
  if (FReadFd < 0 || FNotifier) return;
  FNotifier = std::make_unique<QSocketNotifier>(FReadFd, QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] { ReadSignals(); });
}

void TQuitSignals::ReadSignals() {
  unsigned char Numbers[64];
  const ssize_t N = ::read(FReadFd, Numbers, sizeof Numbers);
  for (ssize_t I = 0; I < N; ++I)
    if (FOnSignal) FOnSignal(Numbers[I]);
}
