// The user's preferences kept from one run to the next, and their INI file.
//
// The main window's handlers store into UserPrefs while the program runs;
// the file is read once at start-up (LoadUserPrefs) and written at every
// close request (SaveUserPrefs). Main thread only; no lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct TUserPrefs {
  // The selected capture device and its mixer input line, as the lists show
  // them.
  std::string Device;
  std::string DeviceLine;
  // The configuration panel (top) and the level panel (bottom) are shown.
  bool GUIShowPnlConfig = false;
  bool GUIShowPnlLevel = false;
  // Peak memory is on.
  bool ShowPeak = false;
  // Read-outs in dBFS (true) or in percent (false).
  bool ShowPeakDBFS = false;
  // Channel gains in percent, the gain sliders' positions.
  int32_t InLevelCoefLeft = 0;
  int32_t InLevelCoefRight = 0;
  // Release time of the meter in milliseconds.
  int32_t VuDecayTime = 0;
  // Delays of the "Out" and "Vu" delay lines in milliseconds.
  int32_t SyncDelayOut = 0;
  int32_t SyncDelayVu = 0;
  // The monitor output is linked to the "Out" delay line.
  bool OutMonitorEnabled = false;
};

// The one record of the run: empty texts, false and 0 until the load.
extern TUserPrefs UserPrefs;

// Set by LoadUserPrefs once it has read the file. SaveUserPrefs writes
// nothing while it is clear: a run that stopped before its load would
// otherwise replace the stored preferences with the empty initial values.
extern bool UserPrefsLoaded;

// What the window does with the preferences once they are read.
using TApplyUserPrefs = std::function<void()>;

// Reads the twelve preferences from the INI file AFileName into UserPrefs,
// each key that is absent or not a whole number where one is expected
// giving its default, and sets UserPrefsLoaded. Then calls AApplyUserPrefs
// when one is given: the window passes its ApplyUserPrefs, which puts the
// record into the window and the components. Missing or unreadable files
// give the defaults; nothing is reported.
void LoadUserPrefs(const std::string& AFileName, const TApplyUserPrefs& AApplyUserPrefs = {});

// Writes the twelve preferences of UserPrefs to the INI file AFileName,
// keeping every other line of the file. Does nothing when UserPrefsLoaded is
// clear. Raises EIniFileException ("Impossible d'écrire dans <AFileName>")
// when the file cannot be written; the old file then stays as it was.
void SaveUserPrefs(const std::string& AFileName);
