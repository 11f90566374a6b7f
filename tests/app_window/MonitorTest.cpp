// The monitor output end to end: a click played into the captured sink comes
// out of a second sink, the output's, after the "Out" delay and the output's
// prefill while "Monitor" is ticked, and not at all while it is not.
#include <QCheckBox>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "ALAudioIn.h"
#include "LagCheck.h"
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

  const std::string Click = WriteClickFile(Server.Folder(), "click.raw", ClickAmplitude);
  // "Out" 100 ms and the prefill 600 ms.
  std::vector<double> Delays;
  MeasureClickLags(Server, Recorder, Click, 2, Delays);
  ExpectLagsHold(Delays, 700, 20, 1);

  Form->cbMonitor->setChecked(false);
  const auto Unlinked = TClock::now();
  TPulseTestPlayer Player(Server, Click);
  const auto In = Recorder.WaitOnset(0, Unlinked, 5s);
  ASSERT_TRUE(In);
  EXPECT_FALSE(Recorder.WaitOnset(1, *In, 2500ms)) << "the unlinked monitor still played";
}
