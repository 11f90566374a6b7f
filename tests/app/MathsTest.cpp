#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "uMaths.h"

namespace {

std::string OneDecimal(double A) {
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%.1f", A);
  return Buf;
}

TEST(ValueToDBFS, TableToTheDigit) {
  struct TCase {
    double Value, Db;
    const char* ReadOut;
  };
  const TCase Cases[] = {
      {0, -96.3296, "-96.3"},     {1, -96.3296, "-96.3"},   {2, -90.3090, "-90.3"},
      {16384, -12.0412, "-12.0"}, {32767, -6.0209, "-6.0"}, {-32768, -6.0206, "-6.0"},
      {39320.4, -4.4372, "-4.4"}, {65536, 0.0, "0.0"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    const double Db = ValueToDBFS(C.Value);
    EXPECT_NEAR(Db, C.Db, 0.00005);
    EXPECT_EQ(OneDecimal(Db), C.ReadOut);
  }
}

TEST(ValueToDBFS, BelowOneStepReadsAsSilence) {
  // What a long silence leaves in the meter's filter state: fractions of a
  // step down to denormal numbers, of either sign.
  const double Silence = ValueToDBFS(0);
  for (double V :
       {0.999999, 0.5, 1e-20, 1e-43, static_cast<double>(std::numeric_limits<float>::denorm_min()),
        std::numeric_limits<double>::denorm_min(), -1e-43, -0.5}) {
    SCOPED_TRACE(V);
    EXPECT_EQ(ValueToDBFS(V), Silence);
    EXPECT_EQ(OneDecimal(ValueToDBFS(V)), "-96.3");
  }
  // From one step on, the level rises with the value.
  EXPECT_EQ(ValueToDBFS(1), Silence);
  EXPECT_GT(ValueToDBFS(1.5), Silence);
}

TEST(ValueToDB, EdgeCases) {
  EXPECT_DOUBLE_EQ(ValueToDB(100, 10), -20.0);
  // 0 reads as one unit.
  EXPECT_DOUBLE_EQ(ValueToDB(100, 0), -40.0);
  EXPECT_DOUBLE_EQ(ValueToDB(100, 1), -40.0);
  // A negative value is taken by its magnitude.
  for (double V : {0.5, 10.0, 32767.0, 1e9})
    EXPECT_DOUBLE_EQ(ValueToDB(100, -V), ValueToDB(100, V));
  // A computation without a finite result reads as the value 0.
  EXPECT_DOUBLE_EQ(ValueToDB(100, std::numeric_limits<double>::quiet_NaN()), -40.0);
  EXPECT_DOUBLE_EQ(ValueToDB(100, std::numeric_limits<double>::infinity()), -40.0);
  EXPECT_DOUBLE_EQ(ValueToDBFS(-std::numeric_limits<double>::infinity()), ValueToDBFS(0));
}

}  // namespace
