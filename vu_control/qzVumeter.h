// TqzVuMeter: the LED bar-graph level display. It shows one or two bars of
// LEDs for integer levels in percent of full scale (0 to 100), in three
// colour zones, as a bar or as a single moving LED, standing or lying, with a
// peak LED per bar.
//
// Every change that alters the picture marks the back buffer (a QImage of
// the control's size, at the screen's pixel ratio) out of date and asks Qt
// to show the control again; the whole meter is then redrawn once, at the
// paint event, however many changes came before it. Reading the back buffer
// redraws it first when it is out of date, so it always shows the current
// state. The back buffer covers at most MaxBufferPixels device pixels from
// the control's top-left corner: no property value can make a paint cost
// more. All calls come from the GUI thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "qzColor.h"

enum TVuMeterType : uint8_t { vtStereo, vtMonoL, vtMonoR, vtMonoLR };
enum TOrientation : uint8_t { voVertical, voHorizontal };
enum TShaddowType : uint8_t { stFixed, stDarkLevelColor };
enum TGraphType : uint8_t { gtBar, gtSpot };

// What the owner is doing with the control: csReading while it applies a
// stored description of the control's properties, csDesigning while the
// control is being laid out in a designer.
enum TComponentStateFlag : uint8_t { csReading = 1, csDesigning = 2 };
using TComponentState = uint8_t;

class TqzVuMeter : public QWidget {
 public:
  using TMouseEvent = std::function<void(TqzVuMeter* Sender, QMouseEvent* AEvent)>;

  explicit TqzVuMeter(QWidget* anOwner = nullptr);
  ~TqzVuMeter() override;

  TqzVuMeter(const TqzVuMeter&) = delete;
  TqzVuMeter& operator=(const TqzVuMeter&) = delete;

  TVuMeterType GetMeterType() const { return FVuMeterType; }
  void SetMeterType(TVuMeterType Value);
  TOrientation GetOrientation() const { return Forientation; }
  void SetOrientation(TOrientation Value);
  TShaddowType GetShaddowType() const { return FShaddowType; }
  void SetShaddowType(TShaddowType Value);
  TGraphType GetGraphType() const { return FGraphType; }
  void SetGraphType(TGraphType Value);

  int GetLeftValue() const { return FLeftValue; }
  void SetLeftValue(int Value);
  int GetRightValue() const { return FRightValue; }
  void SetRightValue(int Value);

  TColor GetLedDisabledColor() const { return FLedDisabledColor; }
  void SetLedDisabledColor(TColor Value);
  TColor GetBackGroundColor() const { return FBackGroundColor; }
  void SetBackGroundColor(TColor Value);
  TColor GetShaddowColor() const { return FShaddowColor; }
  void SetShaddowColor(TColor Value);
  TColor GetLevel1Color() const { return FLevel1Color; }
  void SetLevel1Color(TColor Value);
  TColor GetLevel2Color() const { return FLevel2Color; }
  void SetLevel2Color(TColor Value);
  TColor GetLevel3Color() const { return FLevel3Color; }
  void SetLevel3Color(TColor Value);

  int GetLevel1Limit() const { return FLevel1Limit; }
  void SetLevel1Limit(int Value);
  int GetLevel2Limit() const { return FLevel2Limit; }
  void SetLevel2Limit(int Value);

  int GetBorderMargin() const { return FBorderMargin; }
  void SetBorderMargin(int Value);
  int GetCenterMargin() const { return FCenterMargin; }
  void SetCenterMargin(int Value);
  int GetExtremityMargin() const { return FExtremityMargin; }
  void SetExtremityMargin(int Value);
  int GetLedLength() const { return FLedLength; }
  void SetLedLength(int Value);
  int GetLedWidth() const { return FLedWidth; }
  void SetLedWidth(int Value);
  int GetLedSpacing() const { return FLedSpacing; }
  void SetLedSpacing(int Value);
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  int GetNumLeds() const { return FNumLeds; }
  void SetNumLeds(int Value);
  bool GetPeakShow() const { return FPeakShow; }
  void SetPeakShow(bool Value);

