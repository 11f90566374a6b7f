#include "frmMain.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

#include "ALAudioIn.h"
#include "ALAudioOut.h"
#include "ALDelayLine.h"
#include "ALPPMMeter.h"
#include "ActionMarks.h"
#include "CAudioRecord.h"
#include "PulseLoop.h"
#include "frmAbout.h"
#include "qzVumeter.h"
#include "uApplyUserPrefs.h"
#include "uFileNames.h"
#include "uMaths.h"
#include "uMultimedia.h"
#include "uUserPrefs.h"

TfmMain* fmMain = nullptr;
bool Loading = false;
std::string ExePath;
std::string IniFileName;
std::string ReadmeFileName;
TVuState VuState;

namespace {

// The window's fonts, with this platform's families standing in for those
// it lacks.
QFont DesignFont(const QString& AFamily, QFont::StyleHint AHint, int APointSize = 8) {
  QFont Font(AFamily, APointSize);
  Font.setStyleHint(AHint);
  return Font;
}

QLabel* MakeLabel(QWidget* AParent, const QString& AText, int ALeft, int ATop,
                  const QString& AStyle, const QFont& AFont, int AWidth = -1, int AHeight = -1) {
  auto* Label = new QLabel(AText, AParent);
  Label->setStyleSheet(AStyle);
  Label->setFont(AFont);
  if (AWidth >= 0) {
    Label->setAlignment(Qt::AlignCenter);
    Label->setGeometry(ALeft, ATop, AWidth, AHeight);
  } else {
    Label->move(ALeft, ATop);
    Label->adjustSize();
  }
  return Label;
}

QFrame* MakePanel(QWidget* AParent, const char* AName, const QString& AStyle) {
  auto* Panel = new QFrame(AParent);
  Panel->setObjectName(AName);
  Panel->setStyleSheet(AStyle);
  return Panel;
}

// "%.1f dBFS" with the decimal separator of the user's locale.
QString DbfsText(double AValue) {
  return QLocale().toString(ValueToDBFS(AValue), 'f', 1) + " dBFS";
}

// A label that runs a handler when it is clicked.
class TClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* AEvent) override {
    if (OnClick) OnClick();
    QLabel::mousePressEvent(AEvent);
  }
};

// A spin box whose emptied text reads 0: emptying it is a change of value
// like any other, and a box left empty shows 0 once editing ends.
class TZeroWhenEmptySpinBox : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  QValidator::State validate(QString& AText, int& APos) const override {
    if (AText.trimmed().isEmpty()) return QValidator::Acceptable;
    return QSpinBox::validate(AText, APos);
  }
  int valueFromText(const QString& AText) const override {
    return AText.trimmed().isEmpty() ? 0 : QSpinBox::valueFromText(AText);
  }
};

// A channel's value, scaled by its gain, becomes its LED value in percent
// of full scale (truncated) and raises its remembered peak.
void ShowChannel(TqzVuMeter& AMeter, void (TqzVuMeter::*ASet)(int), int AGain, double AValue,
                 double AMax, double& APeak) {
  const double C = AGain * AValue / 100;
  const double Pct = std::trunc(100 * C / AMax);
  // Far out-of-range values would not fit an integer; the control clamps
  // to 0..100 anyway.
  (AMeter.*ASet)(static_cast<int>(std::clamp(Pct, -1.0e9, 1.0e9)));
  if (C > APeak) APeak = C;
}

// The central widget: its size is the window's client area, and each change
// of that size runs the window's resize handler.
class TClientArea : public QWidget {
 public:
  explicit TClientArea(TfmMain* AForm) : QWidget(AForm), FForm(AForm) {}

 protected:
  void resizeEvent(QResizeEvent*) override { FForm->FormResize(FForm); }

 private:
  TfmMain* FForm;
};

}  // namespace

