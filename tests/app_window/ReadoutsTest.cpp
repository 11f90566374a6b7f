#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <cmath>
#include <numbers>

#include "ALPPMMeter.h"
#include "ActionMarks.h"
#include "StreamFixture.h"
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

TEST_F(TReadoutFixture, ALongSilenceAfterAToneReadsSilenceSteadily) {
  // The window's own meter, fed here instead of by the capture.
  TTestStream Stream;
  Stream.Pin.Connect(Form->ALPPMMeter1->InputPin());
  Stream.Start();
  Form->ActShowPeakDBFSExecute(Form->ActShowPeakDBFS);
  constexpr uint32_t Buffer = 512;  // what the capture delivers
  auto Send = [&](double ASeconds, double AAmplitude) {
    for (int64_t N = std::llround(ASeconds * 44100 / Buffer); N > 0; --N)
      Stream.Send(Buffer, [AAmplitude](int64_t AFrame, int) {
        return static_cast<int32_t>(
            std::lround(AAmplitude * std::sin(2 * std::numbers::pi * 1000 * AFrame / 44100.0)));
      });
  };

  Send(1, 16384);
  EXPECT_EQ(Form->lblLeft->text(), "-12.0 dBFS");
  Form->ActPeakResetExecute(Form->ActPeakReset);

  // A minute of digital silence, watched period by period once the meter's
  // value has fallen below one step.
  const QString Silence = "-96.3 dBFS";
  int Watched = 0;
  for (int Second = 0; Second < 60; ++Second)
    for (int Period = 0; Period < 10; ++Period) {
      // The remembered peaks, reset during the silence, read the same.
      const bool PeaksReset = Second >= 30;
      if (Second == 30 && Period == 0) Form->ActPeakResetExecute(Form->ActPeakReset);
      Send(0.1, 0);
      if (Form->ALPPMMeter1->GetChannelValue(0) >= 1) continue;
      ++Watched;
      ASSERT_EQ(Form->lblLeft->text(), Silence) << Second << " s";
      ASSERT_EQ(Form->lblRight->text(), Silence) << Second << " s";
      if (PeaksReset) {
        ASSERT_EQ(Form->lblPeakLeft->text(), Silence) << Second << " s";
        ASSERT_EQ(Form->lblPeakRight->text(), Silence) << Second << " s";
      }
    }
  // The meter went on reporting values below one step, nearly all the minute.
  EXPECT_GT(Watched, 500);
  EXPECT_LT(Form->ALPPMMeter1->GetChannelValue(0), 1e-30);
}
