#include "graphics/ThinArc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

namespace velmora {

namespace {

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// By a power of two (the scales used) a shift: a division costs tens of
// cycles, and an arc does a dozen of them.
int64_t FloorDiv(int64_t n, int64_t d) {
    if (d > 0 && (d & (d - 1)) == 0) return n >> __builtin_ctzll(static_cast<unsigned long long>(d));
    return n / d - ((n % d != 0) && ((n < 0) != (d < 0)));
}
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
            // Each quarter of the ellipse, along one side of the centre and
            // on one side across, is walked a step at a time over the part
            // of it on the bitmap and within the bearings. The exact test
            // above, kept up to date by additions as the step and the
            // pixel move, says whether the crossing moved on to the next
            // pixel, so a step costs a few additions and a store, and the
            // pixels are exactly those of the test. Square roots only tell
            // about where a walk starts and ends, to within a pixel.
            //
            // Where the ellipse crosses step i is cv + r and cv - r across,
            // r = av / au sqrt(au^2 - U^2), so the pixel of a crossing is
            // floor((cv + half +- r) / S). Worked out in floating point
            // from the exact au^2 - U^2 that is the pixel or one next to it.
            const double av = static_cast<double>(columns ? b : a);
            const double invS = 1.0 / static_cast<double>(S);
            const double scaled = av / static_cast<double>(au) * invS;
            // Two pixels on, so one or two before the bitmap are not below
            // zero; kept between 0.5 and nv + 3.5 before it is made whole,
            // which only ever moves a pixel well off the bitmap to two
            // before it or one after it.
            const double centre = (static_cast<double>(cv + half) + 2.0 * static_cast<double>(S)) * invS;
            const double highest = static_cast<double>(nv) + 3.5;
            const int64_t au2 = au * au;
            const auto estimate = [&](int64_t i, int64_t& nearK, int64_t& farK) {
                const int64_t U = S * i - cu;
                const double r = scaled * std::sqrt(static_cast<double>(au2 - U * U));
                nearK = static_cast<int64_t>(std::clamp(centre - r, 0.5, highest)) - 2;
                farK = static_cast<int64_t>(std::clamp(centre + r, 0.5, highest)) - 2;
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
                // Each side's test is the sum of a part along and a part
                // across, so its least and greatest over the four corners
                // are the sums of the parts' least and greatest.
                const auto range = [&](int64_t dx, int64_t dy, int64_t& least, int64_t& most) {
                    // dx vy - dy vx, with (vx, vy) the corner.
                    const int64_t a0 = columns ? -dy * u0 : dx * u0, a1 = columns ? -dy * u1 : dx * u1;
                    const int64_t c0 = columns ? dx * v0 : -dy * v0, c1 = columns ? dx * v1 : -dy * v1;
                    least = std::min(a0, a1) + std::min(c0, c1);
                    most = std::max(a0, a1) + std::max(c0, c1);
                };
                int64_t startLeast, startMost, endLeast, endMost;
                range(sx, sy, startLeast, startMost);  // sx vy - sy vx
                range(-fx, -fy, endLeast, endMost);    // vx fy - vy fx
                const bool allBefore = startMost < 0, noneBefore = startLeast >= 0;
                const bool allAfter = endMost < 0, noneAfter = endLeast >= 0;
                if (turn > 0) {
                    if (allBefore || allAfter) return Box::None;
                    return noneBefore && noneAfter ? Box::All : Box::Some;
                }
                if (turn == 0) return allBefore ? Box::None : noneBefore ? Box::All : Box::Some;
                if (allBefore && allAfter) return Box::None;
                return noneBefore || noneAfter ? Box::All : Box::Some;
            };
            // A step along moves one pixel (columns) or one row; a pixel
            // across the other way.
            const int64_t alongStep = columns ? 4 : px.stride, acrossStep = columns ? px.stride : 4;
            // The last pixel across whose lower edge is not beyond the
            // centre: the far crossing's pixel is never before it, the near
            // one's never after it.
            const int64_t kc = FloorDiv(cv + half, S);
            // Each side's pixels across lie between the centre's and those
            // of the ends of the axis across, with a pixel to spare.
            const int64_t avInt = columns ? b : a;
            const int64_t nearMost = FloorDiv(cv + half - avInt, S) - 1, farMost = FloorDiv(cv + half + avInt, S) + 1;
            const int64_t coefU2 = coefU * coefU, coefV2 = coefV * coefV;
            // The walk's sums lie within a few times (a + 4S)^2 (b + 4S)^2:
            // in 64 bits for all but the largest ellipses, else in 128.
            const bool narrow = static_cast<double>(a + 4 * S) * static_cast<double>(b + 4 * S) < 0x1p30;
            // Paints the crossing on one side (`far`) for steps i0..i1, the
            // pixel moving up across (`up`) or down as the steps go. The
            // walk starts at pixel ks, at or before the first step's own in
            // the way it moves, and goes on to it before it paints: so
            // from a pixel off the bitmap it stays off until the crossing
            // comes on. Unchecked, every pixel is known to be on the bitmap
            // and kept; checked, each is tested.
            const auto walk = [&](auto wideTag, auto farTag, auto upTag, auto checkedTag, int64_t i0, int64_t i1,
                                  int64_t ks) {
                using T = typename decltype(wideTag)::type;
                constexpr bool far = decltype(farTag)::value, up = decltype(upTag)::value;
                constexpr bool checked = decltype(checkedTag)::value;
                // Copies of what the loop reads: a store into the pixels
                // could be to anything the lambdas hold by reference, so
                // those would be loaded again after every store.
                const int64_t along = alongStep, across = acrossStep, acrossMove = up ? across : -across;
                const int64_t last = kc, end = i1, size = nv;
                uchar* const pixels = px.bits;
                const uint32_t value = colour;
                const int64_t U0 = S * i0 - cu;
                int64_t k = ks;
                // The edge the test watches: the next pixel's lower edge
                // going up, the pixel's own going down; f there, what a
                // step along adds to it and what a move of the edge across
                // adds, each of those growing by a constant.
                const int64_t e = S * (up ? k + 1 : k) - half - cv;
                T f = static_cast<T>(coefU2) * U0 * U0 + static_cast<T>(coefV2) * e * e - static_cast<T>(ab2);
                T alongD = static_cast<T>(coefU2) * (2 * U0 * S + S * S);
                const T alongDD = static_cast<T>(coefU2) * (2 * S * S);
                T acrossD = static_cast<T>(coefV2) * ((up ? 2 * e * S : -2 * e * S) + S * S);
                const T acrossDD = static_cast<T>(coefV2) * (2 * S * S);
                // Reached: going up, the next pixel's edge (the far
                // crossing beyond the centre, the near one not past it);
                // going down, not the pixel's own.
                const auto move = [&] {
                    if constexpr (far && up) return f <= 0;
                    else if constexpr (far) return k > last && f > 0;
                    else if constexpr (up) return k < last && f >= 0;
                    else return f < 0;
                };
                while (move()) {
                    k += up ? 1 : -1;
                    f += acrossD;
                    acrossD += acrossDD;
                }
                const int64_t kFirst = k;
                int64_t iMin = nu, iMax = -1, kMin = nv, kMax = -1;
                uchar* at = checked ? nullptr : pixels + i0 * along + k * across;
                for (int64_t i = i0;; ++i) {
                    if constexpr (checked) {
                        if (k >= 0 && k < size) {
                            const int64_t x = columns ? i : k, y = columns ? k : i;
                            if (kept(S * x - cx, S * y - cy)) {
                                PixelRows::Put(pixels + i * along + k * across, value);
                                iMin = std::min(iMin, i);
                                iMax = std::max(iMax, i);
                                kMin = std::min(kMin, k);
                                kMax = std::max(kMax, k);
                            }
                        }
                    } else {
                        PixelRows::Put(at, value);
                        at += along;
                    }
                    if (i == end) break;
                    f += alongD;
                    alongD += alongDD;
                    // Most steps move by a pixel or none: the first move
                    // without a branch, any more (where the curve is steep)
                    // in the loop after it.
                    const bool moved = move();
                    k = moved ? k + (up ? 1 : -1) : k;
                    if constexpr (!checked) at = moved ? at + acrossMove : at;
                    f = moved ? f + acrossD : f;
                    acrossD = moved ? acrossD + acrossDD : acrossD;
                    while (move()) {
                        k += up ? 1 : -1;
                        if constexpr (!checked) at += acrossMove;
                        f += acrossD;
                        acrossD += acrossDD;
                    }
                }
                if constexpr (!checked) {
                    iMin = i0;
                    iMax = i1;
                    kMin = std::min(kFirst, k);
                    kMax = std::max(kFirst, k);
                } else if (iMax < 0) {
                    return;
                }
                minX = std::min(minX, columns ? iMin : kMin);
                maxX = std::max(maxX, columns ? iMax : kMax);
                minY = std::min(minY, columns ? kMin : iMin);
                maxY = std::max(maxY, columns ? kMax : iMax);
            };
            // Whether, at step i, the crossing is still on the bitmap the
            // way the walk goes. The walk without a test a pixel needs its
            // every pixel there, and the boxes it is given come from
            // estimates: but it goes only one way across, from its first
            // pixel to where the crossing is at its last step (or stays at
            // its first), so this at its last step (or at the last of a
            // whole side, where the crossing is furthest) and its first
            // pixel on the bitmap are enough. Exactly, in 128 bits.
            const auto onAt = [&](auto farTag, auto upTag, int64_t i) {
                constexpr bool far = decltype(farTag)::value, up = decltype(upTag)::value;
                const int64_t bound = up ? nv - 1 : 0, U = S * i - cu;
                const int64_t e = S * (up ? bound + 1 : bound) - half - cv;
                const Int128 f = static_cast<Int128>(coefU2) * U * U + static_cast<Int128>(coefV2) * e * e - ab2;
                // The walk's own test for a move on from `bound`.
                if constexpr (far && up) return !(f <= 0);
                else if constexpr (far) return !(bound > kc && f > 0);
                else if constexpr (up) return !(bound < kc && f >= 0);
                else return !(f < 0);
            };
            // Steps i0..i1 of one side, e0 and e1 the estimates of their end
            // pixels. Along one side of the centre each crossing moves only
            // one way across, so the pixels lie in the box between those at
            // the ends, which is within a pixel of the estimates': a box
            // off the bitmap or outside the bearings is passed over, one on
            // the bitmap that the bearings keep whole is walked without a
            // test a pixel, a short one is walked with them, and any other
            // is halved.
            constexpr int64_t kShort = 16;
            // Where the lines of the two bearings cross the ellipse, each
            // at two points opposite each other (from the centre, along
            // and across): a part they cut is split a few steps either
            // side of the crossing, so what is left beyond is kept or
            // passed over whole, where halving would take several rounds.
            double cutU[4], cutV[4];
            int cuts = 0;
            if (!whole) {
                for (const auto& [dx, dy] : {std::pair{sx, sy}, std::pair{fx, fy}}) {
                    const double x = static_cast<double>(dx), y = static_cast<double>(dy);
                    const double fa = static_cast<double>(a), fb = static_cast<double>(b);
                    const double length = std::sqrt(fb * fb * x * x + fa * fa * y * y);
                    if (!(length > 0)) continue;
                    const double t = fa * fb / length;
                    const double u = t * (columns ? x : y), v = t * (columns ? y : x);
                    cutU[cuts] = u, cutV[cuts++] = v;
                    cutU[cuts] = -u, cutV[cuts++] = -v;
                }
            }
            constexpr int64_t kCutMargin = 3;
            // `on`: the crossing is known to stay on the bitmap over the
            // whole side.
            const auto piece = [&](auto& self, auto wideTag, auto farTag, auto upTag, bool on, int64_t i0, int64_t i1,
                                   int64_t e0, int64_t e1) -> void {
                constexpr bool far = decltype(farTag)::value, up = decltype(upTag)::value;
                // Held within the ellipse's own extent, where the walk's
                // sums are known to fit.
                const int64_t k0 = std::max(std::min(e0, e1) - 1, far ? kc : nearMost),
                              k1 = std::min(std::max(e0, e1) + 1, far ? farMost : kc);
                if (k1 < 0 || k0 >= nv) return;
                const Box box = boxKept(S * i0 - cu, S * i1 - cu, k0, k1);
                if (box == Box::None) return;
                const bool all = box == Box::All && k0 >= 0 && k1 < nv;
                if (all || i1 - i0 < kShort) {
                    // Behind the first pixel in the way the walk goes, and
                    // on its side of the centre.
                    const int64_t ks = up ? e0 - 1 : e0 + 1;
                    const int64_t start = far ? std::max(ks, kc) : std::min(ks, kc);
                    if (all && start >= k0 && start <= k1 && (on || onAt(farTag, upTag, i1)))
                        walk(wideTag, farTag, upTag, std::false_type{}, i0, i1, start);
                    else walk(wideTag, farTag, upTag, std::true_type{}, i0, i1, start);
                    return;
                }
                // Cut by a bearing's line: the steps a few either side of
                // where it crosses, and those before and after them, each
                // shorter than the whole. The parts share their end steps.
                const double U0 = static_cast<double>(S * i0 - cu), U1 = static_cast<double>(S * i1 - cu);
                for (int c = 0; c < cuts; ++c) {
                    if (!(U0 <= cutU[c] && cutU[c] <= U1) || (far ? cutV[c] < 0 : cutV[c] > 0)) continue;
                    const auto at = static_cast<int64_t>(
                        std::floor((static_cast<double>(cu) + cutU[c]) / static_cast<double>(S)));
                    const int64_t from = std::max(i0, at - kCutMargin), to = std::min(i1, at + kCutMargin);
                    int64_t nk, fk;
                    estimate(from, nk, fk);
                    const int64_t ef = far ? fk : nk;
                    estimate(to, nk, fk);
                    const int64_t et = far ? fk : nk;
                    if (from > i0) self(self, wideTag, farTag, upTag, on, i0, from, e0, ef);
                    self(self, wideTag, farTag, upTag, on, from, to, ef, et);
                    if (to < i1) self(self, wideTag, farTag, upTag, on, to, i1, et, e1);
                    return;
                }
                // The middle step ends the first half and starts the second.
                const int64_t mid = i0 + (i1 - i0) / 2;
                int64_t nk, fk;
                estimate(mid, nk, fk);
                const int64_t em = far ? fk : nk;
                self(self, wideTag, farTag, upTag, on, i0, mid, e0, em);
                self(self, wideTag, farTag, upTag, on, mid, i1, em, e1);
            };
            // Where the curve is steeper than one across for one along, by
            // more than a pixel's margin, every step's pixel is also the one
            // the other pass finds nearest its crossing with that pixel's
            // row (or column), which there moves less than half a pixel from
            // the step: the other pass paints it, and this one leaves those
            // steps out. The two passes' steep parts lie at the ellipse's
            // opposite tips, so no pixel is left to neither.
            int64_t first = lo, final = hi;
            // Pixels across between the centre's and any crossing of the
            // steps kept, with a pixel to spare: where the steep parts are
            // left out, the crossings keep that far from the centre.
            int64_t inner = 0;
            if (av > 0) {
                const double du = static_cast<double>(au);
                const double limit = av * av / std::sqrt(du * du + av * av) - static_cast<double>(half + S);
                if (limit > 0) {
                    const double share = limit / av;
                    const double keep = du * std::sqrt(std::max(0.0, 1.0 - share * share)) + static_cast<double>(S);
                    if (keep < du) {
                        const auto k = static_cast<int64_t>(std::ceil(keep));
                        first = std::max(lo, CeilDiv(cu - k, S));
                        final = std::min(hi, FloorDiv(cu + k, S));
                        const double along = static_cast<double>(k) / du;
                        const double least = av * std::sqrt(std::max(0.0, 1.0 - along * along));
                        inner = std::max<int64_t>(0, static_cast<int64_t>(least * invS) - 1);
                    }
                }
            }
            const int64_t middle = std::clamp<int64_t>(FloorDiv(cu, S), first - 1, final);
            // Parts whose box of those is off the bitmap or outside the
            // bearings need no square root to be passed over.
            const auto wanted = [&](int64_t i0, int64_t i1, bool far) {
                const int64_t k0 = far ? kc + inner : nearMost, k1 = far ? farMost : kc - inner;
                return k1 >= 0 && k0 < nv && boxKept(S * i0 - cu, S * i1 - cu, k0, k1) != Box::None;
            };
            const auto halves = [&](auto wideTag) {
                using Yes = std::true_type;
                using No = std::false_type;
                // Before the centre the far crossing moves up across and the
                // near one down; after it the other way.
                if (first <= middle) {
                    const bool far = wanted(first, middle, true), near = wanted(first, middle, false);
                    if (far || near) {
                        int64_t n0, f0, n1, f1;
                        estimate(first, n0, f0);
                        estimate(middle, n1, f1);
                        if (far) piece(piece, wideTag, Yes{}, Yes{}, onAt(Yes{}, Yes{}, middle), first, middle, f0, f1);
                        if (near) piece(piece, wideTag, No{}, No{}, onAt(No{}, No{}, middle), first, middle, n0, n1);
                    }
                }
                if (middle + 1 <= final) {
                    const bool far = wanted(middle + 1, final, true), near = wanted(middle + 1, final, false);
                    if (far || near) {
                        int64_t n0, f0, n1, f1;
                        estimate(middle + 1, n0, f0);
                        estimate(final, n1, f1);
                        if (far)
                            piece(piece, wideTag, Yes{}, No{}, onAt(Yes{}, No{}, final), middle + 1, final, f0, f1);
                        if (near)
                            piece(piece, wideTag, No{}, Yes{}, onAt(No{}, Yes{}, final), middle + 1, final, n0, n1);
                    }
                }
            };
            if (narrow) halves(std::type_identity<int64_t>{});
            else halves(std::type_identity<Int128>{});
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

}  // namespace velmora