TfmMain::TfmMain(const QString& AExeName)
    : FExeName(AExeName.isEmpty() ? QCoreApplication::applicationFilePath() : AExeName) {
  fmMain = this;
  setWindowTitle("Sonorelle");
  CreateActions();
  CreateControls();
  CreateMenus();
  // The design's client area, below the menu bar: sized once the bar is
  // there, since it takes its height from the window.
  SetClientSize(707, 194);
  CreateAudio();
  // Loading has ended: the capture opens its device and starts the stream.
  ALAudioIn1->Loaded();
  Pulse->Start();
  FormCreate(this);
}

TfmMain::~TfmMain() {
  // The capture goes first, so that no buffer reaches a component that is
  // being taken apart; reports still waiting are dropped with the meter.
  ALAudioIn1.reset();
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::CreateActions() {
  struct TSpec {
    QAction** Field;
    const char* Caption;
    void (TfmMain::*Handler)(QObject*);
  };
  const TSpec Specs[] = {
      {&ActAppClose, "Quitter", &TfmMain::ActAppCloseExecute},
      {&ActAppHelpIndex, "Index de l'aide", nullptr},
      {&ActAppReadme, "Lisez-moi...", &TfmMain::ActAppReadmeExecute},
      {&ActAppAbout, "A propos...", &TfmMain::ActAppAboutExecute},
      {&ActOptions, "ActOptions", nullptr},
      {&ActVuHorz, "Horizontal", &TfmMain::ActVuHorzExecute},
      {&ActVuVert, "Vertical", &TfmMain::ActVuVertExecute},
      {&ActVuBar, "Mode Barre", &TfmMain::ActVuBarExecute},
      {&ActVuDot, "Mode Point", &TfmMain::ActVuDotExecute},
      {&ActShowPnlConfig, "Montrer panneau de configuration", &TfmMain::ActShowPnlConfigExecute},
      {&ActShowPeak, "Afficher la mémorisation des crêtes", &TfmMain::ActShowPeakExecute},
      {&ActPeakReset, "Reset mémorisation des crêtes", &TfmMain::ActPeakResetExecute},
      {&ActShowPnlLevel, "Montrer panneau des niveaux", &TfmMain::ActShowPnlLevelExecute},
      {&ActShowPeakPercent, "Afficher valeurs en pourcentage (crêtes mémorisées)",
       &TfmMain::ActShowPeakPercentExecute},
      {&ActShowPeakDBFS, "Afficher valeurs en dBFS (valeurs en cours)",
       &TfmMain::ActShowPeakDBFSExecute},
  };
  for (const auto& S : Specs) {
    auto* Action = new QAction(QString::fromUtf8(S.Caption), this);
    *S.Field = Action;
    Action->setToolTip(Action->text());
    if (S.Handler) {
      connect(Action, &QAction::triggered, this, [this, Action, H = S.Handler] {
        (this->*H)(Action);
        SetChecked(Action, Checked(Action));  // the shown mark follows the handler's
      });
    } else {
      Action->setEnabled(false);  // an action without a handler shows greyed
    }
  }
  ActOptions->setToolTip({});
  for (QAction* A : {ActVuHorz, ActVuVert, ActVuBar, ActVuDot, ActShowPnlConfig, ActShowPeak,
                     ActShowPnlLevel, ActShowPeakPercent, ActShowPeakDBFS})
    A->setCheckable(true);
  SetChecked(ActShowPeakDBFS, true);
}

void TfmMain::CreateControls() {
  const QFont Courier = DesignFont("Courier New", QFont::Monospace);
  const QFont Times = DesignFont("Times New Roman", QFont::Serif);
  const QFont Tahoma = DesignFont("Tahoma", QFont::SansSerif);
  const QString SilverOnBlack = "color: silver; background: black;";
  const QString Silver = "color: silver; background: transparent;";

  auto* Client = new TClientArea(this);
  Client->setObjectName("ClientArea");
  Client->setStyleSheet("#ClientArea { background: black; }");
  setCentralWidget(Client);
  auto* Layout = new QVBoxLayout(Client);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);

  pnlConf = MakePanel(Client, "pnlConf", {});
  pnlConf->setFrameShadow(QFrame::Sunken);
  pnlConf->setFrameShape(QFrame::Panel);
  pnlConf->setFixedHeight(57);
  // The configuration panel keeps the platform's panel colour; only the
  // display and the level panel are black.
  pnlConf->setAutoFillBackground(true);
  pnlVu = MakePanel(Client, "pnlVu", "#pnlVu { background: black; }");
  pnlLevel = MakePanel(Client, "pnlLevel", "#pnlLevel { background: black; }");
  pnlLevel->setFixedHeight(41);
  Layout->addWidget(pnlConf);
  Layout->addWidget(pnlVu, 1);
  Layout->addWidget(pnlLevel);

  // Configuration panel.
  lstDevices = new QComboBox(pnlConf);
  lstDevices->setGeometry(8, 8, 209, 21);
  lstDeviceLines = new QComboBox(pnlConf);
  lstDeviceLines->setGeometry(8, 30, 209, 21);
  // Only a user's pick runs the handlers, not an index set by the program.
  connect(lstDevices, &QComboBox::activated, this, [this] { lstDevicesChange(lstDevices); });
  connect(lstDeviceLines, &QComboBox::activated, this,
          [this] { lstDeviceLinesChange(lstDeviceLines); });
  MakeLabel(pnlConf, "G :", 230, 9, SilverOnBlack, Courier);
  MakeLabel(pnlConf, "D :", 230, 31, SilverOnBlack, Courier);
  auto MakeGain = [&](int ATop) {
    auto* Slider = new QSlider(Qt::Horizontal, pnlConf);
    Slider->setGeometry(256, ATop, 150, 15);
    Slider->setRange(0, 120);
    Slider->setValue(100);
    connect(Slider, &QSlider::valueChanged, this, [this, Slider] { tbLevelLeftChange(Slider); });
    return Slider;
  };
  tbLevelLeft = MakeGain(9);
  tbLevelRight = MakeGain(31);
  const QString CoefStyle = "color: rgb(255, 255, 128); background: rgb(64, 0, 0);";
  lblLevelCoefLeft = MakeLabel(pnlConf, "100 %", 408, 9, CoefStyle, Times, 40, 15);
  lblLevelCoefRight = MakeLabel(pnlConf, "100 %", 408, 31, CoefStyle, Times, 40, 15);
  MakeLabel(pnlConf, QString::fromUtf8("Relâchement"), 462, 8, Silver, Tahoma);
  seHalfLive = new QSpinBox(pnlConf);
  seHalfLive->setGeometry(462, 24, 73, 22);
  seHalfLive->setRange(10, 20000);
  seHalfLive->setValue(400);
  connect(seHalfLive, &QSpinBox::valueChanged, this, [this] { seHalfLiveChange(seHalfLive); });
  auto* SyncLabel = new TClickLabel("Retard Out", pnlConf);
  SyncLabel->setStyleSheet(Silver);
  SyncLabel->move(544, 7);
  SyncLabel->adjustSize();
  SyncLabel->setCursor(Qt::PointingHandCursor);
  SyncLabel->OnClick = [this] { lblSyncClick(lblSync); };
  lblSync = SyncLabel;
  seSyncDelay = new TZeroWhenEmptySpinBox(pnlConf);
  seSyncDelay->setGeometry(544, 24, 73, 22);
  // Negative delays are taken as typed: the line holds 0 and the
  // preference keeps the number.
  seSyncDelay->setRange(std::numeric_limits<int32_t>::min(), MaxSyncDelay());
  seSyncDelay->setValue(100);
  connect(seSyncDelay, &QSpinBox::valueChanged, this, [this] { seSyncDelayChange(seSyncDelay); });
  cbMonitor = new QCheckBox(pnlConf);
  cbMonitor->setGeometry(624, 22, 17, 17);
  cbMonitor->setChecked(true);
  connect(cbMonitor, &QCheckBox::toggled, this, [this] { cbMonitorClick(cbMonitor); });
  MakeLabel(pnlConf, "Monitor", 642, 24, Silver, font());

  // Display.
  Vumeter = new TqzVuMeter(pnlVu);
  Vumeter->SetOrientation(voHorizontal);
  Vumeter->SetLeftValue(0);
  Vumeter->SetRightValue(0);
  Vumeter->SetLedDisabledColor(clSilver);
  Vumeter->SetBackGroundColor(clBlack);
  Vumeter->SetShaddowColor(clGray);
  Vumeter->SetLevel1Color(clLime);
  Vumeter->SetLevel2Color(clYellow);
  Vumeter->SetLevel3Color(clRed);
  Vumeter->SetLevel1Limit(75);
  Vumeter->SetLevel2Limit(92);
  Vumeter->SetBorderMargin(3);
  Vumeter->SetCenterMargin(4);
  Vumeter->SetExtremityMargin(3);
  Vumeter->SetLedLength(10);
  Vumeter->SetLedWidth(5);
  Vumeter->SetLedSpacing(1);
  Vumeter->SetAutoSize(false);
  Vumeter->SetNumLeds(16);
  Vumeter->SetPeakShow(false);
  Vumeter->SetLeftPeak(70);
  Vumeter->SetRightPeak(75);
  Vumeter->SetLeftPeakResetCount(0);
  Vumeter->SetRightPeakResetCount(0);
  Vumeter->SetBounds(8, 8, 441, 81);

  // Level panel.
  MakeLabel(pnlLevel, "G :", 8, 4, SilverOnBlack, Courier);
  MakeLabel(pnlLevel, "D :", 8, 20, SilverOnBlack, Courier);
  const QFont Readout = DesignFont("Courier", QFont::Monospace);
  const QString ValueStyle = "color: aqua; background: rgb(64, 0, 0);";
  const QString PeakStyle = "color: rgb(255, 128, 0); background: rgb(64, 0, 0);";
  lblLeft = MakeLabel(pnlLevel, "-12.0 dBFS", 32, 4, ValueStyle, Readout, 104, 15);
  lblRight = MakeLabel(pnlLevel, "-12.0 dBFS", 32, 20, ValueStyle, Readout, 104, 15);
  lblPeakLeft = MakeLabel(pnlLevel, "-96.0 dBFS", 138, 4, PeakStyle, Readout, 104, 15);
  lblPeakRight = MakeLabel(pnlLevel, "-96.0 dBFS", 138, 20, PeakStyle, Readout, 104, 15);
  btnPeakReset = new QPushButton("Reset", pnlLevel);
  btnPeakReset->setGeometry(248, 8, 63, 25);
  connect(btnPeakReset, &QPushButton::clicked, this, [this] { ActPeakResetExecute(btnPeakReset); });
  lblDebug =
      MakeLabel(pnlLevel, "lblDebug", 464, 8, "color: yellow; background: red;", font(), 230, 17);
}

