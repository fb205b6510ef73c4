#include <gtest/gtest.h>

#include "Streams.h"
#include "line/Pump.h"
#include "graphics/GraphicsLayer.h"
#include "session/Terminal.h"
#include "support/Support.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

TEST(GraphicsLayer, BlackIsTransparentWhenComposed) {
    QImage text(4, 1, QImage::Format_RGB32);
    text.fill(ToQRgb(0xC0C0C0));
    GraphicsLayer layer;
    layer.Resize(text.size());
    EXPECT_TRUE(layer.IsBlank());
    EXPECT_EQ(test::ColoursIn(layer.Bitmap(), layer.Bitmap().rect()), std::set<Colour>{0});

    // Only exactly $000000 lets the text through; the darkest non-black does not.
    const Colour pixels[] = {0x000000, 0x010000, 0x000001, 0x00FF00};
    for (int x = 0; x < 4; ++x) layer.Bitmap().setPixel(x, 0, ToQRgb(pixels[x]));
    layer.Bitmap().setPixel(0, 0, 0x00000000u);  // black with a zero alpha byte is still black
    layer.MarkDrawn(layer.Bitmap().rect());
    EXPECT_FALSE(layer.IsBlank());

    QImage out(text.size(), QImage::Format_RGB32);
    out.fill(0xFF123456u);
    auto compose = [&](int x0, int x1) {
        ComposeRow(reinterpret_cast<const QRgb*>(text.constScanLine(0)),
                   reinterpret_cast<const QRgb*>(layer.Bitmap().constScanLine(0)),
                   reinterpret_cast<QRgb*>(out.scanLine(0)), x0, x1);
    };
    compose(0, 3);
    EXPECT_EQ(FromQRgb(out.pixel(0, 0)), 0xC0C0C0u);
    EXPECT_EQ(FromQRgb(out.pixel(1, 0)), 0x010000u);
    EXPECT_EQ(FromQRgb(out.pixel(2, 0)), 0x000001u);
    EXPECT_EQ(FromQRgb(out.pixel(3, 0)), 0x00FF00u);

    layer.Clear();
    EXPECT_TRUE(layer.IsBlank());
    out.fill(0xFF123456u);
    compose(1, 2);
    EXPECT_EQ(FromQRgb(out.pixel(0, 0)), 0x563412u) << "outside the span nothing is written";
    EXPECT_EQ(FromQRgb(out.pixel(3, 0)), 0x563412u);
    compose(0, 3);
    EXPECT_EQ(test::ColoursIn(out, out.rect()), std::set<Colour>{0xC0C0C0});
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

constexpr int W = 200, H = 120;

class LayerTest : public ::testing::Test {
protected:
    LayerTest() { layer.Resize(QSize(W, H)); }
    Colour At(int x, int y) const { return FromQRgb(layer.Bitmap().pixel(x, y)); }
    int Lit(const QRect& r) const {
        int n = 0;
        const QRect c = r & layer.Bitmap().rect();
        for (int y = c.top(); y <= c.bottom(); ++y)
            for (int x = c.left(); x <= c.right(); ++x) n += At(x, y) != 0;
        return n;
    }
    // A distinct colour for every pixel, so any move shows.
    static Colour Pattern(int x, int y) { return static_cast<Colour>(0x010000 + x + 256 * y); }
    void FillPattern() {
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) layer.Bitmap().setPixel(x, y, ToQRgb(Pattern(x, y)));
        layer.MarkDrawn(layer.Bitmap().rect());
    }
    GraphicsLayer layer;
};

TEST_F(LayerTest, ClearLeavesOutTheRightColumnAndBottomRow) {
    FillPattern();
    layer.DrawClear(10, 10, 20, 20);
    int black = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
            EXPECT_EQ(At(x, y), inside ? 0u : Pattern(x, y));
            black += At(x, y) == 0;
        }
    EXPECT_EQ(black, 100);
    FillPattern();
    layer.DrawClear(10, 10, 10, 20);
    layer.DrawClear(30, 30, 20, 40);  // right of left: nothing
    EXPECT_EQ(Lit(layer.Bitmap().rect()), W * H);
    layer.DrawClear(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Lit(layer.Bitmap().rect()), 0);
    EXPECT_TRUE(layer.IsBlank());
}

TEST_F(LayerTest, ScrollShiftsTheRegionAndBlackensWhatIsLeft) {
    // What a shift must give, pixel by pixel: inside the region each pixel
    // takes the one (dx, dy) before it if that lies in the region, else
    // black; outside nothing changes.
    auto expected = [](int x, int y, int x1, int y1, int x2, int y2, int64_t dx, int64_t dy) -> Colour {
        const bool in = x >= x1 && x <= x2 && y >= y1 && y <= y2;
        if (!in) return Pattern(x, y);
        const int64_t sx = x - dx, sy = y - dy;
        const bool from = sx >= x1 && sx <= x2 && sy >= y1 && sy <= y2 && sx >= 0 && sy >= 0 && sx < W && sy < H;
        return from ? Pattern(static_cast<int>(sx), static_cast<int>(sy)) : 0;
    };
    struct Row {
        int x1, y1, x2, y2, dx, dy;
    };
    const Row rows[] = {
        {10, 10, 20, 20, 1, 0},
        {10, 10, 20, 20, -1, 0},
        {0, 0, 99, 49, 0, 5},
        {0, 0, 99, 49, 0, -3},
        {5, 5, 150, 100, 7, -4},
        {5, 5, 150, 100, -9, 11},
        {10, 10, 20, 20, 50, 0},
        {0, 0, W - 1, H - 1, 0, -1},
        {-50, -50, 50, 50, 5, 5},
        {150, 60, 300, 300, -20, -20},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN},
    };
    for (const Row& r : rows) {
        FillPattern();
        layer.DrawScroll(r.x1, r.y1, r.x2, r.y2, r.dx, r.dy);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) wrong += At(x, y) != expected(x, y, r.x1, r.y1, r.x2, r.y2, r.dx, r.dy);
        EXPECT_EQ(wrong, 0) << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2 << " by " << r.dx << "," << r.dy;
    }
    FillPattern();
    layer.DrawScroll(10, 10, 20, 20, 0, 0);
    EXPECT_EQ(At(10, 10), Pattern(10, 10));
}

TEST_F(LayerTest, ArcsRunClockwiseFromTheFirstBearing) {
    // On a circle around (50, 50): 0 is up, 90 right.
    layer.DrawArc(0, 0, 100, 100, 0, 90);
    EXPECT_GT(Lit(QRect(50, 0, 51, 51)), 50);
    EXPECT_EQ(Lit(QRect(0, 0, 48, 120)) + Lit(QRect(0, 53, 200, 67)), 0) << "only the upper right quarter";
    layer.Clear();
    layer.DrawArc(0, 0, 100, 100, 90, 0);
    EXPECT_EQ(Lit(QRect(53, 0, 60, 47)), 0) << "everything but the upper right quarter";
    EXPECT_GT(Lit(QRect(0, 0, 48, 48)), 30);
    EXPECT_GT(Lit(QRect(0, 52, 48, 50)), 30);
    EXPECT_GT(Lit(QRect(52, 52, 50, 50)), 30);
    layer.Clear();
    layer.DrawArc(0, 0, 100, 100, 30, 30);
    for (const QRect& q : {QRect(0, 0, 50, 50), QRect(50, 0, 51, 50), QRect(0, 50, 50, 51), QRect(50, 50, 51, 51)})
        EXPECT_GT(Lit(q), 30) << "equal bearings: the whole circle";
}

TEST_F(LayerTest, ABearingIsARayDirectionNotAnEllipseParameter) {
    // On an ellipse twice as wide as high around (100, 50), bearing 45 meets
    // it on the 45-degree ray, at about (144.7, 5.3); the parameter angle 45
    // would be about (170.7, 14.6).
    layer.DrawArc(0, 0, 200, 100, 45, 47);
    EXPECT_GT(Lit(QRect(141, 2, 8, 8)), 0);
    EXPECT_EQ(Lit(QRect(160, 8, 20, 14)), 0);
}

