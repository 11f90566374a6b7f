#include "qzVumeter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

TqzVuMeter::TqzVuMeter(QWidget* anOwner) : QWidget(anOwner) {
  // The size that the auto-size step gives the default geometry. The back
  // buffer stays empty until the control is first given bounds.
  resize(20, 196);
}

TqzVuMeter::~TqzVuMeter() = default;

// --- Properties that repaint when they change ---

void TqzVuMeter::SetMeterType(TVuMeterType Value) {
  if (Value == FVuMeterType) return;
  FVuMeterType = Value;
  Paint();
}

void TqzVuMeter::SetOrientation(TOrientation Value) {
  if (Value == Forientation) return;
  Forientation = Value;
  // In a designer the control turns with its orientation; at run time the
  // owner sizes it.
  if ((FComponentState & csDesigning) && !(FComponentState & csReading)) {
    const int OldWidth = width();
    const int OldHeight = height();
    SetWidth(OldHeight);
    SetHeight(OldWidth);
  }
  Paint();
}

void TqzVuMeter::SetShaddowType(TShaddowType Value) {
  if (Value == FShaddowType) return;
  FShaddowType = Value;
  Paint();
}

void TqzVuMeter::SetGraphType(TGraphType Value) {
  if (Value == FGraphType) return;
  FGraphType = Value;
  Paint();
}

namespace {

// Stores AValue into AField and reports whether it changed.
bool StoreIfChanged(int& AField, int AValue) {
  if (AField == AValue) return false;
  AField = AValue;
  return true;
}

}  // namespace

void TqzVuMeter::SetBorderMargin(int Value) {
  if (StoreIfChanged(FBorderMargin, Value)) Paint();
}

void TqzVuMeter::SetCenterMargin(int Value) {
  if (StoreIfChanged(FCenterMargin, Value)) Paint();
}

void TqzVuMeter::SetExtremityMargin(int Value) {
  if (StoreIfChanged(FExtremityMargin, Value)) Paint();
}

void TqzVuMeter::SetLedLength(int Value) {
  if (StoreIfChanged(FLedLength, Value)) Paint();
}

void TqzVuMeter::SetLedWidth(int Value) {
  if (StoreIfChanged(FLedWidth, Value)) Paint();
}

void TqzVuMeter::SetLedSpacing(int Value) {
  if (StoreIfChanged(FLedSpacing, Value)) Paint();
}

void TqzVuMeter::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  Paint();
}

void TqzVuMeter::SetNumLeds(int Value) {
  // The equality test looks at the value as passed, before the clamp.
  if (Value == FNumLeds) return;
  FNumLeds = std::clamp(Value, 1, 1000);
  Paint();
}

void TqzVuMeter::SetPeakShow(bool Value) {
  // Peak memory only changes what later values do to the peaks: no repaint.
  FPeakShow = Value;
}

// --- Values and peaks ---

void TqzVuMeter::SetLeftValue(int Value) {
  if (Value == FLeftValue) return;
  FLeftValue = std::clamp(Value, 0, 100);
  if (FPeakShow && FLeftValue > FLeftPeak) FLeftPeak = FLeftValue;
  Paint();
}

void TqzVuMeter::SetRightValue(int Value) {
  if (Value == FRightValue) return;
  FRightValue = std::clamp(Value, 0, 100);
  if (FPeakShow && FRightValue > FRightPeak) FRightPeak = FRightValue;
  Paint();
}

void TqzVuMeter::LeftPeakReset() {
  FLeftPeak = FLeftValue;
  FLeftPeakResetCount = 0;
}

void TqzVuMeter::RightPeakReset() {
  FRightPeak = FRightValue;
  FRightPeakResetCount = 0;
}

void TqzVuMeter::PeakReset() {
  LeftPeakReset();
  RightPeakReset();
  Paint();
}

// --- Colours and zone limits: every write repaints ---

void TqzVuMeter::SetLedDisabledColor(TColor Value) {
  FLedDisabledColor = Value;
  Paint();
}

void TqzVuMeter::SetBackGroundColor(TColor Value) {
  FBackGroundColor = Value;
  Paint();
}

void TqzVuMeter::SetShaddowColor(TColor Value) {
  FShaddowColor = Value;
  Paint();
}

void TqzVuMeter::SetLevel1Color(TColor Value) {
  FLevel1Color = Value;
  Paint();
}

void TqzVuMeter::SetLevel2Color(TColor Value) {
  FLevel2Color = Value;
  Paint();
}

void TqzVuMeter::SetLevel3Color(TColor Value) {
  FLevel3Color = Value;
  Paint();
}

