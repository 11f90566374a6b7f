// Shared helpers of the LED meter tests: the application object, and pixel
// checks on the back buffer.
#pragma once

#include <QImage>
#include <string>

#include "qzVumeter.h"

// Creates the QApplication once, on the offscreen platform unless another is
// chosen in the environment.
void EnsureApplication();

struct TApplicationUser {
  TApplicationUser() { EnsureApplication(); }
};

// A meter given its bounds, so that it has a back buffer.
struct TMeterFixture {
  TMeterFixture(int AWidth, int AHeight);
  TApplicationUser App;
  TqzVuMeter Meter;
};

// The colour of a buffer pixel as a TColor (red in the lowest byte).
TColor PixelColor(const QImage& AImage, int X, int Y);

// Compares every pixel of the buffer with the expected image; returns an
// empty string when they match, else a list of the first mismatches.
std::string CompareImages(const QImage& AActual, const QImage& AExpected);
