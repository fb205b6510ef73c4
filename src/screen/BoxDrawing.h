#pragma once
// The shades, box-drawing lines and blocks of the screen's character set
// (bytes 0xB0 to 0xDF), drawn as pixels of the cell rather than taken from
// the font. A face scaled into the cell does not reliably reach the cell's
// edges, and these characters are only of use when their lines join the
// neighbouring cells' without a gap, at every cell size.

#include <QImage>
#include <cstdint>

namespace velmora {

// True for the bytes DrawBoxCharacter draws.
constexpr bool IsBoxCharacter(uint8_t ch) { return ch >= 0xB0 && ch <= 0xDF; }

// Draws `ch` in `ink` over the whole of `cell` (one character cell, already
// filled with its background). Returns false, drawing nothing, for a byte
// that is not a box character. `weight` is the pixels a line is thick and a
// shade's dots are wide: 1 at the screen's own size, the display's pixels
// per screen pixel on a dense display, so that lines keep their weight
// while still meeting their neighbours on whole pixels.
bool DrawBoxCharacter(uint8_t ch, QImage& cell, QRgb ink, int weight = 1);

}  // namespace velmora
