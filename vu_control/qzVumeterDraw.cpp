// Drawing of TqzVuMeter: the whole meter into the back buffer, one filled
// rectangle per LED and bar on the background.
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <limits>

#include "qzVuGeometry.h"
#include "qzVumeter.h"

namespace {

int ClampToInt(int64_t AValue) {
  return int(std::clamp<int64_t>(AValue, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max()));
}

// Span of pixels [Begin, End) on one axis; an inverted span is empty.
struct TSpan {
  int64_t Begin;
  int64_t End;
};

}  // namespace

TColor TqzVuMeter::ZoneColor(TLedZone AZone) const {
  switch (AZone) {
    case lzTop:
      return FLevel3Color;
    case lzMiddle:
      return FLevel2Color;
    case lzLow:
      break;
  }
  return FLevel1Color;
}

TColor TqzVuMeter::UnlitLedColor(TLedZone AZone) const {
  return FShaddowType == stFixed ? FShaddowColor : DarkColor(ZoneColor(AZone));
}

// Bar mode: lit from the value's LED down to the 0 % end, and the peak LED.
TColor TqzVuMeter::LedColorBar(int64_t i, int64_t p, int64_t k, TLedZone AZone) const {
  if (!isEnabled()) return FLedDisabledColor;
  return (p <= i || i == k) ? ZoneColor(AZone) : UnlitLedColor(AZone);
}

// Spot mode: only the value's LED and the peak LED are lit.
TColor TqzVuMeter::LedColorSpot(int64_t i, int64_t p, int64_t k, TLedZone AZone) const {
  if (!isEnabled()) return FLedDisabledColor;
  return (i == p || i == k) ? ZoneColor(AZone) : UnlitLedColor(AZone);
}

void TqzVuMeter::AutoSizeStep() {
  // Auto-size: the size that NumLeds LEDs need, written at every paint.
  // Both writes go through SetBounds and so replace the back buffer.
  if (FAutoSize && !(FComponentState & csReading)) {
    int64_t Thickness = 2 * int64_t(FBorderMargin) + 2 * int64_t(FLedWidth) + FCenterMargin;
    if (Thickness % 2 != 0) Thickness += 1;
    const int64_t Length = int64_t(FNumLeds) * FLedLength + 2 * int64_t(FExtremityMargin) +
                           (int64_t(FNumLeds) - 1) * FLedSpacing;
    if (Forientation == voVertical) {
      SetHeight(ClampToInt(Length));
      SetWidth(ClampToInt(Thickness));
    } else {
      SetHeight(ClampToInt(Thickness));
      SetWidth(ClampToInt(Length));
    }
  }
}

