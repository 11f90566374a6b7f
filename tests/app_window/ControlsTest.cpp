/*
 * Checks how the main window's controls act on the audio components and on UserPrefs. Each fixture
 * test starts from a first-start window. The release box, the delay box, the delay label and the
 * Monitor box each set a component and the matching preference. One test builds its windows
 * itself, so that each case starts from the default delay. Keyboard input comes through QTest, so
 * typed text and an emptied box go the same way a user's would.
 */
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include "ALAudioOut.h"
#include "ALDelayLine.h"
#include "ALPPMMeter.h"
#include "WindowFixture.h"
#include "uUserPrefs.h"

namespace {

struct TControlsFixture : TWindowFixture {
  void SetUp() override {
    TWindowFixture::SetUp();
    MakeWindow();
  }
  // True only while the output's input pin takes its samples from the first delay line's output
  // pin.
  bool MonitorLinked() {
    return Form->ALAudioOut1->InputPin().GetSource() == &Form->ALDelayLine1->OutputPin();
  }
};

}  // namespace

TEST_F(TControlsFixture, TheReleaseReachesTheMeterWithinItsRange) {
  // Pairs of typed value and expected release: 0 and -5 are raised to 10, and 50000 is lowered to
  // 20000.
  const std::pair<int, int> Cases[] = {{1000, 1000}, {0, 10}, {-5, 10}, {50000, 20000}};
  for (auto [Typed, Got] : Cases) {
    Form->seHalfLive->setValue(Typed);
    EXPECT_EQ(Form->ALPPMMeter1->GetHalfLife(), Got) << Typed;
    EXPECT_EQ(UserPrefs.VuDecayTime, Got) << Typed;
  }
}

TEST_F(TControlsFixture, TheDelayControlSetsTheLineItNames) {
  Form->seSyncDelay->setValue(250);
  EXPECT_EQ(Form->ALDelayLine1->DelayValue().GetValue(), 250);
  EXPECT_EQ(UserPrefs.SyncDelayOut, 250);
  EXPECT_EQ(Form->lblDebug->text(), "Out (On) = 250 - Vu (On) = 100");

  // The label switches to the other line: nothing is set or stored.
  UserPrefs.SyncDelayVu = 100;
  // The click handler is called directly, with the label passed as the sender.
  Form->lblSyncClick(Form->lblSync);
  EXPECT_EQ(Form->lblSync->text(), "Retard Vu");
  // The box reloads the other line's stored delay, which is why SyncDelayVu is set to 100 first.
  EXPECT_EQ(Form->seSyncDelay->value(), 100);
  EXPECT_EQ(Form->lblDebug->text(), "Out = 250 - Vu = 100");
  EXPECT_EQ(UserPrefs.SyncDelayOut, 250);
  EXPECT_EQ(Form->ALDelayLine1->DelayValue().GetValue(), 250);

  // After the switch, the box sets the second line and SyncDelayVu, and leaves the first line
  // alone.
  Form->seSyncDelay->setValue(40);
  EXPECT_EQ(Form->ALDelayLine2->DelayValue().GetValue(), 40);
  EXPECT_EQ(UserPrefs.SyncDelayVu, 40);
  Form->lblSyncClick(Form->lblSync);
  EXPECT_EQ(Form->lblSync->text(), "Retard Out");
  EXPECT_EQ(Form->seSyncDelay->value(), 250);

  // The control offers no more than a delay line holds.
  EXPECT_EQ(Form->seSyncDelay->maximum(), TfmMain::MaxSyncDelay());
}

TEST_F(TControlsFixture, ATypedNegativeDelayLeavesTheLineAtZeroAndIsStoredAsTyped) {
  // Ctrl+A selects the whole text, so the typed characters replace it rather than being appended.
  QTest::keyClick(Form->seSyncDelay, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(Form->seSyncDelay, "-500");
  EXPECT_EQ(Form->seSyncDelay->value(), -500);
  EXPECT_EQ(Form->ALDelayLine1->DelayValue().GetValue(), 0);
  EXPECT_EQ(Form->lblDebug->text(), "Out (On) = 0 - Vu (On) = 100");
  EXPECT_TRUE(Form->close());
  // The saved file keeps -500 as typed, while the line holds 0.
  EXPECT_NE(ReadIni().find("SyncDelayOut=-500\n"), std::string::npos) << ReadIni();
}

TEST_F(TControlsFixture, MonitorLinksAndUnlinksTheOutput) {
  Form->cbMonitor->setChecked(true);
  EXPECT_TRUE(MonitorLinked());
  EXPECT_TRUE(UserPrefs.OutMonitorEnabled);
  Form->cbMonitor->setChecked(false);
  EXPECT_FALSE(Form->ALAudioOut1->InputPin().IsConnected());
  EXPECT_FALSE(UserPrefs.OutMonitorEnabled);
}

// Uses the plain fixture, so that each case can delete the preferences file and build a
// first-start window whose box shows "100".
TEST_F(TWindowFixture, EmptyingTheDelayBoxSetsAndStoresZero) {
  struct Case {
    bool Vu;
    const char* Status;
    const char* Stored;
  };
  for (auto C : {Case{false, "Out (On) = 0 - Vu (On) = 100", "SyncDelayOut=0"},
                 Case{true, "Out (On) = 100 - Vu (On) = 0", "SyncDelayVu=0"}}) {
    SCOPED_TRACE(C.Vu ? "Vu" : "Out");
    Form.reset();
    UserPrefs = TUserPrefs{};
    QFile::remove(QString::fromStdString(IniPath()));
    MakeWindow();
    // For the Vu case, one label click points the box at the second line before editing.
    if (C.Vu) Form->lblSyncClick(Form->lblSync);
    TALDelayLine& Line = C.Vu ? *Form->ALDelayLine2 : *Form->ALDelayLine1;
    // A reference, so each check below reads the preference as it stands at that moment.
    const int32_t& Preference = C.Vu ? UserPrefs.SyncDelayVu : UserPrefs.SyncDelayOut;
    ASSERT_EQ(Form->seSyncDelay->text(), "100");

    // The user selects the whole text and deletes it.
    QTest::keyClick(Form->seSyncDelay, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->seSyncDelay, Qt::Key_Backspace);
    EXPECT_EQ(Form->seSyncDelay->text(), "");
    EXPECT_EQ(Line.DelayValue().GetValue(), 0);
    EXPECT_EQ(Preference, 0);
    EXPECT_EQ(Form->lblDebug->text(), C.Status);

    // Editing ends with the box still empty: it shows the 0 that it set.
    QTest::keyClick(Form->seSyncDelay, Qt::Key_Return);
    EXPECT_EQ(Form->seSyncDelay->text(), "0");
    EXPECT_EQ(Line.DelayValue().GetValue(), 0);

    EXPECT_TRUE(Form->close());
    EXPECT_NE(ReadIni().find(C.Stored), std::string::npos) << ReadIni();
  }
}

TEST_F(TControlsFixture, TheEmptiedDelayBoxTakesTypedDigits) {
  QTest::keyClick(Form->seSyncDelay, Qt::Key_A, Qt::ControlModifier);
  // The box is emptied first, so the typed 75 is the whole text and reaches the first line and
  // SyncDelayOut.
  QTest::keyClick(Form->seSyncDelay, Qt::Key_Backspace);
  QTest::keyClicks(Form->seSyncDelay, "75");
  EXPECT_EQ(Form->ALDelayLine1->DelayValue().GetValue(), 75);
  EXPECT_EQ(UserPrefs.SyncDelayOut, 75);
}
