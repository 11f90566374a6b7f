// The monitor path's lag, measured from the sound itself: a click played
// into the captured sink comes out of the output's sink exactly the delay
// line's delay plus the output's 600 ms prefill later, on PulseAudio and on
// PipeWire, at every start and after the server has been restarted.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "ALAudioIn.h"
#include "ALAudioOut.h"
#include "ALDelayLine.h"
#include "LagCheck.h"
#include "OnsetRecorder.h"
#include "PulseTestServer.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int ClickAmplitude = 12000;
constexpr int64_t DelayMs = 500;
constexpr int64_t PrefillMs = 600;
constexpr double ToleranceMs = 20;

// The capture of the captured sink's monitor, through a delay line, to the
// output on the default sink: the window's monitor path.
struct TMonitorPath {
  TALAudioIn In;
  TALDelayLine Line;
  TALAudioOut Out;
  TMonitorPath() {
    In.Device().SetDeviceName("nullsink.monitor");
    Line.DelayValue().SetValue(DelayMs);
    In.OutputPin().Connect(Line.InputPin());
    Out.InputPin().Connect(Line.OutputPin());
    In.Loaded();
  }
  ~TMonitorPath() { Out.InputPin().Disconnect(); }
};

// Sends silence on a source pin in 512-frame buffers at the pace of real
// time, from a thread of its own, with a 50 ms burst of 1 kHz starting at
// the first frame of buffer `AClickBuffer`; notes when that buffer was due.
// (Each buffer goes out at its due time or, when this thread wakes late,
// after it; the moment it went out would put that wake-up into the lag.)
class TClickFeeder {
 public:
  explicit TClickFeeder(int AClickBuffer) : FClickBuffer(AClickBuffer) {
    FPin.SendStartWave(MakePcmWaveFormat(44100, 16, 2));
    FThread = std::thread([this] { Run(); });
  }
  ~TClickFeeder() {
    FStop = true;
    FThread.join();
  }
  TALOWAudioSourcePin& Pin() { return FPin; }
  // When the buffer that starts the burst was due; valid once sent.
  std::optional<TClock::time_point> ClickDue() {
    std::lock_guard Guard(FMutex);
    return FClickDue;
  }

 private:
  void Run() {
    auto Next = TClock::now();
    for (int Index = 0; !FStop; ++Index) {
      auto Buffer = TALAudioBuffer::CreateSizeEx(44100, 16, 2, 512, 3);
      auto* Samples = reinterpret_cast<int16_t*>(Buffer->ModifyData());
      for (int I = 0; I < 512; ++I) {
        const int Frame = (Index - FClickBuffer) * 512 + I;
        const bool Burst = Frame >= 0 && Frame < 2205;
        Samples[2 * I] = Samples[2 * I + 1] = static_cast<int16_t>(
            Burst ? std::lround(ClickAmplitude * std::sin(2 * std::numbers::pi * Frame / 44.1))
                  : 0);
      }
      FPin.SubmitBuffer(std::move(Buffer));
      if (Index == FClickBuffer) {
        std::lock_guard Guard(FMutex);
        FClickDue = Next;
      }
      Next += std::chrono::microseconds(512 * 1000000LL / 44100);
      std::this_thread::sleep_until(Next);
    }
  }
  const int FClickBuffer;
  TALOWAudioSourcePin FPin;
  std::atomic<bool> FStop{false};
  std::mutex FMutex;
  std::optional<TClock::time_point> FClickDue;
  std::thread FThread;
};

// Two sinks: "nullsink", whose monitor the capture records, and "outsink",
// the default sink, where the output plays.
class MonitorLagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartServer();
    Click = WriteClickFile(Server.Folder(), "click.raw", ClickAmplitude);
  }

  void StartServer() {
    Server.Start(
        "load-module module-null-sink sink_name=outsink rate=44100 channels=2\n"
        "set-default-sink outsink");
    StartRecorder();
  }

  // The recorder runs from the server's start on, so that the sinks run at
  // its short latency all along.
  void StartRecorder() {
    Recorder.reset();
    Recorder = std::make_unique<TOnsetRecorder>(
        Server.Address(), std::vector<std::string>{"nullsink.monitor", "outsink.monitor"},
        ClickAmplitude / 2);
  }

  TPulseTestServer Server;
  std::string Click;
  std::unique_ptr<TOnsetRecorder> Recorder;
};

}  // namespace

