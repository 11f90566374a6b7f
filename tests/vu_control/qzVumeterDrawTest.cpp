// The pictures the meter draws, checked pixel by pixel against images built
// here from the LED positions and colours worked out by hand.
#include <gtest/gtest.h>

#include <QPainter>
#include <climits>
#include <functional>
#include <vector>

#include "VuTestSupport.h"

namespace {

constexpr TColor Green = RGBToColor(0, 255, 0);
constexpr TColor Yellow = RGBToColor(255, 255, 0);
constexpr TColor Red = RGBToColor(255, 0, 0);
constexpr TColor DarkGreen = RGBToColor(0, 127, 0);
constexpr TColor DarkYellow = RGBToColor(127, 127, 0);
constexpr TColor DarkRed = RGBToColor(127, 0, 0);
constexpr TColor Silver = RGBToColor(192, 192, 192);
constexpr TColor Black = RGBToColor(0, 0, 0);

// LEDs First..Last of one bar, all of one colour.
struct TLeds {
  int Bar;
  int First;
  int Last;
  TColor Color;
};

// Where LED i of a bar lies: a rectangle in pixels, before the control's
// edge cuts it.
using TLedRect = std::function<QRect(int ABar, int AIndex)>;

// The expected picture: the background, then each listed LED, cut to the
// control's area.
QImage ExpectedImage(QSize ASize, TColor ABackground, const TLedRect& ARect,
                     const std::vector<TLeds>& ALeds) {
  QImage Image(ASize, QImage::Format_RGB32);
  Image.fill(ColorToQColor(ABackground));
  QPainter Painter(&Image);
  for (const TLeds& L : ALeds)
    for (int i = L.First; i <= L.Last; ++i)
      Painter.fillRect(ARect(L.Bar, i).intersected(Image.rect()), ColorToQColor(L.Color));
  return Image;
}

// --- The main window's display: horizontal, 441 x 81, 40 LEDs per bar ---

// Upper bar rows 3..37, lower bar rows 42..77; LED i at columns
// (39 - i) * 11 + 3 onwards, 10 columns wide.
QRect WindowLed(int ABar, int AIndex) {
  const int Left = (39 - AIndex) * 11 + 3;
  return ABar == 0 ? QRect(QPoint(Left, 3), QPoint(Left + 9, 37))
                   : QRect(QPoint(Left, 42), QPoint(Left + 9, 77));
}

class WindowMeter : public ::testing::Test {
 protected:
  TMeterFixture F{20, 196};
  TqzVuMeter& M = F.Meter;

  void SetUp() override {
    M.SetOrientation(voHorizontal);
    M.SetLedSpacing(1);
    M.SetBounds(8, 8, 441, 81);
    M.SetLeftValue(50);
    M.SetRightValue(80);
    M.SetPeakShow(false);
    M.SetLeftPeak(90);
    M.SetRightPeak(80);
    M.Paint();
  }

