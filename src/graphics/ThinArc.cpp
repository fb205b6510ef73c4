#include "graphics/ThinArc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
            // Where the ellipse crosses step i is cv + r and cv - r across,
            // r = av / au sqrt(au^2 - U^2), so the pixel of a crossing is
            // floor((cv + half +- r) / S). Worked out in floating point
            // from the exact au^2 - U^2 that is the exact pixel, unless the
            // crossing lies within the rounding's error of a pixel's edge:
            // there the exact test above decides between the two pixels.
            // Each step costs one square root for both of its crossings,
            // however far the crossing moves from the step before.
            const double av = static_cast<double>(columns ? b : a);
            const double ratio = av / static_cast<double>(au);
            const double cvh = static_cast<double>(cv + half), invS = 1.0 / static_cast<double>(S);
            const double dnv = static_cast<double>(nv);
            // A bound, with room to spare, on how far the rounding can move
            // (cv + half +- r) / S: a few units in the last place of the
            // largest number in it.
            const double slack = (std::abs(cvh) + av) * 2e-15 * invS + 1e-12;
            const int64_t au2 = au * au;
            // The pixel at or next to the edge between pixels c - 1 and c,
            // told by the exact test, as the last one the crossing reaches.
            const auto onEdge = [&](int64_t c, int64_t U, bool far) -> int64_t {
                const int64_t t = S * c - half - cv;
                const Int128 f = static_cast<Int128>(coefU * U) * (coefU * U) - ab2 +
                                 static_cast<Int128>(coefV * t) * (coefV * t);
                const bool reached = far ? (t <= 0 || f <= 0) : (t <= 0 && f >= 0);
                return std::clamp<int64_t>(reached ? c : c - 1, -1, nv);
            };
            // The crossing's pixel from its place two pixels on (so one
            // before the bitmap is not below zero), kept between 1.5 and
            // nv + 2.5 before it is made whole, which only ever moves a
            // pixel off the bitmap to the nearer of -1 and nv.
            const double lowest = 1.5, highest = dnv + 2.5;
            const auto pixel = [&](double place, int64_t U, bool far) -> int64_t {
                place = std::min(highest, std::max(lowest, place));
                const auto k = static_cast<int64_t>(place);
                const double frac = place - static_cast<double>(k);
                if (frac < slack) return onEdge(k - 2, U, far);
                if (frac > 1.0 - slack) return onEdge(k - 1, U, far);
                return k - 2;
            };
            const double centre = (cvh + 2.0 * static_cast<double>(S)) * invS, scaled = ratio * invS;
            const auto crossings = [&](int64_t i, int64_t& nearK, int64_t& farK) {
                const int64_t U = S * i - cu;
                const double r = scaled * std::sqrt(static_cast<double>(au2 - U * U));
                nearK = pixel(centre - r, U, false);
                farK = pixel(centre + r, U, true);
            };
            constexpr int64_t kBlock = 16, kSpan = 8 * kBlock;
            // A block's crossings, `n` steps from b0: two at a time where
            // au^2 - U^2 is exact in floating point, the rare ones next to
            // an edge by the exact test.
            const bool packed = au < (int64_t{1} << 26);
            // In single precision: au^2 exact in its 24 bits, and a bound on
            // the rounding of a place (a few units in the last place of the
            // largest number in it, with room to spare) well below a pixel.
            const double singleSlack = 8.0 * 0x1p-24 * (std::abs(centre) + av * invS + 1.0);
            const bool single = au < 4096 && singleSlack < 0.05;
            // Only the crossings asked for (sides: 1 the near one, 2 the far one).
            const auto block = [&](auto sidesTag, int64_t b0, int64_t n, int32_t* nearK, int32_t* farK) {
                constexpr int sides = decltype(sidesTag)::value;
#if defined(__SSE2__)
                if (single) {
                    // The same four steps at a time in single precision,
                    // where au^2 - U^2 is exact in it and its rounding moves
                    // a place by far less than a pixel: the steps next to an
                    // edge (within that rounding's bound) are worked out again
                    // exactly, one at a time.
                    const float fS = static_cast<float>(S);
                    const __m128 vau2 = _mm_set1_ps(static_cast<float>(au2)),
                                 vratio = _mm_set1_ps(static_cast<float>(scaled));
                    const __m128 vc = _mm_set1_ps(static_cast<float>(centre)), step = _mm_set1_ps(4.0f * fS);
                    const __m128 low = _mm_set1_ps(static_cast<float>(lowest)),
                                 high = _mm_set1_ps(static_cast<float>(highest));
                    const __m128 zero = _mm_setzero_ps(), halfPixel = _mm_set1_ps(0.5f), sign = _mm_set1_ps(-0.0f);
                    const __m128 near = _mm_set1_ps(static_cast<float>(0.5 - singleSlack));
                    const __m128i two = _mm_set1_epi32(2);
                    const auto u0 = static_cast<float>(S * b0 - cu);
                    __m128 U = _mm_set_ps(u0 + 3.0f * fS, u0 + 2.0f * fS, u0 + fS, u0);
                    for (int64_t j = 0; j < n; j += 4, U = _mm_add_ps(U, step)) {
                        // Steps past the end lie beyond the ellipse: no root of below zero.
                        const __m128 r = _mm_mul_ps(vratio,
                                                    _mm_sqrt_ps(_mm_max_ps(zero, _mm_sub_ps(vau2, _mm_mul_ps(U, U)))));
                        int edge = 0;
                        if constexpr ((sides & 1) != 0) {
                            const __m128 place = _mm_min_ps(high, _mm_max_ps(low, _mm_sub_ps(vc, r)));
                            const __m128i k = _mm_cvttps_epi32(place);
                            const __m128 off = _mm_andnot_ps(
                                sign, _mm_sub_ps(_mm_sub_ps(place, _mm_cvtepi32_ps(k)), halfPixel));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(nearK + j), _mm_sub_epi32(k, two));
                            edge |= _mm_movemask_ps(_mm_cmpgt_ps(off, near));
                        }
                        if constexpr ((sides & 2) != 0) {
                            const __m128 place = _mm_min_ps(high, _mm_max_ps(low, _mm_add_ps(vc, r)));
                            const __m128i k = _mm_cvttps_epi32(place);
                            const __m128 off = _mm_andnot_ps(
                                sign, _mm_sub_ps(_mm_sub_ps(place, _mm_cvtepi32_ps(k)), halfPixel));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(farK + j), _mm_sub_epi32(k, two));
                            edge |= _mm_movemask_ps(_mm_cmpgt_ps(off, near));
                        }
                        for (int lane = 0; lane < 4 && edge != 0; ++lane) {
                            if ((edge & (1 << lane)) == 0 || j + lane >= n) continue;
                            int64_t nk, fk;
                            crossings(b0 + j + lane, nk, fk);
                            if constexpr ((sides & 1) != 0) nearK[j + lane] = static_cast<int32_t>(nk);
                            if constexpr ((sides & 2) != 0) farK[j + lane] = static_cast<int32_t>(fk);
                        }
                    }
                    return;
                }
                if (packed) {
                    // Places two pixels on, kept within bounds, as `pixel` takes them.
                    const double dS = static_cast<double>(S);
                    const __m128d vau2 = _mm_set1_pd(static_cast<double>(au2)), vratio = _mm_set1_pd(scaled);
                    const __m128d vc = _mm_set1_pd(centre), step = _mm_set1_pd(2.0 * dS);
                    const __m128d low = _mm_set1_pd(lowest), high = _mm_set1_pd(highest), zero = _mm_setzero_pd();
                    const __m128d halfPixel = _mm_set1_pd(0.5), near = _mm_set1_pd(0.5 - slack),
                                  sign = _mm_set1_pd(-0.0);
                    const __m128i two = _mm_set1_epi32(2);
                    const double u0 = static_cast<double>(S * b0 - cu);
                    __m128d U = _mm_set_pd(u0 + dS, u0);
                    for (int64_t j = 0; j < n; j += 2, U = _mm_add_pd(U, step)) {
                        // A step past the end (n odd) lies beyond the ellipse: no root of below zero.
                        const __m128d r = _mm_mul_pd(vratio,
                                                     _mm_sqrt_pd(_mm_max_pd(zero, _mm_sub_pd(vau2, _mm_mul_pd(U, U)))));
                        __m128d placeN = zero, placeF = zero, offN = zero, offF = zero;
                        if constexpr ((sides & 1) != 0) {
                            placeN = _mm_min_pd(high, _mm_max_pd(low, _mm_sub_pd(vc, r)));
                            const __m128i kn = _mm_cvttpd_epi32(placeN);
                            // Off the middle of a pixel by nearly half of one: next to an edge.
                            offN = _mm_andnot_pd(sign, _mm_sub_pd(_mm_sub_pd(placeN, _mm_cvtepi32_pd(kn)), halfPixel));
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(nearK + j), _mm_sub_epi32(kn, two));
                        }
                        if constexpr ((sides & 2) != 0) {
                            placeF = _mm_min_pd(high, _mm_max_pd(low, _mm_add_pd(vc, r)));
                            const __m128i kf = _mm_cvttpd_epi32(placeF);
                            offF = _mm_andnot_pd(sign, _mm_sub_pd(_mm_sub_pd(placeF, _mm_cvtepi32_pd(kf)), halfPixel));
                            _mm_storel_epi64(reinterpret_cast<__m128i*>(farK + j), _mm_sub_epi32(kf, two));
                        }
                        const int edge = _mm_movemask_pd(_mm_cmpgt_pd(offN, near)) |
                                         _mm_movemask_pd(_mm_cmpgt_pd(offF, near)) << 2;
                        if (edge != 0) {
                            alignas(16) double pn[2], pf[2];
                            _mm_store_pd(pn, placeN);
                            _mm_store_pd(pf, placeF);
                            const int64_t Ua = S * (b0 + j) - cu;
                            const auto fix = [&](int32_t* k, double place, int64_t Uk, bool far) {
                                *k = static_cast<int32_t>(onEdge(static_cast<int64_t>(place + 0.5) - 2, Uk, far));
                            };
                            if (edge & 1) fix(nearK + j, pn[0], Ua, false);
                            if (edge & 2) fix(nearK + j + 1, pn[1], Ua + S, false);
                            if (edge & 4) fix(farK + j, pf[0], Ua, true);
                            if (edge & 8) fix(farK + j + 1, pf[1], Ua + S, true);
                        }
                    }
                    return;
                }
