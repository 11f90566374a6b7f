// The recorder: lists the capture devices with their input lines and
// selects them by index.
//
// Devices are the sound server's sources, named by their descriptions, in
// the server's order; lines are the ports of the selected source, and
// selecting a line makes it the source's active port. A line volume of 100
// sets the source to unity. The file format and the wave format index are
// accepted and change nothing.
//
// Creating a recorder reaches no server; its first call does and raises
// EAudioDeviceError when there is none (or, over the sound server, when the
// server has not listed its sources yet). An index of -1 or past the end
// raises too. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioDeviceBackend.h"

class TCAudioRecord {
 public:
  explicit TCAudioRecord(std::unique_ptr<IAudioDeviceBackend> ABackend);
  ~TCAudioRecord();
  TCAudioRecord(const TCAudioRecord&) = delete;
  TCAudioRecord& operator=(const TCAudioRecord&) = delete;

  // Asks the server for its sources again and counts them.
  int GetDeviceCount();
  std::string GetDeviceName(int nID);
  // The selected device, -1 before the first selection.
  int GetDeviceIndex() const { return FDeviceIndex; }
  void SetDeviceIndex(int AValue);

  // The lines of the selected device; none before a device is selected.
  int GetDeviceLineCount();
  std::string GetDeviceLineName(int nID);
  int GetDeviceLineIndex() const { return FDeviceLineIndex; }
  void SetDeviceLineIndex(int AValue);

  void SetFILEFORMAT(int AValue);
  void SetWaveFormatIdx(int AValue);
  // Percent of unity for the selected device's source.
  void SetDeviceLineVolume(int AValue);

 private:
  // The sources as last listed; lists them at the first call.
  const std::vector<TAudioSourceInfo>& Sources();
  const TAudioSourceInfo& Device(int AIndex);
  const TAudioSourceInfo* SelectedDevice();

  std::unique_ptr<IAudioDeviceBackend> FBackend;
  std::optional<std::vector<TAudioSourceInfo>> FSources;
  int FDeviceIndex = -1;
  int FDeviceLineIndex = -1;
};
