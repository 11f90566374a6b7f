/*
 * Checks that a new main window applies the stored preferences. Each test passes preferences-file
 * text to MakeWindow, or none for a first start, then reads the controls, the audio components and
 * UserPrefs. A stored gain is pulled into the slider's range and written back to UserPrefs. A
 * negative delay reaches the delay line as 0, yet is saved again unchanged when the window closes.
 */
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include "ALAudioOut.h"
#include "ALDelayLine.h"
#include "ALPPMMeter.h"
#include "ActionMarks.h"
#include "WindowFixture.h"
#include "qzVumeter.h"
#include "uUserPrefs.h"

// With no stored text, every value checked here is a default: 100 for gains and delays, 300 for
// the release.
TEST_F(TWindowFixture, AFirstStartAppliesTheDefaults) {
  MakeWindow();
  EXPECT_FALSE(Form->pnlConf->isHidden());
  EXPECT_TRUE(Form->pnlLevel->isHidden());
  EXPECT_TRUE(Form->Vumeter->GetPeakShow());
  EXPECT_FALSE(Form->btnPeakReset->isHidden());
  EXPECT_TRUE(Checked(Form->ActShowPeakPercent));
  EXPECT_EQ(Form->tbLevelLeft->value(), 100);
  EXPECT_EQ(Form->lblLevelCoefLeft->text(), "100 %");
  EXPECT_EQ(Form->ALPPMMeter1->GetHalfLife(), 300);
  EXPECT_EQ(Form->ALDelayLine1->DelayValue().GetValue(), 100);
  EXPECT_EQ(Form->ALDelayLine2->DelayValue().GetValue(), 100);
  EXPECT_FALSE(Form->cbMonitor->isChecked());
  EXPECT_FALSE(Form->ALAudioOut1->InputPin().IsConnected());
  EXPECT_EQ(Form->lblDebug->text(), "Out = 100 - Vu = 100");
  EXPECT_FALSE(Loading);
}

TEST_F(TWindowFixture, StoredGainsAreClampedByTheSliders) {
  struct Case {
    int Stored, Position;
    const char* Label;
  };
  // The slider holds 0 to 120: a stored 150 puts it at 120, and -5 puts it at 0.
  for (auto C : {Case{100, 100, "100 %"}, Case{80, 80, "80 %"}, Case{150, 120, "120 %"},
                 Case{-5, 0, "0 %"}}) {
    // The window and UserPrefs are reset for each case, so no earlier case's values carry into the
    // next build.
    Form.reset();
    UserPrefs = TUserPrefs{};
    MakeWindow("[AudioSource]\nInLevelCoefLeft=" + std::to_string(C.Stored) + "\n");
    EXPECT_EQ(Form->tbLevelLeft->value(), C.Position) << C.Stored;
    // The clamped position replaces the stored value in UserPrefs as well.
    EXPECT_EQ(UserPrefs.InLevelCoefLeft, C.Position) << C.Stored;
    EXPECT_EQ(Form->lblLevelCoefLeft->text().toStdString(), C.Label) << C.Stored;
  }
}

TEST_F(TWindowFixture, StoredPeakMemoryMonitorAndDelaysAreApplied) {
  MakeWindow(
      "[AudioDevice]\nShowPeak=0\nSyncDelayOut=-20\nSyncDelayVu=70\nOutMonitorEnabled=1\n"
      "[GUI]\nGUIShowPnlLevel=1\n");
  EXPECT_FALSE(Form->Vumeter->GetPeakShow());
  EXPECT_TRUE(Form->lblPeakLeft->isHidden());
  EXPECT_TRUE(Form->btnPeakReset->isHidden());
  EXPECT_FALSE(Form->pnlLevel->isHidden());
  EXPECT_TRUE(Form->cbMonitor->isChecked());
  EXPECT_EQ(Form->ALAudioOut1->InputPin().GetSource(), &Form->ALDelayLine1->OutputPin());
  // The status shows what the lines hold, so Out reads 0 and not the stored -20.
  EXPECT_EQ(Form->lblDebug->text(), "Out = 0 - Vu = 70");

  // The negative delay reaches the line as 0, and is kept as it was stored.
  EXPECT_EQ(Form->ALDelayLine1->DelayValue().GetValue(), 0);
  EXPECT_EQ(Form->seSyncDelay->value(), -20);
  // Closing the window saves the preferences, so the file can then be searched for the kept value.
  EXPECT_TRUE(Form->close());
  EXPECT_NE(ReadIni().find("SyncDelayOut=-20\n"), std::string::npos) << ReadIni();
}
