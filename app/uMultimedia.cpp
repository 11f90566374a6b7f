#include "uMultimedia.h"

#include <QComboBox>
#include <optional>

#include "ALAudioIn.h"
#include "ALPPMMeter.h"
#include "CAudioRecord.h"
#include "PulseDeviceBackend.h"
#include "PulseLoop.h"
#include "frmMain.h"
#include "qzVumeter.h"
#include "uUserPrefs.h"

namespace {

// The index of the first item whose text equals `AName`, letter case
// ignored; -1 when there is none.
int IndexOfItem(const QComboBox* AList, const std::string& AName) {
  const QString Name = QString::fromStdString(AName);
  for (int I = 0; I < AList->count(); ++I)
    if (AList->itemText(I).compare(Name, Qt::CaseInsensitive) == 0) return I;
  return -1;
}

// Appends `ACount` items named by `AName`, in order, and selects the first
// (nothing when there is none).
template <class TName>
void AppendItems(QComboBox* AList, int ACount, TName AName) {
  for (int I = 0; I < ACount; ++I) AList->addItem(QString::fromStdString(AName(I)));
  AList->setCurrentIndex(ACount > 0 ? 0 : -1);
}

// The text of an item; empty for an index outside the list.
std::string ItemText(const QComboBox* AList, int AIndex) {
  return AList->itemText(AIndex).toStdString();
}

TRecorderFactory& RecorderFactory() {
  static TRecorderFactory Factory;
  return Factory;
}

// The recorder over the program's connection; the lists are filled again
// each time the server has listed its sources.
std::unique_ptr<TCAudioRecord> MakeServerRecorder() {
  TfmMain* Form = fmMain;
  auto Refill = [Form] {
    QMetaObject::invokeMethod(
        Form, [] { RefillDeviceLists(); }, Qt::QueuedConnection);
  };
  return std::make_unique<TCAudioRecord>(
      std::make_unique<TPulseDeviceBackend>(*fmMain->Pulse, Refill));
}

int CaptureHolds = 0;
std::optional<std::string> HeldCaptureName;

// Gives the capture the device name, or keeps it for the end of a hold.
void NameCaptureDevice(const std::string& AName) {
  if (CaptureHolds)
    HeldCaptureName = AName;
  else
    fmMain->ALAudioIn1->Device().SetDeviceName(AName);
}

// Fills the lists and sets the recorder up; raises as InitAudioRecorder
// lets its steps raise.
void FillRecorderLists() {
  FillDeviceList();
  FillDeviceLineList(0, "");
  if (fmMain->rec) {
    fmMain->rec->SetFILEFORMAT(0);
    fmMain->rec->SetWaveFormatIdx(0);
    fmMain->rec->SetDeviceLineVolume(100);
  }
}

}  // namespace

TCaptureDeviceHold::TCaptureDeviceHold() { ++CaptureHolds; }

TCaptureDeviceHold::~TCaptureDeviceHold() {
  if (--CaptureHolds > 0 || !HeldCaptureName) return;
  const std::string Name = *HeldCaptureName;
  HeldCaptureName.reset();
  if (fmMain && fmMain->ALAudioIn1) fmMain->ALAudioIn1->Device().SetDeviceName(Name);
}

void SetRecorderFactory(TRecorderFactory AFactory) { RecorderFactory() = std::move(AFactory); }

void InitAudioRecorder() {
  try {
    fmMain->rec = RecorderFactory() ? RecorderFactory()() : MakeServerRecorder();
  } catch (...) {
    // Without a recorder the lists stay empty; the capture runs on the
    // default input.
  }
  FillRecorderLists();
}

void RefillDeviceLists() {
  if (!fmMain || !fmMain->rec) return;
  const std::string Device = UserPrefs.Device;
  const std::string Line = UserPrefs.DeviceLine;
  // As at start-up: the line chosen on the way is not stored, and the
  // capture moves only to the device chosen at the end.
  const bool WasLoading = Loading;
  Loading = true;
  {
    TCaptureDeviceHold Hold;
    fmMain->lstDevices->clear();
    fmMain->lstDeviceLines->clear();
    try {
      FillRecorderLists();
    } catch (...) {
      // The lists keep what they got, as at start-up.
    }
    UserPrefs.Device = Device;
    UserPrefs.DeviceLine = Line;
    SelectStoredDeviceAndLine(Device, Line);
  }
  Loading = WasLoading;
  if (!Device.empty() && IndexOfDevice(Device) == -1)
    ReportAudioFailure("le périphérique enregistré « " + Device +
                       " » ne figure pas parmi les sources du serveur");
  else if (!Line.empty() && IndexOfDeviceLine(Line) == -1)
    ReportAudioFailure("la ligne enregistrée « " + Line +
                       " » ne figure pas parmi les lignes de « " + Device + " »");
}

