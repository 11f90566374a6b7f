// String resources of the shell: the INI file's section and key names, the
// file names derived from the executable's and the INI write error.
#pragma once

#include <string_view>

// Sections of the preferences file.
inline constexpr std::string_view rsSectionAudioDevice = "AudioDevice";
inline constexpr std::string_view rsSectionGUI = "GUI";
inline constexpr std::string_view rsSectionAudioSource = "AudioSource";
inline constexpr std::string_view rsSectionVumeter = "Vumeter";

// Keys of the preferences file; each equals the name of its TUserPrefs field.
inline constexpr std::string_view rsKeyDevice = "Device";
inline constexpr std::string_view rsKeyDeviceLine = "DeviceLine";
inline constexpr std::string_view rsKeyShowPeak = "ShowPeak";
inline constexpr std::string_view rsKeyShowPeakDBFS = "ShowPeakDBFS";
inline constexpr std::string_view rsKeyGUIShowPnlLevel = "GUIShowPnlLevel";
inline constexpr std::string_view rsKeyGUIShowPnlConfig = "GUIShowPnlConfig";
inline constexpr std::string_view rsKeyInLevelCoefLeft = "InLevelCoefLeft";
inline constexpr std::string_view rsKeyInLevelCoefRight = "InLevelCoefRight";
inline constexpr std::string_view rsKeyVuDecayTime = "VuDecayTime";
inline constexpr std::string_view rsKeySyncDelayOut = "SyncDelayOut";
inline constexpr std::string_view rsKeySyncDelayVu = "SyncDelayVu";
inline constexpr std::string_view rsKeyOutMonitorEnabled = "OutMonitorEnabled";

// The preferences file takes the executable's name with this extension.
inline constexpr std::string_view rsIniFileExt = ".ini";
// The read-me, in the executable's folder.
inline constexpr std::string_view rsReadmeFileName = "a_lire.txt";
// The program's own folder under the user's configuration folder, where the
// preferences file goes when the executable's folder is not writable.
inline constexpr std::string_view rsConfigFolderName = "sonorelle";

// Message of a failed write of the INI file; %s stands for the file name.
inline constexpr std::string_view rsIniWriteError = "Impossible d'écrire dans %s";