TEST_F(LayerTest, LinesPlotsAndInk) {
    layer.DrawLineTo(10, 0);  // from (0, 0) before any move
    EXPECT_NE(At(0, 0), 0u);
    EXPECT_NE(At(9, 0), 0u);
    EXPECT_EQ(layer.PenX(), 10);
    layer.DrawInk(1, 2, 3, 5);
    EXPECT_EQ(layer.PenColour(), 0x030201u);
    EXPECT_EQ(layer.PenWidth(), 5);
    layer.DrawInk(0, 255, 0, -7);
    EXPECT_EQ(layer.PenColour(), 0x00FF00u);
    EXPECT_EQ(layer.PenWidth(), 5) << "a negative width keeps the width";
    layer.DrawPlot(100, 100);
    EXPECT_EQ(Lit(QRect(95, 95, 11, 11)), 1) << "one pixel whatever the width";
    EXPECT_EQ(At(100, 100), 0x00FF00u);
    layer.DrawPlot(-1, 5);
    layer.DrawPlot(W, 5);
    layer.DrawPlot(5, INT_MAX);
    EXPECT_EQ(Lit(QRect(0, 1, W, H - 1)), 1);

    // A line clipped far outside keeps its slope: y = x / 2 through (0, 0).
    layer.Clear();
    layer.DrawInk(255, 255, 255, 1);
    layer.DrawLine(-1000000000, -500000000, 1000000000, 500000000);
    EXPECT_NE(At(100, 50), 0u);
    EXPECT_EQ(At(100, 100), 0u);
    EXPECT_EQ(layer.PenX(), 1000000000);
    layer.DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_NE(At(60, 60), 0u);
    // Back to the pen a new layer has, as a reset of the terminal wants it.
    layer.DrawInk(1, 2, 3, 9);
    layer.ResetPen();
    EXPECT_EQ(layer.PenColour(), colours::kRed);
    EXPECT_EQ(layer.PenWidth(), 1);
    EXPECT_EQ(layer.PenX(), 0);
    EXPECT_EQ(layer.PenY(), 0);

    // A pen far wider than the screen: a line well off to the side still
    // covers every pixel within half its width.
    layer.Clear();
    layer.DrawInk(255, 0, 0, 10000);
    layer.DrawLine(-2500, 100, -2500, 200);
    EXPECT_EQ(Lit(layer.Bitmap().rect()), W * H);
    layer.Clear();
    layer.DrawLine(-5100, 0, -5100, 50);  // the edge at x = -100: nothing on the bitmap
    EXPECT_EQ(Lit(layer.Bitmap().rect()), 0);
    layer.DrawInk(255, 255, 255, 1);

    // Black ink paints transparent: the text shows through again.
    layer.DrawInk(0, 0, 0, 1);
    layer.DrawLine(0, 50, W - 1, 50);
    for (int x = 0; x < W; ++x) EXPECT_EQ(At(x, 50), 0u);
}

TEST_F(LayerTest, FillIsBoundedByThePenColour) {
    layer.DrawInk(255, 0, 0, 1);
    for (auto [x1, y1, x2, y2] : {std::array{20, 20, 80, 20}, {80, 20, 80, 60}, {80, 60, 20, 60}, {20, 60, 20, 20}})
        layer.DrawLine(x1, y1, x2, y2);
    const int outline = Lit(layer.Bitmap().rect());
    layer.DrawFill(20, 20);  // on the border: nothing
    layer.DrawFill(-5, 30);  // off the bitmap: nothing
    EXPECT_EQ(Lit(layer.Bitmap().rect()), outline);
    layer.DrawInk(255, 0, 0, 1);
    layer.DrawFill(50, 40);
    EXPECT_EQ(Lit(QRect(20, 20, 61, 41)), 61 * 41) << "the inside and the outline";
    EXPECT_EQ(Lit(layer.Bitmap().rect()), 61 * 41) << "nothing outside";
    EXPECT_EQ(At(50, 40), 0x0000FFu);

    // With a black pen a fill inside the figure blackens its whole
    // connected area of non-black pixels.
    layer.DrawInk(0, 0, 0, 1);
    layer.DrawFill(50, 40);
    EXPECT_EQ(Lit(layer.Bitmap().rect()), 0);

    // The whole bitmap in one fill: no recursion to run out of stack.
    layer.DrawInk(0, 0, 255, 1);
    layer.DrawFill(0, 0);
    EXPECT_EQ(Lit(layer.Bitmap().rect()), W * H);
}

// A layer of one colour is repainted whole by a fill without its pixels
// being looked at, and the pixels are written only when next needed: each
// way of needing them must find the colour of the last repaint, and a
// picture handed out before keeps its own.
TEST_F(LayerTest, RepaintsOfTheWholeLayerAreWhatEveryLaterStepSees) {
    const GraphicsLayer& seen = layer;  // looked at as the window does, without drawing on it
    const auto colours = [&] { return test::ColoursIn(seen.Bitmap(), seen.Bitmap().rect()); };
    layer.TakeDirty();
    layer.DrawInk(255, 0, 0, 1);
    layer.DrawFill(5, 5);
    layer.DrawInk(0, 255, 0, 1);
    layer.DrawFill(W - 1, H - 1);
    EXPECT_EQ(layer.TakeDirty(), QRect(0, 0, W, H));
    const QImage handedOut = seen.Bitmap();
    EXPECT_EQ(colours(), std::set<Colour>{0x00FF00});
    layer.DrawFill(7, 7);  // the pen's own colour: nothing
    EXPECT_TRUE(layer.TakeDirty().isEmpty());
    layer.DrawInk(0, 0, 255, 1);
    layer.DrawFill(W / 2, H / 2);
    EXPECT_EQ(test::ColoursIn(handedOut, handedOut.rect()), std::set<Colour>{0x00FF00}) << "a copy changed";
    EXPECT_EQ(colours(), std::set<Colour>{0xFF0000});

    // Drawn on after a repaint: the outline on the last colour, and a fill
    // inside it bounded by the outline as on any picture.
    layer.DrawInk(255, 255, 0, 1);
    layer.DrawFill(0, 0);
    layer.DrawInk(255, 0, 255, 1);
    for (auto [x1, y1, x2, y2] : {std::array{20, 20, 80, 20}, {80, 20, 80, 60}, {80, 60, 20, 60}, {20, 60, 20, 20}})
        layer.DrawLine(x1, y1, x2, y2);
    layer.DrawFill(50, 40);
    EXPECT_EQ(At(50, 40), 0xFF00FFu);
    EXPECT_EQ(At(20, 40), 0xFF00FFu);
    EXPECT_EQ(At(19, 40), 0x00FFFFu);
    EXPECT_EQ(At(W - 1, 0), 0x00FFFFu);

    // A fill that leaves pixels unpainted leaves a layer of more than one
    // colour: here the inside of an outline of the pen's colour, which a
    // second fill with the same pen must still reach.
    layer.DrawClear(0, 0, W, H);
    layer.DrawInk(255, 0, 0, 1);
    for (auto [x1, y1, x2, y2] : {std::array{20, 20, 80, 20}, {80, 20, 80, 60}, {80, 60, 20, 60}, {20, 60, 20, 20}})
        layer.DrawLine(x1, y1, x2, y2);
    layer.DrawFill(0, 0);
    EXPECT_EQ(At(50, 40), 0u);
    layer.DrawFill(50, 40);
    EXPECT_EQ(colours(), std::set<Colour>{0x0000FF});

    // Scrolled, plotted on and cleared in part after a repaint.
    layer.DrawInk(0, 0, 128, 1);
    layer.DrawFill(3, 3);
    layer.DrawScroll(0, 0, W - 1, H - 1, 5, 0);
    EXPECT_EQ(At(4, 10), 0u) << "left behind by the scroll";
    EXPECT_EQ(At(5, 10), 0x800000u);
    layer.DrawFill(3, 3);
    layer.DrawPlot(1, 1);
    layer.DrawClear(100, 0, W, H);
    EXPECT_EQ(At(1, 1), 0x800000u);
    EXPECT_EQ(At(2, 2), 0x800000u);
    EXPECT_EQ(At(100, 0), 0u);

    // Cleared whole, then repainted: not blank, and the text no longer shows.
    layer.DrawClear(0, 0, W, H);
    EXPECT_TRUE(layer.IsBlank());
    layer.DrawInk(10, 20, 30, 1);
    layer.DrawFill(0, 0);
    EXPECT_FALSE(layer.IsBlank());
    EXPECT_EQ(colours(), std::set<Colour>{0x1E140Au});

    // Moved to a screen of another ratio right after a repaint.
    layer.DrawInk(1, 2, 3, 1);
    layer.DrawFill(0, 0);
    layer.SetPixelRatio(2.0);
    EXPECT_EQ(seen.Bitmap().size(), QSize(2 * W, 2 * H));
    EXPECT_EQ(colours(), std::set<Colour>{0x030201u});
    layer.DrawInk(4, 5, 6, 1);
    layer.DrawFill(W - 1, H - 1);
    EXPECT_EQ(colours(), std::set<Colour>{0x060504u});
}

