#pragma once
// Drawing text with the font engine costs microseconds a character; a terminal
// cannot afford that per cell. Each (byte, text colour, background, style) is
// rendered once into a cell-sized block of pixels and then only copied.

#include <QFont>
#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

#include "screen/TextPen.h"

namespace velmora {

class GlyphCache {
public:
    // Bounds the memory a stream cycling through every colour, style and byte
    // can take: past this many glyphs the cache starts afresh.
    static constexpr int kMaxGlyphs = 8192;

    // Forget every glyph and render from now on in `font` into `cell`: the
    // face at its pixel size, widened to the cell, and the box characters
    // drawn to the cell's edges. `weight` is how many pixels thick a line of
    // the box characters and the underline are (see DrawBoxCharacter).
    void Reset(const QFont& font, QSize cell, int weight = 1);

    // The glyph's pixels: cell height rows of cell width RGB32 pixels, rows
    // contiguous. `fg` and `bg` are palette indices 0..15; `style` holds
    // TextStyleBits. Valid until the next call.
    const uint32_t* Glyph(uint8_t ch, int fg, int bg, uint8_t style);

    QSize Cell() const { return cell_; }
    // The face the glyphs are drawn in (plain style), at the pixel size used.
    const QFont& Font() const { return fonts_[0]; }

private:
    static constexpr int kStyles = 4;
    static size_t Slot(uint8_t ch, int fg, int bg, uint8_t style) {
        return ((static_cast<size_t>(style & 3) * 16 + static_cast<size_t>(fg & 15)) * 16 +
                static_cast<size_t>(bg & 15)) *
                   256 +
               ch;
    }
    void Render(uint8_t ch, int fg, int bg, uint8_t style, uint32_t* out);

    QFont fonts_[kStyles];
    int advance_[kStyles] = {};  // the face's own width of a character
    int baseline_ = 0;           // the baseline's pixel row in the cell
    int underline_ = 0;          // the underline's first pixel row in the cell
    int weight_ = 1;             // pixels per line of box characters and underline
    QSize cell_;
    std::vector<int32_t> index_;    // slot -> glyph number, -1 when not rendered
    std::vector<uint32_t> pixels_;  // glyph n at n * cell area
    int count_ = 0;
    QImage scratch_;  // one cell
    QImage face_;     // one character at the face's own width
};

}  // namespace velmora
