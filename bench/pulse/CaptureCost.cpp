// What the capture path costs: a private sound server plays a tone into its
// null sink, the capture component records the sink's monitor and feeds a
// peak programme meter, as the program does. After the given span of live
// audio (60 s unless an argument says otherwise) it prints the CPU time of
// the wave thread (which carries the capture and the metering), that of the
// whole process, and how often the wave thread woke up.
//
//   pulse_capture_cost [seconds] [nometer | latency]
//
// With "nometer" the meter is left unlinked, which shows the capture alone.
// With "latency" the tone comes in bursts, and the program prints how long
// after a burst entered the source (by the capture's timing stamps) the
// meter's report of it reached the main thread; the main thread then looks
// for reports every millisecond, as an event loop woken at once would.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ALAudioIn.h"
#include "ALPPMMeter.h"
#include "CaptureStamp.h"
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

// Half a second of the tone at half scale, then silence, over and over,
// 1037 ms apart: a spacing that is no whole number of meter periods, so
// that the bursts fall at every point of a period.
std::string WriteBurstFile(const std::string& AFolder, int ASeconds) {
  const std::string Path = AFolder + "/bursts.raw";
  std::vector<int16_t> Samples(size_t{44100} * 2 * ASeconds);
  for (size_t F = 0; F < Samples.size() / 2; ++F) {
    const bool On = (F % 45731) < 22050;
    const auto S = static_cast<int16_t>(
        On ? std::lround(16384 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(F) / 44100)) : 0);
    Samples[2 * F] = Samples[2 * F + 1] = S;
  }
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Samples.data()),
            static_cast<std::streamsize>(Samples.size() * sizeof(int16_t)));
  return Path;
}

}  // namespace

int main(int argc, char** argv) {
  const int Span = argc > 1 ? std::atoi(argv[1]) : 60;
  TPulseTestServer Server;
  Server.Start();
  const bool Latency = argc > 2 && std::string(argv[2]) == "latency";
  TPulseTestPlayer Player(Server, Latency
                                      ? WriteBurstFile(Server.Folder(), Span + 10)
                                      : WriteToneFile(Server.Folder(), Span + 10, 16384, 16384));
  using TClock = std::chrono::steady_clock;
  // Bursts: when each entered the source, and when each was reported.
  std::mutex Mutex;
  std::vector<TClock::time_point> Onsets;
  std::vector<TClock::time_point> Shown;
  bool Loud = false;
  bool LoudShown = false;

  TMainThreadPump Pump;
  TALPPMMeter Meter;
  Meter.SetHalfLife(400);
  std::atomic<long> Reports{0};
  Meter.SetOnValueChange([&](TALCommonMeter*, int AChannel, double AValue, double, double) {
    if (AChannel != 0) return;
    ++Reports;
    const bool Now = AValue > 8000;
    if (Now && !LoudShown) {
      std::lock_guard Guard(Mutex);
      Shown.push_back(TClock::now());
    }
    LoudShown = Now;
  });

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
    const auto& Buffer = *static_cast<const TOWSuppliedBufferOperation&>(AOperation).Value;
    const auto Stamp = TCaptureStamp::Current();
    for (uint32_t F = 0; F < Buffer.GetSize(); ++F) {
      const bool Now = std::abs(Buffer.GetSample(F, 0)) > 8000;
      if (Now && !Loud && Stamp) {
        std::lock_guard Guard(Mutex);
        Onsets.push_back(*Stamp + std::chrono::microseconds(F * 1000000LL / 44100));
      }
      // Quiet only after a whole quiet buffer: the tone crosses zero.
      if (Now) Loud = true;
    }
    bool AnyLoud = false;
    for (uint32_t F = 0; F < Buffer.GetSize(); ++F)
      AnyLoud = AnyLoud || std::abs(Buffer.GetSample(F, 0)) > 8000;
    if (!AnyLoud) Loud = false;
  });

  TALAudioIn In;
  const bool WithMeter = !(argc > 2 && std::string(argv[2]) == "nometer");
  const auto Poll = std::chrono::milliseconds(Latency ? 1 : 100);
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
    std::this_thread::sleep_for(Poll);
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
  if (Latency) {
    // Each report after the first onset, matched to the last onset before it.
    std::lock_guard Guard(Mutex);
    std::vector<double> Delays;
    for (const auto& S : Shown) {
      auto It = std::upper_bound(Onsets.begin(), Onsets.end(), S);
      if (It == Onsets.begin()) continue;
      const double Ms = std::chrono::duration<double, std::milli>(S - *(It - 1)).count();
      if (Ms < 500) Delays.push_back(Ms);
    }
    std::sort(Delays.begin(), Delays.end());
    if (!Delays.empty())
      std::printf(
          "level shown after         median %.1f ms, 90th %.1f ms, max %.1f ms (%zu bursts)\n",
          Delays[Delays.size() / 2], Delays[Delays.size() * 9 / 10], Delays.back(), Delays.size());
  }
  return 0;
}