// A one-pixel line lights, in each column it crosses (each row, when
// steep), the one pixel nearest the line, and nothing where the nearest
// pixel lies off the bitmap: lines that start above, left of, below and
// right of it, flat, steep and diagonal, in both directions.
TEST_F(LayerTest, AThinLineTakesTheNearestPixelOfEachColumnOrRow) {
    struct Line {
        int x1, y1, x2, y2;
    };
    const Line lines[] = {
        {0, 0, W - 1, H - 1}, {W - 1, 0, 0, H - 1}, {-40, -30, 150, 70}, {150, 70, -40, -30},    {-5, 3, 40, -9},
        {3, -50, 27, 200},    {27, 200, 3, -50},    {190, 10, 260, 100}, {10, 115, 180, 151},    {-1, -1, -1, 60},
        {50, 7, 50, 7},       {0, 60, W - 1, 60},   {17, 0, 17, H - 1},  {-300, 200, 500, -100}, {5, 0, 8, 119},
    };
    layer.DrawInk(255, 255, 255, 1);
    for (const Line& l : lines) {
        layer.Clear();
        layer.DrawLine(l.x1, l.y1, l.x2, l.y2);
        const bool flat = std::abs(l.x2 - l.x1) >= std::abs(l.y2 - l.y1);
        const int a1 = flat ? l.x1 : l.y1, a2 = flat ? l.x2 : l.y2, c1 = flat ? l.y1 : l.x1, c2 = flat ? l.y2 : l.x2;
        const int along = flat ? W : H, across = flat ? H : W;
        int lit = 0;
        for (int a = 0; a < along; ++a) {
            const bool crossed = a >= std::min(a1, a2) && a <= std::max(a1, a2);
            // Where the line passes this column, exactly; ties (a half) do
            // not occur on these lines.
            const double exact = a1 == a2 ? c1 : c1 + static_cast<double>(a - a1) * (c2 - c1) / (a2 - a1);
            const int nearest = static_cast<int>(std::floor(exact + 0.5));
            for (int c = 0; c < across; ++c) {
                const bool on = (flat ? At(a, c) : At(c, a)) != 0;
                lit += on;
                EXPECT_EQ(on, crossed && c == nearest)
                    << "line " << l.x1 << "," << l.y1 << " - " << l.x2 << "," << l.y2 << " at " << a << "," << c;
            }
        }
        EXPECT_EQ(lit, Lit(layer.Bitmap().rect())) << "pixels off the line";
    }
}

TEST_F(LayerTest, ExtremeCoordinatesStayOnTheBitmapAndFinish) {
    const int32_t v[] = {INT_MIN, -100000, -1, 0, 57, 150, 100000, INT_MAX};
    for (const double ratio : {1.0, 2.0}) {
        layer.Resize(QSize(W, H), ratio);
        for (int32_t width : {1, 3, 300, INT_MAX}) {
            layer.DrawInk(255, 255, 0, width);
            for (int32_t a : v)
                for (int32_t b : v)
                    for (int32_t c : v)
                        for (int32_t d : {INT_MIN, 0, 90, INT_MAX}) {
                            layer.DrawLine(a, b, c, d);
                            layer.DrawArc(a, b, c, d, static_cast<float>(a), static_cast<float>(d));
                            layer.DrawArc(b, a, d, c, 0, 0);
                            layer.DrawScroll(a, b, c, d, a, c);
                            layer.DrawClear(a, b, c, d);
                            layer.DrawPlot(a, d);
                        }
            layer.DrawFill(0, 0);
        }
        EXPECT_EQ(layer.Bitmap().size(), QSize(W, H) * ratio);
    }
}

// A clear changes a layer that shows something, all of it; one already
// black, as after a reset, changes nothing and nothing of it is shown again.
TEST_F(LayerTest, AClearOfABlackLayerChangesNothing) {
    const GraphicsLayer& seen = layer;
    layer.TakeDirty();
    layer.Clear();
    EXPECT_TRUE(layer.TakeDirty().isEmpty());
    EXPECT_TRUE(layer.IsBlank());
    layer.DrawInk(255, 0, 0, 1);
    layer.DrawLine(10, 10, 30, 10);
    layer.TakeDirty();
    layer.Clear();
    EXPECT_EQ(layer.TakeDirty(), QRect(0, 0, W, H));
    EXPECT_TRUE(layer.IsBlank());
    EXPECT_EQ(test::ColoursIn(seen.Bitmap(), seen.Bitmap().rect()), std::set<Colour>{0});
    layer.Clear();
    EXPECT_TRUE(layer.TakeDirty().isEmpty());
    // A fill of the whole layer in black is known to be black too.
    layer.DrawInk(0, 255, 0, 1);
    layer.DrawFill(5, 5);
    layer.DrawInk(0, 0, 0, 1);
    layer.DrawFill(5, 5);
    layer.TakeDirty();
    layer.Clear();
    EXPECT_TRUE(layer.TakeDirty().isEmpty());
    EXPECT_EQ(test::ColoursIn(seen.Bitmap(), seen.Bitmap().rect()), std::set<Colour>{0});
}

// A stream of random commands of every kind: each change shows in the
// changed area it reports, reading the picture between commands does not
// change what is drawn, and a copy of the picture handed out keeps its
// pixels while drawing goes on.
TEST(GraphicsLayer, EveryChangeIsReportedAndACopyKeepsItsPixels) {
    GraphicsLayer watched, unwatched;
    watched.Resize(QSize(200, 120));
    unwatched.Resize(QSize(200, 120));
    uint32_t seed = 7;
    auto next = [&](int n) { return static_cast<int32_t>((seed = seed * 1103515245u + 12345u) >> 16) % n; };
    std::vector<std::pair<QImage, QImage>> copies;  // a picture handed out, and a deep copy of it
    watched.TakeDirty();
    int unreported = 0;
    for (int i = 0; i < 2500; ++i) {
        const int32_t kind = next(9);
        const int32_t a = next(220) - 10, b = next(140) - 10, c = next(220) - 10, d = next(140) - 10;
        const int32_t width = a == 1 || a == 2 ? 5096 : a % 29 == 0 ? 30 : d % 4;
        const QImage before = watched.Bitmap().copy();
        for (GraphicsLayer* g : {&watched, &unwatched}) {
            switch (kind) {
            case 0: g->DrawInk(static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), width); break;
            case 1: g->DrawLine(a, b, c, d); break;
            case 2: g->DrawLineTo(c, d); break;
            case 3: g->DrawPlot(a, b); break;
            case 4: g->DrawArc(a, b, c, d, static_cast<float>(a), static_cast<float>(d)); break;
            case 5: g->DrawFill(a, b); break;
            case 6: g->DrawScroll(a, b, c, d, a % 7 - 3, b % 5 - 2); break;
            case 7:
                if (i % 50 == 0) g->DrawClear(a, b, c, d);
                break;
            default: g->DrawMoveTo(a, b); break;
            }
        }
        const QRect dirty = watched.TakeDirty();
        const QImage& after = watched.Bitmap();
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < 200; ++x)
                if (after.pixel(x, y) != before.pixel(x, y) && !dirty.contains(x, y) && ++unreported == 1)
                    ADD_FAILURE() << "command " << i << " of kind " << kind << " changed " << x << "," << y
                                  << " outside its reported area";
        // Blank may stay false over a black picture, but is never true over a drawing.
        if (watched.IsBlank()) {
            EXPECT_EQ(test::ColoursIn(after, after.rect()), std::set<Colour>{0}) << "blank over a drawing after " << i;
        }
        if (i % 300 == 0) {
            const QImage handedOut = watched.Bitmap();
            copies.emplace_back(handedOut, handedOut.copy());
        }
    }
    EXPECT_EQ(unreported, 0) << "changed pixels outside the reported area";
    EXPECT_FALSE(watched.IsBlank());
    EXPECT_TRUE(watched.Bitmap() == unwatched.Bitmap()) << "reading the picture changed the drawing";
    for (const auto& [handedOut, deep] : copies) EXPECT_TRUE(handedOut == deep) << "a copy changed";
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// An arc's pixels, as a set, drawn alone on a layer of the screen's size.
class ArcSetTest : public ::testing::Test {
protected:
    static constexpr int kW = 560, kH = 336;
    ArcSetTest() { layer.Resize(QSize(kW, kH)); }
    using Pixels = std::set<std::pair<int, int>>;
    Pixels Arc(const QRect& r, int width, float b1, float b2) {
        layer.Clear();
        layer.DrawInk(255, 0, 0, width);
        layer.DrawArc(r.left(), r.top(), r.right(), r.bottom(), b1, b2);
        return Lit();
    }
    Pixels Lit() {
        Pixels p;
        const QImage& img = layer.Bitmap();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((img.pixel(x, y) & 0xFFFFFFu) != 0) p.insert({x, y});
        return p;
    }
    static bool Within(const Pixels& part, const Pixels& whole) {
        return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
    }
    GraphicsLayer layer;
};

