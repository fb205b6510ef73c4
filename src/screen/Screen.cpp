#include "screen/Screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Bytes.h"
#include "base/Colour.h"
#include "screen/PixelRow.h"
#include "screen/ScreenFont.h"

namespace velmora {

namespace {

constexpr int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// A cell record as one word, its character in the low byte: records are
// written a word (or four) at a time, since every line of text writes a
// row of them and every scroll erases one.
template <class Record>
uint32_t Word(const Record& cell) {
    uint32_t word;
    static_assert(sizeof word == sizeof cell && offsetof(Record, ch) == 0);
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(&word, &cell, sizeof word);
    return word;
}

// `n` records, each `attributes` with the next character of `text` (or the
// character of `attributes` itself when `text` is null) in its low byte.
// The records are written as bytes, which may stand for any object's.
void FillCells(void* records, size_t n, uint32_t attributes, const uint8_t* text) {
    auto* const cells = static_cast<uint8_t*>(records);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i attr = _mm_set1_epi32(static_cast<int>(attributes));
    if (text == nullptr) {
        for (; i + 4 <= n; i += 4) Store16(cells + i * 4, attr);
    } else {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = Load16(text + i);
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            uint8_t* const out = cells + i * 4;
            Store16(out, _mm_or_si128(_mm_unpacklo_epi16(low, zero), attr));
            Store16(out + 16, _mm_or_si128(_mm_unpackhi_epi16(low, zero), attr));
            Store16(out + 32, _mm_or_si128(_mm_unpacklo_epi16(high, zero), attr));
            Store16(out + 48, _mm_or_si128(_mm_unpackhi_epi16(high, zero), attr));
        }
    }
#endif
    for (; i < n; ++i) {
        const uint32_t word = text == nullptr ? attributes : attributes | text[i];
        std::memcpy(cells + i * 4, &word, sizeof word);
    }
}

}  // namespace

Screen::Screen(MessageFn message) : message_(std::move(message)) { text_.fill(' '); }

void Screen::SetFont(const QFont& font, QSize cell, qreal ratio) {
    font_ = font;
    cell_ = cell;
    ratio_ = ratio > 0 ? ratio : 1.0;
    origin_ = 0;
    Allocate();
}

void Screen::SetPixelRatio(qreal ratio) {
    if (ratio <= 0 || ratio == ratio_) return;
    ratio_ = ratio;
    // The ring keeps its turn: the records are by physical row, and the new
    // bitmap's rows follow them.
    Allocate();
}

void Screen::Allocate() {
    deviceCell_ = QSize(std::max(1, qRound(cell_.width() * ratio_)), std::max(1, qRound(cell_.height() * ratio_)));
    bitmap_ = QImage(deviceCell_.width() * Cols, deviceCell_.height() * Rows, QImage::Format_RGB32);
    bitmap_.fill(0xFF000000u);
    bitmap_.setDevicePixelRatio(ratio_);
    // The image is never shared (Image() hands out deep copies), so its
    // pixels stay where they are for as long as it lives.
    pixels_ = PixelRow(bitmap_, 0);
    stride_ = static_cast<size_t>(bitmap_.bytesPerLine()) / sizeof(uint32_t);
    // Lines as thick as a screen pixel is on the display, on whole pixels.
    glyphs_.Reset(DeviceScreenFont(font_, ratio_, deviceCell_.height()), deviceCell_,
                  std::max(1, qRound(ratio_)));
    // The new bitmap shows every cell afresh.
    changed_.fill(1);
    rowChanged_.fill(1);
    pending_ = true;
    dirtyRows_ = (1u << Rows) - 1;
}

QRect Screen::DeviceRect(const QRect& r) const {
    const QRect a = r & QRect(QPoint(0, 0), PixelSize());
    if (a.isEmpty()) return {};
    // Cell edges fall on device pixels; in between, whatever a pixel of `r`
    // touches.
    const int64_t w = cell_.width(), h = cell_.height(), dw = deviceCell_.width(), dh = deviceCell_.height();
    const auto down = [](int64_t v, int64_t d, int64_t n) { return static_cast<int>(v * d / n); };
    const auto up = [](int64_t v, int64_t d, int64_t n) { return static_cast<int>((v * d + n - 1) / n); };
    return QRect(QPoint(down(a.left(), dw, w), down(a.top(), dh, h)),
                 QPoint(up(a.right() + 1, dw, w) - 1, up(a.bottom() + 1, dh, h) - 1));
}

