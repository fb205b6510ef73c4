/*
 * Keeps rendered character cells as blocks of 32-bit pixels, so a repeated mix of character,
 * colours and style is copied instead of drawn again. Reset builds one font per style and empties
 * the cache; Glyph looks the mix up and has Render draw it on a miss. Reset has to run first,
 * because the index and the scratch image get their sizes there.
 */
#include "terminal/GlyphCache.h"

#include <QFontMetrics>
#include <QPainter>
#include <cstring>

#include "terminal/CodePage437.h"
#include "terminal/Palette.h"

namespace velmora {

void GlyphCache::Reset(const QFont& font, QSize cell) {
    cell_ = cell;
    for (int s = 0; s < kStyles; ++s) {
        QFont f = font;
        f.setBold((s & fsBold) != 0);
        f.setUnderline((s & fsUnderline) != 0);
        fonts_[s] = f;
        ascent_[s] = QFontMetrics(f).ascent();
    }
    index_.assign(static_cast<size_t>(kStyles) * 16 * 16 * 256, -1);
    pixels_.clear();
    pixels_.shrink_to_fit();
    count_ = 0;
    scratch_ = QImage(cell_, QImage::Format_RGB32);
}

// The returned pointer holds only until the next Glyph or Reset: a later miss may move pixels_ as
// it grows, or overwrite the block once the cache has started over.
const uint32_t* GlyphCache::Glyph(uint8_t ch, int fg, int bg, uint8_t style) {
    const size_t area = static_cast<size_t>(cell_.width()) * static_cast<size_t>(cell_.height());
    const size_t slot = Slot(ch, fg, bg, style);
    int32_t n = index_[slot];
    if (n < 0) {
        // A full cache forgets every slot at once; pixels_ keeps its size and is refilled from
        // block 0.
        if (count_ >= kMaxGlyphs) {
            std::fill(index_.begin(), index_.end(), -1);
            count_ = 0;
        }
        n = count_++;
        // Doubling keeps regrowth rare: with an 8x16 cell (128 pixels) the third glyph needs 384
        // and gets 512.
        if (pixels_.size() < static_cast<size_t>(count_) * area) {
            pixels_.resize(std::max(pixels_.size() * 2, static_cast<size_t>(count_) * area));
        }
        Render(ch, fg, bg, style, pixels_.data() + static_cast<size_t>(n) * area);
        index_[slot] = n;
    }
    return pixels_.data() + static_cast<size_t>(n) * area;
}

void GlyphCache::Render(uint8_t ch, int fg, int bg, uint8_t style, uint32_t* out) {
    const int s = style & 3;
    scratch_.fill(ToQRgb(Palette[static_cast<size_t>(bg & 15)]));
    {
        // The inner scope ends the painter before the scratch pixels are read below.
        QPainter p(&scratch_);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(fonts_[s]);
        p.setPen(ToQColor(Palette[static_cast<size_t>(fg & 15)]));
        // The cell's top-left corner is the text's reference point, as a
        // terminal's character cell is; the glyph is clipped to the cell.
        p.drawText(QPoint(0, ascent_[s]), QString(QChar(Cp437ToUnicode[ch])));
    }
    const size_t rowBytes = static_cast<size_t>(cell_.width()) * sizeof(uint32_t);
    for (int y = 0; y < cell_.height(); ++y) {
        std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(cell_.width()), scratch_.constScanLine(y),
                    rowBytes);
    }
}

}  // namespace velmora