// Rectangles are given by their corners x1, y1, x2, y2.
QRect Corners(int x1, int y1, int x2, int y2) { return QRect(QPoint(x1, y1), QPoint(x2, y2)); }

TEST_F(ArcSetTest, EveryArcLiesOnTheOneEllipseOfItsRectangle) {
    struct Shape {
        QRect rect;
        int width;
    };
    const Shape shapes[] = {
        {Corners(100, 100, 200, 200), 1}, {Corners(50, 50, 150, 50), 1},    {Corners(0, 100, 500, 104), 1},
        {Corners(10, 10, 300, 120), 1},   {Corners(-50, -50, 700, 400), 1}, {Corners(300, 20, 310, 280), 1},
        {Corners(100, 100, 200, 200), 9}, {Corners(10, 10, 300, 120), 30},  {Corners(0, 100, 500, 104), 4},
    };
    const float equal[] = {5, 90, 30, -720, 359, 1e6f};
    const std::pair<float, float> partial[] = {{30, 120}, {90, 0}, {0, 90}, {200, 10}, {-45, 45}, {179, 181}};
    for (const Shape& s : shapes) {
        const QRect& r = s.rect;
        const Pixels whole = Arc(r, s.width, 0, 0);
        ASSERT_FALSE(whole.empty());
        for (const float b : equal) EXPECT_EQ(Arc(r, s.width, b, b), whole) << "bearings " << b << " " << b;
        for (const auto& [b1, b2] : partial) {
            const Pixels part = Arc(r, s.width, b1, b2), rest = Arc(r, s.width, b2, b1);
            EXPECT_TRUE(Within(part, whole)) << b1 << " to " << b2 << " on " << r.left() << "," << r.top();
            EXPECT_TRUE(Within(rest, whole)) << b2 << " to " << b1;
            if (s.width == 1) {
                Pixels both = part;
                both.insert(rest.begin(), rest.end());
                EXPECT_EQ(both, whole) << "an arc and the rest of it make the ellipse";
            }
            // Drawn in red and then the whole ellipse in black: nothing red
            // is left.
            layer.Clear();
            layer.DrawInk(255, 0, 0, s.width);
            layer.DrawArc(r.left(), r.top(), r.right(), r.bottom(), b1, b2);
            layer.DrawInk(0, 0, 0, s.width);
            layer.DrawArc(r.left(), r.top(), r.right(), r.bottom(), 7, 7);
            EXPECT_TRUE(Lit().empty()) << b1 << " to " << b2;
        }
        if (s.width == 1) {
            // Nothing outside the rectangle, and its ellipse reaches each
            // side that lies on the bitmap.
            int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
            for (const auto& [x, y] : whole) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
            EXPECT_GE(minX, std::max(r.left(), 0));
            EXPECT_LE(maxX, std::min(r.right(), kW - 1));
            EXPECT_GE(minY, std::max(r.top(), 0));
            EXPECT_LE(maxY, std::min(r.bottom(), kH - 1));
            if (r.left() >= 0) {
                EXPECT_EQ(minX, r.left());
            }
            if (r.right() < kW) {
                EXPECT_EQ(maxX, r.right());
            }
        }
    }
}

TEST_F(ArcSetTest, APenWiderThanTheLayerCoversItFromAnArc) {
    // Half of 10000 from an ellipse about 3200 pixels around the middle of
    // the layer reaches every pixel, whole or a quarter of it.
    for (const auto& [b1, b2] : {std::pair{0.0f, 0.0f}, {0.0f, 90.0f}, {200.0f, 10.0f}})
        EXPECT_EQ(Arc(Corners(-3000, -3000, 3560, 3336), 10000, b1, b2).size(), static_cast<size_t>(kW * kH)) << b1;
    // A pen just too narrow to reach leaves the layer black.
    EXPECT_TRUE(Arc(Corners(-3000, -3000, 3560, 3336), 2 * 2900, 0, 0).empty());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The same drawing on a layer at one device pixel per logical pixel and on
// one at two each way: the size the device sees stays logical, and the
// drawing covers the same logical area, drawn at the finer resolution.
class RatioTest : public ::testing::Test {
protected:
    static constexpr int kW = 120, kH = 80;
    RatioTest() {
        one.Resize(QSize(kW, kH));
        two.Resize(QSize(kW, kH), 2.0);
    }
    // The logical pixels a layer lit: at ratio 2, those with any of their
    // four device pixels lit, and how many device pixels were.
    static std::set<std::pair<int, int>> Lit(const GraphicsLayer& g, int* devicePixels = nullptr) {
        std::set<std::pair<int, int>> lit;
        const QImage& img = g.Bitmap();
        const int r = img.width() / kW;
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFFu) != 0) {
                    lit.insert({x / r, y / r});
                    ++n;
                }
        if (devicePixels) *devicePixels = n;
        return lit;
    }
    // Whether every pixel of `a` is in `b` or next to one of it.
    static bool Near(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b) {
        for (const auto& [x, y] : a) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) found = b.count({x + dx, y + dy}) > 0;
            if (!found) return false;
        }
        return true;
    }
    // Whether every logical pixel of the ratio-2 layer is one colour.
    bool Blocky() const {
        const QImage& img = two.Bitmap();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const QRgb c = img.pixel(2 * x, 2 * y);
                if (img.pixel(2 * x + 1, 2 * y) != c || img.pixel(2 * x, 2 * y + 1) != c ||
                    img.pixel(2 * x + 1, 2 * y + 1) != c)
                    return false;
            }
        return true;
    }
    // The ratio-2 picture shrunk to logical pixels, for one made of whole blocks.
    QImage Shrunk() const {
        QImage out(kW, kH, QImage::Format_RGB32);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) out.setPixel(x, y, two.Bitmap().pixel(2 * x, 2 * y));
        return out;
    }
    void Both(const std::function<void(GraphicsLayer&)>& draw) {
        for (GraphicsLayer* g : {&one, &two}) {
            g->Clear();
            draw(*g);
        }
    }
    GraphicsLayer one, two;
};

TEST_F(RatioTest, TheSizeIsLogicalAndTheBitmapHasTheDevicePixels) {
    EXPECT_EQ(two.DrawWidth(), kW);
    EXPECT_EQ(two.DrawHeight(), kH);
    EXPECT_EQ(two.Bitmap().size(), QSize(2 * kW, 2 * kH));
    EXPECT_EQ(two.Bitmap().devicePixelRatio(), 2.0);
    EXPECT_EQ(two.Bitmap().deviceIndependentSize(), QSizeF(kW, kH));
    GraphicsLayer odd;
    odd.Resize(QSize(kW, kH), 1.5);
    EXPECT_EQ(odd.DrawWidth(), kW);
    EXPECT_EQ(odd.Bitmap().size(), QSize(180, 120));
    for (const double bad : {0.0, -2.0, std::nan("")}) {
        odd.Resize(QSize(kW, kH), bad);
        EXPECT_EQ(odd.Bitmap().size(), QSize(kW, kH)) << bad;
    }
    // The changed area is in logical pixels.
    two.TakeDirty();
    two.DrawLine(10, 20, 30, 20);
    const QRect dirty = two.TakeDirty();
    EXPECT_TRUE(dirty.contains(QRect(10, 20, 21, 1))) << dirty.x() << "," << dirty.y() << " " << dirty.width();
    EXPECT_TRUE(QRect(0, 0, kW, kH).contains(dirty));
}

