#pragma once
// Colours are kept as the 24-bit $00BBGGRR values the terminal is defined in
// (red in the low byte); they turn into Qt's 0xAARRGGBB only where pixels are
// drawn or compared.

#include <QColor>
#include <array>
#include <cstdint>

namespace velmora {

using Colour = uint32_t;

// The named colours the window and the layer start with.
namespace colours {
constexpr Colour kBlack = 0x000000;
constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kRed = 0x0000FF;
constexpr Colour kLime = 0x00FF00;
constexpr Colour kGreen = 0x008000;
}  // namespace colours

// ANSI colour number 0..7 for the normal half, plus 8 for the bright half.
// Entry 12 is a light blue, not pure blue: pure blue on black is unreadable.
inline constexpr std::array<Colour, 16> kPalette = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF8080, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

// $00BBGGRR -> opaque QRgb.
constexpr QRgb ToQRgb(Colour c) { return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu); }

// Opaque or not, the RGB part of a pixel as $00BBGGRR.
constexpr Colour FromQRgb(QRgb p) { return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16); }

inline QColor ToQColor(Colour c) { return QColor::fromRgb(ToQRgb(c)); }

}  // namespace velmora
