/*
 * Keeps the run's one preferences record and moves it between memory and the INI file.
 * LoadUserPrefs reads every key with its default into UserPrefs, lets its reader go, sets
 * UserPrefsLoaded and then calls the apply callback. SaveUserPrefs does nothing until that flag is
 * set; it then sets all keys on one TIniFile and commits them with UpdateFile.
 */
#include "uUserPrefs.h"

#include "IniFile.h"
#include "uRes.h"

TUserPrefs UserPrefs;
bool UserPrefsLoaded = false;

namespace {

// Values of a first start, when the file or a key is absent.
constexpr bool DefShowPeak = true;
constexpr bool DefShowPeakDBFS = false;
constexpr bool DefGUIShowPnlLevel = false;
constexpr bool DefGUIShowPnlConfig = true;
// One default for both channel gains: 100 percent.
constexpr int32_t DefInLevelCoef = 100;
constexpr int32_t DefVuDecayTime = 300;
// One default for both the "Out" and the "Vu" delay lines, in milliseconds.
constexpr int32_t DefSyncDelay = 100;
constexpr bool DefOutMonitorEnabled = false;

}  // namespace

// The keys are read and written in the same order, which gives a new file
// its sections in the order AudioDevice, GUI, AudioSource, Vumeter.

void LoadUserPrefs(const std::string& AFileName, const TApplyUserPrefs& AApplyUserPrefs) {
  {
    // The inner block ends the reader's life before the flag is set and before the window applies
    // the record.
    TIniFile Ini(AFileName);
    auto& P = UserPrefs;
    P.Device = Ini.ReadString(rsSectionAudioDevice, rsKeyDevice, "");
    P.DeviceLine = Ini.ReadString(rsSectionAudioDevice, rsKeyDeviceLine, "");
    P.ShowPeak = Ini.ReadBool(rsSectionAudioDevice, rsKeyShowPeak, DefShowPeak);
    P.ShowPeakDBFS = Ini.ReadBool(rsSectionAudioDevice, rsKeyShowPeakDBFS, DefShowPeakDBFS);
    P.GUIShowPnlLevel = Ini.ReadBool(rsSectionGUI, rsKeyGUIShowPnlLevel, DefGUIShowPnlLevel);
    P.GUIShowPnlConfig = Ini.ReadBool(rsSectionGUI, rsKeyGUIShowPnlConfig, DefGUIShowPnlConfig);
    P.InLevelCoefLeft = Ini.ReadInteger(rsSectionAudioSource, rsKeyInLevelCoefLeft, DefInLevelCoef);
    P.InLevelCoefRight =
        Ini.ReadInteger(rsSectionAudioSource, rsKeyInLevelCoefRight, DefInLevelCoef);
    P.VuDecayTime = Ini.ReadInteger(rsSectionVumeter, rsKeyVuDecayTime, DefVuDecayTime);
    // The delay keys sit in the AudioDevice section, not the Vumeter section.
    P.SyncDelayOut = Ini.ReadInteger(rsSectionAudioDevice, rsKeySyncDelayOut, DefSyncDelay);
    P.SyncDelayVu = Ini.ReadInteger(rsSectionAudioDevice, rsKeySyncDelayVu, DefSyncDelay);
    P.OutMonitorEnabled =
        Ini.ReadBool(rsSectionAudioDevice, rsKeyOutMonitorEnabled, DefOutMonitorEnabled);
  }
  // Set after the reads whether or not the file existed, so a later save writes at least the
  // defaults.
  UserPrefsLoaded = true;
  if (AApplyUserPrefs) AApplyUserPrefs();
}

void SaveUserPrefs(const std::string& AFileName) {
  if (!UserPrefsLoaded) return;
  TIniFile Ini(AFileName);
  const auto& P = UserPrefs;
  Ini.WriteString(rsSectionAudioDevice, rsKeyDevice, P.Device);
  Ini.WriteString(rsSectionAudioDevice, rsKeyDeviceLine, P.DeviceLine);
  Ini.WriteBool(rsSectionAudioDevice, rsKeyShowPeak, P.ShowPeak);
  Ini.WriteBool(rsSectionAudioDevice, rsKeyShowPeakDBFS, P.ShowPeakDBFS);
  Ini.WriteBool(rsSectionGUI, rsKeyGUIShowPnlLevel, P.GUIShowPnlLevel);
  Ini.WriteBool(rsSectionGUI, rsKeyGUIShowPnlConfig, P.GUIShowPnlConfig);
  Ini.WriteInteger(rsSectionAudioSource, rsKeyInLevelCoefLeft, P.InLevelCoefLeft);
  Ini.WriteInteger(rsSectionAudioSource, rsKeyInLevelCoefRight, P.InLevelCoefRight);
  Ini.WriteInteger(rsSectionVumeter, rsKeyVuDecayTime, P.VuDecayTime);
  Ini.WriteInteger(rsSectionAudioDevice, rsKeySyncDelayOut, P.SyncDelayOut);
  Ini.WriteInteger(rsSectionAudioDevice, rsKeySyncDelayVu, P.SyncDelayVu);
  Ini.WriteBool(rsSectionAudioDevice, rsKeyOutMonitorEnabled, P.OutMonitorEnabled);
  // All twelve keys reach the file in one replacement.
  Ini.UpdateFile();
}
