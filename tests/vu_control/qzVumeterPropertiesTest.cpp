// The control's state: constructor values, setters with their clamps and
// equality tests, which writes repaint, peaks and their resets, bounds.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VuTestSupport.h"

namespace {

constexpr TColor White = 0xFFFFFF;

// A meter whose back buffer is blank (white) until something paints it;
// the default background is black, so pixel (0, 0) tells whether a write
// repainted.
class MeterPaints : public ::testing::Test {
 protected:
  TMeterFixture F{20, 196};
  TqzVuMeter& M = F.Meter;

  // SetBounds always replaces the back buffer with a fresh white one and clears the out-of-date
  // mark, even when the bounds stay the same. So Painted() stays false until some later write
  // calls Paint.
  void Blank() { M.SetBounds(M.x(), M.y(), M.width(), M.height()); }
  // GetBmpBuffer redraws first when a write has called Paint, so this shows whether Paint ran
  // since the last Blank without waiting for a paint event.
  bool Painted() const { return PixelColor(M.GetBmpBuffer(), 0, 0) != White; }
};

// Nothing here gives the control bounds, so it never gets a back buffer; only the constructor's
// resize sets its size.
TEST(MeterConstruction, StartsWithTheDefaultsAndNoBuffer) {
  TApplicationUser App;
  TqzVuMeter M;
  EXPECT_EQ(M.width(), 20);
  EXPECT_EQ(M.height(), 196);
  EXPECT_EQ(M.GetMeterType(), vtStereo);
  EXPECT_EQ(M.GetOrientation(), voVertical);
  EXPECT_EQ(M.GetShaddowType(), stDarkLevelColor);
  EXPECT_EQ(M.GetGraphType(), gtBar);
  EXPECT_EQ(M.GetLeftValue(), 1);
  EXPECT_EQ(M.GetRightValue(), 1);
  EXPECT_EQ(M.GetLeftPeak(), 0);
  EXPECT_EQ(M.GetRightPeak(), 0);
  EXPECT_EQ(M.GetLedDisabledColor(), RGBToColor(192, 192, 192));
  EXPECT_EQ(M.GetBackGroundColor(), RGBToColor(0, 0, 0));
  EXPECT_EQ(M.GetShaddowColor(), RGBToColor(128, 128, 128));
  EXPECT_EQ(M.GetLevel1Color(), RGBToColor(0, 255, 0));
  EXPECT_EQ(M.GetLevel2Color(), RGBToColor(255, 255, 0));
  EXPECT_EQ(M.GetLevel3Color(), RGBToColor(255, 0, 0));
  EXPECT_EQ(M.GetLevel1Limit(), 75);
  EXPECT_EQ(M.GetLevel2Limit(), 92);
  EXPECT_EQ(M.GetBorderMargin(), 3);
  EXPECT_EQ(M.GetCenterMargin(), 4);
  EXPECT_EQ(M.GetExtremityMargin(), 3);
  EXPECT_EQ(M.GetLedLength(), 10);
  EXPECT_EQ(M.GetLedWidth(), 5);
  EXPECT_EQ(M.GetLedSpacing(), 2);
  EXPECT_FALSE(M.GetAutoSize());
  EXPECT_EQ(M.GetNumLeds(), 16);
  EXPECT_TRUE(M.GetPeakShow());
  EXPECT_TRUE(M.GetBmpBuffer().isNull());
  // A paint before the first bounds has nothing to draw on.
  M.Paint();
  // 50 differs from the default value 1, so this write does reach Paint, yet the buffer stays null
  // because only SetBounds, or a resize event, creates one.
  M.SetLeftValue(50);
  EXPECT_TRUE(M.GetBmpBuffer().isNull());
}

// 60 differs from the stored 1, so the write repaints and the black background covers pixel (0,
// 0).
TEST_F(MeterPaints, SetBoundsReplacesTheBufferWithABlankOne) {
  M.SetLeftValue(60);
  ASSERT_TRUE(Painted());
  Blank();  // the same bounds again
  EXPECT_FALSE(Painted());
  EXPECT_EQ(M.GetBmpBuffer().size(), QSize(20, 196));
  // New bounds give a buffer of the new size, again white, and the first write since has not yet
  // come.
  M.SetBounds(5, 6, 33, 44);
  EXPECT_EQ(M.geometry(), QRect(5, 6, 33, 44));
  EXPECT_EQ(M.GetBmpBuffer().size(), QSize(33, 44));
  EXPECT_FALSE(Painted());
}

// SetBounds brings each negative side to 0, and ReplaceBuffer leaves the buffer null when either
// side is 0.
TEST_F(MeterPaints, EmptyAndNegativeSizesDrawNothing) {
  for (const QSize Size : {QSize(0, 196), QSize(20, 0), QSize(-5, 196), QSize(20, -30)}) {
    M.SetBounds(0, 0, Size.width(), Size.height());
    EXPECT_TRUE(M.GetBmpBuffer().isNull()) << Size.width() << "x" << Size.height();
    EXPECT_GE(M.width(), 0);
    EXPECT_GE(M.height(), 0);
    // Toggling 50 and 60 makes each round's value differ from the stored one (1, then 50, 60, 50),
    // so every round really calls Paint on a buffer that is null.
    M.SetLeftValue(M.GetLeftValue() == 50 ? 60 : 50);
    EXPECT_TRUE(M.GetBmpBuffer().isNull());
  }
}

// SameValue writes what the property already holds; NewValue writes something else, and is nullptr
// where only the first is run.
struct TWrite {
  const char* Name;
  std::function<void(TqzVuMeter&)> SameValue;
  std::function<void(TqzVuMeter&)> NewValue;
};

// The SameValue entries match the constructor defaults. Each entry touches its own property, so an
// earlier entry's NewValue leaves a later entry's default in place.
TEST_F(MeterPaints, ChangeTestedSettersRepaintOnlyOnChange) {
  const std::vector<TWrite> Writes = {
      {"MeterType", [](TqzVuMeter& V) { V.SetMeterType(vtStereo); },
       [](TqzVuMeter& V) { V.SetMeterType(vtMonoL); }},
      {"Orientation", [](TqzVuMeter& V) { V.SetOrientation(voVertical); },
       [](TqzVuMeter& V) { V.SetOrientation(voHorizontal); }},
      {"ShaddowType", [](TqzVuMeter& V) { V.SetShaddowType(stDarkLevelColor); },
       [](TqzVuMeter& V) { V.SetShaddowType(stFixed); }},
      {"GraphType", [](TqzVuMeter& V) { V.SetGraphType(gtBar); },
       [](TqzVuMeter& V) { V.SetGraphType(gtSpot); }},
      {"LeftValue", [](TqzVuMeter& V) { V.SetLeftValue(1); },
       [](TqzVuMeter& V) { V.SetLeftValue(40); }},
      {"RightValue", [](TqzVuMeter& V) { V.SetRightValue(1); },
       [](TqzVuMeter& V) { V.SetRightValue(40); }},
      {"BorderMargin", [](TqzVuMeter& V) { V.SetBorderMargin(3); },
       [](TqzVuMeter& V) { V.SetBorderMargin(2); }},
      {"CenterMargin", [](TqzVuMeter& V) { V.SetCenterMargin(4); },
       [](TqzVuMeter& V) { V.SetCenterMargin(2); }},
      {"ExtremityMargin", [](TqzVuMeter& V) { V.SetExtremityMargin(3); },
       [](TqzVuMeter& V) { V.SetExtremityMargin(1); }},
      {"LedLength", [](TqzVuMeter& V) { V.SetLedLength(10); },
       [](TqzVuMeter& V) { V.SetLedLength(8); }},
      {"LedWidth", [](TqzVuMeter& V) { V.SetLedWidth(5); },
       [](TqzVuMeter& V) { V.SetLedWidth(6); }},
      {"LedSpacing", [](TqzVuMeter& V) { V.SetLedSpacing(2); },
       [](TqzVuMeter& V) { V.SetLedSpacing(1); }},
      {"AutoSize", [](TqzVuMeter& V) { V.SetAutoSize(false); },
       [](TqzVuMeter& V) { V.SetAutoSize(true); }},
      {"NumLeds", [](TqzVuMeter& V) { V.SetNumLeds(16); }, [](TqzVuMeter& V) { V.SetNumLeds(20); }},
  };
  // Each entry starts from a blank buffer, so a true result can only come from that entry's own
  // write.
  for (const TWrite& W : Writes) {
    Blank();
    W.SameValue(M);
    EXPECT_FALSE(Painted()) << W.Name << " unchanged";
    W.NewValue(M);
    EXPECT_TRUE(Painted()) << W.Name << " changed";
  }
}

// These setters store and call Paint with no equality test, so writing back the value just read
// still repaints; PeakReset calls Paint after both single resets.
TEST_F(MeterPaints, ColourAndLimitWritesAlwaysRepaint) {
  const std::vector<TWrite> Writes = {
      {"LedDisabledColor", [](TqzVuMeter& V) { V.SetLedDisabledColor(V.GetLedDisabledColor()); },
       nullptr},
      {"BackGroundColor", [](TqzVuMeter& V) { V.SetBackGroundColor(V.GetBackGroundColor()); },
       nullptr},
      {"ShaddowColor", [](TqzVuMeter& V) { V.SetShaddowColor(V.GetShaddowColor()); }, nullptr},
      {"Level1Color", [](TqzVuMeter& V) { V.SetLevel1Color(V.GetLevel1Color()); }, nullptr},
      {"Level2Color", [](TqzVuMeter& V) { V.SetLevel2Color(V.GetLevel2Color()); }, nullptr},
      {"Level3Color", [](TqzVuMeter& V) { V.SetLevel3Color(V.GetLevel3Color()); }, nullptr},
      {"Level1Limit", [](TqzVuMeter& V) { V.SetLevel1Limit(V.GetLevel1Limit()); }, nullptr},
      {"Level2Limit", [](TqzVuMeter& V) { V.SetLevel2Limit(V.GetLevel2Limit()); }, nullptr},
      {"PeakReset", [](TqzVuMeter& V) { V.PeakReset(); }, nullptr},
  };
  // Only SameValue runs here; NewValue is nullptr for every entry.
  for (const TWrite& W : Writes) {
    Blank();
    W.SameValue(M);
    EXPECT_TRUE(Painted()) << W.Name;
  }
}

// SetPeakShow and the direct peak and count setters only store. The single resets do not call
// Paint, so the buffer stays white after all of them.
TEST_F(MeterPaints, PeakShowAndDirectPeakWritesNeverRepaint) {
  Blank();
  M.SetPeakShow(false);
  M.SetPeakShow(true);
  M.SetLeftPeak(55);
  M.SetRightPeak(-7);
  M.SetLeftPeakResetCount(3);
  M.LeftPeakReset();
  M.RightPeakReset();
  EXPECT_FALSE(Painted());
}

// The equality test compares the value as passed: 150 against the stored 100 differs, so it stores
// clamp(150) = 100 and repaints each time.
TEST_F(MeterPaints, ValuesAreClampedAndComparedBeforeTheClamp) {
  M.SetLeftValue(150);
  EXPECT_EQ(M.GetLeftValue(), 100);
  Blank();
  M.SetLeftValue(150);  // 150 differs from the stored 100
  EXPECT_TRUE(Painted());
  Blank();
  // 100 equals the stored value, so the setter returns before Paint.
  M.SetLeftValue(100);
  EXPECT_FALSE(Painted());
  // -5 differs from the stored 1 and is clamped up to 0.
  M.SetRightValue(-5);
  EXPECT_EQ(M.GetRightValue(), 0);
}

// Left values 40, 70, 50 leave the left peak at 70; right values 20, 35, 25 leave 35.
TEST(MeterValues, PeaksRiseOnlyWhilePeakShowIsOn) {
  TMeterFixture F(20, 196);
  TqzVuMeter& M = F.Meter;
  for (int V : {40, 70, 50}) {
    M.SetLeftValue(V);
    M.SetRightValue(V / 2);
  }
  EXPECT_EQ(M.GetLeftPeak(), 70);
  EXPECT_EQ(M.GetRightPeak(), 35);

  // With PeakShow off the values still change, but the peaks are no longer raised, even by 100.
  M.SetPeakShow(false);
  for (int V : {90, 100, 10}) {
    M.SetLeftValue(V);
    M.SetRightValue(V);
  }
  EXPECT_EQ(M.GetLeftPeak(), 70);
  EXPECT_EQ(M.GetRightPeak(), 35);
  EXPECT_FALSE(M.GetPeakShow());
}

// Left peak 70, left value 50; right peak 80, right value 30. A reset must bring each peak to the
// value, not to 0.
TEST(MeterValues, ResetsTakeTheCurrentValueNotZero) {
  TMeterFixture F(20, 196);
  TqzVuMeter& M = F.Meter;
  for (int V : {40, 70, 50}) M.SetLeftValue(V);
  M.SetRightValue(80);
  M.SetRightValue(30);
  M.SetLeftPeakResetCount(4);
  M.SetRightPeakResetCount(9);

  // Only the left side changes; the right peak and its count of 9 stay as they were.
  M.LeftPeakReset();
  EXPECT_EQ(M.GetLeftPeak(), 50);
  EXPECT_EQ(M.GetLeftPeakResetCount(), 0);
  EXPECT_EQ(M.GetRightPeak(), 80);
  EXPECT_EQ(M.GetRightPeakResetCount(), 9);

  M.RightPeakReset();
  EXPECT_EQ(M.GetRightPeak(), 30);
  EXPECT_EQ(M.GetRightPeakResetCount(), 0);

  // Both values lie below their peaks, so only PeakReset can bring the peaks down to 20 and 10.
  M.SetLeftValue(20);
  M.SetRightValue(10);
  M.PeakReset();
  EXPECT_EQ(M.GetLeftPeak(), 20);
  EXPECT_EQ(M.GetRightPeak(), 10);
}

// SetLeftValue raises a peak only when the clamped value exceeds it; 100 < 250, so the stored 250
// stays.
TEST(MeterValues, DirectPeakWritesAreStoredAsGiven) {
  TMeterFixture F(20, 196);
  F.Meter.SetLeftPeak(250);
  F.Meter.SetRightPeak(-40);
  EXPECT_EQ(F.Meter.GetLeftPeak(), 250);
  EXPECT_EQ(F.Meter.GetRightPeak(), -40);
  // A peak above every value is never raised, nor lowered, by a value.
  F.Meter.SetLeftValue(100);
  EXPECT_EQ(F.Meter.GetLeftPeak(), 250);
}

// Level 1 is min(clamp(v, 0, 100), level 2) and level 2 is max(clamp(v, 0, 100), level 1). Written
// 1 then 2: 95 becomes 92, then 98 stays 98. Written 2 then 1: 98, then 95 stays below 98.
TEST(MeterLimits, EachLimitIsClampedAgainstTheOtherAsHeldNow) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, int>> Writes;  // (limit 1 or 2, value)
    int Level1, Level2;
  };
  const TCase Cases[] = {
      {"level 1 above level 2", {{1, 95}}, 92, 92},
      {"level 2 below level 1", {{2, 50}}, 75, 75},
      {"level 1 below 0", {{1, -10}}, 0, 92},
      {"level 2 above 100", {{2, 250}}, 75, 100},
      {"read order 1 then 2", {{1, 95}, {2, 98}}, 92, 98},
      {"read order 2 then 1", {{2, 98}, {1, 95}}, 95, 98},
  };
  for (const TCase& C : Cases) {
    // A fresh fixture per case, so every case starts from the limits 75 and 92.
    TMeterFixture F(20, 196);
    for (const auto& [Limit, Value] : C.Writes)
      Limit == 1 ? F.Meter.SetLevel1Limit(Value) : F.Meter.SetLevel2Limit(Value);
    EXPECT_EQ(F.Meter.GetLevel1Limit(), C.Level1) << C.Name;
    EXPECT_EQ(F.Meter.GetLevel2Limit(), C.Level2) << C.Name;
  }
}

