// The output component against a private sound server: what it plays is
// recorded from the sink's monitor by the capture component.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>

#include "ALAudioIn.h"
#include "ALAudioOut.h"
#include "AudioProbe.h"
#include "PulseTestServer.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int Amplitude = 12000;

// Sends a 1 kHz tone on a source pin in 512-frame buffers at the pace of
// real time, from a thread of its own, as a capture would.
class TToneFeeder {
 public:
  TToneFeeder() {
    FPin.SendStartWave(MakePcmWaveFormat(44100, 16, 2));
    FThread = std::thread([this] { Run(); });
  }
  ~TToneFeeder() {
    FStop = true;
    FThread.join();
  }
  TALOWAudioSourcePin& Pin() { return FPin; }

 private:
  void Run() {
    auto Next = TClock::now();
    uint64_t Frame = 0;
    while (!FStop) {
      auto Buffer = TALAudioBuffer::CreateSizeEx(44100, 16, 2, 512, 3);
      auto* Samples = reinterpret_cast<int16_t*>(Buffer->ModifyData());
      for (uint32_t I = 0; I < 512; ++I, ++Frame) {
        const double S =
            std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(Frame) / 44100.0);
        Samples[2 * I] = Samples[2 * I + 1] = static_cast<int16_t>(std::lround(Amplitude * S));
      }
      FPin.SubmitBuffer(std::move(Buffer));
      Next += std::chrono::microseconds(512 * 1000000LL / 44100);
      std::this_thread::sleep_until(Next);
    }
  }
  TALOWAudioSourcePin FPin;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

// Whether the last `ACount` buffers received after `AFrom` are all silent.
bool QuietSince(const std::vector<TProbeEvent>& AEvents, TClock::time_point AFrom, size_t ACount) {
  size_t Quiet = 0;
  for (const auto& E : AEvents) {
    if (E.Kind != TProbeEvent::ekBuffer || E.Time <= AFrom) continue;
    Quiet = (E.PeakLeft < 50 && E.PeakRight < 50) ? Quiet + 1 : 0;
  }
  return Quiet >= ACount;
}

}  // namespace

TEST(ALAudioOutTest, PlaysAfterItsPrefillAndStopsWhenUnlinked) {
  TPulseTestServer Server;
  Server.Start();
  // The capture records the sink's monitor, the default source.
  TAudioProbe Probe;
  TALAudioIn In;
  Probe.Pin().Connect(In.OutputPin());
  In.Loaded();
  ASSERT_GE(Probe.WaitForStart(0, 10, 6s), 0);

  TToneFeeder Feeder;
  TALAudioOut Out;
  EXPECT_EQ(Out.GetPrefillInterval(), 600u);
  for (int Round = 0; Round < 2; ++Round) {
    SCOPED_TRACE("round " + std::to_string(Round));
    // Linked: sound comes out, but not before the prefill has gathered.
    const auto Linked = TClock::now();
    Out.InputPin().Connect(Feeder.Pin());
    const auto Loud = FirstLoud(Probe, Linked, 6s, Amplitude / 2);
    ASSERT_TRUE(Loud) << "nothing was played";
    EXPECT_GE(*Loud - Linked, 550ms);
    std::this_thread::sleep_for(500ms);
    EXPECT_NEAR(LastLevels(Probe.Events(), 0, 10).Left, Amplitude, Amplitude * 0.02);

    // Unlinked: it falls silent and stays so.
    const auto Unlinked = TClock::now();
    Out.InputPin().Disconnect();
    ASSERT_TRUE(
        Probe.WaitFor([&](const auto& AEvents) { return QuietSince(AEvents, Unlinked, 10); }, 6s))
        << "still playing after the unlink";
    const auto Quiet = TClock::now();
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(QuietSince(Probe.Events(), Quiet, 30));
  }
  EXPECT_EQ(StreamFault(Probe.Events()), "");
}
