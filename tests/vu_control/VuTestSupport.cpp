/*
 * Sets up the one QApplication shared by the meter tests and compares drawn images pixel by pixel.
 * CompareImages reports a size mismatch on its own; otherwise it lists up to ten differing pixels,
 * then a total when there are more.
 */
#include "VuTestSupport.h"

#include <QApplication>
#include <cstdio>

void EnsureApplication() {
  // Kept to the end of the process and never destroyed: destroying it
  // among the exit handlers, after Qt's own globals, crashes.
  static QApplication* App = nullptr;
  if (App) return;
  // Set before the QApplication is built, since Qt picks its platform at construction; a platform
  // already chosen in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static, because QApplication keeps using argc and argv for its whole life.
  static int Argc = 1;
  static char Name[] = "test_vu_meter";
  static char* Argv[] = {Name, nullptr};
  App = new QApplication(Argc, Argv);
}

TMeterFixture::TMeterFixture(int AWidth, int AHeight) { Meter.SetBounds(0, 0, AWidth, AHeight); }

TColor PixelColor(const QImage& AImage, int X, int Y) {
  const QRgb Rgb = AImage.pixel(X, Y);
  return RGBToColor(qRed(Rgb), qGreen(Rgb), qBlue(Rgb));
}

std::string CompareImages(const QImage& AActual, const QImage& AExpected) {
  if (AActual.size() != AExpected.size()) {
    char Text[96];
    std::snprintf(Text, sizeof Text, "size %dx%d, expected %dx%d", AActual.width(),
                  AActual.height(), AExpected.width(), AExpected.height());
    return Text;
  }
  std::string Report;
  int Count = 0;
  for (int Y = 0; Y < AExpected.height(); ++Y)
    for (int X = 0; X < AExpected.width(); ++X) {
      const TColor Got = PixelColor(AActual, X, Y);
      const TColor Want = PixelColor(AExpected, X, Y);
      if (Got == Want) continue;
      // Count keeps rising past ten, so the total added after the loops covers every mismatch.
      if (++Count <= 10) {
        char Text[96];
        std::snprintf(Text, sizeof Text, "(%d,%d): 0x%06X, expected 0x%06X\n", X, Y, Got, Want);
        Report += Text;
      }
    }
  if (Count > 10) Report += std::to_string(Count) + " mismatching pixels in all\n";
  return Report;
}