#endif
                for (int64_t j = 0; j < n; ++j) {
                    int64_t nk, fk;
                    crossings(b0 + j, nk, fk);
                    nearK[j] = static_cast<int32_t>(nk);
                    farK[j] = static_cast<int32_t>(fk);
                }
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
            // Along one side of the centre each crossing moves only one way
            // across, so the pixels of a run of steps lie in the box between
            // those at its two ends: a run whose box is off the bitmap or
            // outside the bearings is passed over after two steps worked
            // out, first a span of steps at a time, then a block; one whose
            // box the bearings keep whole is painted without a test a pixel.
            const auto boxOf = [&](int64_t i0, int64_t i1, int64_t k0, int64_t k1) {
                if ((k0 < 0 && k1 < 0) || (k0 >= nv && k1 >= nv)) return Box::None;
                return boxKept(S * i0 - cu, S * i1 - cu, std::min(k0, k1), std::max(k0, k1));
            };
            alignas(16) int32_t ks[2][kBlock + 4];
            // Copies, so the stores into the pixels are known to change none of them.
            uchar* const bits = px.bits;
            const uint32_t ink = colour;
            // A step along moves one pixel (columns) or one row; a pixel
            // across the other way.
            const int64_t alongStep = columns ? 4 : px.stride, acrossStep = columns ? px.stride : 4;
            // Where the curve is steeper than one across for one along, by
            // more than a pixel's margin, every step's pixel is also the one
            // the other pass finds nearest its crossing with that pixel's
            // row (or column), which there moves less than half a pixel from
            // the step: the other pass paints it, and this one leaves those
            // steps out. The two passes' steep parts lie at the ellipse's
            // opposite tips, so no pixel is left to neither.
            int64_t first = lo, final = hi;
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
                    }
                }
            }
            const int64_t middle = std::clamp<int64_t>(FloorDiv(cu, S), first - 1, final);
            for (const auto& [from, to] : {std::pair{first, middle}, std::pair{middle + 1, final}}) {
                for (int64_t s0 = from; s0 <= to; s0 += kSpan) {
                    const int64_t s1 = std::min(s0 + kSpan - 1, to);
                    int64_t n0, f0, n1, f1;
                    crossings(s0, n0, f0);
                    crossings(s1, n1, f1);
                    // What the span's box says holds for every block in it.
                    const Box spanBox[2] = {boxOf(s0, s1, n0, n1), boxOf(s0, s1, f0, f1)};
                    if (spanBox[0] == Box::None && spanBox[1] == Box::None) continue;
                    for (int64_t b0 = s0; b0 <= s1; b0 += kBlock) {
                        const int64_t n = std::min(kBlock, s1 - b0 + 1);
                        const bool wantNear = spanBox[0] != Box::None, wantFar = spanBox[1] != Box::None;
                        if (wantNear && wantFar) block(std::integral_constant<int, 3>{}, b0, n, ks[0], ks[1]);
                        else if (wantNear) block(std::integral_constant<int, 1>{}, b0, n, ks[0], ks[1]);
                        else block(std::integral_constant<int, 2>{}, b0, n, ks[0], ks[1]);
                        for (int side = 0; side < 2; ++side) {
                            if (spanBox[side] == Box::None) continue;
                            const int32_t* k = ks[side];
                            const Box box = spanBox[side] == Box::Some ? boxOf(b0, b0 + n - 1, k[0], k[n - 1])
                                                                       : spanBox[side];
                            if (box == Box::None) continue;
                            // The block's changes, noted once for it. Where
                            // the bearings keep the whole box the pixels on
                            // the bitmap are one run, its ends the extremes.
                            int64_t iMin = nu, iMax = -1, kMin = nv, kMax = -1;
                            if (box == Box::All && k[0] >= 0 && k[0] < nv && k[n - 1] >= 0 && k[n - 1] < nv) {
                                // All of it on the bitmap too.
                                uchar* at = bits + b0 * alongStep;
                                for (int64_t j = 0; j < n; ++j, at += alongStep)
                                    PixelRows::Put(at + k[j] * acrossStep, ink);
                                iMin = b0;
                                iMax = b0 + n - 1;
                                kMin = std::min(k[0], k[n - 1]);
                                kMax = std::max(k[0], k[n - 1]);
                            } else if (box == Box::All) {
                                int64_t first = -1, last = -1;
                                for (int64_t j = 0; j < n; ++j) {
                                    const int64_t kj = k[j];
                                    if (static_cast<uint64_t>(kj) >= static_cast<uint64_t>(nv)) continue;
                                    PixelRows::Put(bits + (b0 + j) * alongStep + kj * acrossStep, ink);
                                    if (first < 0) first = j;
                                    last = j;
                                }
                                if (last < 0) continue;
                                iMin = b0 + first;
                                iMax = b0 + last;
                                kMin = std::min(k[first], k[last]);
                                kMax = std::max(k[first], k[last]);
                            } else {
                                for (int64_t j = 0; j < n; ++j) {
                                    const int64_t i = b0 + j, kj = k[j];
                                    if (kj < 0 || kj >= nv) continue;
                                    const int64_t x = columns ? i : kj, y = columns ? kj : i;
                                    if (!kept(S * x - cx, S * y - cy)) continue;
                                    PixelRows::Put(bits + i * alongStep + kj * acrossStep, ink);
                                    iMin = std::min(iMin, i);
                                    iMax = std::max(iMax, i);
                                    kMin = std::min(kMin, kj);
                                    kMax = std::max(kMax, kj);
                                }
                                if (iMax < 0) continue;
                            }
                            minX = std::min(minX, columns ? iMin : kMin);
                            maxX = std::max(maxX, columns ? iMax : kMax);
                            minY = std::min(minY, columns ? kMin : iMin);
                            maxY = std::max(maxY, columns ? kMax : iMax);
                        }
                    }
                }
            }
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