void TfmMain::CreateMenus() {
  QMenuBar* Bar = menuBar();
  Bar->addMenu("Fichier")->addAction(ActAppClose);
  Bar->addMenu("Source")->addAction(ActShowPnlConfig);
  QMenu* View = Bar->addMenu("Affichage");
  View->addAction(ActShowPnlLevel);
  View->addSeparator();
  View->addActions({ActVuHorz, ActVuVert});
  View->addSeparator();
  View->addActions({ActVuBar, ActVuDot});
  View->addSeparator();
  // Two items with captions of their own, bound to the actions.
  auto AddMirror = [&](QAction* AAction, const char* ACaption) {
    auto* Item = View->addAction(ACaption);
    Item->setCheckable(true);
    auto Mirror = [Item, AAction] {
      QSignalBlocker Block(Item);
      Item->setChecked(AAction->isChecked());
      Item->setEnabled(AAction->isEnabled());
    };
    connect(AAction, &QAction::changed, Item, Mirror);
    connect(Item, &QAction::triggered, AAction, [AAction, Mirror] {
      AAction->trigger();
      Mirror();
    });
    Mirror();
  };
  AddMirror(ActShowPeakDBFS, "Afficher valeurs en dBFS");
  AddMirror(ActShowPeakPercent, "Afficher valeurs en pourcentage");
  View->addSeparator();
  View->addActions({ActShowPeak, ActPeakReset});
  QMenu* Help = Bar->addMenu("Aide");
  Help->addAction(ActAppHelpIndex);
  Help->addSeparator();
  Help->addAction(ActAppReadme);
  Help->addSeparator();
  Help->addAction(ActAppAbout);

  AdvPopupMenu1 = new QMenu(this);
  AdvPopupMenu1->addActions({ActShowPnlConfig, ActShowPnlLevel});
  AdvPopupMenu1->addSeparator();
  AdvPopupMenu1->addActions({ActVuHorz, ActVuVert});
  AdvPopupMenu1->addSeparator();
  AdvPopupMenu1->addActions({ActVuBar, ActVuDot});
  AdvPopupMenu1->addSeparator();
  AdvPopupMenu1->addActions({ActShowPeakDBFS, ActShowPeakPercent});
  AdvPopupMenu1->addSeparator();
  AdvPopupMenu1->addActions({ActShowPeak, ActPeakReset});
  AdvPopupMenu1->addSeparator();
  AdvPopupMenu1->addAction(ActAppClose);
}

