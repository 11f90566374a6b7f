#include "uApplyUserPrefs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include "ALDelayLine.h"
#include "ActionMarks.h"
#include "frmMain.h"
#include "uMultimedia.h"
#include "uUserPrefs.h"

void ApplyUserPrefs() {
  TfmMain& F = *fmMain;
  SelectStoredDeviceAndLine(UserPrefs.Device, UserPrefs.DeviceLine);

  SetChecked(F.ActShowPnlConfig, UserPrefs.GUIShowPnlConfig);
  F.ActShowPnlConfigExecute(nullptr);
  SetChecked(F.ActShowPnlLevel, UserPrefs.GUIShowPnlLevel);
  F.ActShowPnlLevelExecute(nullptr);
  SetChecked(F.ActShowPeak, UserPrefs.ShowPeak);
  F.ActShowPeakExecute(nullptr);
  SetChecked(F.ActShowPeakDBFS, UserPrefs.ShowPeakDBFS);
  F.ActShowPeakDBFSExecute(nullptr);

  // The sliders clamp to 0..120 and report only a change of position.
  F.tbLevelLeft->setValue(UserPrefs.InLevelCoefLeft);
  F.tbLevelRight->setValue(UserPrefs.InLevelCoefRight);

  // The release box holds its value within 10..20000 ms, so the meter gets
  // a release it can work with and the preference what the meter got.
  F.seHalfLive->setValue(UserPrefs.VuDecayTime);
  F.seHalfLiveChange(nullptr);

  F.ALDelayLine1->DelayValue().SetValue(int64_t{UserPrefs.SyncDelayOut});
  F.ALDelayLine2->DelayValue().SetValue(int64_t{UserPrefs.SyncDelayVu});
  {
    QSignalBlocker Block(F.seSyncDelay);
    F.seSyncDelay->setValue(F.seSyncDelayTag == 0 ? UserPrefs.SyncDelayOut : UserPrefs.SyncDelayVu);
  }
  F.seSyncDelayChange(nullptr);
  F.WriteDelayStatus();

  // A change of the box's state runs its handler once already.
  F.cbMonitor->setChecked(UserPrefs.OutMonitorEnabled);
  F.cbMonitorClick(F.cbMonitor);
}
