#include "overlay/ThinArc.h"

#include <algorithm>
#include <cstdlib>

namespace velmora {

namespace {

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

}  // namespace

QRect ThinArc::Draw(const PixelRows& px, uint32_t colour) const {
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
        const UInt256 lhs = Add(Square(Magnitude(static_cast<Int128>(b) * X)), Square(Magnitude(static_cast<Int128>(a) * Y)));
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
        const int64_t lo = std::max<int64_t>(0, CeilDiv(cu - au, S)), hi = std::min<int64_t>(nu - 1, FloorDiv(cu + au, S));
        // Where the walk for each crossing starts: the previous step's pixel.
        int64_t last[2] = {FloorDiv(cv + half, S), FloorDiv(cv + half, S)};
        // In 128 bits the test is one product per pixel: the along part of
        // the sum is the same for the whole step.
        const int64_t coefU = columns ? b : a, coefV = columns ? a : b;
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
    return QRect(QPoint(static_cast<int>(minX), static_cast<int>(minY)), QPoint(static_cast<int>(maxX), static_cast<int>(maxY)));
}

}  // namespace velmora
