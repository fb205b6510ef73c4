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
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Colour.h"

namespace velmora {

class GraphicsLayer {
public:
    // Pens of this width and wider are worked out row by row on the
    // bitmap, however wide: each row gets the span the pen's shape covers
    // within it, so a pen of any width costs at most the layer's pixels.
    // Thinner lines go to the painter.
    static constexpr int32_t kWidePen = 2;
    // Drawing asked for but not yet done, in pixels it may touch, beyond
    // which the layer counts as busy: about a few milliseconds of work, so
    // whoever waits for the picture waits no longer than that.
    static constexpr int64_t kBusyLayers = 32;
    // Commands collected before they are handed to the drawing thread.
    static constexpr size_t kBatch = 64;
    // Commands handed over but not yet drawn, at most.
    static constexpr size_t kMaxAhead = 16 * kBatch;

    // Runs of at least this many commands that can be drawn band by band
    // are split over the bands.
    static constexpr size_t kMinBandedRun = 16;
    // Bands for a machine with `cores` processors: the interpreter, the
    // reader and the drawing thread have one each already.
    static size_t DefaultBands(unsigned cores);

    // `bands` parallel bands of rows draw long runs of commands; 1 draws on
    // the drawing thread alone.
    explicit GraphicsLayer(size_t bands = DefaultBands(std::thread::hardware_concurrency()));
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

    Colour PenColor = colours::Red;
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
        Record(r);
    }
    QRect TakeDirty() {
        Sync();
        const QRect r = dirty_;
        dirty_ = QRect();
        return r;
    }
    // Draws every command asked for so far.
    void Sync();
    // Whether more drawing waits than a window can wait for: the receive
    // path stops taking commands for the tick while it is.
    bool Busy() const { return pending_.load(std::memory_order_relaxed) > kBusyLayers * LayerPixels(); }

private:
    struct Pen {
        Colour color;
        int32_t width;
    };
    // Where a command's pixel work goes: the bitmap's pixels through a
    // painter of its own. A band of a run drawn in parallel changes its own
    // rows only; what a command draws in a band does not depend on the
    // other bands, so every band takes every command of the run, and the
    // picture is the one a single painter gives. The one canvas that keeps
    // the record notes what was drawn, which is the same in every band.
    struct Canvas {
        QImage image;  // the bitmap's pixels, not a copy of them
        uchar* bits = nullptr;
        qsizetype stride = 0;
        std::unique_ptr<QPainter> painter;
        Pen painterPen{colours::Red, 1};
        Pen pen{colours::Red, 1};  // the pen of the command being drawn
        int top = 0, bottom = 0;  // the rows it may change
        bool records = false;
        uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(bits + y * stride); }
    };
    // A command's pixel work, with the pen it was given under; banded when
    // its pixels in one band can be worked out without the rest.
    struct Op {
        Pen pen;
        bool banded;
        int64_t cost;  // pixels it may touch, about
        std::function<void(Canvas&)> draw;
    };
    void Post(bool banded, int64_t cost, std::function<void(Canvas&)> draw);
    int64_t LayerPixels() const { return int64_t{width_} * height_ + 1; }
    // What a line or an arc may touch: the layer for a wide pen, a few rows
    // of it otherwise.
    int64_t StrokeCost() const { return PenWidth >= kWidePen ? LayerPixels() : 4 * (int64_t{width_} + height_) + 64; }
    void HandOver();
    // Draws `ops` in order and empties it.
    void Run(std::vector<Op>& ops);
    void RunBanded(const Op* begin, const Op* end);
    void DrawBand(Canvas& c, const Op* begin, const Op* end);
    void Helper(size_t band);
    void Work();
    void Begin(Canvas& c, int top, int bottom, bool records);

    // The pixel work of the commands, with the canvas's pen.
    void ClearNow(Canvas& c);
    void ClearNow(Canvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void PlotNow(Canvas& c, int32_t x, int32_t y);
    void ArcNow(Canvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float b1, float b2);
    void FillNow(Canvas& c, int32_t x, int32_t y);
    void ScrollNow(Canvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy);
    void Record(const QRect& r) {
        blank_ = false;
        dirty_ |= r & bitmap_.rect();
    }
    void Drew(const Canvas& c, const QRect& r) {
        if (c.records) Record(r);
    }
    // A segment, end points in floating point.
    void Segment(Canvas& c, double x1, double y1, double x2, double y2);
    // Every pixel within `radius` of any of the segments, row by row within
    // the canvas's rows; returns what it may have changed, the same in every
    // band.
public:
    // A segment of a polyline, or the part u0..u1 of it: a part is worked
    // out from its whole segment, so that it never covers a pixel the
    // whole does not.
    struct Seg {
        double x1, y1, x2, y2;
        double u0 = 0, u1 = 1;
    };

private:
    QRect Capsules(Canvas& c, const std::vector<Seg>& segs, double radius);
    // Whether every pixel of the bitmap lies within `radius` of the segment.
    bool Covers(const Seg& s, double radius) const;
    // The painter of a run of commands, with the pen of the command being
    // drawn: setting one up costs about as much as drawing a short line, so
    // one serves the whole run. It ends before pixels are touched directly
    // and when the run is drawn.
    QPainter& Painter(Canvas& c);
    static void EndPainting(Canvas& c) { c.painter.reset(); }
    static void Prepare(Canvas& c);
    // The pen's half width plus a margin: how far outside the bitmap a
    // shape may lie and still paint on it.
    static double Reach(const Canvas& c);

    QImage bitmap_;
    uchar* bits_ = nullptr;  // bitmap_'s pixels, taken once per run
    int32_t width_ = 0;
    int32_t height_ = 0;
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
    std::atomic<int64_t> pending_{0};  // cost of what is posted but not yet drawn

    // Parallel bands: the thread that draws a run takes band 0, a helper
    // each of the others.
    size_t bands_ = 1;
    Canvas whole_;
    std::vector<Canvas> band_;
    std::vector<std::thread> helpers_;
    std::mutex bandMutex_;
    std::condition_variable bandGo_;
    std::condition_variable bandDone_;
    uint64_t bandRun_ = 0;
    size_t bandPending_ = 0;
    const Op* bandBegin_ = nullptr;
    const Op* bandEnd_ = nullptr;
    bool bandStop_ = false;
};

// Pixels x0..x1 (inclusive) of one row of the screen as seen: the layer's
// pixel where it is not black, else the text's.
void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1);

}  // namespace velmora
