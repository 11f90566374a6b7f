// The program against a private sound server: a half-scale tone played into
// the server's null sink, captured from its monitor, shows on the display.
#include <QComboBox>
#include <QLabel>
#include <chrono>
#include <thread>

#include "PulseTestServer.h"
#include "WindowFixture.h"
#include "qzVumeter.h"

TEST_F(TWindowFixture, AHalfScaleToneShowsAtFiftyPercentAndClosingSavesThePreferences) {
  TPulseTestServer Server;
  Server.Start();
  const std::string Tone = WriteToneFile(Server.Folder(), 30, 16384, 16384);
  TPulseTestPlayer Player(Server, Tone);
  // Let the idle sink's monitor start delivering.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  MakeWindow();
  auto Near50 = [](int V) { return V >= 49 && V <= 51; };
  const bool Shown = WaitUntil(
      [&] {
        return Near50(Form->Vumeter->GetLeftValue()) && Near50(Form->Vumeter->GetRightValue()) &&
               Form->lblLeft->text() == QString("%1 %").arg(Form->Vumeter->GetLeftValue());
      },
      3000);
  EXPECT_TRUE(Shown) << Form->Vumeter->GetLeftValue() << " " << Form->Vumeter->GetRightValue()
                     << " " << Form->lblLeft->text().toStdString();
  // The device list is the server's sources, by description.
  EXPECT_GE(Form->lstDevices->findText("Monitor of TestSink"), 0);
  // A first start reads out in percent (the default preference).
  EXPECT_EQ(Form->lblRight->text(), QString("%1 %").arg(Form->Vumeter->GetRightValue()));

  EXPECT_TRUE(Form->close());
  const std::string Ini = ReadIni();
  for (const char* Key : {"Device=", "DeviceLine=", "GUIShowPnlConfig=", "GUIShowPnlLevel=",
                          "ShowPeak=", "ShowPeakDBFS=", "InLevelCoefLeft=", "InLevelCoefRight=",
                          "VuDecayTime=", "SyncDelayOut=", "SyncDelayVu=", "OutMonitorEnabled="})
    EXPECT_NE(Ini.find(Key), std::string::npos) << Key << " in\n" << Ini;
}
