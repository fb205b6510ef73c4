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
//
// The pixels of a run of commands are worked out on a thread of their own
// while the next text is interpreted; whoever looks at the picture (the
// window, a test) gets it with every command asked for so far drawn.

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "terminal/Palette.h"

namespace velmora {

class GraphicsLayer {
public:
    // The widest pen handed to the painter, which keeps its coordinates
    // small. Wider lines are worked out pixel by pixel; wider arcs are drawn
    // this wide (their outer edge then lies at least 2048 pixels from the
    // curve, beyond the screen for any curve that crosses it).
    static constexpr int32_t kMaxPenWidth = 4096;
    // Commands collected before they are handed to the drawing thread.
    static constexpr size_t kBatch = 64;
    // Commands handed over but not yet drawn, at most.
    static constexpr size_t kMaxAhead = 16 * kBatch;

    GraphicsLayer() = default;
    ~GraphicsLayer();
    GraphicsLayer(const GraphicsLayer&) = delete;
    GraphicsLayer& operator=(const GraphicsLayer&) = delete;

    // A new bitmap of `size`, fully transparent. The pen stays as it was.
    void Resize(QSize size);
    // Every pixel black: nothing of the layer shows.
    void Clear();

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

    TColor PenColor = clRed;
    int32_t PenWidth = 1;
    int32_t PenX = 0;
    int32_t PenY = 0;

    // Finishing the drawing asked for does not change what the layer is, so
    // the const readers may do it too.
    const QImage& Bitmap() const {
        const_cast<GraphicsLayer*>(this)->Sync();
        return bitmap_;
    }
    QImage& Bitmap() {
        Sync();
        return bitmap_;
    }

    // True while every pixel is known to be black, so painting can skip the
    // per-pixel composition.
    bool IsBlank() const {
        const_cast<GraphicsLayer*>(this)->Sync();
        return blank_;
    }
    // What was drawn on the bitmap from outside the layer.
    void MarkDrawn(const QRect& r) {
        Sync();
        Drew(r);
    }
    QRect TakeDirty() {
        Sync();
        const QRect r = dirty_;
        dirty_ = QRect();
        return r;
    }
    // Draws every command asked for so far.
    void Sync();

private:
    struct Pen {
        TColor color;
        int32_t width;
    };
    // A command's pixel work, with the pen it was given under.
    struct Op {
        Pen pen;
        std::function<void()> draw;
    };
    void Post(std::function<void()> draw);
    void HandOver();
    void Run(std::vector<Op>& ops);
    void Work();

    // The pixel work of the commands, with `pen_`.
    void ClearNow();
    void ClearNow(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void PlotNow(int32_t x, int32_t y);
    void ArcNow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float b1, float b2);
    void FillNow(int32_t x, int32_t y);
    void ScrollNow(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);
    void Drew(const QRect& r) {
        blank_ = false;
        dirty_ |= r & bitmap_.rect();
    }
    // A segment, end points in floating point.
    void Segment(double x1, double y1, double x2, double y2);
    // The painter of a run of commands, with the pen of the command being
    // drawn: setting one up costs about as much as drawing a short line, so
    // one serves the whole run. It ends before pixels are touched directly
    // and when the run is drawn.
    QPainter& Painter();
    void EndPainting() { painter_.reset(); }
    void Prepare(QPainter& p);
    // The pen's half width plus a margin: how far outside the bitmap a
    // shape may lie and still paint on it.
    double Reach() const;

    QImage bitmap_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    Pen pen_{clRed, 1};  // the pen of the command being drawn
    std::unique_ptr<QPainter> painter_;
    Pen painterPen_{clRed, 1};
    bool blank_ = true;
    QRect dirty_;

    std::vector<Op> batch_;  // not yet handed over
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<Op> queue_;  // handed over, not yet taken
    size_t inHand_ = 0;  // taken by the drawing thread, being drawn
    bool stop_ = false;
    std::thread worker_;
};

// Pixels x0..x1 (inclusive) of one row of the screen as seen: the layer's
// pixel where it is not black, else the text's.
void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1);

}  // namespace velmora
