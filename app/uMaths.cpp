#include "uMaths.h"

#include <cmath>

double ValueToDB(int32_t ARef, double AValue) {
  const double Ref = ARef;
  const double Floor = 20.0 * std::log10(1.0 / Ref);
  if (AValue == 0.0) return Floor;
  const double Db = 20.0 * std::log10(std::fabs(AValue) / Ref);
  // A computation that went wrong (a NaN value, an infinite ratio) reads as
  // the level of 0 rather than carrying NaN or infinity into the read-outs.
  return std::isfinite(Db) ? Db : Floor;
}

double ValueToDBFS(double AValue) {
  // Less than one step of the 16-bit scale reads as silence: the meter's
  // filter state, decaying through a long silence, ends in tiny (even
  // denormal) values that would otherwise read far below the scale.
  if (std::fabs(AValue) < 1.0) AValue = 0.0;
  return ValueToDB(65536, AValue);
}