  // The peaks and reset counts are stored as given: no clamp, no repaint.
  int GetLeftPeak() const { return FLeftPeak; }
  void SetLeftPeak(int Value) { FLeftPeak = Value; }
  int GetRightPeak() const { return FRightPeak; }
  void SetRightPeak(int Value) { FRightPeak = Value; }
  int GetLeftPeakResetCount() const { return FLeftPeakResetCount; }
  void SetLeftPeakResetCount(int Value) { FLeftPeakResetCount = Value; }
  int GetRightPeakResetCount() const { return FRightPeakResetCount; }
  void SetRightPeakResetCount(int Value) { FRightPeakResetCount = Value; }

  TComponentState GetComponentState() const { return FComponentState; }
  void SetComponentState(TComponentState Value) { FComponentState = Value; }

  // Each peak takes its channel's current value (not 0), and its reset count
  // goes back to 0. The single resets do not repaint; PeakReset does.
  void LeftPeakReset();
  void RightPeakReset();
  void PeakReset();

  // Moves and sizes the control, then replaces the back buffer with a blank
  // one of the size passed in (a size below 0 counts as 0), even when the
  // bounds do not change. It does not draw. Owners size the control through
  // it; a size that Qt sets on its own (a layout) gets a new back buffer at
  // the resize event.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  // Sizing through SetBounds, keeping the other side and the position.
  void SetWidth(int AWidth);
  void SetHeight(int AHeight);

  // The most device pixels, and the most along either side, that the back
  // buffer covers (a 16384-pixel square at most, 64 MiB); a larger control
  // shows its background beyond them. The largest screens fit within them.
  static constexpr qint64 MaxBufferSide = 16384;
  static constexpr qint64 MaxBufferPixels = qint64{1} << 24;

  // Runs the auto-size step and has the whole meter redrawn: once, at the
  // next paint event, or before, when the back buffer is read.
  void Paint();

  // The back buffer, redrawn first when a change has put it out of date;
  // null before the control first gets bounds, and while its width or height
  // is 0. Blank after SetBounds until the next Paint.
  const QImage& GetBmpBuffer();

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseMove;
  TMouseEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

 private:
  enum TLedZone : uint8_t { lzLow, lzMiddle, lzTop };

  void ReplaceBuffer(int AWidth, int AHeight);
  void AutoSizeStep();
  void DrawBuffer();
  TColor ZoneColor(TLedZone AZone) const;
  TColor LedColorBar(int64_t i, int64_t p, int64_t k, TLedZone AZone) const;
  TColor LedColorSpot(int64_t i, int64_t p, int64_t k, TLedZone AZone) const;
  TColor UnlitLedColor(TLedZone AZone) const;

  TVuMeterType FVuMeterType = vtStereo;
  TOrientation Forientation = voVertical;
  TShaddowType FShaddowType = stDarkLevelColor;
  TGraphType FGraphType = gtBar;
  QImage FBmpBuffer;
  TColor FLedDisabledColor = clSilver;
  TColor FBackGroundColor = clBlack;
  TColor FShaddowColor = clGray;
  TColor FLevel1Color = clLime;
  TColor FLevel2Color = clYellow;
  TColor FLevel3Color = clRed;
  int FLevel1Limit = 75;
  int FLevel2Limit = 92;
  int FLeftValue = 1;
  int FRightValue = 1;
  int FLeftPeak = 0;
  int FRightPeak = 0;
  int FLeftPeakResetCount = 0;
  int FRightPeakResetCount = 0;
  int FBorderMargin = 3;
  int FCenterMargin = 4;
  int FExtremityMargin = 3;
  int FLedLength = 10;
  int FLedWidth = 5;
  int FLedSpacing = 2;
  bool FAutoSize = false;
  int FNumLeds = 16;
  bool FPeakShow = true;

  TComponentState FComponentState = 0;
  // Set while SetBounds resizes, so that the resize event it raises leaves
  // the back buffer to SetBounds.
  bool FInSetBounds = false;
  // The back buffer does not show the current state yet.
  bool FOutOfDate = false;
};