void TfmMain::CreateAudio() {
  Pulse = std::make_unique<TPulseLoop>();
  ALAudioIn1 = std::make_unique<TALAudioIn>(*Pulse);
  // The window never waits for the server longer than a frame: a stream
  // that takes longer starts from the wave thread.
  ALAudioIn1->SetOpenTimeout(16);
  ALAudioIn1->SetOnStreamChange([this](bool AStarted) {
    // After the meter's last reports, which are queued before this.
    if (!AStarted)
      QMetaObject::invokeMethod(
          this, [this] { ShowNoLevel(); }, Qt::QueuedConnection);
  });
  ALAudioIn1->AudioFormat().SetSampleRate(44100);
  ALAudioIn1->AudioFormat().SetBufferSize(512);
  ALDelayLine1 = std::make_unique<TALDelayLine>();
  ALDelayLine2 = std::make_unique<TALDelayLine>();
  ALPPMMeter1 = std::make_unique<TALPPMMeter>();
  ALPPMMeter1->SetHalfLife(400);
  ALPPMMeter1->SetOnValueChange(
      [this](TALCommonMeter* Sender, int AChannel, double AValue, double AMin, double AMax) {
        ALPPMMeter1ValueChange(Sender, AChannel, AValue, AMin, AMax);
      });
  ALAudioOut1 = std::make_unique<TALAudioOut>(*Pulse);
  ALAudioOut1->SetPrefillInterval(600);
  ALAudioIn1->OutputPin().Connect(ALDelayLine1->InputPin());
  ALAudioIn1->OutputPin().Connect(ALDelayLine2->InputPin());
  ALDelayLine2->OutputPin().Connect(ALPPMMeter1->InputPin());
}

