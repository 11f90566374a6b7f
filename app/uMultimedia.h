// Routines of the shell that work on the main window through `fmMain`: the
// display start-up, the peak reset, orientation and mode, and the device
// and line selection.
#pragma once

#include <functional>
#include <memory>
#include <string>

class TCAudioRecord;

// Makes the recorder wrapper at start-up: the sound server's by default.
// Tests put a recorder over a fake device backend in its place.
using TRecorderFactory = std::function<std::unique_ptr<TCAudioRecord>()>;
void SetRecorderFactory(TRecorderFactory AFactory);

void InitAudioRecorder();
// The sound server has listed its sources: at start-up, or when it has come
// back. Fills both lists anew as at start-up, then selects the user's stored
// device and line again by name, keeping the stored names.
void RefillDeviceLists();
// Selects the device and then the line by name, as the stored preferences
// are applied (by value: the selection stores into the preferences).
void SelectStoredDeviceAndLine(std::string ADevice, std::string ALine);
int IndexOfDevice(const std::string& AName);
int IndexOfDeviceLine(const std::string& AName);
void FillDeviceList();
void FillDeviceLineList(int AIndex, const std::string& AName);
void SelectDevice(int AIndex, const std::string& AName);
void SelectDeviceLine(int AIndex, const std::string& AName);
// While one of these lives, the device names that the selection gives to
// the capture are held back; the last one reaches the capture when the last
// hold goes, so that the capture moves once, to where the selection ends.
class TCaptureDeviceHold {
 public:
  TCaptureDeviceHold();
  ~TCaptureDeviceHold();
  TCaptureDeviceHold(const TCaptureDeviceHold&) = delete;
  TCaptureDeviceHold& operator=(const TCaptureDeviceHold&) = delete;
};

void InitVumeter();
void ResetPeaks();
void SetVuVertical(bool AVertical);
void SetVuDotMode(bool ADotMode);