  void ExpectPicture(const std::vector<TLeds>& ALeds, const TLedRect& ARect = WindowLed) {
    const QImage Expected = ExpectedImage(QSize(441, 81), Black, ARect, ALeds);
    EXPECT_EQ(CompareImages(M.GetBmpBuffer(), Expected), "");
  }
};

TEST_F(WindowMeter, BarModeMatchesTheWorkedPicture) {
  ExpectPicture({
      // Upper bar, left channel: value 50 at index 20, peak 90 at index 4.
      {0, 0, 3, DarkRed},
      {0, 4, 4, Yellow},
      {0, 5, 10, DarkYellow},
      {0, 11, 19, DarkGreen},
      {0, 20, 39, Green},
      // Lower bar, right channel: value and peak 80 at index 8.
      {1, 0, 3, DarkRed},
      {1, 4, 7, DarkYellow},
      {1, 8, 10, Yellow},
      {1, 11, 39, Green},
  });
  // The 100 % LED runs from column 432 to the control's last column, 440.
  const QImage& Image = M.GetBmpBuffer();
  EXPECT_EQ(PixelColor(Image, 431, 20), Black);
  for (int X = 432; X <= 440; ++X) EXPECT_EQ(PixelColor(Image, X, 20), DarkRed) << X;
}

TEST_F(WindowMeter, SpotModeLightsTheValueAndPeakLedsOnly) {
  M.SetGraphType(gtSpot);
  ExpectPicture({
      {0, 0, 3, DarkRed},
      {0, 4, 4, Yellow},
      {0, 5, 10, DarkYellow},
      {0, 11, 19, DarkGreen},
      {0, 20, 20, Green},
      {0, 21, 39, DarkGreen},
      {1, 0, 3, DarkRed},
      {1, 4, 7, DarkYellow},
      {1, 8, 8, Yellow},
      {1, 9, 10, DarkYellow},
      {1, 11, 39, DarkGreen},
  });
}

TEST_F(WindowMeter, DisabledShowsEveryLedInTheDisabledColour) {
  M.setEnabled(false);
  M.Paint();
  ExpectPicture({{0, 0, 39, Silver}, {1, 0, 39, Silver}});
}

TEST_F(WindowMeter, FixedShadowColoursEveryUnlitLed) {
  const TColor Shadow = RGBToColor(10, 20, 30);
  M.SetShaddowColor(Shadow);
  M.SetShaddowType(stFixed);
  ExpectPicture({
      {0, 0, 3, Shadow},
      {0, 4, 4, Yellow},
      {0, 5, 19, Shadow},
      {0, 20, 39, Green},
      {1, 0, 7, Shadow},
      {1, 8, 10, Yellow},
      {1, 11, 39, Green},
  });
}

TEST_F(WindowMeter, OneBarLiesBetweenTheBorderMargins) {
  M.SetMeterType(vtMonoR);
  const TLedRect Rows3To77 = [](int, int AIndex) {
    const int Left = (39 - AIndex) * 11 + 3;
    return QRect(QPoint(Left, 3), QPoint(Left + 9, 77));
  };
  ExpectPicture(
      {
          {0, 0, 3, DarkRed},
          {0, 4, 7, DarkYellow},
          {0, 8, 10, Yellow},
          {0, 11, 39, Green},
      },
      Rows3To77);
}

// --- The default geometry: vertical, 20 x 196, 16 LEDs per bar ---

// Left bar columns 3..7, right bar 12..16; LED i at rows 12 i + 3 onwards.
QRect DefaultLed(int ABar, int AIndex) {
  const int Top = 12 * AIndex + 3;
  return ABar == 0 ? QRect(QPoint(3, Top), QPoint(7, Top + 9))
                   : QRect(QPoint(12, Top), QPoint(16, Top + 9));
}

TEST(DefaultMeter, ConstructorValuesLightTheBottomLedOnly) {
  TMeterFixture F(20, 196);
  F.Meter.Paint();
  const QImage Expected = ExpectedImage(QSize(20, 196), Black, DefaultLed,
                                        {
                                            {0, 0, 1, DarkRed},
                                            {0, 2, 4, DarkYellow},
                                            {0, 5, 14, DarkGreen},
                                            {0, 15, 15, Green},
                                            {1, 0, 1, DarkRed},
                                            {1, 2, 4, DarkYellow},
                                            {1, 5, 14, DarkGreen},
                                            {1, 15, 15, Green},
                                        });
  EXPECT_EQ(CompareImages(F.Meter.GetBmpBuffer(), Expected), "");
}

TEST(DefaultMeter, HalfwayValuesRoundToTheEvenLed) {
  struct TCase {
    int Left, Right;
    std::vector<TLeds> Leds;
  };
  const TCase Cases[] = {
      // 30 % falls on 10.5 and lights LED 10; 70 % on 4.5 and lights LED 4.
      {30,
       70,
       {{0, 0, 1, DarkRed},
        {0, 2, 4, DarkYellow},
        {0, 5, 9, DarkGreen},
        {0, 10, 15, Green},
        {1, 0, 1, DarkRed},
        {1, 2, 3, DarkYellow},
        {1, 4, 4, Yellow},
        {1, 5, 15, Green}}},
      // 100 % lights every LED; 0 % still lights the bottom one.
      {100,
       0,
       {{0, 0, 1, Red},
        {0, 2, 4, Yellow},
        {0, 5, 15, Green},
        {1, 0, 1, DarkRed},
        {1, 2, 4, DarkYellow},
        {1, 5, 14, DarkGreen},
        {1, 15, 15, Green}}},
  };
  for (const TCase& C : Cases) {
    TMeterFixture F(20, 196);
    F.Meter.SetPeakShow(false);
    F.Meter.SetLeftValue(C.Left);
    F.Meter.SetRightValue(C.Right);
    const QImage Expected = ExpectedImage(QSize(20, 196), Black, DefaultLed, C.Leds);
    EXPECT_EQ(CompareImages(F.Meter.GetBmpBuffer(), Expected), "")
        << C.Left << " % and " << C.Right << " %";
  }
}

// --- One bar of 101 one-pixel LEDs: LED i is the pixel row 3 + i, and the
// LED of v % is 100 - v. Columns 2..7 of a 10-pixel-wide control. ---

class PercentBar : public ::testing::Test {
 protected:
  TMeterFixture F{10, 106};
  TqzVuMeter& M = F.Meter;

