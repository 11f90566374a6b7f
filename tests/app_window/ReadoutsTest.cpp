#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>

#include "ALPPMMeter.h"
#include "ActionMarks.h"
#include "WindowFixture.h"
#include "qzVumeter.h"
#include "uUserPrefs.h"

namespace {

struct TReadoutFixture : TWindowFixture {
  void SetUp() override {
    TWindowFixture::SetUp();
    MakeWindow();
  }
  void Report(int AChannel, double AValue) {
    Form->ALPPMMeter1ValueChange(Form->ALPPMMeter1.get(), AChannel, AValue, 0, 32767);
  }
};

}  // namespace

TEST_F(TReadoutFixture, ValueReportsTurnIntoLedValuesAndReadouts) {
  struct Case {
    int Gain;
    double Value;
    int Led;
    const char* Percent;
    const char* Dbfs;
  };
  const Case Cases[] = {
      {100, 16383.5, 50, "50 %", "-12.0 dBFS"}, {100, 32734.233, 99, "99 %", "-6.0 dBFS"},
      {120, 32767, 100, "100 %", "-6.0 dBFS"},  {100, 327.66, 0, "0 %", "-46.0 dBFS"},
      {0, 32767, 0, "0 %", "-6.0 dBFS"},        {100, 0, 0, "0 %", "-96.3 dBFS"},
  };
  for (const auto& C : Cases) {
    Form->tbLevelLeft->setValue(C.Gain);
    Form->ActShowPeakPercentExecute(Form->ActShowPeakPercent);
    Report(0, C.Value);
    Report(1, 0);
    EXPECT_EQ(Form->Vumeter->GetLeftValue(), C.Led) << C.Value;
    EXPECT_EQ(Form->lblLeft->text().toStdString(), C.Percent) << C.Value;
    Form->ActShowPeakDBFSExecute(Form->ActShowPeakDBFS);
    Report(0, C.Value);
    EXPECT_EQ(Form->lblLeft->text().toStdString(), C.Dbfs) << C.Value;
  }
  // The peak read-out is gain-scaled: 120 % of full scale.
  Form->ActPeakResetExecute(Form->ActPeakReset);
  Form->tbLevelLeft->setValue(120);
  Report(0, 32767);
  EXPECT_EQ(Form->lblPeakLeft->text(), "-4.4 dBFS");
  // Each current read-out shows its own channel.
  Form->tbLevelLeft->setValue(100);
  Report(0, 16384);
  Report(1, 32767);
  EXPECT_EQ(Form->lblLeft->text(), "-12.0 dBFS");
  EXPECT_EQ(Form->lblRight->text(), "-6.0 dBFS");
}

TEST_F(TReadoutFixture, DecibelsUseTheLocalesDecimalSeparator) {
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  Form->ActShowPeakDBFSExecute(Form->ActShowPeakDBFS);
  Report(0, 16384);
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(Form->lblLeft->text(), "-12,0 dBFS");
}

TEST_F(TReadoutFixture, ReportsAreIgnoredWhileLoading) {
  Loading = true;
  Report(0, 32767);
  Loading = false;
  EXPECT_EQ(Form->Vumeter->GetLeftValue(), 0);
  EXPECT_EQ(VuState.PeakLeft, 0);
}

TEST_F(TReadoutFixture, PeakMemoryOffOnAndReset) {
  Form->ActShowPeakPercentExecute(Form->ActShowPeakPercent);
  if (!Checked(Form->ActShowPeak)) Form->ActShowPeakExecute(Form->ActShowPeak);
  Report(0, 32767);
  Report(0, 16383.5);
  EXPECT_EQ(Form->Vumeter->GetLeftPeak(), 100);
  EXPECT_EQ(Form->lblPeakLeft->text(), "100 %");

  // Off: labels and button hidden, LED peaks set to the current values.
  Form->ActShowPeakExecute(Form->ActShowPeak);
  EXPECT_FALSE(UserPrefs.ShowPeak);
  EXPECT_TRUE(Form->lblPeakLeft->isHidden());
  EXPECT_TRUE(Form->btnPeakReset->isHidden());
  EXPECT_EQ(Form->Vumeter->GetLeftPeak(), 50);
  Report(0, 30000);  // measured while off: the remembered peak still rises
  Form->ActShowPeakExecute(Form->ActShowPeak);
  EXPECT_FALSE(Form->btnPeakReset->isHidden());
  EXPECT_EQ(Form->Vumeter->GetLeftPeak(), 50);  // the LED peak did not rise while off
  EXPECT_EQ(VuState.PeakLeft, 32767);

  // Reset: the LED peak takes the current value, the remembered peak 0.
  Form->ActPeakResetExecute(Form->ActPeakReset);
  EXPECT_EQ(Form->Vumeter->GetLeftPeak(), Form->Vumeter->GetLeftValue());
  EXPECT_EQ(VuState.PeakLeft, 0);
  Form->ActShowPeakDBFSExecute(Form->ActShowPeakDBFS);
  Report(0, 0);
  EXPECT_EQ(Form->lblPeakLeft->text(), "-96.3 dBFS");
}

TEST_F(TReadoutFixture, UnitAndGainHandlers) {
  Form->ActShowPeakPercentExecute(Form->ActShowPeakPercent);
  Form->ActShowPeakPercentExecute(Form->ActShowPeakPercent);
  EXPECT_FALSE(UserPrefs.ShowPeakDBFS);
  EXPECT_TRUE(Checked(Form->ActShowPeakPercent));
  EXPECT_FALSE(Checked(Form->ActShowPeakDBFS));
  // No sender: the stored unit is applied, nothing is stored.
  UserPrefs.ShowPeakDBFS = true;
  Form->ActShowPeakPercentExecute(nullptr);
  EXPECT_TRUE(Checked(Form->ActShowPeakDBFS));
  EXPECT_FALSE(Checked(Form->ActShowPeakPercent));

  Form->tbLevelRight->setValue(80);
  EXPECT_EQ(UserPrefs.InLevelCoefRight, 80);
  EXPECT_EQ(Form->lblLevelCoefRight->text(), "80 %");
  const int Stored = UserPrefs.InLevelCoefLeft;
  Form->tbLevelLeftChange(nullptr);
  Form->tbLevelLeftChange(Form->lblLeft);
  EXPECT_EQ(UserPrefs.InLevelCoefLeft, Stored);
}