void TqzVuMeter::SetLevel1Limit(int Value) {
  // Clamped against the upper limit held now, so the order in which the two
  // limits are written matters.
  FLevel1Limit = std::min(std::clamp(Value, 0, 100), FLevel2Limit);
  Paint();
}

void TqzVuMeter::SetLevel2Limit(int Value) {
  FLevel2Limit = std::max(std::clamp(Value, 0, 100), FLevel1Limit);
  Paint();
}

// --- Bounds, back buffer and painting ---

void TqzVuMeter::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  const int Width = std::max(AWidth, 0);
  const int Height = std::max(AHeight, 0);
  FInSetBounds = true;
  setGeometry(ALeft, ATop, Width, Height);
  FInSetBounds = false;
  ReplaceBuffer(Width, Height);
}

void TqzVuMeter::SetWidth(int AWidth) { SetBounds(x(), y(), AWidth, height()); }

void TqzVuMeter::SetHeight(int AHeight) { SetBounds(x(), y(), width(), AHeight); }

void TqzVuMeter::ReplaceBuffer(int AWidth, int AHeight) {
  // Sizes beyond what a widget can take are brought to that bound; the
  // buffer holds the logical size at the screen's pixel ratio, cut to the
  // top-left part that its bounds allow.
  const qint64 Width = std::clamp(AWidth, 0, QWIDGETSIZE_MAX);
  const qint64 Height = std::clamp(AHeight, 0, QWIDGETSIZE_MAX);
  const qreal Ratio = devicePixelRatioF();
  FBmpBuffer = QImage();
  FOutOfDate = false;
  if (Width == 0 || Height == 0) return;
  qint64 PixelWidth = std::min(qRound64(Width * Ratio), MaxBufferSide);
  qint64 PixelHeight = std::min(qRound64(Height * Ratio), MaxBufferSide);
  if (PixelWidth * PixelHeight > MaxBufferPixels) {
    // Cut the longer side.
    if (PixelWidth >= PixelHeight)
      PixelWidth = MaxBufferPixels / PixelHeight;
    else
      PixelHeight = MaxBufferPixels / PixelWidth;
  }
  if (PixelWidth == 0 || PixelHeight == 0) return;
  FBmpBuffer = QImage(int(PixelWidth), int(PixelHeight), QImage::Format_RGB32);
  if (FBmpBuffer.isNull()) return;  // out of memory: nothing to draw on
  FBmpBuffer.setDevicePixelRatio(Ratio);
  FBmpBuffer.fill(Qt::white);
}

void TqzVuMeter::Paint() {
  // The size is the auto-size step's at once; the drawing waits for the
  // paint event, so that a burst of changes draws once.
  AutoSizeStep();
  FOutOfDate = true;
  update();
}

const QImage& TqzVuMeter::GetBmpBuffer() {
  if (FOutOfDate) DrawBuffer();
  return FBmpBuffer;
}

void TqzVuMeter::paintEvent(QPaintEvent*) {
  // Moved to a screen of another pixel ratio: a buffer at the new ratio.
  if (!FBmpBuffer.isNull() && FBmpBuffer.devicePixelRatio() != devicePixelRatioF())
    ReplaceBuffer(width(), height());
  AutoSizeStep();
  DrawBuffer();
  QPainter Painter(this);
  // Beyond what the back buffer covers, the background; Qt cuts the fill to
  // the part of the control that it shows.
  const QSizeF Covered = FBmpBuffer.deviceIndependentSize();
  if (Covered.width() < width() || Covered.height() < height())
    Painter.fillRect(rect(), ColorToQColor(FBackGroundColor));
  if (!FBmpBuffer.isNull()) Painter.drawImage(QPoint(0, 0), FBmpBuffer);
}

void TqzVuMeter::resizeEvent(QResizeEvent* AEvent) {
  QWidget::resizeEvent(AEvent);
  // A size set by Qt itself (a layout, a plain resize) gets its own buffer;
  // SetBounds replaces the buffer on its own.
  if (FInSetBounds) return;
  if (FBmpBuffer.deviceIndependentSize() != QSizeF(AEvent->size()))
    ReplaceBuffer(AEvent->size().width(), AEvent->size().height());
}

void TqzVuMeter::mousePressEvent(QMouseEvent* AEvent) {
  if (OnMouseDown) OnMouseDown(this, AEvent);
  QWidget::mousePressEvent(AEvent);
}

void TqzVuMeter::mouseMoveEvent(QMouseEvent* AEvent) {
  if (OnMouseMove) OnMouseMove(this, AEvent);
  QWidget::mouseMoveEvent(AEvent);
}

void TqzVuMeter::mouseReleaseEvent(QMouseEvent* AEvent) {
  if (OnMouseUp) OnMouseUp(this, AEvent);
  QWidget::mouseReleaseEvent(AEvent);
}