TEST_F(RatioTest, LinesAndArcsCoverTheSameLogicalPixelsAtTheFinerResolution) {
    struct Shape {
        int kind, x1, y1, x2, y2, width;
    };
    const Shape shapes[] = {
        {0, 10, 10, 100, 10, 1}, {0, 10, 10, 10, 70, 1}, {0, 5, 5, 110, 75, 1},
        {0, 100, 3, 7, 60, 1},   {0, 20, 40, 90, 47, 3}, {0, -50, -30, 200, 90, 1},
        {1, 10, 10, 100, 70, 1}, {1, 30, 20, 60, 40, 1}, {1, 10, 10, 100, 70, 4},
    };
    for (const Shape& s : shapes) {
        Both([&](GraphicsLayer& g) {
            g.DrawInk(255, 255, 0, s.width);
            if (s.kind == 0) g.DrawLine(s.x1, s.y1, s.x2, s.y2);
            else g.DrawArc(s.x1, s.y1, s.x2, s.y2, 0, 0);
        });
        int device = 0;
        const auto a = Lit(one), b = Lit(two, &device);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(Near(a, b)) << "ratio 2 misses pixels of shape " << s.kind << " " << s.x1 << "," << s.y1;
        EXPECT_TRUE(Near(b, a)) << "ratio 2 lights pixels far from shape " << s.kind << " " << s.x1 << "," << s.y1;
        // About as much area, a pen of the same logical width...
        const double area = device / 4.0;
        EXPECT_GT(area, 0.7 * static_cast<double>(a.size())) << s.kind << " " << s.x1 << "," << s.y1;
        EXPECT_LT(area, 1.6 * static_cast<double>(a.size())) << s.kind << " " << s.x1 << "," << s.y1;
    }
    // ...but drawn in device pixels, not in doubled logical ones.
    Both([](GraphicsLayer& g) {
        g.DrawInk(255, 255, 0, 1);
        g.DrawLine(5, 5, 110, 75);
    });
    EXPECT_FALSE(Blocky()) << "a slanted line at ratio 2 is pixel-doubled";
}

