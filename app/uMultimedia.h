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
int IndexOfDevice(const std::string& AName);
int IndexOfDeviceLine(const std::string& AName);
void FillDeviceList();
void FillDeviceLineList(int AIndex, const std::string& AName);
void SelectDevice(int AIndex, const std::string& AName);
void SelectDeviceLine(int AIndex, const std::string& AName);
void InitVumeter();
void ResetPeaks();
void SetVuVertical(bool AVertical);
void SetVuDotMode(bool ADotMode);
