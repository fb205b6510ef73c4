#pragma once
// The transparent graphics layer over the text screen: a bitmap of the same
// size on which the device draws. Exactly black ($000000) is transparent and
// lets the text through; the two are composed only when the window paints,
// so scrolling the text never moves the drawing.
//
// The device's coordinates are logical pixels. On a high-density display
// the bitmap holds `ratio` device pixels for each of them in each
// direction, so lines and arcs stay sharp: a logical pixel is a ratio by
// ratio square, a one-pixel pen is ratio device pixels wide, and the size
// the device asks for is still in logical pixels.
//
// Coordinates are 32-bit and may lie anywhere: every operation works out in
// 64-bit or floating point what falls on the bitmap and touches only pixels
// on it, so no shape, however far out, can overflow, hang or take long.
//
// Every command draws at once, on the caller's thread; the layer has no
// thread of its own and is used from one thread only.

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <vector>

#include "base/Colour.h"
#include "graphics/FloodFill.h"
#include "graphics/WidePen.h"

namespace velmora {

class GraphicsLayer {
public:
    // Pens this many device pixels wide and wider are drawn as round-ended
    // strokes row by row (WidePen); thinner lines and arcs a pixel at a time.
    static constexpr int32_t kWidePen = 2;
    // The largest device pixel ratio taken; more would cost memory for nothing.
    static constexpr double kMaxRatio = 8.0;
    // Black as the bitmap stores it: transparent over the text.
    static constexpr uint32_t kBlack = 0xFF000000u;

    // A new bitmap of `size` logical pixels at `ratio` device pixels each
    // way per logical pixel, fully transparent. The pen stays as it was.
    void Resize(QSize size, double ratio = 1.0);
    // The same picture at another ratio (the window moved to another
    // screen): what was drawn is kept, scaled to the new device pixels.
    void SetPixelRatio(double ratio);
    // Every pixel black: nothing of the layer shows.
    void Clear();

    // The size in logical pixels, as the device sees it.
    int32_t DrawWidth() const { return width_; }
    int32_t DrawHeight() const { return height_; }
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

    // The pen: its colour and width, set by DrawInk, and where the next
    // DrawLineTo starts, set by DrawMoveTo and by every line drawn.
    Colour PenColour() const { return penColour_; }
    int32_t PenWidth() const { return penWidth_; }
    int32_t PenX() const { return penX_; }
    int32_t PenY() const { return penY_; }
    // The pen a new layer has: red, one pixel wide, at (0, 0).
    void ResetPen() {
        penColour_ = colours::kRed;
        penWidth_ = 1;
        penX_ = penY_ = 0;
    }

    // The bitmap in device pixels, its device pixel ratio set, so a painter
    // on it works in logical pixels. A whole-layer colour still owed is
    // written first. What is drawn through the writable one is reported
    // with MarkDrawn.
    const QImage& Bitmap() const {
        Settle();
        return bitmap_;
    }
    QImage& Bitmap() {
        Settle();
        return bitmap_;
    }

    // True while every pixel is known to be black, so painting can skip the
    // per-pixel composition.
    bool IsBlank() const { return wholeKnown_ && (whole_ & 0xFFFFFFu) == 0; }
    // What was drawn on the bitmap from outside the layer, in logical
    // pixels: the layer no longer takes itself to be of one colour.
    void MarkDrawn(const QRect& r) {
        wholeKnown_ = false;
        Record(r);
    }
    // What changed since the last call, in logical pixels.
    QRect TakeDirty() {
        const QRect r = dirty_;
        dirty_ = QRect();
        return r;
    }

private:
    QRect LogicalRect() const { return QRect(0, 0, width_, height_); }
    void Record(const QRect& logical) { dirty_ |= logical & LogicalRect(); }
    // Notes a change given in device pixels.
    void Drew(const QRect& device);
    // Device coordinates of a logical position, at the centre of the device
    // pixels that make up its logical pixel.
    double Device(double logical) const { return logical * ratio_ + (ratio_ - 1) / 2; }
    // The first device pixel of logical pixel `logical` (and, for the one
    // past the end, the end): edges of rectangles in device pixels.
    int64_t Edge(int64_t logical) const;
    // The pen's width in device pixels.
    double DeviceWidth() const { return (penWidth_ > 1 ? penWidth_ : 1) * ratio_; }
    bool Wide() const { return DeviceWidth() >= kWidePen; }
    // The pen's half width plus a margin, in device pixels: how far outside
    // the bitmap a shape may lie and still paint on it.
    double Reach() const { return DeviceWidth() / 2.0 + 2.0; }

    // The pixels, to draw on: what is owed is written first, and the layer
    // is no longer known to be of one colour.
    PixelRows Pixels() {
        Settle();
        wholeKnown_ = false;
        return PixelRows::Of(bitmap_);
    }
    // Writes the whole-layer colour still owed, if any.
    void Settle() const;
    // Every pixel becomes `colour`, now or when the pixels are next needed.
    void Become(uint32_t colour);

    // The pixel work, in device pixels.
    void Segment(double x1, double y1, double x2, double y2);
    void ThinSegment(double x1, double y1, double x2, double y2);
    void Fill(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t colour);

    Colour penColour_ = colours::kRed;
    int32_t penWidth_ = 1;
    int32_t penX_ = 0;
    int32_t penY_ = 0;
    // Written only when needed, so it changes under a const look (Settle).
    mutable QImage bitmap_;
    // While `wholeKnown_`, every pixel is `whole_`, or will be once it is
    // written (`owed_`, never without `wholeKnown_`). A fill of a layer of
    // one colour then covers all of it without looking at a pixel, and a
    // run of such repaints costs a word each; only the last is written,
    // when the pixels are next looked at or drawn on. A layer with no
    // pixels yet counts as black.
    uint32_t whole_ = kBlack;
    bool wholeKnown_ = true;
    mutable bool owed_ = false;
    int32_t width_ = 0;   // logical
    int32_t height_ = 0;  // logical
    double ratio_ = 1.0;
    QRect dirty_;  // logical

    // Kept between commands, so drawing does not allocate.
    WidePen widePen_;
    FloodFill floodFill_;
    std::vector<WidePen::Seg> segs_;
    std::vector<double> cuts_;
    std::vector<QPointF> outline_;
    std::vector<size_t> pieceEnds_;
};

// Pixels x0..x1 (inclusive) of one row of the screen as seen: the layer's
// pixel where it is not black, else the text's.
void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1);

}  // namespace velmora