  void SetUp() override {
    M.SetBorderMargin(2);
    M.SetLedLength(1);
    M.SetLedSpacing(0);
    M.SetShaddowType(stFixed);
    M.SetShaddowColor(Black);
    M.SetLevel1Color(Green);
    M.SetLevel2Color(Green);
    M.SetLevel3Color(Green);
  }

  // Which LEDs are lit, as percentages.
  std::vector<int> LitPercents() {
    std::vector<int> Lit;
    for (int v = 100; v >= 0; --v)
      if (PixelColor(M.GetBmpBuffer(), 4, 3 + 100 - v) == Green) Lit.push_back(v);
    return Lit;
  }
  static std::vector<int> Range(int AHigh, int ALow) {
    std::vector<int> R;
    for (int v = AHigh; v >= ALow; --v) R.push_back(v);
    return R;
  }
  static std::vector<int> Join(std::vector<int> A, const std::vector<int>& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
  }
};

TEST_F(PercentBar, MonoLayoutsPickTheirChannel) {
  M.SetPeakShow(false);
  M.SetLeftValue(41);
  M.SetRightValue(50);
  M.SetLeftPeak(60);
  M.SetRightPeak(70);

  M.SetMeterType(vtMonoL);
  EXPECT_EQ(LitPercents(), Join({60}, Range(41, 0)));
  M.SetMeterType(vtMonoR);
  EXPECT_EQ(LitPercents(), Join({70}, Range(50, 0)));
  // Both channels: the mean value (41 + 50) div 2 = 45 and the higher peak.
  M.SetMeterType(vtMonoLR);
  EXPECT_EQ(LitPercents(), Join({70}, Range(45, 0)));
  M.SetLeftPeak(80);
  M.Paint();
  EXPECT_EQ(LitPercents(), Join({80}, Range(45, 0)));
  // The one bar spans the whole thickness between the border margins.
  const QImage& Image = M.GetBmpBuffer();
  EXPECT_EQ(PixelColor(Image, 1, 103), Black);
  EXPECT_EQ(PixelColor(Image, 2, 103), Green);
  EXPECT_EQ(PixelColor(Image, 7, 103), Green);
  EXPECT_EQ(PixelColor(Image, 8, 103), Black);
}

TEST_F(PercentBar, PeakLedStaysWhilePeakShowIsOff) {
  M.SetMeterType(vtMonoL);
  M.SetLeftValue(70);
  M.PeakReset();
  M.SetPeakShow(false);
  M.SetLeftValue(20);
  EXPECT_EQ(LitPercents(), Join({70}, Range(20, 0)));
  M.SetGraphType(gtSpot);
  EXPECT_EQ(LitPercents(), (std::vector<int>{70, 20}));
  // A stored peak outside 0..100 lights no LED.
  M.SetLeftPeak(140);
  M.Paint();
  EXPECT_EQ(LitPercents(), (std::vector<int>{20}));
  M.SetLeftPeak(-3);
  M.Paint();
  EXPECT_EQ(LitPercents(), (std::vector<int>{20}));
}

// --- Auto-size ---

TEST(AutoSizeMeter, SizesTheControlFromNumLeds) {
  struct TCase {
    TOrientation Orientation;
    int CenterMargin;
    int LedSpacing;
    QSize Size;
  };
  const TCase Cases[] = {
      {voVertical, 4, 2, QSize(20, 196)},
      {voVertical, 5, 2, QSize(22, 196)},  // thickness 21 made even
      {voHorizontal, 5, 2, QSize(196, 22)},
      {voVertical, 4, 0, QSize(20, 166)},
  };
  for (const TCase& C : Cases) {
    TMeterFixture F(100, 100);
    F.Meter.SetOrientation(C.Orientation);
    F.Meter.SetCenterMargin(C.CenterMargin);
    F.Meter.SetLedSpacing(C.LedSpacing);
    F.Meter.SetAutoSize(true);
    EXPECT_EQ(F.Meter.size(), C.Size);
    EXPECT_EQ(F.Meter.GetBmpBuffer().size(), C.Size);
  }
}

TEST(AutoSizeMeter, WithoutSpacingDrawsOneLedMoreThanNumLeds) {
  TMeterFixture F(100, 100);
  TqzVuMeter& M = F.Meter;
  M.SetLedSpacing(0);
  M.SetAutoSize(true);
  M.SetLeftValue(100);  // every LED lit
  ASSERT_EQ(M.size(), QSize(20, 166));
  // 17 LEDs of 10 rows from row 3: LED 16 begins at row 163 and is cut by
  // the bottom edge after 3 rows. The bottom 3 rows of LED 15 are green.
  const QImage& Image = M.GetBmpBuffer();
  EXPECT_EQ(PixelColor(Image, 4, 2), Black);
  EXPECT_EQ(PixelColor(Image, 4, 3), Red);
  for (int Y = 153; Y < 166; ++Y) EXPECT_EQ(PixelColor(Image, 4, Y), Green) << Y;
}

TEST(AutoSizeMeter, WaitsWhileTheOwnerIsReading) {
  TMeterFixture F(100, 100);
  F.Meter.SetComponentState(csReading);
  F.Meter.SetAutoSize(true);
  EXPECT_EQ(F.Meter.size(), QSize(100, 100));
  F.Meter.SetComponentState(0);
  F.Meter.Paint();
  EXPECT_EQ(F.Meter.size(), QSize(20, 196));
}

// --- Short bars, no step, unusual margins ---

// Everything not listed must be background.
void ExpectOnly(const QImage& AImage, TColor ABackground, const QRect& ALed, TColor AColor) {
  QImage Expected(AImage.size(), QImage::Format_RGB32);
  Expected.fill(ColorToQColor(ABackground));
  QPainter(&Expected).fillRect(ALed, ColorToQColor(AColor));
  EXPECT_EQ(CompareImages(AImage, Expected), "");
}

TEST(ShortMeter, OneLedCutByTheEdgeOrNoneAtAll) {
  {
    // (4 - 6) div 11 = 0: one LED, at column 3, cut to one column; it is
    // the top zone and lit whatever the value.
    TMeterFixture F(4, 30);
    F.Meter.SetOrientation(voHorizontal);
    F.Meter.SetLedSpacing(1);
    F.Meter.SetMeterType(vtMonoL);
    F.Meter.SetLeftValue(0);
    ExpectOnly(F.Meter.GetBmpBuffer(), Black, QRect(3, 3, 1, 24), Red);
  }
  {
    // (10 - 40) div 11 = -2: background only.
    TMeterFixture F(10, 30);
    F.Meter.SetOrientation(voHorizontal);
    F.Meter.SetLedSpacing(1);
    F.Meter.SetExtremityMargin(20);
    ExpectOnly(F.Meter.GetBmpBuffer(), Black, QRect(), Black);
  }
}

TEST(ShortMeter, UnusualGeometryDrawsOnlyInsideTheControl) {
  struct TCase {
    const char* Name;
    std::function<void(TqzVuMeter&)> Setup;
  };
  const TCase Cases[] = {
      {"step 0", [](TqzVuMeter& V) { V.SetLedSpacing(-10); }},
      {"step 0 from a zero length", [](TqzVuMeter& V) { V.SetLedLength(0), V.SetLedSpacing(0); }},
      {"bars inverted by wide borders", [](TqzVuMeter& V) { V.SetBorderMargin(15); }},
      {"negative LED length", [](TqzVuMeter& V) { V.SetLedLength(-20); }},
      {"negative step", [](TqzVuMeter& V) { V.SetLedLength(-5), V.SetLedSpacing(2); }},
  };
  for (const TCase& C : Cases) {
    TMeterFixture F(20, 196);
    F.Meter.SetLeftValue(100);
    F.Meter.SetRightValue(100);
    C.Setup(F.Meter);
    F.Meter.Paint();
    ExpectOnly(F.Meter.GetBmpBuffer(), Black, QRect(), Black);
  }
}

TEST(ShortMeter, HugeMarginsAreCutToTheControl) {
  TMeterFixture F(20, 196);
  TqzVuMeter& M = F.Meter;
  M.SetLeftValue(100);
  M.SetRightValue(100);
  M.SetBorderMargin(-1000000);
  // Billions of LEDs; those in view begin where i * 12 + INT_MIN reaches
  // the control: rows 4..13, 16..25, ... every 12 rows.
  M.SetExtremityMargin(INT_MIN);
  const QImage& Image = M.GetBmpBuffer();
  for (int Y = 0; Y < 196; ++Y) {
    const bool InLed = (Y - 4 + 12) % 12 < 10;
    for (int X : {0, 5, 19}) EXPECT_EQ(PixelColor(Image, X, Y) == Black, !InLed) << X << "," << Y;
  }
}

TEST(HugeMeter, AutoSizeFromExtremeLedSizesDrawsAtMostTheBoundedBuffer) {
  // Each of these makes the auto-size step ask for more pixels than any
  // screen has (a stereo bar INT_MAX pixels thick, or 1000 LEDs INT_MAX
  // pixels long). The control takes what Qt allows; the back buffer, and so
  // the work of a paint, stays within its bound, and the part it covers
  // follows the drawing rules.
  struct TCase {
    const char* Name;
    std::function<void(TqzVuMeter&)> Setup;
    QPoint LitPixel;  // a pixel of the 0 % LED, lit at the value 1
    TColor Lit;
  };
  const TCase Cases[] = {
      {"thick LEDs", [](TqzVuMeter& V) { V.SetLedWidth(INT_MAX); }, QPoint(3, 190), Green},
      // One LED, longer than the control: index 0, in the top zone.
      {"long LEDs, horizontal",
       [](TqzVuMeter& V) {
         V.SetOrientation(voHorizontal);
         V.SetNumLeds(1000);
         V.SetLedLength(INT_MAX);
       },
       QPoint(3, 3), Red},
      {"both",
       [](TqzVuMeter& V) {
         V.SetLedWidth(INT_MAX);
         V.SetLedLength(INT_MAX);
         V.SetNumLeds(1000);
       },
       QPoint(3, 3), Red},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TMeterFixture F(20, 196);
    C.Setup(F.Meter);
    F.Meter.SetAutoSize(true);
    EXPECT_GT(qint64(F.Meter.width()) * F.Meter.height(), TqzVuMeter::MaxBufferPixels);
    const QImage& Image = F.Meter.GetBmpBuffer();
    ASSERT_FALSE(Image.isNull());
    EXPECT_LE(qint64(Image.width()) * Image.height(), TqzVuMeter::MaxBufferPixels);
    EXPECT_LE(Image.width(), TqzVuMeter::MaxBufferSide);
    EXPECT_LE(Image.height(), TqzVuMeter::MaxBufferSide);
    EXPECT_EQ(PixelColor(Image, 0, 0), Black);
    EXPECT_EQ(PixelColor(Image, C.LitPixel.x(), C.LitPixel.y()), C.Lit);
  }
}

}  // namespace

