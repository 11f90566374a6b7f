// The recorder: a fake device backend with ports for the line operations,
// and the real server for its sources and the missing-server case.
#include <gtest/gtest.h>

#include <thread>

#include "CAudioRecord.h"
#include "PulseTestServer.h"
#include "ServerRecorder.h"

namespace {

// A server with two sources, the first with two ports, the second with none.
class TFakeBackend : public IAudioDeviceBackend {
 public:
  // Owned by the test, so it can be read after the backend has been handed to the recorder; the
  // backend writes to it through a reference. Lists counts every ListSources call, failing ones
  // included.
  struct TCalls {
    int Lists = 0;
    std::vector<std::pair<std::string, std::string>> Ports;
    std::vector<std::pair<std::string, int>> Volumes;
  };
  explicit TFakeBackend(TCalls& ACalls, bool AReachable = true)
      : FCalls(ACalls), FReachable(AReachable) {}

  std::vector<TAudioSourceInfo> ListSources() override {
    ++FCalls.Lists;
    // The call is counted before the throw, so an unreachable backend still shows how often it was
    // asked.
    if (!FReachable) throw EAudioDeviceError("No sound server");
    return {{"alsa_input.card",
             "Built-in Audio",
             {{"analog-input-mic", "Microphone"}, {"analog-input-linein", "Line In"}}},
            {"usb_input", "USB Headset", {}}};
  }
  void SetActivePort(const std::string& ASource, const std::string& APort) override {
    FCalls.Ports.emplace_back(ASource, APort);
  }
  void SetVolumePercent(const std::string& ASource, int APercent) override {
    FCalls.Volumes.emplace_back(ASource, APercent);
  }

 private:
  TCalls& FCalls;
  bool FReachable;
};

}  // namespace

TEST(CAudioRecordTest, ListsAndSelectsDevicesAndLinesOfTheBackend) {
  TFakeBackend::TCalls Calls;
  TCAudioRecord Rec(std::make_unique<TFakeBackend>(Calls));
  // Construction alone must not list sources; the list is fetched lazily on the first call.
  EXPECT_EQ(Calls.Lists, 0) << "creating the recorder reached the server";

  ASSERT_EQ(Rec.GetDeviceCount(), 2);
  EXPECT_EQ(Rec.GetDeviceName(0), "Built-in Audio");
  EXPECT_EQ(Rec.GetDeviceName(1), "USB Headset");
  // No device selected yet: no lines.
  EXPECT_EQ(Rec.GetDeviceLineCount(), 0);

  Rec.SetDeviceIndex(0);
  ASSERT_EQ(Rec.GetDeviceLineCount(), 2);
  EXPECT_EQ(Rec.GetDeviceLineName(0), "Microphone");
  EXPECT_EQ(Rec.GetDeviceLineName(1), "Line In");
  // Both selections reach SetActivePort in order, hence the expected port list of line-in first,
  // then microphone.
  Rec.SetDeviceLineIndex(1);
  Rec.SetDeviceLineIndex(0);
  EXPECT_EQ(Rec.GetDeviceLineIndex(), 0);
  // The file format and wave format calls add no port or volume call: Ports keeps two entries and
  // Volumes keeps one.
  Rec.SetFILEFORMAT(0);
  Rec.SetWaveFormatIdx(0);
  // The volume goes to the source name of the selected device, not to a port.
  Rec.SetDeviceLineVolume(100);
  const std::vector<std::pair<std::string, std::string>> Ports = {
      {"alsa_input.card", "analog-input-linein"}, {"alsa_input.card", "analog-input-mic"}};
  EXPECT_EQ(Calls.Ports, Ports);
  const std::vector<std::pair<std::string, int>> Volumes = {{"alsa_input.card", 100}};
  EXPECT_EQ(Calls.Volumes, Volumes);

  // Another device: its own (empty) line list, and the line selection resets.
  Rec.SetDeviceIndex(1);
  EXPECT_EQ(Rec.GetDeviceIndex(), 1);
  EXPECT_EQ(Rec.GetDeviceLineIndex(), -1);
  EXPECT_EQ(Rec.GetDeviceLineCount(), 0);
}

TEST(CAudioRecordTest, IndexOutsideTheListsRaisesAndChangesNothing) {
  TFakeBackend::TCalls Calls;
  TCAudioRecord Rec(std::make_unique<TFakeBackend>(Calls));
  Rec.SetDeviceIndex(0);
  Rec.SetDeviceLineIndex(1);
  // For device 0, -1, 2 and 100 all fall outside both two-entry lists.
  for (int Bad : {-1, 2, 100}) {
    SCOPED_TRACE(Bad);
    EXPECT_THROW(Rec.SetDeviceIndex(Bad), EAudioDeviceError);
    EXPECT_THROW(Rec.GetDeviceName(Bad), EAudioDeviceError);
    EXPECT_THROW(Rec.SetDeviceLineIndex(Bad), EAudioDeviceError);
    EXPECT_THROW(Rec.GetDeviceLineName(Bad), EAudioDeviceError);
  }
  // The failed calls leave both selections as they were, and only the single port call from the
  // earlier line selection is recorded.
  EXPECT_EQ(Rec.GetDeviceIndex(), 0);
  EXPECT_EQ(Rec.GetDeviceLineIndex(), 1);
  EXPECT_EQ(Calls.Ports.size(), 1u);
}

