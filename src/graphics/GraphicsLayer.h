#pragma once
// The transparent graphics layer over the text screen: a bitmap of the same
// size on which the device draws. Exactly black ($000000) is transparent and
// lets the text through; the two are composed only when the window paints,
// so scrolling the text never moves the drawing.
//
// Coordinates are 32-bit and may lie anywhere: every operation works out in
// 64-bit or floating point what falls on the bitmap and hands the painter
// only coordinates close to it, so no shape, however far out, can overflow,
// hang or take long.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <cstdint>

#include "terminal/Palette.h"

namespace velmora {

class GraphicsLayer {
public:
    // The widest pen handed to the painter, which keeps its coordinates
    // small. Wider lines are worked out pixel by pixel; wider arcs are drawn
    // this wide (their outer edge then lies at least 2048 pixels from the
    // curve, beyond the screen for any curve that crosses it).
    static constexpr int32_t kMaxPenWidth = 4096;

    // A new bitmap of `size`, fully transparent. The pen stays as it was.
    void Resize(QSize size);
    // Every pixel black: nothing of the layer shows.
    void Clear();

    int32_t DrawWidth() const { return bitmap_.width(); }
    int32_t DrawHeight() const { return bitmap_.height(); }
    // Columns x1..x2-1 of rows y1..y2-1 become black.
    void DrawClear(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // The arc of the ellipse inscribed in the rectangle, from bearing b1
    // clockwise to bearing b2 (degrees, 0 straight up); equal bearings give
    // the whole ellipse.
    void DrawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float b1, float b2);
    void DrawPlot(int32_t x, int32_t y);
    // Pen colour from red, green and blue; a negative width keeps the width.
    void DrawInk(uint8_t r, uint8_t g, uint8_t b, int32_t width);
    // Paints in the pen colour everything reachable from (x, y) without
    // crossing the pen colour.
    void DrawFill(int32_t x, int32_t y);
    void DrawMoveTo(int32_t x, int32_t y);
    void DrawLineTo(int32_t x, int32_t y);
    // Shifts the region of columns x1..x2 and rows y1..y2 (both included) by
    // dx, dy and blackens what is left behind inside the region.
    void DrawScroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);

    TColor PenColor = clRed;
    int32_t PenWidth = 1;
    int32_t PenX = 0;
    int32_t PenY = 0;

    const QImage& Bitmap() const { return bitmap_; }
    QImage& Bitmap() { return bitmap_; }

    // True while every pixel is known to be black, so painting can skip the
    // per-pixel composition.
    bool IsBlank() const { return blank_; }
    // Drawing reports what it changed.
    void MarkDrawn(const QRect& r) {
        blank_ = false;
        dirty_ |= r & bitmap_.rect();
    }
    QRect TakeDirty() {
        const QRect r = dirty_;
        dirty_ = QRect();
        return r;
    }

private:
    // A segment with the current pen, end points in floating point.
    void Segment(double x1, double y1, double x2, double y2);
    // Sets up a painter on the bitmap with the current pen.
    void Prepare(QPainter& p) const;
    // The pen's half width plus a margin: how far outside the bitmap a
    // shape may lie and still paint on it.
    double Reach() const;

    QImage bitmap_;
    bool blank_ = true;
    QRect dirty_;
};

// Pixels x0..x1 (inclusive) of one row of the screen as seen: the layer's
// pixel where it is not black, else the text's.
void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1);

}  // namespace velmora
