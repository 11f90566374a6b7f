// What the capture path costs: a private sound server plays a tone into its
// null sink, the capture component records the sink's monitor and feeds a
// peak programme meter, as the program does. After the given span of live
// audio (60 s unless an argument says otherwise) it prints the CPU time of
// the wave thread (which carries the capture and the metering), that of the
// whole process, and how often the wave thread woke up.
//
//   pulse_capture_cost [seconds] [nometer]
//
// With "nometer" the meter is left unlinked, which shows the capture alone.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "ALAudioIn.h"
#include "ALPPMMeter.h"
#include "MainThreadPump.h"
#include "PulseTestServer.h"

namespace {

double Seconds(const timespec& ATime) {
  return static_cast<double>(ATime.tv_sec) + ATime.tv_nsec / 1e9;
}

double ThreadCpu(clockid_t AClock) {
  timespec Now{};
  clock_gettime(AClock, &Now);
  return Seconds(Now);
}

double ProcessCpu() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

// Voluntary plus involuntary context switches of a thread: each is a wake-up.
long Switches(pid_t ATid) {
  std::ifstream In("/proc/self/task/" + std::to_string(ATid) + "/status");
  std::string Line;
  long Total = 0;
  while (std::getline(In, Line))
    if (Line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        Line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      Total += std::atol(Line.substr(Line.find(':') + 1).c_str());
  return Total;
}

}  // namespace

int main(int argc, char** argv) {
  const int Span = argc > 1 ? std::atoi(argv[1]) : 60;
  TPulseTestServer Server;
  Server.Start();
  TPulseTestPlayer Player(Server, WriteToneFile(Server.Folder(), Span + 10, 16384, 16384));

  TMainThreadPump Pump;
  TALPPMMeter Meter;
  Meter.SetHalfLife(400);
  std::atomic<long> Reports{0};
  Meter.SetOnValueChange([&](TALCommonMeter*, int, double, double, double) { ++Reports; });

  // The wave thread's identity, learnt from its first buffer.
  std::atomic<bool> Known{false};
  clockid_t WaveClock{};
  pid_t WaveTid = 0;
  std::atomic<long> Buffers{0};
  TALOWAudioSinkPin Spy([&](const TOWNotifyOperation& AOperation) {
    if (!dynamic_cast<const TOWSuppliedBufferOperation*>(&AOperation)) return;
    if (!Known.load(std::memory_order_relaxed)) {
      pthread_getcpuclockid(pthread_self(), &WaveClock);
      WaveTid = gettid();
      Known.store(true);
    }
    Buffers.fetch_add(1, std::memory_order_relaxed);
  });

  TALAudioIn In;
  const bool WithMeter = !(argc > 2 && std::string(argv[2]) == "nometer");
  if (WithMeter) Meter.InputPin().Connect(In.OutputPin());
  Spy.Connect(In.OutputPin());
  In.Loaded();
  while (!Known.load()) {
    Pump.RunAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Let the stream settle, then measure.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const double Cpu0 = ThreadCpu(WaveClock);
  const double Process0 = ProcessCpu();
  const long Switches0 = Switches(WaveTid);
  const long Buffers0 = Buffers.load();
  const long Reports0 = Reports.load();
  const auto Start = std::chrono::steady_clock::now();
  // The main thread runs the meter's reports ten times a second, like an
  // event loop that has nothing else to do.
  while (std::chrono::steady_clock::now() - Start < std::chrono::seconds(Span)) {
    Pump.RunAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const double Elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  const double Cpu = ThreadCpu(WaveClock) - Cpu0;
  const double Process = ProcessCpu() - Process0;
  const long Wakes = Switches(WaveTid) - Switches0;

  std::printf("meter linked              %s\n", WithMeter ? "yes" : "no");
  std::printf("span of live audio        %.1f s\n", Elapsed);
  std::printf("buffers delivered         %ld (%.1f per second)\n", Buffers.load() - Buffers0,
              (Buffers.load() - Buffers0) / Elapsed);
  std::printf("meter reports             %ld\n", Reports.load() - Reports0);
  std::printf("wave thread CPU           %.3f s = %.3f %% of one core (%.2f s per minute)\n", Cpu,
              100 * Cpu / Elapsed, 60 * Cpu / Elapsed);
  std::printf("whole process CPU         %.3f s = %.3f %% of one core\n", Process,
              100 * Process / Elapsed);
  std::printf("wave thread wake-ups      %.1f per second\n", Wakes / Elapsed);
  Meter.InputPin().Disconnect();
  return 0;
}