TEST(CAudioRecordTest, UnreachableServerRaisesAtTheFirstCall) {
  TFakeBackend::TCalls Calls;
  TCAudioRecord Rec(std::make_unique<TFakeBackend>(Calls, false));
  EXPECT_THROW(Rec.GetDeviceCount(), EAudioDeviceError);
  // The test expects SetFILEFORMAT to raise as well when the server cannot be reached.
  EXPECT_THROW(Rec.SetFILEFORMAT(0), EAudioDeviceError);
}

TEST(CAudioRecordTest, WithoutASoundServerTheFirstCallRaises) {
  TPulseTestServer Server;  // Points the process at a socket where no one listens.
  TServerRecorder Rec;
  // With nothing listening, no list is announced within 1.5 s.
  EXPECT_FALSE(Rec.WaitForList(1, std::chrono::milliseconds(1500)));
  EXPECT_THROW(Rec->GetDeviceCount(), EAudioDeviceError);
  EXPECT_THROW(Rec->SetDeviceIndex(0), EAudioDeviceError);
}

TEST(CAudioRecordTest, ServerSourcesHaveNoLinesAndTakeTheVolume) {
  TPulseTestServer Server;
  Server.Start(
      "load-module module-null-source source_name=nullsrc rate=44100 channels=2 "
      "description=SilentSource\n");
  TServerRecorder Rec;
  ASSERT_TRUE(Rec.WaitForList());
  // The two devices are the test sink's monitor and the null source loaded above, in that order.
  ASSERT_EQ(Rec->GetDeviceCount(), 2);
  EXPECT_EQ(Rec->GetDeviceName(0), "Monitor of TestSink");
  EXPECT_EQ(Rec->GetDeviceName(1), "SilentSource");
  for (int Device = 0; Device < 2; ++Device) {
    Rec->SetDeviceIndex(Device);
    EXPECT_EQ(Rec->GetDeviceLineCount(), 0);
    // Even index 0 raises for a device that has no lines.
    EXPECT_THROW(Rec->SetDeviceLineIndex(0), EAudioDeviceError);
  }

  // Volume 100 is unity; the change is sent without waiting for it.
  Server.Pactl("set-source-volume nullsrc 50%");
  Rec->SetDeviceIndex(1);
  Rec->SetDeviceLineVolume(100);
  std::string Volume;
  // The volume is sent without waiting, so this polls up to 100 times at 20 ms, about 2 s, and
  // stops as soon as 50% is gone.
  for (int Try = 0; Try < 100; ++Try) {
    Volume = Server.Pactl("get-source-volume nullsrc");
    if (Volume.find("50%") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(Volume.find("100%"), std::string::npos) << Volume;
  EXPECT_EQ(Volume.find("50%"), std::string::npos) << Volume;
  EXPECT_THROW(Rec->SetDeviceLineVolume(-1), EAudioDeviceError);
}

// The list follows the server: sources that come, the server that goes
// (the calls then raise at once) and comes back (the list is announced
// again).
TEST(CAudioRecordTest, TheListFollowsTheServerWithoutEverWaitingForIt) {
  TPulseTestServer Server;
  Server.Start();
  TServerRecorder Rec;
  ASSERT_TRUE(Rec.WaitForList());
  ASSERT_EQ(Rec->GetDeviceCount(), 1);

  Server.Pactl(
      "load-module module-null-sink sink_name=second rate=44100 channels=2 "
      "sink_properties=device.description=Second");
  // Polls up to 300 times at 20 ms, about 6 s, and treats a raise as "not yet".
  auto CountBecomes = [&](int AWanted) {
    for (int Try = 0; Try < 300; ++Try) {
      try {
        if (Rec->GetDeviceCount() == AWanted) return true;
      } catch (const EAudioDeviceError&) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  EXPECT_TRUE(CountBecomes(2));

  // A server that hangs: nothing waits for it.
  Server.Stall();
  Rec->SetDeviceIndex(1);
  // While the server is stalled, setting the volume must return without raising.
  EXPECT_NO_THROW(Rec->SetDeviceLineVolume(100));
  Server.Resume();

  Server.Kill(SIGKILL);
  // Waits up to about 6 s for the first call that raises after the kill.
  for (int Try = 0; Try < 300; ++Try) {
    try {
      Rec->GetDeviceCount();
    } catch (const EAudioDeviceError&) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_THROW(Rec->GetDeviceCount(), EAudioDeviceError);
  EXPECT_THROW(Rec->SetDeviceLineVolume(100), EAudioDeviceError);

  Server.Start();
  // WaitForList(2) waits for the list to be announced a second time, after the restart. The count
  // then returns to 1, because the extra sink was loaded only into the server that was killed.
  EXPECT_TRUE(Rec.WaitForList(2));
  EXPECT_TRUE(CountBecomes(1));
}