TEST_F(RatioTest, PlotsClearsFillsAndScrollsWorkOnWholeLogicalPixels) {
    // Straight outlines, plots, clears, fills and scrolls give exactly the
    // picture of ratio 1, every logical pixel a square of device pixels.
    Both([](GraphicsLayer& g) {
        g.DrawInk(255, 0, 0, 1);
        for (auto [x1, y1, x2, y2] : {std::array{20, 20, 80, 20}, {80, 20, 80, 60}, {80, 60, 20, 60}, {20, 60, 20, 20}})
            g.DrawLine(x1, y1, x2, y2);
        g.DrawFill(50, 40);
        g.DrawInk(0, 255, 0, 9);
        g.DrawPlot(5, 5);
        g.DrawPlot(kW - 1, kH - 1);
        g.DrawPlot(kW, 3);
        g.DrawClear(30, 30, 40, 45);
        g.DrawScroll(10, 10, 90, 70, 7, -3);
        g.DrawInk(0, 0, 255, 1);
        g.DrawFill(35, 35);
    });
    EXPECT_TRUE(Blocky());
    EXPECT_TRUE(Shrunk() == one.Bitmap()) << "ratio 2 differs from ratio 1";
    EXPECT_GT(Lit(one).size(), 61u * 41u / 2);

    // Moved to a screen of another ratio, the layer keeps what was drawn.
    one.SetPixelRatio(2.0);
    EXPECT_EQ(one.DrawWidth(), kW);
    EXPECT_EQ(one.Bitmap().size(), QSize(2 * kW, 2 * kH));
    EXPECT_TRUE(one.Bitmap() == two.Bitmap()) << "the picture changed with the ratio";
    EXPECT_FALSE(one.IsBlank());
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Thin arcs against two plain pictures of them, drawn pixel by pixel: the
// ellipse's rule worked out for every pixel of the layer on its own, and the
// arcs as this layer drew them before they were traced in integers, through
// points of the curve found with sines and cosines.
class ThinArcTest : public ::testing::Test {
public:
    struct Case {
        int32_t x1, y1, x2, y2;
        float b1, b2;
    };

protected:
    static constexpr int kW = 150, kH = 90;
    using Pixels = std::set<std::pair<int, int>>;
    ThinArcTest() { layer.Resize(QSize(kW, kH)); }

    Pixels Drawn(const Case& c) {
        layer.Clear();
        layer.DrawInk(255, 255, 255, 1);
        layer.DrawArc(c.x1, c.y1, c.x2, c.y2, c.b1, c.b2);
        Pixels p;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if ((layer.Bitmap().pixel(x, y) & 0xFFFFFFu) != 0) p.insert({x, y});
        return p;
    }

    // The bearings' points and the test of which side of them a pixel lies
    // on, as the layer has always worked them out, in floating point.
    struct Bearings {
        double lx, ly, sx, sy, fx, fy;
        bool whole, small;
        double turn;
        Bearings(const Case& c) {
            const int64_t cx = (int64_t{c.x1} + c.x2) / 2, cy = (int64_t{c.y1} + c.y2) / 2;
            const auto point = [&](float bearing) {
                const float phi = bearing * static_cast<float>(M_PI) / 180.0f - static_cast<float>(M_PI) / 2.0f;
                return std::pair<double, double>(
                    static_cast<double>(cx + static_cast<int64_t>(1000.0f * std::cos(phi))),
                    static_cast<double>(cy + static_cast<int64_t>(1000.0f * std::sin(phi))));
            };
            lx = (static_cast<double>(c.x1) + c.x2) / 2.0;
            ly = (static_cast<double>(c.y1) + c.y2) / 2.0;
            const auto p1 = point(c.b1), p2 = point(c.b2);
            sx = p1.first - lx, sy = p1.second - ly, fx = p2.first - lx, fy = p2.second - ly;
            whole = std::atan2(sy, sx) == std::atan2(fy, fx);
            turn = sx * fy - sy * fx;
            small = turn > 0 || (turn == 0 && sx * fx + sy * fy > 0);
        }
        bool Kept(double x, double y) const {
            if (whole) return true;
            const double vx = x - lx, vy = y - ly;
            const double afterStart = sx * vy - sy * vx, beforeEnd = vx * fy - vy * fx;
            if (small) return afterStart >= 0 && beforeEnd >= 0;
            if (turn == 0) return afterStart >= 0;
            return !(afterStart < 0 && beforeEnd < 0);
        }
    };

    // The rule, pixel by pixel, in half pixels from the centre: a pixel is
    // the ellipse's in a column it crosses when one of the two crossings
    // there lies at or beyond the pixel's top edge and short of its bottom
    // edge (halves going down), and the same in rows.
    static Pixels Rule(const Case& c) {
        __extension__ typedef __int128 Wide;
        const int64_t CX = int64_t{c.x1} + c.x2, CY = int64_t{c.y1} + c.y2;
        const int64_t A = std::abs(int64_t{c.x2} - c.x1), B = std::abs(int64_t{c.y2} - c.y1);
        // b^2 X^2 + a^2 Y^2 - a^2 b^2 <=> 0
        const auto f = [&](int64_t X, int64_t Y) {
            const Wide v = Wide{B} * B * X * X + Wide{A} * A * Y * Y - Wide{A} * A * B * B;
            return v < 0 ? -1 : v > 0 ? 1 : 0;
        };
        const Bearings bearings(c);
        Pixels p;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int64_t X = 2 * x - CX, Y = 2 * y - CY;
                bool on = A == 0 && B == 0 && X >= -1 && X < 1 && Y >= -1 && Y < 1;
                // Across offsets of the pixel's two edges from the centre:
                // e and e + 2; a crossing at +r or -r, r = how far across.
                const auto crossedHere = [&](int64_t along, int64_t e, bool columns) {
                    const auto sideAt = [&](int64_t t) { return columns ? f(along, t) : f(t, along); };
                    // +r >= t: t <= 0 or the edge point inside or on.
                    const auto farAt = [&](int64_t t) { return t <= 0 || sideAt(t) <= 0; };
                    // -r >= t: t <= 0 and the edge point on or outside.
                    const auto nearAt = [&](int64_t t) { return t <= 0 && sideAt(t) >= 0; };
                    return (farAt(e) && !farAt(e + 2)) || (nearAt(e) && !nearAt(e + 2));
                };
                if (A > 0 && std::abs(X) <= A && crossedHere(X, Y - 1, true)) on = true;
                if (B > 0 && std::abs(Y) <= B && crossedHere(Y, X - 1, false)) on = true;
                if (on && bearings.Kept(x, y)) p.insert({x, y});
            }
        return p;
    }

    // The arc as the layer drew it before: a polyline through points of the
    // curve at steps of its parameter, each segment stepped a pixel at a
    // time along its longer side.
    static Pixels Before(const Case& c) {
        const Bearings bearings(c);
        const double ex = bearings.lx, ey = bearings.ly;
        const double a = std::abs(static_cast<double>(c.x2) - c.x1) / 2.0,
                     b = std::abs(static_cast<double>(c.y2) - c.y1) / 2.0;
        const double reach = 2.5, L = -reach, T = -reach, R = kW + reach, Bt = kH + reach;
        const auto inside = [&](double t) {
            const double x = ex + a * std::cos(t), y = ey + b * std::sin(t);
            return x >= L && x <= R && y >= T && y <= Bt;
        };
        std::vector<double> cuts{0, M_PI / 2, M_PI, 3 * M_PI / 2, 2 * M_PI};
        const auto addCut = [&](double t) {
            double u = std::fmod(t, 2 * M_PI);
            if (u < 0) u += 2 * M_PI;
            if (u > 0 && u < 2 * M_PI) cuts.push_back(u);
        };
        for (const double X : {L, R})
            if (a > 0 && std::abs(X - ex) <= a) {
                addCut(std::acos((X - ex) / a));
                addCut(-std::acos((X - ex) / a));
            }
        for (const double Y : {T, Bt})
            if (b > 0 && std::abs(Y - ey) <= b) {
                addCut(std::asin((Y - ey) / b));
                addCut(M_PI - std::asin((Y - ey) / b));
            }
        std::sort(cuts.begin(), cuts.end());
        Pixels p;
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const double t0 = cuts[i], t1 = cuts[i + 1];
            if (t1 <= t0 || !inside((t0 + t1) / 2)) continue;
            std::vector<std::pair<double, double>> outline;
            for (double t = t0;;) {
                const double sn = std::sin(t), cs = std::cos(t);
                outline.push_back({ex + a * cs, ey + b * sn});
                if (t >= t1) break;
                const double speed2 = a * a * sn * sn + b * b * cs * cs, speed = std::sqrt(speed2);
                const double bend = a * b > 0 ? speed2 * speed / (a * b) : 1e300;
                const double step = std::clamp(std::sqrt(2.0 * bend), 1.0, 64.0);
                t = std::min(t1, t + std::min(speed > 1e-9 ? step / speed : 0.05, 0.05));
            }
            for (size_t k = 0; k < outline.size(); ++k) {
                const auto [px, py] = outline[k];
                const auto [qx, qy] = k + 1 < outline.size() ? outline[k + 1] : outline[k];
                const double dx = qx - px, dy = qy - py;
                const int n = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)))));
                for (int j = 0; j <= n; ++j) {
                    const double x = std::floor(px + dx * j / n + 0.5), y = std::floor(py + dy * j / n + 0.5);
                    if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
                    if (bearings.Kept(x, y)) p.insert({static_cast<int>(x), static_cast<int>(y)});
                }
            }
        }
        return p;
    }

    // Random cases with a fixed seed and the edges by hand: points, flat
    // and upright rectangles, corners given in any order, rectangles off
    // the layer, huge ones, equal and far-out bearings.
    static std::vector<Case> Cases() {
        std::vector<Case> cases = {
            {10, 10, 10, 10, 0, 0},       {10, 10, 11, 11, 0, 0},         {10, 10, 12, 11, 0, 90},
            {5, 40, 140, 40, 0, 0},       {5, 40, 140, 40, 30, 200},      {70, -5, 70, 95, 0, 0},
            {70, -5, 70, 95, 100, 10},    {140, 80, 10, 5, 0, 90},        {-200, -100, 350, 190, 0, 0},
            {-20, 30, 40, 60, 0, 0},      {0, 0, kW - 1, kH - 1, 45, 45}, {0, 0, kW, kH, 0, 180},
            {-3000, -10, 3000, 80, 0, 0}, {60, -4000, 61, 4000, 0, 0},    {-100000, 20, 100, 60, 0, 0},
            {1, 1, 6, 4, -720, 1e6f},     {30, 30, 90, 60, 90, 270},      {30, 30, 90, 60, 270, 90},
            {30, 31, 91, 60, 179, 181},   {30, 30, 90, 60, 359.5f, 0.5f}, {200, 10, 300, 80, 0, 0},
            {-100, -100, -2, -2, 0, 0},   {20, 20, 20, 21, 0, 0},         {20, 20, 21, 20, 0, 0},
        };
        uint64_t seed = 12345;
        const auto next = [&](int n) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            return static_cast<int32_t>((seed >> 33) % static_cast<uint64_t>(n));
        };
        for (int i = 0; i < 2500; ++i) {
            // Mostly about the layer's size, some tiny, some far larger.
            const int spread = i % 5 == 0 ? 12 : i % 7 == 0 ? 5000 : 160;
            const int32_t x = next(kW + 40) - 20, y = next(kH + 40) - 20, w = next(spread), h = next(spread / 2 + 1);
            Case c{x - w, y - h, x + w + next(2), y + h + next(2), 0, 0};
            if (next(2)) std::swap(c.x1, c.x2);
            if (next(2)) std::swap(c.y1, c.y2);
            const int bearings = next(4);
            if (bearings > 0) {
                c.b1 = static_cast<float>(next(1440) - 720) / (bearings == 3 ? 2.0f : 1.0f);
                c.b2 = bearings == 2 ? c.b1 + 360 : static_cast<float>(next(1440) - 720);
            }
            cases.push_back(c);
        }
        return cases;
    }

    GraphicsLayer layer;
};

std::string Name(const ThinArcTest::Case& c) {
    return std::to_string(c.x1) + "," + std::to_string(c.y1) + " " + std::to_string(c.x2) + "," + std::to_string(c.y2) +
           " from " + std::to_string(c.b1) + " to " + std::to_string(c.b2);
}

TEST_F(ThinArcTest, TheTracedPixelsAreTheRuleWorkedOutPixelByPixel) {
    int empty = 0;
    for (const Case& c : Cases()) {
        const Pixels drawn = Drawn(c);
        empty += drawn.empty();
        ASSERT_EQ(drawn, Rule(c)) << Name(c);
    }
    EXPECT_LT(empty, 1000) << "the cases draw on the layer";
}

// Before the integer tracing, an arc's pixels came from a polyline near the
// curve, which strays from the curve by up to a quarter pixel, so the two
// differ where the curve passes near the middle between two pixels, and the
// polyline lit an extra pixel here and there where its steps met. Every
// pixel of either lies next to one of the other's ellipse (or next to the
// layer's edge, beyond which the other's may lie), and they agree at most
// pixels: on these cases about nine in ten, every pixel on about a third.
TEST_F(ThinArcTest, ArcsKeepThePixelsTheyHadUpToTheMiddleBetweenTwo) {
    const auto near = [](const Pixels& from, const Pixels& to) {
        for (const auto& [x, y] : from) {
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    found = nx < 0 || ny < 0 || nx >= kW || ny >= kH || to.count({nx, ny}) > 0;
                }
            if (!found) return false;
        }
        return true;
    };
    size_t same = 0, all = 0, pixels = 0, differ = 0;
    for (const Case& c : Cases()) {
        if (std::abs(int64_t{c.x2} - c.x1) > 20000 || std::abs(int64_t{c.y2} - c.y1) > 20000) continue;
        const Pixels drawn = Drawn(c), before = Before(c);
        const Case whole{c.x1, c.y1, c.x2, c.y2, 0, 0};
        const Pixels drawnWhole = Drawn(whole), beforeWhole = Before(whole);
        ++all;
        same += drawn == before;
        pixels += before.size();
        Pixels both;
        std::set_symmetric_difference(drawn.begin(), drawn.end(), before.begin(), before.end(),
                                      std::inserter(both, both.begin()));
        differ += both.size();
        EXPECT_TRUE(near(drawn, beforeWhole)) << "a pixel far from the old ellipse: " << Name(c);
        EXPECT_TRUE(near(before, drawnWhole)) << "an old pixel far from the ellipse: " << Name(c);
        EXPECT_TRUE(near(drawnWhole, beforeWhole) && near(beforeWhole, drawnWhole)) << Name(whole);
    }
    std::printf("%zu of %zu arcs the same at every pixel; %zu of %zu pixels differ\n", same, all, differ, pixels);
    EXPECT_LT(differ * 5, pixels);
    EXPECT_GT(same * 4, all);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Thin lines against the layer's own earlier drawing of them, kept here as
