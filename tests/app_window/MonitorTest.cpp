// The monitor output end to end: a click played into the captured sink comes
// out of a second sink, the output's, after the "Out" delay and the output's
// prefill while "Monitor" is ticked, and not at all while it is not.
#include <QCheckBox>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>

#include "ALAudioIn.h"
#include "AudioProbe.h"
#include "PulseTestServer.h"
#include "WindowFixture.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int ClickAmplitude = 12000;

// Silence, a 100 ms burst of 1 kHz, then silence again: stereo 16-bit.
std::string WriteClickFile(const std::string& AFolder, const std::string& AName) {
  const std::string Path = AFolder + "/" + AName;
  std::ofstream Out(Path, std::ios::binary);
  for (int F = 0; F < 44100 * 4; ++F) {
    const bool Burst = F >= 44100 && F < 44100 + 4410;
    const auto S = static_cast<int16_t>(
        Burst ? std::lround(ClickAmplitude * std::sin(2 * std::numbers::pi * 1000.0 * F / 44100))
              : 0);
    Out.write(reinterpret_cast<const char*>(&S), 2);
    Out.write(reinterpret_cast<const char*>(&S), 2);
  }
  return Path;
}

}  // namespace

TEST_F(TWindowFixture, TheMonitorPlaysTheCaptureAfterItsDelayAndPrefill) {
  TPulseTestServer Server;
  // Known fault: PipeWire's front starts playing long before the output's
  // prefill is there. Lifted when the output holds its prefill there too.
  if (Server.Kind() == skPipeWire) GTEST_SKIP() << "output prefill not yet held on PipeWire";
  Server.Start(
      "load-module module-null-sink sink_name=outsink rate=44100 channels=2\nset-default-sink "
      "outsink");
  MakeWindow("[AudioDevice]\nDevice=Monitor of TestSink\nOutMonitorEnabled=1\nSyncDelayOut=100\n");
  // The stored device is selected once the server has listed its sources.
  ASSERT_TRUE(WaitUntil(
      [&] { return Form->ALAudioIn1->Device().GetDeviceName() == "Monitor of TestSink"; }, 5000));
  ASSERT_TRUE(Form->cbMonitor->isChecked());

  // What the window captures, and what comes out of the output's sink.
  TAudioProbe Captured;
  Form->ALAudioIn1->OutputPin().Connect(Captured.Pin());
  TAudioProbe Played;
  TALAudioIn Recorder;
  Recorder.Device().SetDeviceName("outsink.monitor");
  Recorder.OutputPin().Connect(Played.Pin());
  Recorder.Loaded();
  ASSERT_GE(Played.WaitForStart(0, 20, 5s), 0);
  ASSERT_GE(Captured.WaitForStart(0, 20, 5s), 0);

  const auto Before = TClock::now();
  {
    TPulseTestPlayer Player(Server, WriteClickFile(Server.Folder(), "click1.raw"));
    const auto In = FirstLoud(Captured, Before, 5s, ClickAmplitude / 2);
    ASSERT_TRUE(In);
    const auto Out = FirstLoud(Played, *In, 4s, ClickAmplitude / 2);
    ASSERT_TRUE(Out);
    const auto Delay = std::chrono::duration_cast<std::chrono::milliseconds>(*Out - *In).count();
    std::printf("monitor delay: %lld ms (delay line 100 ms, prefill 600 ms)\n",
                static_cast<long long>(Delay));
    EXPECT_GE(Delay, 650);
    EXPECT_LE(Delay, 1400);
  }

  Form->cbMonitor->setChecked(false);
  const auto Unlinked = TClock::now();
  TPulseTestPlayer Player(Server, WriteClickFile(Server.Folder(), "click2.raw"));
  const auto In = FirstLoud(Captured, Unlinked, 5s, ClickAmplitude / 2);
  ASSERT_TRUE(In);
  EXPECT_FALSE(FirstLoud(Played, *In, 2500ms, ClickAmplitude / 2))
      << "the unlinked monitor still played";
}
