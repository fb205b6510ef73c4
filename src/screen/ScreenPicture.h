#pragma once
// What the screen looks like: its cells drawn in the screen font into a
// bitmap at the display's pixels, and the ways of showing that bitmap. It
// reads the Screen it is made for and changes nothing the board wrote:
// text, colours, cursor and the ring's turn are the screen's.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <cstdint>

#include "screen/GlyphCache.h"
#include "base/PixelRows.h"
#include "screen/Screen.h"

namespace velmora {

class ScreenPicture {
public:
    // The picture of `screen`, which outlives it. It has no pixels until
    // SetFont.
    explicit ScreenPicture(const Screen& screen) : screen_(screen) {}

    // Takes a new screen font and the cell it is drawn into (in pixels of
    // the screen, which the board's coordinates count), for a display with
    // `ratio` device pixels per screen pixel: the bitmap is resized to 80 x
    // 24 cells of the cell's size times the ratio and glyphs are rendered
    // afresh, drawn from the face at the display's own pixels; every cell
    // is drawn again from what the screen holds. Nothing else changes.
    // Without a ratio, the one in use stays.
    void SetFont(const QFont& font, QSize cell, qreal ratio);
    void SetFont(const QFont& font, QSize cell) { SetFont(font, cell, ratio_); }
    // The screen drawn again for a display with `ratio` device pixels per
    // screen pixel, showing what it showed: text, colours and cursor stay.
    void SetPixelRatio(qreal ratio);
    qreal PixelRatio() const { return ratio_; }
    // The cell and the screen in screen pixels, whatever the display.
    QSize Cell() const { return cell_; }
    QSize PixelSize() const { return {Screen::Cols * cell_.width(), Screen::Rows * cell_.height()}; }
    // The same in the bitmap's own (device) pixels.
    QSize DeviceCell() const { return deviceCell_; }
    QSize DevicePixelSize() const { return bitmap_.size(); }
    // The device pixels that show the part `r` (screen pixels) of the screen.
    QRect DeviceRect(const QRect& r) const;
    // The part of the screen (screen pixels, fractional where the ratio is)
    // that the device pixels `r` show.
    QRectF LogicalRect(const QRect& r) const;

    // The screen as the operator sees it, as a picture of its own, in
    // device pixels with the ratio as its device pixel ratio.
    QImage Image() const;
    // Device pixel row `y` of the screen as seen (0 at the top of row 1).
    const QRgb* ScanLine(int y) const {
        Render();
        return ConstPixelRow(bitmap_, PhysicalY(y));
    }
    // Paints the part `r` of the screen (screen pixels) at the same place,
    // each device pixel of the bitmap on one of the painter's when its
    // ratio is the screen's.
    void DrawTo(QPainter& painter, const QRect& r) const;
    // Paints the device pixels `area` of the screen from `image`, which
    // holds the screen's pixel (x, y) at (x, y + dy), one band of rows at a
    // time: Qt hands a large copy to a pool of threads and waits for them,
    // and waking them costs more than the copy they share.
    void DrawDeviceRows(QPainter& painter, const QRect& area, const QImage& image, int dy) const;

    // The part of the picture changed since the last call, in pixels.
    QRect TakeDirty();
    // Draws every cell changed since the picture was last needed. Every
    // way of looking at the picture does this first.
    void Render() const;

private:
    // The bitmap's rows follow the screen's ring: screen row 1 starts at
    // cell row Origin(), so a scroll of the whole screen moves no pixel.
    int PhysicalY(int y) const {
        const int h = bitmap_.height();
        const int p = y + screen_.Origin() * deviceCell_.height();
        return p >= h ? p - h : p;
    }

    // A new bitmap and glyphs for the font, cell and ratio in use; every
    // cell is drawn again from its record.
    void Allocate();

    const Screen& screen_;
    QFont font_;
    QSize cell_;
    qreal ratio_ = 1.0;
    QSize deviceCell_;
    mutable QImage bitmap_;
    mutable uint32_t* pixels_ = nullptr;  // bitmap_'s pixels, which only this class touches
    size_t stride_ = 0;                   // pixels per bitmap row
    mutable GlyphCache glyphs_;
};

}  // namespace velmora