// it was: clipped to the bitmap widened by the pen's reach, then one pixel
// per step along the longer axis, each stored on its own. Drawing the runs
// of a row at once must light exactly these pixels and report the same
// changed area.
class ThinLineTest : public ::testing::Test {
protected:
    static constexpr int kW = 160, kH = 100;

    struct Reference {
        QImage bitmap;
        QRect dirty;  // logical
    };

    static bool Clip(double& x1, double& y1, double& x2, double& y2, double l, double t, double r, double b) {
        double u0 = 0, u1 = 1;
        const double dx = x2 - x1, dy = y2 - y1;
        const double p[4] = {-dx, dx, -dy, dy};
        const double q[4] = {x1 - l, r - x1, y1 - t, b - y1};
        for (int i = 0; i < 4; ++i) {
            if (p[i] == 0) {
                if (q[i] < 0) return false;
            } else {
                const double u = q[i] / p[i];
                if (p[i] < 0) u0 = std::max(u0, u);
                else u1 = std::min(u1, u);
            }
        }
        if (u0 > u1) return false;
        const double nx1 = x1 + u0 * dx, ny1 = y1 + u0 * dy;
        x2 = x1 + u1 * dx;
        y2 = y1 + u1 * dy;
        x1 = nx1;
        y1 = ny1;
        return true;
    }
    static int64_t Round(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }

    static Reference Draw(double ratio, int32_t lx1, int32_t ly1, int32_t lx2, int32_t ly2, uint32_t colour) {
        Reference ref;
        ref.bitmap = QImage(QSize(static_cast<int>(Round(kW * ratio)), static_cast<int>(Round(kH * ratio))),
                            QImage::Format_RGB32);
        ref.bitmap.fill(0xFF000000u);
        const auto device = [&](double v) { return v * ratio + (ratio - 1) / 2; };
        double x1 = device(lx1), y1 = device(ly1), x2 = device(lx2), y2 = device(ly2);
        const double reach = ratio / 2.0 + 2.0;
        const int pw = ref.bitmap.width(), ph = ref.bitmap.height();
        if (!Clip(x1, y1, x2, y2, -reach, -reach, pw + reach, ph + reach)) return ref;
        const bool flat = std::abs(x2 - x1) >= std::abs(y2 - y1);
        double a1 = flat ? x1 : y1, a2 = flat ? x2 : y2, c1 = flat ? y1 : x1, c2 = flat ? y2 : x2;
        if (a1 > a2) {
            std::swap(a1, a2);
            std::swap(c1, c2);
        }
        const int64_t alongSize = flat ? pw : ph, acrossSize = flat ? ph : pw;
        const int64_t from = std::max<int64_t>(Round(a1), 0), to = std::min<int64_t>(Round(a2), alongSize - 1);
        const double slope = a2 > a1 ? (c2 - c1) / (a2 - a1) : 0.0;
        const auto across = [&](int64_t a) { return (c1 + (static_cast<double>(a) - a1) * slope) + 0.5; };
        int64_t minA = INT64_MAX, maxA = -1, minC = INT64_MAX, maxC = -1;
        for (int64_t a = from; a <= to; ++a) {
            const double h = across(a);
            if (!(h >= 0 && h < static_cast<double>(acrossSize))) continue;
            const int64_t c = static_cast<int64_t>(h);
            if (flat) ref.bitmap.setPixel(static_cast<int>(a), static_cast<int>(c), colour);
            else ref.bitmap.setPixel(static_cast<int>(c), static_cast<int>(a), colour);
            minA = std::min(minA, a), maxA = std::max(maxA, a), minC = std::min(minC, c), maxC = std::max(maxC, c);
        }
        if (maxA < 0) return ref;
        const QRect device_(flat ? QPoint(int(minA), int(minC)) : QPoint(int(minC), int(minA)),
                            flat ? QPoint(int(maxA), int(maxC)) : QPoint(int(maxC), int(maxA)));
        const auto down = [&](int v) { return static_cast<int>(std::floor(v / ratio)); };
        ref.dirty = QRect(QPoint(down(device_.left()), down(device_.top())),
                          QPoint(down(device_.right()), down(device_.bottom()))) &
                    QRect(0, 0, kW, kH);
        return ref;
    }

