/*
 * Tests how the main window fills its device and line lists from a recorder built on a fake device
 * backend, matches the names stored in the preferences file against them, and hands the choice to
 * the capture. The fixture installs a recorder factory whose recorders share the fixture's call
 * record and reachability flag. Each test writes preferences text through MakeWindow, then
 * compares list items, selections, UserPrefs and the capture's device name with the names the fake
 * backend lists.
 */
#include <QComboBox>

#include "ALAudioIn.h"
#include "FakeRecorder.h"
#include "WindowFixture.h"
#include "uMultimedia.h"
#include "uUserPrefs.h"

namespace {

struct TSelectionFixture : TWindowFixture {
  TFakeRecorderCalls Calls;
  // The factory reads this each time it builds a recorder, so a test that wants no server sets it
  // before MakeWindow.
  bool Reachable = true;

  void SetUp() override {
    TWindowFixture::SetUp();
    // The lambda holds this fixture's pointer, which is why TearDown replaces it with an empty
    // factory.
    SetRecorderFactory([this] {
      return std::make_unique<TCAudioRecord>(
          std::make_unique<TFakeDeviceBackend>(Calls, Reachable));
    });
  }
  void TearDown() override {
    // The base TearDown destroys the window, and with it the recorder, before the factory is
    // cleared.
    TWindowFixture::TearDown();
    SetRecorderFactory({});
  }
  // Collects the texts in list order, so a whole list can be compared with Devices or Lines.
  std::vector<std::string> Items(QComboBox* AList) {
    std::vector<std::string> Texts;
    for (int I = 0; I < AList->count(); ++I) Texts.push_back(AList->itemText(I).toStdString());
    return Texts;
  }
  std::string CaptureDevice() { return Form->ALAudioIn1->Device().GetDeviceName(); }
};

// The names the fake backend lists, in its order.
const std::vector<std::string> Devices = {"Built-in Audio", "USB Headset"};
const std::vector<std::string> Lines = {"Microphone", "Line In"};

}  // namespace

TEST_F(TSelectionFixture, AFirstStartListsTheDevicesAndSelectsNoStoredOne) {
  MakeWindow();
  EXPECT_EQ(Items(Form->lstDevices), Devices);
  // Device 0 was selected while the lists were filled and named to the
  // capture; the empty stored name then finds no item, and the recorder
  // refuses the index -1, so the rest stays as it was.
  EXPECT_EQ(CaptureDevice(), "Built-in Audio");
  EXPECT_EQ(Form->lstDevices->currentIndex(), -1);
  EXPECT_EQ(Items(Form->lstDeviceLines), Lines);
  EXPECT_EQ(UserPrefs.Device, "");
  EXPECT_EQ(UserPrefs.DeviceLine, "");
  // Exactly one volume call reached the backend, for the first device at 100.
  EXPECT_EQ(Calls.Volumes, (std::vector<std::pair<std::string, int>>{{"builtin", 100}}));
}

TEST_F(TSelectionFixture, AStoredDeviceIsFoundWhateverItsLetterCase) {
  // The stored name differs only in letter case; UserPrefs ends up with the listed spelling.
  MakeWindow("[AudioDevice]\nDevice=usb HEADSET\n");
  EXPECT_EQ(Form->lstDevices->currentIndex(), 1);
  EXPECT_EQ(UserPrefs.Device, "USB Headset");
  EXPECT_EQ(CaptureDevice(), "USB Headset");
  // With the second device selected the line list is empty.
  EXPECT_TRUE(Items(Form->lstDeviceLines).empty());
}

TEST_F(TSelectionFixture, StoredNamesThatAreGoneAreKept) {
  MakeWindow("[AudioDevice]\nDevice=Gone\nDeviceLine=Nope\n");
  EXPECT_EQ(UserPrefs.Device, "Gone");
  EXPECT_EQ(UserPrefs.DeviceLine, "Nope");
  EXPECT_EQ(Items(Form->lstDeviceLines), Lines);

  // UserPrefs is global, so it is reset along with the window; the second window then reads only
  // the new preferences text.
  Form.reset();
  UserPrefs = TUserPrefs{};
  MakeWindow("[AudioDevice]\nDevice=Built-in Audio\nDeviceLine=Nope\n");
  EXPECT_EQ(UserPrefs.Device, "Built-in Audio");
  // The device is known but the line is not: no line is selected, yet its stored name remains.
  EXPECT_EQ(Form->lstDeviceLines->currentIndex(), -1);
  EXPECT_EQ(UserPrefs.DeviceLine, "Nope");
}

TEST_F(TSelectionFixture, AStoredLineIsSelectedAtTheServer) {
  MakeWindow("[AudioDevice]\nDevice=Built-in Audio\nDeviceLine=line in\n");
  EXPECT_EQ(Form->lstDeviceLines->currentIndex(), 1);
  ASSERT_FALSE(Calls.Ports.empty());
  // The last port call names the device's backend name and the line's; "line in" matched "Line In"
  // whatever its case.
  EXPECT_EQ(Calls.Ports.back(), (std::pair<std::string, std::string>{"builtin", "line"}));
}

TEST_F(TSelectionFixture, PickingADeviceStoresItAndItsFirstLine) {
  MakeWindow("[AudioDevice]\nDevice=USB Headset\n");
  Form->lstDevices->setCurrentIndex(0);
  // The change handler is called explicitly, with the list as sender, after the index is set.
  Form->lstDevicesChange(Form->lstDevices);
  EXPECT_EQ(UserPrefs.Device, "Built-in Audio");
  // Picking a device also stores its first line.
  EXPECT_EQ(UserPrefs.DeviceLine, "Microphone");
  EXPECT_EQ(CaptureDevice(), "Built-in Audio");
  Form->lstDeviceLines->setCurrentIndex(1);
  Form->lstDeviceLinesChange(Form->lstDeviceLines);
  EXPECT_EQ(UserPrefs.DeviceLine, "Line In");
}

TEST_F(TSelectionFixture, WithoutAServerTheListsAreEmptyAndTheNamesSurvive) {
  Reachable = false;
  MakeWindow("[AudioDevice]\nDevice=Foo\nDeviceLine=Bar\n");
  EXPECT_EQ(Form->lstDevices->count(), 0);
  EXPECT_EQ(Form->lstDeviceLines->count(), 0);
  EXPECT_EQ(CaptureDevice(), "");
  // Closing succeeds and writes the preferences file, which still holds the unlisted names.
  EXPECT_TRUE(Form->close());
  const std::string Ini = ReadIni();
  EXPECT_NE(Ini.find("Device=Foo"), std::string::npos) << Ini;
  EXPECT_NE(Ini.find("DeviceLine=Bar"), std::string::npos) << Ini;
}
