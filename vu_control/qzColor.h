// The colour value of the LED control: 32 bits with red in the lowest byte,
// then green, then blue, and a top byte that is 0 for a plain RGB colour.
// It becomes a QColor only when something is drawn with it.
#pragma once

#include <QColor>
#include <cstdint>

using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clRed = 0x0000FF;

constexpr TColor RGBToColor(uint8_t ARed, uint8_t AGreen, uint8_t ABlue) {
  return TColor(ARed) | (TColor(AGreen) << 8) | (TColor(ABlue) << 16);
}

// Halves each of the four bytes on its own (rounded down), the top byte
// included; no bit passes from one byte into the next.
constexpr TColor DarkColor(TColor AColor) { return (AColor >> 1) & 0x7F7F7F7Fu; }

// The 0xAARRGGBB pixel value of the colour's red, green and blue, fully
// opaque; the top byte of the colour is not drawn.
constexpr QRgb ColorToRgb(TColor AColor) {
  return 0xFF000000u | ((AColor & 0xFFu) << 16) | (AColor & 0xFF00u) | ((AColor >> 16) & 0xFFu);
}

inline QColor ColorToQColor(TColor AColor) { return QColor::fromRgb(ColorToRgb(AColor)); }