// ---------------------------------------------------------------------------
// Start-up and closing

void TfmMain::FormCreate(QObject*) {
  Loading = true;
  Init();
  Loading = false;
}

void TfmMain::Init() {
  InitFileNames();
  // The capture moves once, to the device selected at the end.
  TCaptureDeviceHold Hold;
  InitAudio();
  LoadUserPrefs(IniFileName, ApplyUserPrefs);
}

void TfmMain::InitFileNames() {
  const TFileNames Names = GetFileNames(FExeName.toStdString());
  ExePath = Names.ExePath;
  IniFileName = Names.IniFileName;
  ReadmeFileName = Names.ReadmeFileName;
}

void TfmMain::InitAudio() {
  try {
    InitAudioRecorder();
  } catch (...) {
    // No sound server yet, or one that fails: the lists keep what they got
    // and the capture stays on the default input. The recorder stays: the
    // lists are filled when the server has listed its sources.
  }
  InitVumeter();
}

void TfmMain::FormCloseQuery(QObject*, bool&) { SaveUserPrefs(IniFileName); }

void TfmMain::closeEvent(QCloseEvent* AEvent) {
  bool CanClose = true;
  try {
    FormCloseQuery(this, CanClose);
  } catch (const std::exception& E) {
    // The preferences could not be written: the window stays open and a
    // later close tries again.
    QMessageBox::critical(this, windowTitle(), QString::fromStdString(E.what()));
    AEvent->ignore();
    return;
  }
  if (CanClose)
    AEvent->accept();
  else
    AEvent->ignore();
}

