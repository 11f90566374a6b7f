// The main window: the configuration panel (device, line, gains, release,
// delay, monitor), the LED display and the level panel (read-outs, peak
// reset, delay status), its actions and menus, and the audio components that
// it owns and links: capture -> both delay lines, capture -> meter, and the
// "Out" delay line -> output while "Monitor" is ticked.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>

#include "ALCommonMeter.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;
class TALAudioIn;
class TALAudioOut;
class TALDelayLine;
class TALPPMMeter;
class TCAudioRecord;
class TPulseLoop;
class TqzVuMeter;

// The display state of the window.
struct TVuState {
  bool Vertical = false;
  bool DotMode = false;
  int32_t Margin = 0;
  double PeakLeft = 0;
  double PeakRight = 0;
};

class TfmMain : public QMainWindow {
 public:
  // `AExeName` stands for the executable's path when the preferences and
  // read-me files are looked for; empty: the running executable.
  explicit TfmMain(const QString& AExeName = {});
  ~TfmMain() override;

  // Components. The connection to the sound server comes first: the
  // capture, the output and the recorder run on it and go before it.
  std::unique_ptr<TPulseLoop> Pulse;
  std::unique_ptr<TCAudioRecord> rec;
  std::unique_ptr<TALAudioOut> ALAudioOut1;
  std::unique_ptr<TALPPMMeter> ALPPMMeter1;
  std::unique_ptr<TALDelayLine> ALDelayLine1;
  std::unique_ptr<TALDelayLine> ALDelayLine2;
  std::unique_ptr<TALAudioIn> ALAudioIn1;

  // Panels and controls.
  QFrame* pnlConf = nullptr;
  QFrame* pnlVu = nullptr;
  QFrame* pnlLevel = nullptr;
  QComboBox* lstDevices = nullptr;
  QComboBox* lstDeviceLines = nullptr;
  QSlider* tbLevelLeft = nullptr;
  QSlider* tbLevelRight = nullptr;
  QLabel* lblLevelCoefLeft = nullptr;
  QLabel* lblLevelCoefRight = nullptr;
  QSpinBox* seHalfLive = nullptr;
  QLabel* lblSync = nullptr;
  QSpinBox* seSyncDelay = nullptr;
  QCheckBox* cbMonitor = nullptr;
  TqzVuMeter* Vumeter = nullptr;
  QLabel* lblLeft = nullptr;
  QLabel* lblRight = nullptr;
  QLabel* lblPeakLeft = nullptr;
  QLabel* lblPeakRight = nullptr;
  QPushButton* btnPeakReset = nullptr;
  QLabel* lblDebug = nullptr;

  // Actions, in their list order.
  QAction* ActAppClose = nullptr;
  QAction* ActAppHelpIndex = nullptr;
  QAction* ActAppReadme = nullptr;
  QAction* ActAppAbout = nullptr;
  QAction* ActOptions = nullptr;
  QAction* ActVuHorz = nullptr;
  QAction* ActVuVert = nullptr;
  QAction* ActVuBar = nullptr;
  QAction* ActVuDot = nullptr;
  QAction* ActShowPnlConfig = nullptr;
  QAction* ActShowPeak = nullptr;
  QAction* ActPeakReset = nullptr;
  QAction* ActShowPnlLevel = nullptr;
  QAction* ActShowPeakPercent = nullptr;
  QAction* ActShowPeakDBFS = nullptr;
  QMenu* AdvPopupMenu1 = nullptr;

  // Handlers. A null sender means "called by the program": apply the current
  // check mark or the stored preference instead of toggling.
  void FormCreate(QObject* Sender);
  void FormResize(QObject* Sender);
  // Saves the preferences; throws when they cannot be written.
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void ALPPMMeter1ValueChange(TALCommonMeter* Sender, int AChannel, double AValue, double AMin,
                              double AMax);
  void tbLevelLeftChange(QObject* Sender);
  void ActShowPeakExecute(QObject* Sender);
  void ActPeakResetExecute(QObject* Sender);
  void ActShowPeakPercentExecute(QObject* Sender);
  void ActShowPeakDBFSExecute(QObject* Sender);
  void ActVuHorzExecute(QObject* Sender);
  void ActVuVertExecute(QObject* Sender);
  void ActVuBarExecute(QObject* Sender);
  void ActVuDotExecute(QObject* Sender);
  void ActShowPnlConfigExecute(QObject* Sender);
  void ActShowPnlLevelExecute(QObject* Sender);
  void ActAppCloseExecute(QObject* Sender);
  // Shows the about window modally.
  void ActAppAboutExecute(QObject* Sender);
  // Asks the desktop to open the read-me with its program for text files.
  void ActAppReadmeExecute(QObject* Sender);
  void lstDevicesChange(QObject* Sender);
  void lstDeviceLinesChange(QObject* Sender);
  void seHalfLiveChange(QObject* Sender);
  void seSyncDelayChange(QObject* Sender);
  void lblSyncClick(QObject* Sender);
  void cbMonitorClick(QObject* Sender);

  // Which delay line the delay control edits: 0 "Out", 1 "Vu".
  int seSyncDelayTag = 0;
  // The longest delay, in ms, that the delay control offers: what a delay
  // line holds of the captured stream.
  static int MaxSyncDelay();
  // The status line in its short form: "Out = %d - Vu = %d".
  void WriteDelayStatus();
  // The capture has lost its stream (no server, no source): the meter has
  // stopped with it, and the display shows no level until it comes back.
  void ShowNoLevel();

  // The client area: the window less its menu bar.
  int ClientWidth() const;
  int ClientHeight() const;
  // Resizes the window so that its client area takes the size, then lays it
  // out at once.
  void SetClientWidth(int AValue);
  void SetClientHeight(int AValue);

 protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void contextMenuEvent(QContextMenuEvent* AEvent) override;

 private:
  void CreateControls();
  void CreateActions();
  void CreateMenus();
  void CreateAudio();
  void Init();
  void InitFileNames();
  void InitAudio();
  void SetClientSize(int AWidth, int AHeight);

  QString FExeName;
};

// The shell's globals: the main window, the loading flag, the file names,
// and the display state.
extern TfmMain* fmMain;
extern bool Loading;
extern std::string ExePath;
extern std::string IniFileName;
extern std::string ReadmeFileName;
extern TVuState VuState;