QRectF Screen::LogicalRect(const QRect& r) const {
    const qreal sx = qreal(cell_.width()) / deviceCell_.width(), sy = qreal(cell_.height()) / deviceCell_.height();
    return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

void Screen::Render() const {
    if (!pending_ || pixels_ == nullptr) return;
    pending_ = false;
    const int w = deviceCell_.width(), h = deviceCell_.height();
    for (int p = 0; p < Rows; ++p) {
        if (!rowChanged_[static_cast<size_t>(p)]) continue;
        rowChanged_[static_cast<size_t>(p)] = 0;
        uint32_t* rowTop = pixels_ + static_cast<size_t>(p * h) * stride_;
        for (int c = 0; c < Cols; ++c) {
            const size_t i = static_cast<size_t>(p * Cols + c);
            if (!changed_[i]) continue;
            changed_[i] = 0;
            const CellRecord& cell = cells_[i];
            uint32_t* dst = rowTop + static_cast<size_t>(c * w);
            if (cell.style & kErased) {
                const uint32_t back = ToQRgb(Palette[cell.bg & 15]);
                for (int y = 0; y < h; ++y, dst += stride_) std::fill_n(dst, w, back);
            } else {
                // Cells are a few pixels wide: a plain loop beats a library
                // call per row.
                const uint32_t* glyph = glyphs_.Glyph(cell.ch, cell.fg, cell.bg, cell.style);
                for (int y = 0; y < h; ++y, dst += stride_, glyph += w)
                    for (int x = 0; x < w; ++x) dst[x] = glyph[x];
            }
        }
    }
}

QImage Screen::Image() const {
    Render();
    QImage out(bitmap_.size(), QImage::Format_RGB32);
    const size_t bytes = static_cast<size_t>(bitmap_.width()) * sizeof(uint32_t);
    for (int y = 0; y < bitmap_.height(); ++y) std::memcpy(out.scanLine(y), ScanLine(y), bytes);
    out.setDevicePixelRatio(ratio_);
    return out;
}

void Screen::DrawTo(QPainter& painter, const QRect& r) const {
    Render();
    // At most two bands: the screen rows up to the ring's end, then the rest
    // from the bitmap's top. Each goes where its device pixels belong on the
    // screen, so a painter of the same ratio copies them one to one.
    const int split = bitmap_.height() - origin_ * deviceCell_.height();
    const QRect area = DeviceRect(r);
    const QRect upper = area & QRect(0, 0, bitmap_.width(), split);
    const QRect lower = area & QRect(0, split, bitmap_.width(), bitmap_.height() - split);
    if (!upper.isEmpty()) DrawDeviceRows(painter, upper, bitmap_, bitmap_.height() - split);
    if (!lower.isEmpty()) DrawDeviceRows(painter, lower, bitmap_, -split);
}

void Screen::DrawDeviceRows(QPainter& painter, const QRect& area, const QImage& image, int dy) const {
    // Small enough for Qt to copy on the calling thread at any width a
    // screen has.
    constexpr int kBandRows = 32;
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        const QRect band(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
        painter.drawImage(LogicalRect(band), image, QRectF(band.translated(0, dy)));
    }
}

QRect Screen::TakeDirty() {
    // Writes go through a raw pointer; asking the image for its pixels once
    // per repaint tells any cache keyed on the image that they changed.
    pixels_ = PixelRow(bitmap_, 0);
    if (dirtyRows_ == 0) return {};
    int first = 0, last = Rows - 1;
    while (!(dirtyRows_ & (1u << first))) ++first;
    while (!(dirtyRows_ & (1u << last))) --last;
    dirtyRows_ = 0;
    return QRect(0, first * cell_.height(), PixelSize().width(), (last - first + 1) * cell_.height());
}

std::string Screen::RowText(int row) const {
    std::string line(Cols, ' ');
    if (row < 1 || row > Rows) return line;
    for (int c = 1; c <= Cols; ++c) line[static_cast<size_t>(c - 1)] = static_cast<char>(CharAt(c, row));
    return line;
}

QRect Screen::CellRect(int64_t col1, int64_t row1, int64_t col2, int64_t row2) const {
    col1 = Clamp64(col1, 1, Cols + 1);
    col2 = Clamp64(col2, 0, Cols);
    row1 = Clamp64(row1, 1, Rows + 1);
    row2 = Clamp64(row2, 0, Rows);
    if (col1 > col2 || row1 > row2) return {};
    const int w = cell_.width(), h = cell_.height();
    return QRect(QPoint(static_cast<int>(col1 - 1) * w, static_cast<int>(row1 - 1) * h),
                 QPoint(static_cast<int>(col2) * w - 1, static_cast<int>(row2) * h - 1));
}

void Screen::EraseCells(int col1, int col2, int row, int back) {
    if (col1 > col2) return;
    const size_t n = static_cast<size_t>(col2 - col1 + 1);
    FillCells(&CellAt(col1, row), n, Word(CellRecord{' ', 0, static_cast<uint8_t>(back), kErased}), nullptr);
    MarkRun(col1, col2, row);
    std::memset(&text_[TextIndex(col1, row)], ' ', n);
}

Screen::CellRecord Screen::Drawn(uint8_t ch) const {
    const int fore = pen_.fore, back = pen_.back;
    const int bright = pen_.dim ? 0 : 8;
    // Ordinary text uses the bright half; the cell's background always comes
    // from the normal half, also when inverse swaps the two roles.
    const int text = pen_.inverse ? bright + back : bright + fore;
    const int ground = pen_.inverse ? fore : back;
    return CellRecord{ch, static_cast<uint8_t>(text), static_cast<uint8_t>(ground), pen_.style};
}

void Screen::PutCell(int32_t col, int32_t row, uint8_t ch) {
    if (col < 1 || col > Cols || row < 1 || row > Rows || pixels_ == nullptr) return;
    CellAt(col, row) = Drawn(ch);
    Mark(col, row);
    text_[TextIndex(col, row)] = ch;
    lastChar_ = ch;
}

void Screen::PutText(int32_t col, int32_t row, std::span<const uint8_t> bytes) {
    const uint8_t* const text = bytes.data();
    const size_t n = bytes.size();
    if (col < 1 || col > Cols || row < 1 || row > Rows || pixels_ == nullptr || n == 0) return;
    const int last = static_cast<int>(std::min<int64_t>(int64_t{col} + static_cast<int64_t>(n) - 1, Cols));
    const size_t count = static_cast<size_t>(last - col + 1);
    std::memcpy(&text_[TextIndex(col, row)], text, count);
    FillCells(&CellAt(col, row), count, Word(Drawn(0)), text);
    MarkRun(col, last, row);
    lastChar_ = text[count - 1];
}

void Screen::MoveCursor(int32_t col, int32_t row) {
    if (col != -1) col_ = std::clamp(col, 1, Cols);
    if (row != -1) row_ = std::clamp(row, 1, Rows);
    activity_ = true;
}

void Screen::EraseBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
    const QRect r = CellRect(col1, row1, col2, row2);
    if (r.isEmpty()) return;
    const int c1 = r.left() / cell_.width() + 1, c2 = (r.right() + 1) / cell_.width();
    const int r1 = r.top() / cell_.height() + 1, r2 = (r.bottom() + 1) / cell_.height();
    for (int row = r1; row <= r2; ++row) EraseCells(c1, c2, row, pen_.back);
}