void TfmMain::contextMenuEvent(QContextMenuEvent* AEvent) {
  AdvPopupMenu1->popup(AEvent->globalPos());
}

// ---------------------------------------------------------------------------
// Level read-outs

void TfmMain::ALPPMMeter1ValueChange(TALCommonMeter*, int AChannel, double AValue, double,
                                     double AMax) {
  if (Loading) return;
  try {
    if (AMax == 0) return;  // no full scale: nothing can be shown
    if (AChannel == 0)
      ShowChannel(*Vumeter, &TqzVuMeter::SetLeftValue, tbLevelLeft->value(), AValue, AMax,
                  VuState.PeakLeft);
    if (AChannel == 1)
      ShowChannel(*Vumeter, &TqzVuMeter::SetRightValue, tbLevelRight->value(), AValue, AMax,
                  VuState.PeakRight);

    if (Checked(ActShowPeakPercent)) {
      lblLeft->setText(QString::number(Vumeter->GetLeftValue()) + " %");
      lblRight->setText(QString::number(Vumeter->GetRightValue()) + " %");
      lblPeakLeft->setText(QString::number(Vumeter->GetLeftPeak()) + " %");
      lblPeakRight->setText(QString::number(Vumeter->GetRightPeak()) + " %");
    } else if (Checked(ActShowPeakDBFS)) {
      if (AChannel == 0) lblLeft->setText(DbfsText(AValue));
      if (AChannel == 1) lblRight->setText(DbfsText(AValue));
      lblPeakLeft->setText(DbfsText(VuState.PeakLeft));
      lblPeakRight->setText(DbfsText(VuState.PeakRight));
    }
  } catch (...) {
    // A report that fails changes no more than it already has.
  }
}

void TfmMain::tbLevelLeftChange(QObject* Sender) {
  if (Sender == tbLevelLeft) {
    UserPrefs.InLevelCoefLeft = tbLevelLeft->value();
    lblLevelCoefLeft->setText(QString::number(tbLevelLeft->value()) + " %");
  } else if (Sender == tbLevelRight) {
    UserPrefs.InLevelCoefRight = tbLevelRight->value();
    lblLevelCoefRight->setText(QString::number(tbLevelRight->value()) + " %");
  }
}

void TfmMain::ActShowPeakExecute(QObject* Sender) {
  if (Sender) {
    SetChecked(ActShowPeak, !Checked(ActShowPeak));
    UserPrefs.ShowPeak = Checked(ActShowPeak);
  } else {
    SetChecked(ActShowPeak, UserPrefs.ShowPeak);
  }
  const bool Show = Checked(ActShowPeak);
  Vumeter->SetPeakShow(Show);
  lblPeakLeft->setVisible(Show);
  lblPeakRight->setVisible(Show);
  btnPeakReset->setVisible(Show);
  if (!Show) Vumeter->PeakReset();
}

void TfmMain::ActPeakResetExecute(QObject*) { ResetPeaks(); }

void TfmMain::ActShowPeakPercentExecute(QObject* Sender) {
  if (!Sender) return ActShowPeakDBFSExecute(nullptr);
  SetChecked(ActShowPeakPercent, true);
  SetChecked(ActShowPeakDBFS, false);
  UserPrefs.ShowPeakDBFS = Checked(ActShowPeakDBFS);
}

