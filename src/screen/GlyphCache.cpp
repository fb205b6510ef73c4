#include "screen/GlyphCache.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include "screen/BoxDrawing.h"
#include "base/PixelRows.h"
#include "base/CodePage437.h"
#include "base/Colour.h"
#include "screen/ScreenFont.h"

namespace velmora {

void GlyphCache::Reset(const QFont& font, QSize cell, int weight) {
    cell_ = cell;
    weight_ = std::max(1, weight);
    int widest = 1;
    for (int s = 0; s < kStyles; ++s) {
        QFont f = font;
        f.setStretch(QFont::Unstretched);
        f.setBold((s & kBold) != 0);
        f.setUnderline(false);
        fonts_[s] = f;
        advance_[s] = std::max(1, QFontMetrics(f).horizontalAdvance(QLatin1Char('_')));
        widest = std::max(widest, advance_[s]);
    }
    // The line of text sits in the middle of any height the face leaves over.
    const TextInk ink = MeasureTextInk(fonts_[0]);
    baseline_ = std::max(0, (cell_.height() - ink.above - ink.below) / 2) + ink.above;
    // The underline runs the whole width of the cell, so that underlined text
    // is one line, just below the baseline.
    underline_ = std::min(cell_.height() - weight_, baseline_ + 1);
    index_.assign(static_cast<size_t>(kStyles) * 16 * 16 * 256, -1);
    pixels_.clear();
    pixels_.shrink_to_fit();
    count_ = 0;
    scratch_ = QImage(cell_, QImage::Format_RGB32);
    face_ = QImage(widest, cell_.height(), QImage::Format_RGB32);
}

const uint32_t* GlyphCache::Glyph(uint8_t ch, int fg, int bg, uint8_t style) {
    const size_t area = static_cast<size_t>(cell_.width()) * static_cast<size_t>(cell_.height());
    const size_t slot = Slot(ch, fg, bg, style);
    int32_t n = index_[slot];
    if (n < 0) {
        if (count_ >= kMaxGlyphs) {
            std::fill(index_.begin(), index_.end(), -1);
            count_ = 0;
        }
        n = count_++;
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
    const QRgb ink = ToQRgb(kPalette[static_cast<size_t>(fg & 15)]);
    const QRgb back = ToQRgb(kPalette[static_cast<size_t>(bg & 15)]);
    scratch_.fill(back);
    if (!DrawBoxCharacter(ch, scratch_, ink, weight_)) {
        // The face draws the character hinted at its own width, every stroke
        // on whole pixels; the cell then repeats evenly spread columns of it
        // to reach its width. A scaled outline would be sampled instead, and
        // thin strokes such as the underscore's can fall between the samples.
        face_.fill(back);
        {
            QPainter p(&face_);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            p.setFont(fonts_[s]);
            p.setPen(QColor::fromRgb(ink));
            p.drawText(QPoint(0, baseline_), QString(QChar(kCp437ToUnicode[ch])));
        }
        const int w = cell_.width(), from = advance_[s];
        for (int y = 0; y < cell_.height(); ++y) {
            const QRgb* const src = ConstPixelRow(face_, y);
            QRgb* const dst = PixelRow(scratch_, y);
            for (int x = 0; x < w; ++x) dst[x] = src[std::min((2 * x + 1) * from / (2 * w), face_.width() - 1)];
        }
    }
    if (style & kUnderline) {
        for (int y = std::max(0, underline_); y < std::min(cell_.height(), underline_ + weight_); ++y) {
            QRgb* const row = PixelRow(scratch_, y);
            std::fill(row, row + cell_.width(), ink);
        }
    }
    const size_t rowBytes = static_cast<size_t>(cell_.width()) * sizeof(uint32_t);
    for (int y = 0; y < cell_.height(); ++y) {
        std::memcpy(out + static_cast<size_t>(y) * static_cast<size_t>(cell_.width()), scratch_.constScanLine(y),
                    rowBytes);
    }
}

}  // namespace velmora