void Screen::ScrollBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2, int32_t dir) {
    if (dir != 1 && dir != -1) {
        if (message_) message_("invalid scroll value (+1,-1 required)");
        return;
    }
    // A block partly off the grid scrolls the part that is on it.
    const QRect block = CellRect(col1, row1, col2, row2);
    if (block.isEmpty()) return;
    const int w = cell_.width(), h = cell_.height();
    const int c1 = block.left() / w + 1, c2 = (block.right() + 1) / w;
    const int r1 = block.top() / h + 1, r2 = (block.bottom() + 1) / h;
    const int blankRow = dir == 1 ? r2 : r1;

    if (c1 == 1 && c2 == Cols && r1 == 1 && r2 == Rows) {
        // The whole screen: the ring turns, cells and pixels together, and
        // row 1's strip becomes row 24. Every row now shows another place.
        origin_ = dir == 1 ? (origin_ + 1) % Rows : (origin_ + Rows - 1) % Rows;
        dirtyRows_ = (1u << Rows) - 1;
    } else {
        // Part of the screen: the cells move and are drawn again where they
        // land when the picture is next needed.
        auto move = [&](int from, int to) {
            for (int c = c1; c <= c2; ++c) {
                CellAt(c, to) = CellAt(c, from);
                Mark(c, to);
                text_[TextIndex(c, to)] = text_[TextIndex(c, from)];
            }
        };
        if (dir == 1) {
            for (int r = r1; r < r2; ++r) move(r + 1, r);
        } else {
            for (int r = r2; r > r1; --r) move(r - 1, r);
        }
    }
    EraseCells(c1, c2, blankRow, pen_.back);
}

}  // namespace velmora