    struct Seg {
        int32_t x1, y1, x2, y2;
    };
    static std::vector<Seg> Segments() {
        const int32_t r = kW - 1, b = kH - 1;
        std::vector<Seg> segs = {
            {0, 0, r, 0},
            {r, 0, 0, 0},
            {0, b, r, b},
            {5, 50, 120, 50},
            {0, 0, 0, b},
            {0, b, 0, 0},
            {r, 0, r, b},
            {40, 3, 40, 90},
            {0, 0, b, b},
            {b, b, 0, 0},
            {r, 0, r - b, b},
            {10, 90, 90, 10},
            {20, 0, 27, b},
            {27, b, 20, 0},
            {0, 20, r, 27},
            {r, 27, 0, 20},
            {0, 0, 2, 1},
            {0, 0, 1, 2},
            {3, 3, 5, 4},
            {7, 7, 7, 7},
            {0, 0, 0, 0},
            {r, b, r, b},
            {-1, -1, -1, -1},
            {kW, kH, kW, kH},
            {-5, 40, -5, 60},
            {kW + 2, 0, kW + 2, b},
            {-50, -30, -10, -2},
            {170, 110, 300, 200},
            {-30, 50, 200, 50},
            {80, -40, 80, 150},
            {-40, -30, 200, 130},
            {200, -30, -40, 130},
            {-10, 2, 30, -3},
            {r - 20, -3, r + 10, 5},
            {-3, b - 5, 20, b + 3},
            {r - 5, b + 4, r + 6, b - 6},
            {-2, 30, 3, 31},
            {r + 3, 60, r - 2, 61},
            {70, -3, 71, 2},
            {70, b + 3, 69, b - 2},
            {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
            {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
            {INT_MIN, 50, INT_MAX, 50},
            {60, INT_MIN, 60, INT_MAX},
            {INT_MIN, 0, INT_MAX, 1},
            {0, INT_MIN, 1, INT_MAX},
            {-1000000, 3, 1000000, 97},
            {3, -1000000, 97, 1000000},
            {INT_MIN, INT_MIN, 10, 10},
            {10, 10, INT_MAX, 0},
        };
        uint64_t seed = 271828;
        const auto next = [&](int64_t n) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            return static_cast<int64_t>((seed >> 24) % static_cast<uint64_t>(n));
        };
        for (int i = 0; i < 6000; ++i) {
            // Mostly on and around the layer, some short, some far out.
            const int64_t spread = i % 11 == 0 ? 4000000 : i % 7 == 0 ? 6 : 260;
            const auto coord = [&](int size) { return static_cast<int32_t>(next(spread + size) - spread / 2); };
            Seg s{coord(kW), coord(kH), 0, 0};
            if (i % 5 == 0) {
                // Short ones near the first point, in every direction.
                s.x2 = s.x1 + static_cast<int32_t>(next(41) - 20);
                s.y2 = s.y1 + static_cast<int32_t>(next(41) - 20);
            } else {
                s.x2 = coord(kW);
                s.y2 = coord(kH);
            }
            segs.push_back(s);
        }
        return segs;
    }
};

TEST_F(ThinLineTest, TheLinesPixelsAreTheOnesSteppedOneAtATime) {
    int drawn = 0;
    for (const double ratio : {1.0, 1.5}) {
        GraphicsLayer layer;
        layer.Resize(QSize(kW, kH), ratio);
        layer.DrawInk(255, 255, 255, 1);
        for (const Seg& s : Segments()) {
            layer.Clear();
            layer.TakeDirty();
            layer.DrawLine(s.x1, s.y1, s.x2, s.y2);
            const Reference ref = Draw(ratio, s.x1, s.y1, s.x2, s.y2, layer.Bitmap().pixel(0, 0) | 0xFFFFFFu);
            const std::string name = std::to_string(s.x1) + "," + std::to_string(s.y1) + " - " + std::to_string(s.x2) +
                                     "," + std::to_string(s.y2) + " at ratio " + std::to_string(ratio);
            ASSERT_TRUE(layer.Bitmap() == ref.bitmap) << name;
            ASSERT_EQ(layer.TakeDirty(), ref.dirty) << name;
            drawn += !ref.dirty.isEmpty();
        }
    }
    EXPECT_GT(drawn, 5000) << "about half the lines reach the layer";
}

// Lines of every length up to a dozen steps (so both the steps taken four
// at a time and those left over), steep, shallow, at 45 degrees, upright and
// level, in both directions, in the middle and crossing each edge of the
// layer at its corners and midpoints, at every ratio at which a one-pixel
// pen is still thin (from 2 on it is drawn as a wide one).
TEST_F(ThinLineTest, EveryLengthSlopeAndEdgeDrawsTheSteppedPixels) {
    const int32_t directions[][2] = {{1, 3}, {3, 1}, {1, 1}, {0, 1}, {1, 0}, {2, 5}, {5, 2}};
    const int32_t r = kW - 1, b = kH - 1;
    const int32_t anchors[][2] = {{80, 50}, {0, 50}, {r, 50}, {80, 0}, {80, b}, {0, 0}, {r, 0}, {0, b}, {r, b}};
    int cases = 0, drawn = 0;
    for (const double ratio : {1.0, 1.25, 1.5, 1.75}) {
        GraphicsLayer layer;
        layer.Resize(QSize(kW, kH), ratio);
        layer.DrawInk(255, 255, 255, 1);
        for (const auto& anchor : anchors) {
            for (const auto& d : directions) {
                for (const int32_t sx : {1, -1}) {
                    for (const int32_t sy : {1, -1}) {
                        for (int32_t length = 0; length <= 12; ++length) {
                            // Ending on the anchor and starting on it, so the
                            // line leaves the layer as well as entering it.
                            for (const bool ends : {false, true}) {
                                const int32_t dx = sx * d[0] * length, dy = sy * d[1] * length;
                                const int32_t x1 = anchor[0] - (ends ? dx : 0), y1 = anchor[1] - (ends ? dy : 0);
                                const int32_t x2 = x1 + dx, y2 = y1 + dy;
                                layer.Clear();
                                layer.TakeDirty();
                                layer.DrawLine(x1, y1, x2, y2);
                                const Reference ref =
                                    Draw(ratio, x1, y1, x2, y2, layer.Bitmap().pixel(0, 0) | 0xFFFFFFu);
                                const std::string name = std::to_string(x1) + "," + std::to_string(y1) + " - " +
                                                         std::to_string(x2) + "," + std::to_string(y2) +
                                                         " at ratio " + std::to_string(ratio);
                                ASSERT_TRUE(layer.Bitmap() == ref.bitmap) << name;
                                ASSERT_EQ(layer.TakeDirty(), ref.dirty) << name;
                                ++cases;
                                drawn += !ref.dirty.isEmpty();
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(cases, 4 * 9 * 7 * 4 * 13 * 2);
    EXPECT_GT(drawn, cases / 2) << "most of them reach the layer";
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// What a board plotting figures sends, through a real terminal, drawn the
// way the layer drew it when these figures were taken: a fingerprint of the
// picture and of the changed area just before every whole-layer clear and
// at the end, and one of a table of wide-pen and edge-case shapes. The
// numbers were printed by this test on the layer as it stood before its
// drawing was made faster, and must not move: that work may change how the
// pixels are found, never which ones.
class LayerFingerprint {
public:
    void Add(uint64_t v) {
        for (int i = 0; i < 8; ++i, v >>= 8) hash_ = (hash_ ^ (v & 0xFF)) * 0x100000001B3u;
    }
    void Add(const GraphicsLayer& layer, const QRect& dirty) {
        const QImage& image = layer.Bitmap();
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) Add(row[x]);
        }
        for (const int v : {dirty.left(), dirty.top(), dirty.right(), dirty.bottom()})
            Add(static_cast<uint64_t>(static_cast<uint32_t>(v)));
        Add(layer.IsBlank());
    }
    uint64_t Value() const { return hash_; }

private:
    uint64_t hash_ = 0xCBF29CE484222325u;
};

TEST(LayerFingerprint, TheDrawingStreamDrawsThePixelsItAlwaysHas) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term(clock, bell, messages.Fn());
    const std::string stream = bench::DrawingStream(size_t{4} << 20);
    LayerFingerprint print;
    QRect dirty;
    int clears = 0;
    const auto receive = [&](size_t from, size_t to) {
        for (size_t at = from; at < to; at += Pump::kReceiveChunk)
            term.Receive(reinterpret_cast<const uint8_t*>(stream.data()) + at, std::min(Pump::kReceiveChunk, to - at));
        dirty |= term.Layer().TakeDirty();
    };
    size_t done = 0;
    for (size_t at = stream.find("\x10"
                                 "CLEAR");
         at != std::string::npos; at = stream.find("\x10"
                                                   "CLEAR",
                                                   at + 1)) {
        receive(done, at);
        done = at;
        print.Add(term.Layer(), dirty);
        dirty = QRect();
        ++clears;
    }
    receive(done, stream.size());
    print.Add(term.Layer(), dirty);
    EXPECT_GT(clears, 100);
    EXPECT_EQ(print.Value(), 0x61fad4c7c56123beu) << std::hex << print.Value();
}

TEST(LayerFingerprint, WidePensAndEdgeCasesDrawThePixelsTheyAlwaysHave) {
    LayerFingerprint print;
    for (const double ratio : {1.0, 1.5, 2.0}) {
        GraphicsLayer layer;
        layer.Resize(QSize(160, 100), ratio);
        const auto shapes = [&] {
            layer.DrawLine(-30, 50, 200, 50);
            layer.DrawLine(80, -40, 80, 150);
            layer.DrawLine(-40, -30, 200, 130);
            layer.DrawLine(7, 7, 7, 7);
            layer.DrawLine(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
            layer.DrawPlot(0, 0);
            layer.DrawPlot(159, 99);
            layer.DrawPlot(-1, 5);
            layer.DrawArc(10, 10, 10, 10, 0, 0);        // empty rectangle
            layer.DrawArc(5, 40, 140, 40, 30, 200);     // flat
            layer.DrawArc(70, -5, 70, 95, 100, 10);     // upright
            layer.DrawArc(-3000, -10, 3000, 80, 0, 0);  // mostly off the layer
            layer.DrawArc(-200, -100, 350, 190, 45, 300);
            layer.DrawArc(1, 1, 60, 40, -720, 1e6f);  // bearings far beyond a turn
            layer.DrawArc(30, 30, 90, 60, 90, 90);    // start = end: the whole ellipse
            layer.DrawArc(30, 30, 90, 60, 0, 360);
            layer.DrawArc(30, 31, 91, 60, 179, 181);
            layer.DrawArc(140, 80, 10, 5, -90, 90);  // corners in any order
            layer.DrawArc(200, 10, 300, 80, 0, 0);   // off the layer
            layer.DrawArc(-100000, 20, 100, 60, 0, 0);
        };
        for (const int width : {1, 2, 3, 7, 40, 400}) {
            layer.Clear();
            layer.TakeDirty();
            layer.DrawInk(static_cast<uint8_t>(width), 200, 100, width);
            shapes();
            const QRect dirty = layer.TakeDirty();
            print.Add(layer, dirty);
        }
    }
    EXPECT_EQ(print.Value(), 0x37168534ab5cc5f9u) << std::hex << print.Value();
}

}  // namespace
}  // namespace velmora
