/*
 * Maps the recorder's index calls onto the backend. The source list is fetched at the first call
 * that needs it and kept in FSources; only GetDeviceCount fetches it again. Every lookup checks
 * its index against the kept list and raises EAudioDeviceError when the index is out of range.
 * Selecting a device clears the line. Selecting a line sends the port to the backend before
 * storing the index, so a backend that raises leaves the old index in place.
 */
#include "CAudioRecord.h"

namespace {

// Rejects -1 and anything past the end: index 3 with 3 entries raises, and so does index 0 of an
// empty list.
void CheckIndex(int AIndex, size_t ACount, const char* AWhat) {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= ACount)
    throw EAudioDeviceError(std::string(AWhat) + " index out of range: " + std::to_string(AIndex));
}

}  // namespace

TCAudioRecord::TCAudioRecord(std::unique_ptr<IAudioDeviceBackend> ABackend)
    : FBackend(std::move(ABackend)) {}

TCAudioRecord::~TCAudioRecord() = default;

const std::vector<TAudioSourceInfo>& TCAudioRecord::Sources() {
  if (!FSources) FSources = FBackend->ListSources();
  return *FSources;
}

const TAudioSourceInfo& TCAudioRecord::Device(int AIndex) {
  const auto& List = Sources();
  CheckIndex(AIndex, List.size(), "Device");
  return List[static_cast<size_t>(AIndex)];
}

const TAudioSourceInfo* TCAudioRecord::SelectedDevice() {
  const auto& List = Sources();
  if (FDeviceIndex < 0 || static_cast<size_t>(FDeviceIndex) >= List.size()) return nullptr;
  return &List[static_cast<size_t>(FDeviceIndex)];
}

int TCAudioRecord::GetDeviceCount() {
  // A fresh list, so that the indices that follow match the server now.
  FSources = FBackend->ListSources();
  // Only an index past the end of the fresh list is cleared, together with its line. An index the
  // shorter list still holds is kept, even when the entries have moved.
  if (FDeviceIndex >= static_cast<int>(FSources->size())) {
    FDeviceIndex = -1;
    FDeviceLineIndex = -1;
  }
  return static_cast<int>(FSources->size());
}

std::string TCAudioRecord::GetDeviceName(int nID) { return Device(nID).Description; }

void TCAudioRecord::SetDeviceIndex(int AValue) {
  // Called only for its check, so a bad index raises before any field changes.
  Device(AValue);
  FDeviceIndex = AValue;
  FDeviceLineIndex = -1;
}

int TCAudioRecord::GetDeviceLineCount() {
  const TAudioSourceInfo* Selected = SelectedDevice();
  return Selected ? static_cast<int>(Selected->Ports.size()) : 0;
}

std::string TCAudioRecord::GetDeviceLineName(int nID) {
  const TAudioSourceInfo* Selected = SelectedDevice();
  // With no device selected the count is 0, so every index raises and Selected is never
  // dereferenced while null.
  CheckIndex(nID, Selected ? Selected->Ports.size() : 0, "Line");
  return Selected->Ports[static_cast<size_t>(nID)].Description;
}

void TCAudioRecord::SetDeviceLineIndex(int AValue) {
  const TAudioSourceInfo* Selected = SelectedDevice();
  CheckIndex(AValue, Selected ? Selected->Ports.size() : 0, "Line");
  FBackend->SetActivePort(Selected->Name, Selected->Ports[static_cast<size_t>(AValue)].Name);
  FDeviceLineIndex = AValue;
}

// Only lists the sources, so the call still raises when no list can be had yet.
void TCAudioRecord::SetFILEFORMAT(int) { Sources(); }

void TCAudioRecord::SetWaveFormatIdx(int) { Sources(); }

void TCAudioRecord::SetDeviceLineVolume(int AValue) {
  const TAudioSourceInfo* Selected = SelectedDevice();
  if (!Selected) throw EAudioDeviceError("No device selected");
  FBackend->SetVolumePercent(Selected->Name, AValue);
}
