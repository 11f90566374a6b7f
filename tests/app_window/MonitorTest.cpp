// The monitor output end to end: a click played into the captured sink comes
// out of a second sink, the output's, after the "Out" delay and the output's
// prefill while "Monitor" is ticked, and not at all while it is not.
#include <QCheckBox>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>
#include <thread>

#include "ALAudioIn.h"
#include "OnsetRecorder.h"
#include "PulseTestServer.h"
#include "WindowFixture.h"

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

constexpr int ClickAmplitude = 12000;

}  // namespace

TEST_F(TWindowFixture, TheMonitorPlaysTheCaptureAfterItsDelayAndPrefill) {
  TPulseTestServer Server;
  Server.Start(
      "load-module module-null-sink sink_name=outsink rate=44100 channels=2\nset-default-sink "
      "outsink");
  // When the click enters the captured sink's monitor, and when it comes
  // out of the output's sink. The recorder comes first, so that the sinks
  // run at its short latency all along.
  TOnsetRecorder Recorder(Server.Address(), {"nullsink.monitor", "outsink.monitor"},
                          ClickAmplitude / 2);
  MakeWindow("[AudioDevice]\nDevice=Monitor of TestSink\nOutMonitorEnabled=1\nSyncDelayOut=100\n");
  // The stored device is selected once the server has listed its sources.
  ASSERT_TRUE(WaitUntil(
      [&] { return Form->ALAudioIn1->Device().GetDeviceName() == "Monitor of TestSink"; }, 5000));
  ASSERT_TRUE(Form->cbMonitor->isChecked());

  std::this_thread::sleep_for(1s);

  const auto Before = TClock::now();
  {
    TPulseTestPlayer Player(Server, WriteClickFile(Server.Folder(), "click1.raw", ClickAmplitude));
    const auto In = Recorder.WaitOnset(0, Before, 5s);
    ASSERT_TRUE(In);
    const auto Out = Recorder.WaitOnset(1, *In, 4s);
    ASSERT_TRUE(Out);
    const auto Delay = std::chrono::duration_cast<std::chrono::milliseconds>(*Out - *In).count();
    std::printf("monitor delay: %lld ms (delay line 100 ms, prefill 600 ms)\n",
                static_cast<long long>(Delay));
    EXPECT_NEAR(Delay, 700, 20);
  }

  Form->cbMonitor->setChecked(false);
  const auto Unlinked = TClock::now();
  TPulseTestPlayer Player(Server, WriteClickFile(Server.Folder(), "click2.raw", ClickAmplitude));
  const auto In = Recorder.WaitOnset(0, Unlinked, 5s);
  ASSERT_TRUE(In);
  EXPECT_FALSE(Recorder.WaitOnset(1, *In, 2500ms)) << "the unlinked monitor still played";
}