void TfmMain::ActShowPeakDBFSExecute(QObject* Sender) {
  if (!Sender) {
    SetChecked(ActShowPeakDBFS, UserPrefs.ShowPeakDBFS);
    SetChecked(ActShowPeakPercent, !UserPrefs.ShowPeakDBFS);
    return;
  }
  SetChecked(ActShowPeakPercent, false);
  SetChecked(ActShowPeakDBFS, true);
  UserPrefs.ShowPeakDBFS = Checked(ActShowPeakDBFS);
}

// ---------------------------------------------------------------------------
// Display view and layout

int TfmMain::ClientWidth() const { return centralWidget()->width(); }
int TfmMain::ClientHeight() const { return centralWidget()->height(); }

void TfmMain::SetClientSize(int AWidth, int AHeight) {
  const int MenuHeight = menuWidget() ? menuWidget()->sizeHint().height() : 0;
  resize(AWidth, AHeight + MenuHeight);
  // Lay the window out now, so that the client area has its new size (and
  // the resize handler has run) when this returns.
  if (layout()) layout()->activate();
  if (centralWidget()->size() != QSize(AWidth, AHeight)) {
    centralWidget()->resize(AWidth, AHeight);
  }
  FormResize(this);
}

void TfmMain::SetClientWidth(int AValue) { SetClientSize(AValue, ClientHeight()); }
void TfmMain::SetClientHeight(int AValue) { SetClientSize(ClientWidth(), AValue); }

void TfmMain::FormResize(QObject*) {
  if (!Vumeter) return;  // the controls are still being made
  const int W = ClientWidth() - VuState.Margin;
  int H = ClientHeight() - VuState.Margin;
  if (Checked(ActShowPnlConfig)) H -= pnlConf->height();
  if (Checked(ActShowPnlLevel)) H -= pnlLevel->height();
  Vumeter->SetWidth(W);
  Vumeter->SetHeight(H);
}

void TfmMain::ActVuHorzExecute(QObject* Sender) {
  SetChecked(ActVuVert, false);
  SetChecked(ActVuHorz, true);
  if (Sender) SetVuVertical(false);
}

void TfmMain::ActVuVertExecute(QObject* Sender) {
  SetChecked(ActVuHorz, false);
  SetChecked(ActVuVert, true);
  if (Sender) SetVuVertical(true);
}

void TfmMain::ActVuBarExecute(QObject*) {
  SetChecked(ActVuDot, false);
  SetChecked(ActVuBar, true);
  SetVuDotMode(false);
}

void TfmMain::ActVuDotExecute(QObject*) {
  SetChecked(ActVuBar, false);
  SetChecked(ActVuDot, true);
  SetVuDotMode(true);
}

void TfmMain::ActShowPnlConfigExecute(QObject* Sender) {
  if (Sender) SetChecked(ActShowPnlConfig, !Checked(ActShowPnlConfig));
  pnlConf->setVisible(Checked(ActShowPnlConfig));
  UserPrefs.GUIShowPnlConfig = Checked(ActShowPnlConfig);
  FormResize(nullptr);
}

void TfmMain::ActShowPnlLevelExecute(QObject* Sender) {
  if (Sender) SetChecked(ActShowPnlLevel, !Checked(ActShowPnlLevel));
  pnlLevel->setVisible(Checked(ActShowPnlLevel));
  UserPrefs.GUIShowPnlLevel = Checked(ActShowPnlLevel);
  FormResize(nullptr);
}

void TfmMain::ActAppCloseExecute(QObject*) { close(); }

// ---------------------------------------------------------------------------
// Release, delay and monitor

int TfmMain::MaxSyncDelay() {
  // Stereo 16-bit frames at 44100 Hz: 176400 bytes per second of delay.
  return static_cast<int>(TALDelayLine::MaxDelayBytes * 1000 / (44100 * 4));
}