// The equality test comes before the clamp: 0 differs from 16 and becomes 1; -3 differs from 1 and
// stays 1.
TEST(MeterNumLeds, ClampedToOneThousand) {
  TMeterFixture F(20, 196);
  F.Meter.SetNumLeds(0);
  EXPECT_EQ(F.Meter.GetNumLeds(), 1);
  F.Meter.SetNumLeds(5000);
  EXPECT_EQ(F.Meter.GetNumLeds(), 1000);
  F.Meter.SetNumLeds(-3);
  EXPECT_EQ(F.Meter.GetNumLeds(), 1);
}

// The size swaps only when csDesigning is set and csReading is clear.
TEST(MeterOrientation, SwapsTheSizeOnlyInADesigner) {
  TMeterFixture F(20, 196);
  TqzVuMeter& M = F.Meter;
  // The component state starts at 0, so the orientation changes but the size does not.
  M.SetOrientation(voHorizontal);
  EXPECT_EQ(M.size(), QSize(20, 196));

  M.SetComponentState(csDesigning | csReading);
  M.SetOrientation(voVertical);
  EXPECT_EQ(M.size(), QSize(20, 196));

  // SetWidth(196) and then SetHeight(20) go through SetBounds, which gives a buffer of 196 by 20;
  // the Paint that follows marks it out of date, so the read below draws it.
  M.SetComponentState(csDesigning);
  M.SetOrientation(voHorizontal);
  EXPECT_EQ(M.size(), QSize(196, 20));
  EXPECT_EQ(M.GetBmpBuffer().size(), QSize(196, 20));
  // Painted after the swap: the background reaches the far corner.
  EXPECT_EQ(PixelColor(M.GetBmpBuffer(), 195, 19), clBlack);
}

}  // namespace