TEST_F(MonitorLagTest, LagIsTheDelayPlusThePrefillAtEveryStart) {
  std::vector<double> Lags;
  for (int Start = 0; Start < 3; ++Start) {
    SCOPED_TRACE("start " + std::to_string(Start));
    TMonitorPath Path;
    std::this_thread::sleep_for(1s);
    MeasureClickLags(Server, *Recorder, Click, 2, Lags);
  }
  ExpectLagsHold(Lags, DelayMs + PrefillMs, ToleranceMs, 1);
}

// The output alone: with no capture before it, a buffer counts as taken
// when it reaches the input pin, its last frame then just captured.
TEST_F(MonitorLagTest, TheOutputPlaysABufferItsPrefillAfterItArrives) {
  std::vector<double> Lags;
  for (int Start = 0; Start < 4; ++Start) {
    SCOPED_TRACE("start " + std::to_string(Start));
    TClickFeeder Feeder(150);
    TALAudioOut Out;
    Out.InputPin().Connect(Feeder.Pin());
    const auto Linked = TClock::now();
    const auto Heard = Recorder->WaitOnset(1, Linked, 5s);
    ASSERT_TRUE(Heard);
    const auto Due = Feeder.ClickDue();
    ASSERT_TRUE(Due);
    const auto Taken = *Due - std::chrono::microseconds(512 * 1000000LL / 44100);
    Lags.push_back(std::chrono::duration<double, std::milli>(*Heard - Taken).count());
    std::printf("%s: output lag %.0f ms\n", Server.KindName(), Lags.back());
    Out.InputPin().Disconnect();
  }
  ExpectLagsHold(Lags, PrefillMs, ToleranceMs, 1);
}

TEST_F(MonitorLagTest, LagHoldsAfterTheServerRestarts) {
  std::vector<double> Lags;
  TMonitorPath Path;
  std::this_thread::sleep_for(1s);
  MeasureClickLags(Server, *Recorder, Click, 2, Lags);
  for (int Restart = 0; Restart < 2; ++Restart) {
    SCOPED_TRACE("restart " + std::to_string(Restart));
    Recorder.reset();
    Server.Kill();
    std::this_thread::sleep_for(500ms);
    StartServer();
    // The path finds the server again by itself, within its retry time.
    std::this_thread::sleep_for(3s);
    MeasureClickLags(Server, *Recorder, Click, 2, Lags);
  }
  ExpectLagsHold(Lags, DelayMs + PrefillMs, ToleranceMs, 1);
}

namespace {

// The monitor path plays into the very sink whose monitor it captures: a
// click comes back once every lag, and the lag is counted in frames of one
// recording of that monitor, with no clock to estimate.
class MonitorEchoTest : public ::testing::Test {
 protected:
  TPulseTestServer Server;
};

}  // namespace

TEST_F(MonitorEchoTest, EachEchoComesTheDelayPlusThePrefillAfterTheLastAtEveryStart) {
  Server.Start();
  std::vector<double> Lags;
  const std::string Click = WriteClickFile(Server.Folder(), "click.raw", ClickAmplitude);
  for (int Start = 0; Start < 3; ++Start) {
    SCOPED_TRACE("start " + std::to_string(Start));
    TOnsetRecorder Recorder(Server.Address(), {"nullsink.monitor"}, ClickAmplitude / 2);
    TMonitorPath Path;
    std::this_thread::sleep_for(1s);
    TPulseTestPlayer Player(Server, Click);
    const std::vector<int64_t> Onsets = Recorder.WaitOnsetFrames(0, 5, 8s);
    ASSERT_EQ(Onsets.size(), 5u) << "the click and its echoes did not all come";
    for (size_t I = 1; I < Onsets.size(); ++I) {
      Lags.push_back(static_cast<double>(Onsets[I] - Onsets[I - 1]) * 1000.0 / 44100);
      std::printf("%s: echo after %.1f ms\n", Server.KindName(), Lags.back());
    }
  }
  // An echo thrown late comes before one that is early by as much.
  ExpectLagsHold(Lags, DelayMs + PrefillMs, ToleranceMs, 2);
}