void TfmMain::seHalfLiveChange(QObject*) {
  ALPPMMeter1->SetHalfLife(seHalfLive->value());
  UserPrefs.VuDecayTime = seHalfLive->value();
}

namespace {

const char* OnOff(bool AValue) { return AValue ? "On" : "Off"; }

}  // namespace

void TfmMain::seSyncDelayChange(QObject*) {
  TALDelayLine* Line = nullptr;
  int32_t* Preference = nullptr;
  if (seSyncDelayTag == 0) {
    Line = ALDelayLine1.get();
    Preference = &UserPrefs.SyncDelayOut;
  } else if (seSyncDelayTag == 1) {
    Line = ALDelayLine2.get();
    Preference = &UserPrefs.SyncDelayVu;
  }
  if (Line) {
    // Switching the line off silences its memory: the delayed stream starts
    // again from silence.
    Line->SetEnabled(false);
    Line->SetEnabled(true);
    Line->DelayValue().SetValue(int64_t{seSyncDelay->value()});
    *Preference = seSyncDelay->value();
  }
  lblDebug->setText(
      QString::asprintf("Out (%s) = %lld - Vu (%s) = %lld", OnOff(ALDelayLine1->GetEnabled()),
                        static_cast<long long>(ALDelayLine1->DelayValue().GetValue()),
                        OnOff(ALDelayLine2->GetEnabled()),
                        static_cast<long long>(ALDelayLine2->DelayValue().GetValue())));
}

void TfmMain::ShowNoLevel() {
  // As a report of silence on both channels; the remembered peaks stay.
  for (int Channel = 0; Channel < 2; ++Channel) ALPPMMeter1ValueChange(nullptr, Channel, 0, 0, 1);
}

void TfmMain::WriteDelayStatus() {
  lblDebug->setText(QString::asprintf(
      "Out = %lld - Vu = %lld", static_cast<long long>(ALDelayLine1->DelayValue().GetValue()),
      static_cast<long long>(ALDelayLine2->DelayValue().GetValue())));
}

void TfmMain::lblSyncClick(QObject*) {
  int Shown;
  if (seSyncDelayTag == 1) {
    seSyncDelayTag = 0;
    lblSync->setText("Retard Out");
    Shown = UserPrefs.SyncDelayOut;
  } else {
    seSyncDelayTag = 1;
    lblSync->setText("Retard Vu");
    Shown = UserPrefs.SyncDelayVu;
  }
  lblSync->adjustSize();
  {
    // Showing the other line's delay changes no line.
    QSignalBlocker Block(seSyncDelay);
    seSyncDelay->setValue(Shown);
  }
  WriteDelayStatus();
}

void TfmMain::cbMonitorClick(QObject*) {
  if (cbMonitor->isChecked())
    ALAudioOut1->InputPin().Connect(ALDelayLine1->OutputPin());
  else
    ALAudioOut1->InputPin().Disconnect();
  UserPrefs.OutMonitorEnabled = cbMonitor->isChecked();
}

// ---------------------------------------------------------------------------
// Device and line selection

void TfmMain::lstDevicesChange(QObject*) {
  if (rec) SelectDevice(lstDevices->currentIndex(), "");
}

void TfmMain::lstDeviceLinesChange(QObject*) {
  if (rec) SelectDeviceLine(lstDeviceLines->currentIndex(), "");
}

// ---------------------------------------------------------------------------
// About window and read-me

void TfmMain::ActAppAboutExecute(QObject*) {
  // A new window each time, owned by this one while it is shown, and freed
  // when its modal loop ends, however that ends.
  const std::unique_ptr<TfmAbout> About = std::make_unique<TfmAbout>(this);
  About->exec();
}

void TfmMain::ActAppReadmeExecute(QObject*) {
  // The outcome is not looked at: a missing file or a missing program is
  // reported by the desktop, if at all, and the program goes on.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ReadmeFileName)));
}
