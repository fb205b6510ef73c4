#include "screen/ScreenPicture.h"

#include <algorithm>
#include <cstring>

#include "base/Colour.h"
#include "screen/ScreenFont.h"

namespace velmora {

void ScreenPicture::SetFont(const QFont& font, QSize cell, qreal ratio) {
    font_ = font;
    cell_ = cell;
    ratio_ = ratio > 0 ? ratio : 1.0;
    Allocate();
}

void ScreenPicture::SetPixelRatio(qreal ratio) {
    if (ratio <= 0 || ratio == ratio_) return;
    ratio_ = ratio;
    Allocate();
}

void ScreenPicture::Allocate() {
    constexpr int Cols = Screen::Cols, Rows = Screen::Rows;
    deviceCell_ = QSize(std::max(1, qRound(cell_.width() * ratio_)), std::max(1, qRound(cell_.height() * ratio_)));
    bitmap_ = QImage(deviceCell_.width() * Cols, deviceCell_.height() * Rows, QImage::Format_RGB32);
    bitmap_.fill(0xFF000000u);
    bitmap_.setDevicePixelRatio(ratio_);
    // The image is never shared (Image() hands out deep copies), so its
    // pixels stay where they are for as long as it lives.
    pixels_ = PixelRow(bitmap_, 0);
    stride_ = static_cast<size_t>(bitmap_.bytesPerLine()) / sizeof(uint32_t);
    // Lines as thick as a screen pixel is on the display, on whole pixels.
    glyphs_.Reset(DeviceScreenFont(font_, ratio_, deviceCell_.height()), deviceCell_, std::max(1, qRound(ratio_)));
    // The new bitmap shows every cell afresh. Its rows follow the screen's
    // ring as it stands, so the records, by physical row, land where they
    // belong.
    screen_.MarkAllChanged();
}

QRect ScreenPicture::DeviceRect(const QRect& r) const {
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

QRectF ScreenPicture::LogicalRect(const QRect& r) const {
    const qreal sx = qreal(cell_.width()) / deviceCell_.width(), sy = qreal(cell_.height()) / deviceCell_.height();
    return QRectF(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
}

void ScreenPicture::Render() const {
    // Without a bitmap the changes wait: the first one draws every cell.
    if (pixels_ == nullptr) return;
    const int w = deviceCell_.width(), h = deviceCell_.height();
    screen_.TakeChangedCells([&](int p, int c, const Screen::CellRecord& cell) {
        uint32_t* dst = pixels_ + static_cast<size_t>(p * h) * stride_ + static_cast<size_t>(c * w);
        if (cell.Erased()) {
            const uint32_t back = ToQRgb(kPalette[cell.bg & 15]);
            for (int y = 0; y < h; ++y, dst += stride_) std::fill_n(dst, w, back);
        } else {
            // Cells are a few pixels wide: a plain loop beats a library
            // call per row.
            const uint32_t* glyph = glyphs_.Glyph(cell.ch, cell.fg, cell.bg, cell.style);
            for (int y = 0; y < h; ++y, dst += stride_, glyph += w)
                for (int x = 0; x < w; ++x) dst[x] = glyph[x];
        }
    });
}

QImage ScreenPicture::Image() const {
    Render();
    QImage out(bitmap_.size(), QImage::Format_RGB32);
    const size_t bytes = static_cast<size_t>(bitmap_.width()) * sizeof(uint32_t);
    for (int y = 0; y < bitmap_.height(); ++y) std::memcpy(out.scanLine(y), ScanLine(y), bytes);
    out.setDevicePixelRatio(ratio_);
    return out;
}

void ScreenPicture::DrawTo(QPainter& painter, const QRect& r) const {
    Render();
    // At most two bands: the screen rows up to the ring's end, then the rest
    // from the bitmap's top. Each goes where its device pixels belong on the
    // screen, so a painter of the same ratio copies them one to one.
    const int split = bitmap_.height() - screen_.Origin() * deviceCell_.height();
    const QRect area = DeviceRect(r);
    const QRect upper = area & QRect(0, 0, bitmap_.width(), split);
    const QRect lower = area & QRect(0, split, bitmap_.width(), bitmap_.height() - split);
    if (!upper.isEmpty()) DrawDeviceRows(painter, upper, bitmap_, bitmap_.height() - split);
    if (!lower.isEmpty()) DrawDeviceRows(painter, lower, bitmap_, -split);
}

void ScreenPicture::DrawDeviceRows(QPainter& painter, const QRect& area, const QImage& image, int dy) const {
    // Small enough for Qt to copy on the calling thread at any width a
    // screen has.
    constexpr int kBandRows = 32;
    for (int top = area.top(); top <= area.bottom(); top += kBandRows) {
        const QRect band(area.left(), top, area.width(), std::min(kBandRows, area.bottom() + 1 - top));
        painter.drawImage(LogicalRect(band), image, QRectF(band.translated(0, dy)));
    }
}

QRect ScreenPicture::TakeDirty() {
    // Writes go through a raw pointer; asking the image for its pixels once
    // per repaint tells any cache keyed on the image that they changed.
    if (pixels_ != nullptr) pixels_ = PixelRow(bitmap_, 0);
    const uint32_t rows = screen_.TakeChangedRows();
    if (rows == 0) return {};
    int first = 0, last = Screen::Rows - 1;
    while (!(rows & (1u << first))) ++first;
    while (!(rows & (1u << last))) --last;
    return QRect(0, first * cell_.height(), PixelSize().width(), (last - first + 1) * cell_.height());
}

}  // namespace velmora
