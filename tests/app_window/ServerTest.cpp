// The window and the sound server's moods: a server that hangs at start, one
// that goes away and comes back. The window never waits for it, keeps the
// user's device, shows no level while the input is gone, and keeps one
// capture stream at a time.
#include <QComboBox>
#include <QLabel>
#include <chrono>
#include <thread>

#include "ALAudioIn.h"
#include "PulseTestServer.h"
#include "WindowFixture.h"
#include "qzVumeter.h"
#include "uUserPrefs.h"

namespace {

const char* const Swapped =
    "load-module module-remap-source source_name=remapped master=nullsink.monitor channels=2 "
    "master_channel_map=front-right,front-left channel_map=front-left,front-right "
    "source_properties=device.description=SwappedMonitor\n";

// The window's device list, its selection and the capture's device agree
// on `ADevice`, among `ACount` devices.
bool ShowsDevice(const TfmMain& AForm, int ACount, const char* ADevice) {
  return AForm.lstDevices->count() == ACount && AForm.lstDevices->currentText() == ADevice &&
         AForm.ALAudioIn1->Device().GetDeviceName() == ADevice;
}

// The program's own lines of `AText` (the platform plugin has its say too).
std::string OwnLines(const std::string& AText) {
  std::string Own;
  size_t At = 0;
  while (At < AText.size()) {
    const size_t End = AText.find('\n', At);
    const std::string Line = AText.substr(At, End == std::string::npos ? End : End + 1 - At);
    if (Line.starts_with("Sonorelle : ")) Own += Line;
    if (End == std::string::npos) break;
    At = End + 1;
  }
  return Own;
}

}  // namespace

TEST_F(TWindowFixture, AServerThatHangsAtStartNeitherHoldsTheWindowNorLosesTheStoredDevice) {
  TPulseTestServer Server;
  Server.Start(Swapped);
  TCaptureStreamWatch Watch(Server);
  Server.Stall();

  // The window is made while the server answers nothing, and keeps its
  // recorder for when it does.
  MakeWindow("[AudioDevice]\nDevice=SwappedMonitor\n");
  ASSERT_NE(Form->rec, nullptr);
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(Form->lstDevices->count(), 0);
  EXPECT_EQ(UserPrefs.Device, "SwappedMonitor");

  // The server answers: the lists fill and the stored device is selected.
  Server.Resume();
  EXPECT_TRUE(WaitUntil([&] { return ShowsDevice(*Form, 2, "SwappedMonitor"); }, 8000))
      << Form->lstDevices->count() << " " << Form->lstDevices->currentText().toStdString();

  // It comes back after a restart with one more source: the lists are
  // filled again, and the stored device is still the one selected.
  Server.Kill(SIGKILL);
  Server.Start(std::string(Swapped) +
               "load-module module-null-source source_name=nullsrc rate=44100 channels=2 "
               "description=SilentSource\n");
  EXPECT_TRUE(WaitUntil([&] { return ShowsDevice(*Form, 3, "SwappedMonitor"); }, 8000))
      << Form->lstDevices->count() << " " << Form->lstDevices->currentText().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return Server.CaptureStreamsOfThisProcess() == 1; }, 5000));
  EXPECT_LE(Watch.Most(), 1) << "two capture streams at once";

  EXPECT_TRUE(Form->close());
  EXPECT_NE(ReadIni().find("Device=SwappedMonitor\n"), std::string::npos) << ReadIni();
}

TEST_F(TWindowFixture, TheLevelFallsWhileTheServerIsGoneAndReturnsWithIt) {
  TPulseTestServer Server;
  Server.Start();
  const std::string Tone = WriteToneFile(Server.Folder(), 60, 16384, 16384);
  std::optional<TPulseTestPlayer> Player(std::in_place, Server, Tone);
  MakeWindow();
  auto Near50 = [&] {
    return std::abs(Form->Vumeter->GetLeftValue() - 50) <= 1 &&
           std::abs(Form->Vumeter->GetRightValue() - 50) <= 1;
  };
  ASSERT_TRUE(WaitUntil(Near50, 8000)) << Form->Vumeter->GetLeftValue();

  Player.reset();
  Server.Kill(SIGKILL);
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Form->Vumeter->GetLeftValue() == 0 && Form->Vumeter->GetRightValue() == 0 &&
               Form->lblLeft->text() == "0 %" && Form->lblRight->text() == "0 %";
      },
      5000))
      << Form->Vumeter->GetLeftValue() << " " << Form->lblLeft->text().toStdString();

  Server.Start();
  Player.emplace(Server, Tone);
  EXPECT_TRUE(WaitUntil(Near50, 10000)) << Form->Vumeter->GetLeftValue();
}

TEST_F(TWindowFixture, AStoredDeviceOrLineThatIsNotListedIsSaidOnStandardErrorAndKept) {
  TPulseTestServer Server;
  Server.Start();
  struct TCase {
    const char* Ini;
    const char* Said;
  };
  const TCase Cases[] = {
      {"[AudioDevice]\nDevice=Gone Device\n",
       "Sonorelle : le périphérique enregistré « Gone Device » ne figure pas parmi les sources "
       "du serveur.\n"},
      {"[AudioDevice]\nDevice=Monitor of TestSink\nDeviceLine=Gone Line\n",
       "Sonorelle : la ligne enregistrée « Gone Line » ne figure pas parmi les lignes de « Monitor "
       "of TestSink ».\n"},
      {"[AudioDevice]\nDevice=Monitor of TestSink\n", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Ini);
    UserPrefs = TUserPrefs{};
    testing::internal::CaptureStderr();
    MakeWindow(Case.Ini);
    EXPECT_TRUE(WaitUntil([&] { return Form->lstDevices->count() == 1; }, 8000));
    WaitUntil([] { return false; }, 200);
    const std::string Device = UserPrefs.Device;
    const std::string Line = UserPrefs.DeviceLine;
    Form.reset();
    EXPECT_EQ(OwnLines(testing::internal::GetCapturedStderr()), Case.Said);
    // The stored names stay as they were.
    EXPECT_NE(std::string(Case.Ini).find("Device=" + Device + "\n"), std::string::npos) << Device;
    if (!Line.empty()) {
      EXPECT_EQ(Line, "Gone Line");
    }
  }
}

TEST_F(TWindowFixture, EachStartWithAStoredDeviceLeavesOneCaptureStreamAndClosingLeavesNone) {
  TPulseTestServer Server;
  Server.Start(Swapped);
  TCaptureStreamWatch Watch(Server);
  for (int Start = 0; Start < 3; ++Start) {
    SCOPED_TRACE("start " + std::to_string(Start));
    UserPrefs = TUserPrefs{};
    MakeWindow("[AudioDevice]\nDevice=SwappedMonitor\n");
    EXPECT_TRUE(WaitUntil([&] { return ShowsDevice(*Form, 2, "SwappedMonitor"); }, 8000));
    // Settled: one stream, the same for a while.
    EXPECT_TRUE(WaitUntil(
        [&] {
          for (int Count = 0; Count < 5; ++Count)
            if (Server.CaptureStreamsOfThisProcess() != 1) return false;
          return true;
        },
        5000));
    Form.reset();
    EXPECT_TRUE(WaitUntil([&] { return Server.CaptureStreamsOfThisProcess() == 0; }, 5000));
  }
  EXPECT_LE(Watch.Most(), 1) << "two capture streams at once";
}