namespace {

// --- On screen: what Qt shows, and sizes that Qt gives ---

TEST(ShownMeter, ShowsTheBufferAndFollowsQtsOwnResizes) {
  TMeterFixture F(20, 196);
  TqzVuMeter& M = F.Meter;
  M.SetLeftValue(100);
  M.show();
  QImage Shown = M.grab().toImage();
  EXPECT_EQ(CompareImages(Shown, M.GetBmpBuffer()), "");
  EXPECT_EQ(PixelColor(Shown, 3, 3), Red);

  // A resize made by Qt (as a layout does) gets a buffer of the new size,
  // and the next repaint draws the meter at that size.
  M.resize(20, 100);
  EXPECT_EQ(M.GetBmpBuffer().size(), QSize(20, 100));
  Shown = M.grab().toImage();
  ASSERT_EQ(Shown.size(), QSize(20, 100));
  // 8 LEDs now, 0 and 1 in the top zone, 2 in the middle one.
  EXPECT_EQ(PixelColor(Shown, 3, 3), Red);
  EXPECT_EQ(PixelColor(Shown, 3, 30), Yellow);
  EXPECT_EQ(PixelColor(Shown, 3, 90), Green);
  EXPECT_EQ(PixelColor(Shown, 3, 97), Black);  // LED 7 ends at row 96

  // Disabling repaints through Qt, with every LED in the disabled colour.
  M.setEnabled(false);
  Shown = M.grab().toImage();
  EXPECT_EQ(PixelColor(Shown, 3, 90), Silver);
  EXPECT_EQ(PixelColor(Shown, 14, 3), Silver);
}

}  // namespace