void SelectStoredDeviceAndLine(std::string ADevice, std::string ALine) {
  // Setting the index from code runs no handler.
  fmMain->lstDevices->setCurrentIndex(IndexOfDevice(ADevice));
  fmMain->lstDevicesChange(nullptr);
  fmMain->lstDeviceLines->setCurrentIndex(IndexOfDeviceLine(ALine));
  fmMain->lstDeviceLinesChange(nullptr);
}

int IndexOfDevice(const std::string& AName) { return IndexOfItem(fmMain->lstDevices, AName); }

int IndexOfDeviceLine(const std::string& AName) {
  return IndexOfItem(fmMain->lstDeviceLines, AName);
}

void FillDeviceList() {
  if (!fmMain->rec) return;
  TCAudioRecord& Rec = *fmMain->rec;
  AppendItems(fmMain->lstDevices, Rec.GetDeviceCount(),
              [&](int I) { return Rec.GetDeviceName(I); });
  SelectDevice(0, "");
}

void FillDeviceLineList(int AIndex, const std::string& AName) {
  fmMain->lstDeviceLines->clear();
  if (!fmMain->rec) return;
  if (AIndex == -1 && IndexOfDevice(AName) == -1) return;
  TCAudioRecord& Rec = *fmMain->rec;
  AppendItems(fmMain->lstDeviceLines, Rec.GetDeviceLineCount(),
              [&](int I) { return Rec.GetDeviceLineName(I); });
  SelectDeviceLine(0, "");
}

void SelectDevice(int AIndex, const std::string& AName) {
  if (AIndex == -1) AIndex = IndexOfDevice(AName);
  try {
    fmMain->rec->SetDeviceIndex(AIndex);
    UserPrefs.Device = ItemText(fmMain->lstDevices, AIndex);
    FillDeviceLineList(AIndex, "");
    NameCaptureDevice(ItemText(fmMain->lstDevices, AIndex));
  } catch (...) {
    // The selection stops here; nothing is reported.
  }
}

void SelectDeviceLine(int AIndex, const std::string& AName) {
  if (AIndex == -1) AIndex = IndexOfDeviceLine(AName);
  try {
    fmMain->rec->SetDeviceLineIndex(AIndex);
    if (!Loading) UserPrefs.DeviceLine = ItemText(fmMain->lstDeviceLines, AIndex);
  } catch (...) {
  }
}

void InitVumeter() {
  try {
    // The meter's input has one source: this replaces the link from the
    // "Vu" delay line, so the meter meters the capture undelayed.
    fmMain->ALPPMMeter1->InputPin().Connect(fmMain->ALAudioIn1->OutputPin());
  } catch (...) {
  }
  VuState.Margin = 16;
  fmMain->ActVuHorzExecute(nullptr);
  fmMain->ActVuBarExecute(nullptr);
  VuState.PeakLeft = 0;
  VuState.PeakRight = 0;
  fmMain->Vumeter->PeakReset();
}

void ResetPeaks() {
  fmMain->Vumeter->PeakReset();
  VuState.PeakLeft = 0;
  VuState.PeakRight = 0;
}

void SetVuVertical(bool AVertical) {
  VuState.Vertical = AVertical;
  const int H = fmMain->ClientHeight();
  const int W = fmMain->ClientWidth();
  fmMain->SetClientHeight(W);
  fmMain->SetClientWidth(H);
  fmMain->Vumeter->SetOrientation(AVertical ? voVertical : voHorizontal);
  fmMain->Vumeter->repaint();
}

void SetVuDotMode(bool ADotMode) {
  VuState.DotMode = ADotMode;
  fmMain->Vumeter->SetGraphType(ADotMode ? gtSpot : gtBar);
  fmMain->Vumeter->repaint();
}
