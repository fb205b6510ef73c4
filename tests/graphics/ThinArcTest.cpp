// One-pixel arcs against the tracer as it stood before it was made faster,
// kept here whole as the model: for thousands of random ellipses, bearings,
// bitmaps and scales, the new tracer must light exactly the same pixels and
// report the same changed rectangle. How the pixels are found may change;
// which ones, never.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

#include "base/PixelRows.h"
#include "graphics/ThinArc.h"

namespace velmora {
namespace {

namespace reference {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

int64_t FloorDiv(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }
int64_t CeilDiv(int64_t n, int64_t d) { return -FloorDiv(-n, d); }

// 256-bit unsigned sums of squares, for ellipses too large for 128 bits.
struct UInt256 {
    UInt128 hi = 0, lo = 0;
};
UInt256 Square(UInt128 v) {
    const uint64_t h = static_cast<uint64_t>(v >> 64), l = static_cast<uint64_t>(v);
    const UInt128 hl = static_cast<UInt128>(h) * l;
    UInt256 r{static_cast<UInt128>(h) * h, static_cast<UInt128>(l) * l};
    // + 2 hl 2^64
    const UInt128 low = hl << 65;
    r.hi += hl >> 63;
    r.lo += low;
    if (r.lo < low) ++r.hi;
    return r;
}
UInt256 Add(UInt256 x, UInt256 y) {
    UInt256 r{x.hi + y.hi, x.lo + y.lo};
    if (r.lo < x.lo) ++r.hi;
    return r;
}
int Compare(UInt256 x, UInt256 y) {
    if (x.hi != y.hi) return x.hi < y.hi ? -1 : 1;
    if (x.lo != y.lo) return x.lo < y.lo ? -1 : 1;
    return 0;
}
UInt128 Magnitude(Int128 v) { return v < 0 ? static_cast<UInt128>(-v) : static_cast<UInt128>(v); }

// Numbers up to this size keep every product of the test below in 128 bits.
constexpr int64_t kSmall = (int64_t{1} << 31) - 1;

QRect ReferenceDraw(const ThinArc& arc, const PixelRows& px, uint32_t colour) {
    const int64_t cx = arc.cx, cy = arc.cy, a = arc.a, b = arc.b, scale = arc.scale;
    const int64_t sx = arc.sx, sy = arc.sy, fx = arc.fx, fy = arc.fy;
    if (px.bits == nullptr || a < 0 || b < 0 || scale < 2 || scale % 2 != 0) return {};
    const int64_t S = scale, half = scale / 2;
    const int64_t W = px.width, H = px.height;

    // Which side of the ellipse the point (X, Y) from the centre lies on:
    // below 0 inside, 0 on it, above 0 outside; the sign of
    // b^2 X^2 + a^2 Y^2 - a^2 b^2, in 128 bits where the numbers are small
    // enough (the passes below), else in 256.
    const bool fast = a <= kSmall && b <= kSmall && std::abs(cx) + S * (W + 1) <= kSmall &&
                      std::abs(cy) + S * (H + 1) <= kSmall;
    const Int128 ab = static_cast<Int128>(a) * b, ab2 = fast ? ab * ab : 0;
    const auto side = [&](int64_t X, int64_t Y) -> int {
        const UInt256 lhs = Add(Square(Magnitude(static_cast<Int128>(b) * X)),
                                Square(Magnitude(static_cast<Int128>(a) * Y)));
        return Compare(lhs, Square(Magnitude(ab)));
    };

    // Whether the pixel whose centre lies at (vx, vy) from the centre is
    // among the bearings kept: which side of the two directions it lies on.
    const int64_t turn = sx * fy - sy * fx;
    const bool whole = turn == 0 && sx * fx + sy * fy > 0;
    const auto kept = [&](int64_t vx, int64_t vy) {
        if (whole) return true;
        const int64_t afterStart = sx * vy - sy * vx, beforeEnd = vx * fy - vy * fx;
        if (turn > 0) return afterStart >= 0 && beforeEnd >= 0;
        if (turn == 0) return afterStart >= 0;  // half the ellipse
        return !(afterStart < 0 && beforeEnd < 0);
    };

    int64_t minX = W, minY = H, maxX = -1, maxY = -1;
    const auto paint = [&](int64_t x, int64_t y) {
        if (!kept(S * x - cx, S * y - cy)) return;
        px.Row(static_cast<int>(y))[x] = colour;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };

    if (a == 0 && b == 0) {
        // A point: the pixel nearest it.
        const int64_t x = FloorDiv(cx + half, S), y = FloorDiv(cy + half, S);
        if (x >= 0 && y >= 0 && x < W && y < H) paint(x, y);
    }

    // One pass steps along columns (or rows) and finds, on each, the pixels
    // nearest the two crossings. Along is the axis stepped, across the
    // other. The crossing further along +across lies at or beyond the edge
    // t (from the centre) when t <= 0 or the edge's point is inside or on
    // the ellipse; the nearer one lies at or beyond t when t <= 0 and the
    // edge's point is on or outside it. The pixel of a crossing is the last
    // one whose lower edge (centre - half) it reaches.
    const auto pass = [&](bool columns) {
        const int64_t cu = columns ? cx : cy, cv = columns ? cy : cx, au = columns ? a : b;
        const int64_t nu = columns ? W : H, nv = columns ? H : W;
        if (au == 0) return;  // a flat ellipse crosses no column: its rows show it
        const int64_t lo = std::max<int64_t>(0, CeilDiv(cu - au, S)),
                      hi = std::min<int64_t>(nu - 1, FloorDiv(cu + au, S));
        // Where the walk for each crossing starts: the previous step's pixel.
        int64_t last[2] = {FloorDiv(cv + half, S), FloorDiv(cv + half, S)};
        // In 128 bits the test is one product per pixel: the along part of
        // the sum is the same for the whole step.
        const int64_t coefU = columns ? b : a, coefV = columns ? a : b;
        if (fast) {
            // The same pixels, found a block of steps at a time, so that
            // what the bearings leave out and what lies off the bitmap
            // costs next to nothing. Along one side of the centre the
            // crossing moves only one way across, so a block's pixels lie
            // between those at its two ends; a block whose ends are off the
            // bitmap on the same side, or whose box between them holds no
            // direction the bearings keep, paints nothing and is passed
            // over after two walks instead of one a step, and one whose box
            // they keep whole paints without a test per pixel. The walk to
            // a block's far end starts from where the ellipse truly crosses
            // there, worked out in floating point: which pixels a walk
            // reaches changes only once along the line, so where it starts
            // never changes where it ends, only how far it goes.
            const double av = static_cast<double>(columns ? b : a), inv = 1.0 / static_cast<double>(au);
            const double dHalf = static_cast<double>(half), dcv = static_cast<double>(cv);
            const double dS = static_cast<double>(S);
            const auto guess = [&](int64_t i, bool far) {
                const double r = static_cast<double>(S * i - cu) * inv;
                const double across = av * std::sqrt(std::max(0.0, 1.0 - r * r));
                const double g = std::clamp((dcv + (far ? across : -across) + dHalf) / dS, -1.0,
                                            static_cast<double>(nv));
                return static_cast<int64_t>(g);
            };
            // The last pixel reached at step i, walking from pixel `from`:
            // -1 when none on the bitmap is, nv when the one past its edge
            // is.
            const auto crossing = [&](int64_t i, auto farTag, int64_t from) {
                constexpr bool far = decltype(farTag)::value;
                const int64_t U = S * i - cu;
                const Int128 alongPart = static_cast<Int128>(coefU * U) * (coefU * U) - ab2;
                const auto reachedFar = [&](int64_t k) {
                    const int64_t t = S * k - half - cv;
                    if (t <= 0) return true;
                    return alongPart + static_cast<Int128>(coefV * t) * (coefV * t) <= 0;
                };
                const auto reachedNear = [&](int64_t k) {
                    const int64_t t = S * k - half - cv;
                    return t <= 0 && alongPart + static_cast<Int128>(coefV * t) * (coefV * t) >= 0;
                };
                int64_t k = std::clamp<int64_t>(from, 0, nv - 1);
                if constexpr (far) {
                    if (reachedFar(k)) {
                        while (k < nv && reachedFar(k + 1)) ++k;
                    } else {
                        do --k;
                        while (k >= 0 && !reachedFar(k));
                    }
                } else if (reachedNear(k)) {
                    while (k < nv && reachedNear(k + 1)) ++k;
                } else {
                    do --k;
                    while (k >= 0 && !reachedNear(k));
                }
                return k;
            };
            // Which of the box of steps u0..u1 (from the centre, along) and
            // pixels k0..k1 across the bearings keep, told by its corners:
            // none (all four beyond a line that bounds what is kept), all
            // (all four within what is kept, which a line bounds or which
            // is the part within two lines) or some.
            enum class Box { None, All, Some };
            const auto boxKept = [&](int64_t u0, int64_t u1, int64_t k0, int64_t k1) {
                if (whole) return Box::All;
                const int64_t v0 = S * k0 - cv, v1 = S * k1 - cv;
                int beforeStart = 0, afterEnd = 0;
                for (const int64_t u : {u0, u1})
                    for (const int64_t v : {v0, v1}) {
                        const int64_t vx = columns ? u : v, vy = columns ? v : u;
                        beforeStart += sx * vy - sy * vx < 0;
                        afterEnd += vx * fy - vy * fx < 0;
                    }
                if (turn > 0) {
                    if (beforeStart == 4 || afterEnd == 4) return Box::None;
                    return beforeStart == 0 && afterEnd == 0 ? Box::All : Box::Some;
                }
                if (turn == 0) return beforeStart == 4 ? Box::None : beforeStart == 0 ? Box::All : Box::Some;
                if (beforeStart == 4 && afterEnd == 4) return Box::None;
                return beforeStart == 0 || afterEnd == 0 ? Box::All : Box::Some;
            };
            constexpr int64_t kBlock = 16;
            // The steps left of the centre (and on it), then those right of it.
            const int64_t middle = std::clamp<int64_t>(FloorDiv(cu, S), lo - 1, hi);
            // Each half of the ellipse on its own, the tests of the walk
            // chosen once for it.
            const auto trace = [&](auto farTag) {
                constexpr bool far = decltype(farTag)::value;
                for (const auto& [from, to] : {std::pair{lo, middle}, std::pair{middle + 1, hi}}) {
                    // The first block's walk starts from the crossing's
                    // guess, every other from the end of the block before.
                    int64_t next = from <= to ? guess(from, far) : 0;
                    for (int64_t b0 = from; b0 <= to; b0 += kBlock) {
                        const int64_t b1 = std::min(b0 + kBlock - 1, to);
                        const int64_t k0 = crossing(b0, farTag, next), k1 = crossing(b1, farTag, guess(b1, far));
                        next = k1;
                        if ((k0 < 0 && k1 < 0) || (k0 >= nv && k1 >= nv)) continue;
                        const Box box = boxKept(S * b0 - cu, S * b1 - cu, std::min(k0, k1), std::max(k0, k1));
                        if (box == Box::None) continue;
                        // The block's changes, noted once for it.
                        int64_t iMin = nu, iMax = -1, kMin = nv, kMax = -1;
                        int64_t k = k0;
                        for (int64_t i = b0; i <= b1; ++i) {
                            if (i > b0) k = i == b1 ? k1 : crossing(i, farTag, k);
                            if (k < 0 || k >= nv) continue;
                            const int64_t x = columns ? i : k, y = columns ? k : i;
                            if (box == Box::Some && !kept(S * x - cx, S * y - cy)) continue;
                            px.Row(static_cast<int>(y))[x] = colour;
                            iMin = std::min(iMin, i);
                            iMax = std::max(iMax, i);
                            kMin = std::min(kMin, k);
                            kMax = std::max(kMax, k);
                        }
                        if (iMax < 0) continue;
                        minX = std::min(minX, columns ? iMin : kMin);
                        maxX = std::max(maxX, columns ? iMax : kMax);
                        minY = std::min(minY, columns ? kMin : iMin);
                        maxY = std::max(maxY, columns ? kMax : iMax);
                    }
                }
            };
            trace(std::false_type{});
            trace(std::true_type{});
            return;
        }
        for (int64_t i = lo; i <= hi; ++i) {
            const int64_t U = S * i - cu;
            const Int128 alongPart = fast ? static_cast<Int128>(coefU * U) * (coefU * U) - ab2 : 0;
            for (int far = 0; far < 2; ++far) {
                const auto reached = [&](int64_t k) {
                    const int64_t t = S * k - half - cv;
                    if (t <= 0 && far) return true;
                    if (t > 0 && !far) return false;
                    if (fast) {
                        const Int128 f = alongPart + static_cast<Int128>(coefV * t) * (coefV * t);
                        return far ? f <= 0 : f >= 0;
                    }
                    const int s = columns ? side(U, t) : side(t, U);
                    return far ? s <= 0 : s >= 0;
                };
                // The last pixel reached, found by walking from where the
                // previous step's was; off the bitmap the walk stops at its
                // edge, so a crossing far away costs no more than one near.
                int64_t k = std::clamp<int64_t>(last[far], 0, nv - 1);
                bool on = true;
                if (reached(k)) {
                    while (k < nv && reached(k + 1)) ++k;
                    if (k >= nv) {
                        k = nv - 1;
                        on = false;
                    }
                } else {
                    do --k;
                    while (k >= 0 && !reached(k));
                    if (k < 0) {
                        k = 0;
                        on = false;
                    }
                }
                last[far] = k;
                if (on) {
                    if (columns) paint(i, k);
                    else paint(k, i);
                }
            }
        }
    };
    pass(true);
    pass(false);
    if (maxX < 0) return {};
    return QRect(QPoint(static_cast<int>(minX), static_cast<int>(minY)),
                 QPoint(static_cast<int>(maxX), static_cast<int>(maxY)));
}

}  // namespace reference

struct Lcg {
    uint64_t seed;
    int64_t Next(int64_t n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<int64_t>((seed >> 20) % static_cast<uint64_t>(n));
    }
    int64_t Between(int64_t lo, int64_t hi) { return lo + Next(hi - lo + 1); }
};

std::string Name(const ThinArc& arc, int w, int h) {
    return "centre " + std::to_string(arc.cx) + "," + std::to_string(arc.cy) + " axes " + std::to_string(arc.a) + "," +
           std::to_string(arc.b) + " scale " + std::to_string(arc.scale) + " from " + std::to_string(arc.sx) + "," +
           std::to_string(arc.sy) + " to " + std::to_string(arc.fx) + "," + std::to_string(arc.fy) + " on " +
           std::to_string(w) + "x" + std::to_string(h);
}

// Draws `arc` with the tracer and with the reference, each on a black
// image of its own, and says whether they lit the same pixels and report
// the same changed rectangle; `lit` counts the arcs that lit anything.
::testing::AssertionResult DrawsAsTheReference(const ThinArc& arc, QImage& mine, QImage& theirs, int& lit) {
    mine.fill(0xFF000000u);
    theirs.fill(0xFF000000u);
    const QRect got = arc.Draw(PixelRows::Of(mine), 0xFFFFFFFFu);
    const QRect want = reference::ReferenceDraw(arc, PixelRows::Of(theirs), 0xFFFFFFFFu);
    lit += !want.isEmpty();
    if (got != want || mine != theirs)
        return ::testing::AssertionFailure()
               << Name(arc, mine.width(), mine.height()) << (got != want ? ": rectangle" : ": pixels");
    return ::testing::AssertionSuccess();
}

// A random arc: mostly of the bitmap's size around it, some tiny, some
// flat or upright, some huge or far off, the bearings' directions as the
// layer makes them (about 2000 long) or short and exactly on the axes.
ThinArc RandomArc(Lcg& rng, int w, int h) {
    ThinArc arc;
    arc.scale = rng.Next(3) == 0 ? 16 : 2;
    const int64_t S = arc.scale;
    const int kind = static_cast<int>(rng.Next(10));
    const int64_t spread = kind == 0 ? 6 : kind == 1 ? 60000 : kind == 2 ? 3000000000LL / S : 2 * (w + h);
    arc.cx = rng.Between(-S * w / 2, S * w * 3 / 2);
    arc.cy = rng.Between(-S * h / 2, S * h * 3 / 2);
    if (kind == 3) arc.cx = rng.Between(-S * 100000, S * 100000);
    arc.a = rng.Next(S * spread / 2 + 1);
    arc.b = rng.Next(S * spread / 2 + 1);
    if (kind == 4) (rng.Next(2) ? arc.a : arc.b) = rng.Next(3);
    if (kind == 5) arc.b = arc.a;
    if (kind == 6) arc.a = rng.Next(int64_t{1} << 40);  // beyond what 128 bits hold
    if (rng.Next(4) == 0) arc.cx += rng.Next(2) * (S / 2);
    const auto direction = [&](int64_t& x, int64_t& y) {
        if (rng.Next(5) == 0) {
            static const int64_t axes[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
            const auto* d = axes[rng.Next(4)];
            x = d[0] * (1 + rng.Next(3));
            y = d[1] * (1 + rng.Next(3));
        } else {
            x = rng.Between(-2000, 2000);
            y = rng.Between(-2000, 2000);
        }
    };
    direction(arc.sx, arc.sy);
    switch (rng.Next(4)) {
    case 0: arc.fx = arc.sx, arc.fy = arc.sy; break;   // the whole ellipse
    case 1: arc.fx = -arc.sy, arc.fy = arc.sx; break;  // a quarter turn on
    default: direction(arc.fx, arc.fy); break;
    }
    return arc;
}

TEST(ThinArcReference, EveryArcLightsThePixelsTheReferenceTracerDoes) {
    Lcg rng{20260104};
    int drawn = 0, cases = 0;
    for (const auto& [w, h] : {std::pair{150, 90}, std::pair{640, 288}, std::pair{37, 211}, std::pair{1, 1}}) {
        QImage mine(w, h, QImage::Format_RGB32), theirs(w, h, QImage::Format_RGB32);
        const int rounds = w * h > 100000 ? 3000 : 8000;
        for (int i = 0; i < rounds; ++i, ++cases) {
            const ThinArc arc = RandomArc(rng, w, h);
            ASSERT_TRUE(DrawsAsTheReference(arc, mine, theirs, drawn));
        }
    }
    EXPECT_GT(drawn, cases / 4) << "many cases reach the bitmap";
}

// Where the walks begin, end and change: bearings exactly on the axes, on
// the diagonals and a hair either side of straight up (spans across 0
// degrees, tiny and nearly whole), the curve meeting the bitmap's first and
// last rows and columns exactly at a pixel's edge, ellipses from a point to
// far larger than the bitmap (sums beyond 64 bits) passing through it, and
// the centres and sizes the layer makes at two device pixels a pixel (odd
// centres) and at one and a half (sixteenths).
TEST(ThinArcReference, ArcsAtTheWalksEdgesLightThePixelsTheReferenceTracerDoes) {
    const int64_t directions[][2] = {{0, -1},    {1, 0},      {0, 1},     {-1, 0},    {0, -2000}, {2000, 0},
                                     {0, 2000},  {-2000, 0},  {1, -1},    {-1, 1},    {1, 1},     {-1, -1},
                                     {1, -2000}, {-1, -2000}, {2000, -1}, {-2000, 1}, {3, -1999}, {-3, 1999}};
    constexpr int kDirections = sizeof directions / sizeof directions[0];
    int drawn = 0, cases = 0;
    for (const auto& [w, h] : {std::pair{150, 90}, std::pair{64, 33}}) {
        QImage mine(w, h, QImage::Format_RGB32), theirs(w, h, QImage::Format_RGB32);
        for (const int64_t S : {int64_t{2}, int64_t{16}}) {
            const int64_t half = S / 2;
            // Semi-axes in pixels (times S): a point, tiny, the bitmap's
            // size, and huge, where the walk's sums need 128 bits.
            for (const int64_t radius :
                 {int64_t{0}, int64_t{1}, int64_t{3}, int64_t{40}, int64_t{1} << 16, int64_t{1} << 26}) {
                for (int place = 0; place < 6; ++place) {
                    ThinArc arc;
                    arc.scale = S;
                    arc.a = S * radius + (place % 2) * half;
                    arc.b = S * (radius / 2 + place % 3);
                    // Centred, or with the curve's top, bottom, left or right
                    // end exactly at the edge of the bitmap's first or last
                    // pixel, or a centre half way between pixels, odd as
                    // the layer makes it at twice the pixels.
                    arc.cx = S * w / 2;
                    arc.cy = S * h / 2;
                    if (place == 1) arc.cy = arc.b - half;
                    if (place == 2) arc.cy = S * h - half - arc.b;
                    if (place == 3) arc.cx = arc.a - half;
                    if (place == 4) arc.cx = S * w - half - arc.a;
                    if (place == 5) arc.cx += 1, arc.cy += 1;
                    for (int s = 0; s < kDirections; ++s) {
                        for (int f = 0; f < kDirections; f += 1 + s % 3) {
                            arc.sx = directions[s][0];
                            arc.sy = directions[s][1];
                            arc.fx = directions[f][0];
                            arc.fy = directions[f][1];
                            ASSERT_TRUE(DrawsAsTheReference(arc, mine, theirs, drawn));
                            ++cases;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(drawn, cases / 2) << "most cases reach the bitmap";
}

// The walks write without a test a pixel where a box of estimates says the
// curve lies on the bitmap. Drawn into a window of a larger image, an arc
// must change nothing around the window, however poor those estimates:
// curves that touch the bitmap's edges from either side or run along them,
// ellipses so large that a pixel is a tiny part of them, and random arcs.
// Inside the window the pixels are still the reference tracer's.
TEST(ThinArcReference, NoArcWritesOutsideTheBitmap) {
    constexpr int kMargin = 8;
    constexpr uint32_t kGuard = 0xFF123456u;
    // On the axes, a hair off them, and lines that meet a round ellipse
    // of whole pixels at a pixel's centre, where parts are split.
    const int64_t directions[][2] = {{0, -1},    {1, 0},       {0, 1},  {-1, 0}, {1, -2000},
                                     {-1999, 3}, {1414, 1414}, {3, -4}, {-4, -3}};
    constexpr int kDirections = sizeof directions / sizeof directions[0];
    Lcg rng{41};
    int drawn = 0, cases = 0;
    for (const auto& [w, h] : {std::pair{150, 90}, std::pair{23, 61}}) {
        QImage mine(w + 2 * kMargin, h + 2 * kMargin, QImage::Format_RGB32), theirs(w, h, QImage::Format_RGB32);
        const auto check = [&](const ThinArc& arc) {
            const PixelRows all = PixelRows::Of(mine), model = PixelRows::Of(theirs);
            for (int y = 0; y < all.height; ++y)
                PixelRows::FillSpan(all.Row(y), static_cast<size_t>(all.width), kGuard);
            PixelRows window{all.bits + kMargin * all.stride + kMargin * 4, all.stride, w, h};
            for (int y = 0; y < h; ++y) PixelRows::FillSpan(window.Row(y), static_cast<size_t>(w), 0xFF000000u);
            theirs.fill(0xFF000000u);
            const QRect got = arc.Draw(window, 0xFFFFFFFFu);
            const QRect want = reference::ReferenceDraw(arc, model, 0xFFFFFFFFu);
            // Around the window first: a write there is the fault this is
            // about, whatever else went wrong.
            for (int pass = 0; pass < 2; ++pass) {
                for (int y = -kMargin; y < h + kMargin; ++y) {
                    for (int x = -kMargin; x < w + kMargin; ++x) {
                        const bool inside = x >= 0 && y >= 0 && x < w && y < h;
                        if (inside != (pass == 1)) continue;
                        const uint32_t expected = inside ? model.Row(y)[x] : kGuard;
                        if (all.Row(y + kMargin)[x + kMargin] != expected) {
                            FAIL() << (inside ? "wrong pixel " : "written outside the bitmap ") << Name(arc, w, h)
                                   << " at " << x << "," << y;
                        }
                    }
                }
            }
            ASSERT_EQ(got, want) << Name(arc, w, h);
            drawn += !want.isEmpty();
            ++cases;
        };
        for (const int64_t S : {int64_t{2}, int64_t{16}}) {
            const int64_t half = S / 2;
            // Semi-axes from a few pixels to where the walk's sums need 128
            // bits and beyond what the walk takes on at all.
            for (const int64_t radius :
                 {int64_t{2}, int64_t{17}, int64_t{300}, int64_t{1} << 20, int64_t{1} << 27, int64_t{1} << 33}) {
                // Round, flat, and so flat that a bearing's line meets the
                // curve at a shallow angle.
                for (const int64_t squash : {int64_t{1}, int64_t{3}, int64_t{40}}) {
                    const int64_t a = S * radius + half, b = S * (radius / squash) + 1;
                    // The curve's end of each axis on the first or last
                    // row or column's centre, on its outer edge, or a unit
                    // either side of that edge.
                    for (int edge = 0; edge < 4; ++edge) {
                        for (const int64_t shift : {half, int64_t{-1}, int64_t{0}, int64_t{1}}) {
                            ThinArc arc;
                            arc.scale = S;
                            arc.a = a;
                            arc.b = b;
                            arc.cx = S * w / 2;
                            arc.cy = S * h / 2;
                            if (edge == 0) arc.cy = b - half + shift;                // top
                            if (edge == 1) arc.cy = S * (h - 1) + half - b - shift;  // bottom
                            if (edge == 2) arc.cx = a - half + shift;                // left
                            if (edge == 3) arc.cx = S * (w - 1) + half - a - shift;  // right
                            for (int s = 0; s < kDirections; ++s) {
                                for (int f = 0; f < kDirections; f += 1 + s % 3) {
                                    arc.sx = directions[s][0];
                                    arc.sy = directions[s][1];
                                    arc.fx = directions[f][0];
                                    arc.fy = directions[f][1];
                                    check(arc);
                                    if (HasFatalFailure()) return;
                                }
                            }
                        }
                    }
                }
            }
        }
        for (int i = 0; i < 3000; ++i) {
            check(RandomArc(rng, w, h));
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(drawn, cases / 3) << "many cases reach the bitmap";
}

}  // namespace
}  // namespace velmora
