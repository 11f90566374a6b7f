// Decibel conversion of meter values.
#pragma once

#include <cstdint>

// 20 * log10(|AValue| / ARef): the level of AValue in dB relative to ARef. A
// value of 0 reads as 20 * log10(1 / ARef), the level of one unit, and so does
// any value whose computation gives no finite result (NaN, infinity). ARef
// must be positive.
double ValueToDB(int32_t ARef, double AValue);

// The level in dBFS of a value in sample units: ValueToDB with the reference
// 65536, so that the 16-bit full scale 32767 reads about -6.0 dBFS and
// silence about -96.3 dBFS. A value below one step of the 16-bit scale
// (magnitude under 1) reads as silence, like 0 and 1.
double ValueToDBFS(double AValue);