void TqzVuMeter::DrawBuffer() {
  FOutOfDate = false;
  if (FBmpBuffer.isNull()) return;

  const int Width = width();
  const int Height = height();
  const bool Vertical = Forientation == voVertical;
  // What the back buffer covers of the control: LEDs beyond it are not
  // drawn.
  const QSizeF Covered = FBmpBuffer.deviceIndependentSize();
  const int64_t DrawnWidth = std::min<int64_t>(Width, qCeil(Covered.width()));
  const int64_t DrawnHeight = std::min<int64_t>(Height, qCeil(Covered.height()));
  QPainter Painter(&FBmpBuffer);
  Painter.fillRect(QRect(0, 0, int(DrawnWidth), int(DrawnHeight)), ColorToQColor(FBackGroundColor));

  // Along the bars (length) and across them (thickness).
  const int64_t Length = Vertical ? Height : Width;
  const int64_t Thickness = Vertical ? Width : Height;
  const int64_t Step = int64_t(FLedLength) + FLedSpacing;
  const int64_t M = LastLedIndex(Length, FExtremityMargin, Step);
  const int64_t Middle = Thickness / 2;
  const int64_t HalfGap = FCenterMargin / 2;

  int64_t p1;
  int64_t k1;
  int64_t p2 = 0;
  int64_t k2 = 0;
  switch (FVuMeterType) {
    case vtMonoL:
      p1 = LedIndex(M, FLeftValue);
      k1 = LedIndex(M, FLeftPeak);
      break;
    case vtMonoR:
      p1 = LedIndex(M, FRightValue);
      k1 = LedIndex(M, FRightPeak);
      break;
    case vtMonoLR:
      p1 = LedIndex(M, (FLeftValue + FRightValue) / 2);
      k1 = LedIndex(M, FRightPeak > FLeftPeak ? FRightPeak : FLeftPeak);
      break;
    case vtStereo:
    default:
      p1 = LedIndex(M, FLeftValue);
      k1 = LedIndex(M, FLeftPeak);
      p2 = LedIndex(M, FRightValue);
      k2 = LedIndex(M, FRightPeak);
      break;
  }
  const int64_t z1 = LedIndex(M, FLevel1Limit);
  const int64_t z2 = LedIndex(M, FLevel2Limit);
  if (M < 0) return;

  const bool Stereo = FVuMeterType == vtStereo;
  const TSpan FirstBar{FBorderMargin, Stereo ? Middle - HalfGap : Thickness - FBorderMargin};
  const TSpan SecondBar{Middle + HalfGap, Thickness - FBorderMargin};

  // Fills one LED, cut to the control's area; an inverted rectangle draws
  // nothing. Neighbouring LEDs mostly share a colour, so the last QColor is
  // kept rather than converted again.
  TColor LastColor = FBackGroundColor;
  QColor LastQColor = ColorToQColor(LastColor);
  auto FillLed = [&](const TSpan& AAlong, const TSpan& AAcross, TColor AColor) {
    const TSpan X = Vertical ? AAcross : AAlong;
    const TSpan Y = Vertical ? AAlong : AAcross;
    const int64_t X1 = std::max<int64_t>(X.Begin, 0);
    const int64_t X2 = std::min<int64_t>(X.End, DrawnWidth);
    const int64_t Y1 = std::max<int64_t>(Y.Begin, 0);
    const int64_t Y2 = std::min<int64_t>(Y.End, DrawnHeight);
    if (X1 >= X2 || Y1 >= Y2) return;
    if (AColor != LastColor) {
      LastColor = AColor;
      LastQColor = ColorToQColor(AColor);
    }
    Painter.fillRect(QRect(int(X1), int(Y1), int(X2 - X1), int(Y2 - Y1)), LastQColor);
  };

  // Index 0 is the 100 % end: at the top when vertical, at the right end
  // when horizontal.
  const int64_t FirstPos = Vertical ? FExtremityMargin : M * Step + FExtremityMargin;
  const int64_t Delta = Vertical ? Step : -Step;
  auto DrawLed = [&](int64_t i) {
    const TLedZone Zone = i <= z2 ? lzTop : (i <= z1 ? lzMiddle : lzLow);
    const int64_t Pos = FirstPos + i * Delta;
    const TSpan Along{Pos, Pos + FLedLength};
    const bool Spot = FGraphType == gtSpot;
    FillLed(Along, FirstBar, Spot ? LedColorSpot(i, p1, k1, Zone) : LedColorBar(i, p1, k1, Zone));
    if (Stereo)
      FillLed(Along, SecondBar,
              Spot ? LedColorSpot(i, p2, k2, Zone) : LedColorBar(i, p2, k2, Zone));
  };

  // LEDs that would leave no pixel in view are skipped, so that extreme
  // margins or sizes cannot make a paint run through billions of LEDs.
  const TLedRange Range =
      DrawnLedRange(FirstPos, Delta, FLedLength, M, Vertical ? DrawnHeight : DrawnWidth);
  for (int64_t i = Range.First; i <= Range.Last; ++i) DrawLed(i);
  if (Range.DrawLastLed) DrawLed(M);
}
