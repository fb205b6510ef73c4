#include "graphics/GraphicsLayer.h"

#include "base/Bytes.h"
#include "graphics/ThinArc.h"

#include <QPointF>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Liang-Barsky: the part of the segment inside [l, r] x [t, b]; false when
// none is. Clipping keeps the slope of what stays visible.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double l, double t, double r, double b) {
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

int64_t Round(double v) { return static_cast<int64_t>(std::floor(v + 0.5)); }

// Columns l..r-1 of rows t..b-1, all on the bitmap, become `colour`: the
// first row filled, the rest copied from it.
void PaintRect(const PixelRows& px, int64_t l, int64_t t, int64_t r, int64_t b, uint32_t colour) {
    if (l >= r || t >= b) return;
    const size_t n = static_cast<size_t>(r - l);
    const uint32_t* first = px.Row(static_cast<int>(t)) + l;
    PixelRows::FillSpan(px.Row(static_cast<int>(t)) + l, n, colour);
    for (int64_t y = t + 1; y < b; ++y) std::memcpy(px.Row(static_cast<int>(y)) + l, first, n * sizeof(uint32_t));
}

}  // namespace

void GraphicsLayer::Resize(QSize size, double ratio) {
    ratio_ = std::isfinite(ratio) ? std::clamp(ratio, 1.0, kMaxRatio) : 1.0;
    width_ = std::max(size.width(), 0);
    height_ = std::max(size.height(), 0);
    bitmap_ = QImage(QSize(static_cast<int>(Edge(width_)), static_cast<int>(Edge(height_))), QImage::Format_RGB32);
    bitmap_.setDevicePixelRatio(ratio_);
    bitmap_.fill(kBlack);
    whole_ = kBlack;
    wholeKnown_ = true;
    owed_ = false;
    dirty_ = LogicalRect();
}

void GraphicsLayer::SetPixelRatio(double ratio) {
    // A layer of one colour stays that colour; any other picture is scaled.
    // (Only a layer of one colour owes a write, so `before` is up to date.)
    const bool known = wholeKnown_;
    const uint32_t whole = whole_;
    const QImage before = known ? QImage() : bitmap_;
    Resize(QSize(width_, height_), ratio);
    if (known) {
        if (whole != whole_) Become(whole);
        return;
    }
    if (before.isNull()) return;
    // Nearest pixels, so black stays exactly black and lets the text through.
    bitmap_ = before.scaled(bitmap_.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    bitmap_.setDevicePixelRatio(ratio_);
    wholeKnown_ = false;
}

void GraphicsLayer::Settle() const {
    if (!owed_) return;
    owed_ = false;
    const PixelRows px = PixelRows::Of(bitmap_);
    PaintRect(px, 0, 0, px.width, px.height, whole_);
}

void GraphicsLayer::Become(uint32_t colour) {
    whole_ = colour;
    wholeKnown_ = true;
    owed_ = true;
}

int64_t GraphicsLayer::Edge(int64_t logical) const {
    return ratio_ == 1.0 ? logical : Round(static_cast<double>(logical) * ratio_);
}

void GraphicsLayer::Drew(const QRect& device) {
    if (device.isEmpty()) return;
    // One device pixel a logical one: nothing to scale.
    if (ratio_ == 1.0) {
        Record(device);
        return;
    }
    auto down = [&](int v) { return static_cast<int>(std::floor(v / ratio_)); };
    Record(QRect(QPoint(down(device.left()), down(device.top())), QPoint(down(device.right()), down(device.bottom()))));
}

void GraphicsLayer::Fill(int64_t l, int64_t t, int64_t r, int64_t b, uint32_t colour) {
    const int64_t w = bitmap_.width(), h = bitmap_.height();
    l = std::max<int64_t>(l, 0);
    t = std::max<int64_t>(t, 0);
    r = std::min<int64_t>(r, w);
    b = std::min<int64_t>(b, h);
    if (l >= r || t >= b) return;
    if (l == 0 && t == 0 && r == w && b == h) {
        Become(colour);
        return;
    }
    PaintRect(Pixels(), l, t, r, b, colour);
}

void GraphicsLayer::Clear() {
    // A layer known to be black already changes nothing, and nothing of it
    // need be shown again.
    if (wholeKnown_ && whole_ == kBlack) return;
    Become(kBlack);
    dirty_ = LogicalRect();
}

void GraphicsLayer::DrawClear(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t l = std::max<int64_t>(x1, 0), t = std::max<int64_t>(y1, 0);
    const int64_t r = std::min<int64_t>(x2, width_), b = std::min<int64_t>(y2, height_);
    if (l >= r || t >= b) return;
    if (l == 0 && t == 0 && r == width_ && b == height_) {
        Clear();
        return;
    }
    Fill(Edge(l), Edge(t), Edge(r), Edge(b), kBlack);
    dirty_ |= QRect(QPoint(static_cast<int>(l), static_cast<int>(t)),
                    QPoint(static_cast<int>(r - 1), static_cast<int>(b - 1)));
}

void GraphicsLayer::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    DrawMoveTo(x1, y1);
    DrawLineTo(x2, y2);
}

void GraphicsLayer::DrawMoveTo(int32_t x, int32_t y) {
    penX_ = x;
    penY_ = y;
}

void GraphicsLayer::DrawLineTo(int32_t x, int32_t y) {
    Segment(Device(penX_), Device(penY_), Device(x), Device(y));
    penX_ = x;
    penY_ = y;
}

void GraphicsLayer::Segment(double x1, double y1, double x2, double y2) {
    const double reach = Reach();
    // Only the part near the bitmap: beyond the pen's reach nothing of the
    // rest can paint on it, round ends included.
    if (!ClipSegment(x1, y1, x2, y2, -reach, -reach, bitmap_.width() + reach, bitmap_.height() + reach)) return;
    if (Wide()) {
        Drew(widePen_.Stroke(Pixels(), WidePen::Seg{x1, y1, x2, y2}, DeviceWidth() / 2.0, ToQRgb(penColour_)));
        return;
    }
    ThinSegment(x1, y1, x2, y2);
}

void GraphicsLayer::ThinSegment(double x1, double y1, double x2, double y2) {
    // One pixel per column along a flat line, per row along a steep one:
    // the pixel nearest the line at each, both ends included.
    const PixelRows px = Pixels();
    const uint32_t colour = ToQRgb(penColour_);
    const bool flat = std::abs(x2 - x1) >= std::abs(y2 - y1);
    // Along is the axis stepped, across the other one.
    double a1 = flat ? x1 : y1, a2 = flat ? x2 : y2, c1 = flat ? y1 : x1, c2 = flat ? y2 : x2;
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(c1, c2);
    }
    const int64_t alongSize = flat ? px.width : px.height, acrossSize = flat ? px.height : px.width;
    const int64_t from = std::max<int64_t>(Round(a1), 0), to = std::min<int64_t>(Round(a2), alongSize - 1);
    const double slope = a2 > a1 ? (c2 - c1) / (a2 - a1) : 0.0;
    // Where the line stands across at step `a`, half a pixel on: rounding
    // is floor(v + 0.5), which for a sum not below zero is its truncation.
    // A sum below zero rounds to a negative position, off the bitmap.
    const auto across = [&](int64_t a) { return (c1 + (static_cast<double>(a) - a1) * slope) + 0.5; };
    const auto onBitmap = [&](int64_t a) {
        const double h = across(a);
        return h >= 0 && h < static_cast<double>(acrossSize);
    };
    // The position across only ever moves one way as `a` rises, so the steps
    // whose pixel lies on the bitmap are one run; it is found from its ends,
    // and the run is painted without a test per pixel.
    int64_t lo = from, hi = to;
    while (lo <= hi && !onBitmap(lo)) ++lo;
    while (hi > lo && !onBitmap(hi)) --hi;
    if (lo > hi) return;
    // A step along moves one pixel (flat) or one row (steep); a step across
    // the other way.
    const qsizetype alongStep = flat ? qsizetype{4} : px.stride, acrossStep = flat ? px.stride : qsizetype{4};
    uchar* at = px.bits + lo * alongStep;
    int64_t a = lo;
#if defined(__SSE2__) && defined(__x86_64__)
    // Four steps at a time, with the same operations in the same order as
    // `across`, so the pixels are the same ones.
    const __m128d start = _mm_set1_pd(a1), rise = _mm_set1_pd(slope), base = _mm_set1_pd(c1), half = _mm_set1_pd(0.5);
    const __m128d two = _mm_set1_pd(2.0), four = _mm_set1_pd(4.0);
    const auto position = [&](__m128d steps) {
        return _mm_add_pd(_mm_add_pd(base, _mm_mul_pd(_mm_sub_pd(steps, start), rise)), half);
    };
    __m128d steps = _mm_set_pd(static_cast<double>(a + 1), static_cast<double>(a));
    // The four positions across, taken out of the register two at a time
    // rather than through memory.
    const auto positions = [&](__m128i& out) {
        out = _mm_unpacklo_epi64(_mm_cvttpd_epi32(position(steps)), _mm_cvttpd_epi32(position(_mm_add_pd(steps, two))));
    };
    // The two directions apart: a steep line's pixel is its row plus the
    // column, a flat one's its column plus the row.
    if (flat) {
        for (; a + 3 <= hi; a += 4, at += 16, steps = _mm_add_pd(steps, four)) {
            __m128i v;
            positions(v);
            const int64_t lowTwo = _mm_cvtsi128_si64(v), highTwo = _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
            PixelRows::Put(at + qsizetype{static_cast<int32_t>(lowTwo)} * px.stride, colour);
            PixelRows::Put(at + 4 + qsizetype{static_cast<int32_t>(lowTwo >> 32)} * px.stride, colour);
            PixelRows::Put(at + 8 + qsizetype{static_cast<int32_t>(highTwo)} * px.stride, colour);
            PixelRows::Put(at + 12 + qsizetype{static_cast<int32_t>(highTwo >> 32)} * px.stride, colour);
        }
    } else {
        for (; a + 3 <= hi; a += 4, steps = _mm_add_pd(steps, four)) {
            __m128i v;
            positions(v);
            const int64_t lowTwo = _mm_cvtsi128_si64(v), highTwo = _mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v));
            PixelRows::Put(at + qsizetype{static_cast<int32_t>(lowTwo)} * 4, colour);
            PixelRows::Put(at + px.stride + qsizetype{static_cast<int32_t>(lowTwo >> 32)} * 4, colour);
            PixelRows::Put(at + 2 * px.stride + qsizetype{static_cast<int32_t>(highTwo)} * 4, colour);
            PixelRows::Put(at + 3 * px.stride + qsizetype{static_cast<int32_t>(highTwo >> 32)} * 4, colour);
            at += 4 * px.stride;
        }
    }
#endif
    for (; a <= hi; ++a, at += alongStep) PixelRows::Put(at + static_cast<int64_t>(across(a)) * acrossStep, colour);
    const auto first = static_cast<int>(across(lo)), last = static_cast<int>(across(hi));
    const int low = std::min(first, last), high = std::max(first, last);
    const QPoint p1 = flat ? QPoint(static_cast<int>(lo), low) : QPoint(low, static_cast<int>(lo));
    const QPoint p2 = flat ? QPoint(static_cast<int>(hi), high) : QPoint(high, static_cast<int>(hi));
    Drew(QRect(p1, p2));
}

void GraphicsLayer::DrawPlot(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    Fill(Edge(x), Edge(y), Edge(int64_t{x} + 1), Edge(int64_t{y} + 1), ToQRgb(penColour_));
    Record(QRect(x, y, 1, 1));
}

void GraphicsLayer::DrawInk(uint8_t r, uint8_t g, uint8_t b, int32_t width) {
    penColour_ = static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
    if (width >= 0) penWidth_ = width;
}

void GraphicsLayer::DrawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float b1, float b2) {
    // The points the bearings name: on a circle of radius 1000 around the
    // rectangle's centre, 0 degrees straight up, clockwise on the screen.
    const int64_t cx = (int64_t{x1} + x2) / 2, cy = (int64_t{y1} + y2) / 2;
    auto point = [&](float bearing) {
        const float phi = bearing * static_cast<float>(kPi) / 180.0f - static_cast<float>(kPi) / 2.0f;
        return QPointF(static_cast<double>(cx + static_cast<int64_t>(1000.0f * std::cos(phi))),
                       static_cast<double>(cy + static_cast<int64_t>(1000.0f * std::sin(phi))));
    };

    // The ellipse inscribed in the rectangle, in device pixels. Its pixels
    // are worked out the same way whatever the bearings, starting from
    // parameter 0; the bearings only choose which of them an arc keeps. So
    // every arc of a rectangle lies on its whole ellipse, and the whole
    // ellipse is the same set of pixels however it is asked for.
    const double lx = (static_cast<double>(x1) + x2) / 2.0, ly = (static_cast<double>(y1) + y2) / 2.0;
    const double ex = Device(lx), ey = Device(ly);
    const double a = std::abs(static_cast<double>(x2) - x1) / 2.0 * ratio_;
    const double b = std::abs(static_cast<double>(y2) - y1) / 2.0 * ratio_;

    // Only the directions of the two points from the ellipse's centre count,
    // and they are the same in logical and device pixels. Screen angles grow
    // clockwise (y points down), so the arc from b1 clockwise to b2 is the
    // angles from the first direction rising to the second.
    const QPointF p1 = point(b1), p2 = point(b2);
    const double sx = p1.x() - lx, sy = p1.y() - ly, fx = p2.x() - lx, fy = p2.y() - ly;
    // Whether a direction lies within the arc, told by which side of the two
    // directions it lies on; an arc and the rest of it are told by the same
    // two directions, so together they hold every pixel of the ellipse.
    // (The thin pen tells the same in integers: these serve the wide one.)
    const bool whole = !Wide() || std::atan2(sy, sx) == std::atan2(fy, fx);
    const double turn = sx * fy - sy * fx;
    const bool small = turn > 0 || (turn == 0 && sx * fx + sy * fy > 0);
    auto kept = [&](double x, double y) {
        if (whole) return true;
        const double vx = x - ex, vy = y - ey;
        const double afterStart = sx * vy - sy * vx, beforeEnd = vx * fy - vy * fx;
        if (small) return afterStart >= 0 && beforeEnd >= 0;
        if (turn == 0) return afterStart >= 0;  // half the ellipse
        return !(afterStart < 0 && beforeEnd < 0);
    };

    if (!Wide()) {
        // The one-pixel pen, traced in integers: in half pixels, or in
        // sixteenths at a ratio that is not whole. The bearings' directions
        // in half logical pixels, whole numbers like the centre's.
        const bool wholeRatio = ratio_ == std::floor(ratio_);
        const double q = wholeRatio ? 1.0 : 8.0;
        // At a whole ratio every value below is a whole number already (the
        // directions are differences of whole and half numbers, doubled),
        // so it is taken as it is, without a call to round it.
        const auto whole64 = [&](double v) { return wholeRatio ? static_cast<int64_t>(v) : std::llround(v); };
        ThinArc arc;
        arc.scale = static_cast<int64_t>(2 * q);
        arc.cx = whole64(q * ((static_cast<double>(x1) + x2) * ratio_ + ratio_ - 1));
        arc.cy = whole64(q * ((static_cast<double>(y1) + y2) * ratio_ + ratio_ - 1));
        arc.a = whole64(q * std::abs(static_cast<double>(x2) - x1) * ratio_);
        arc.b = whole64(q * std::abs(static_cast<double>(y2) - y1) * ratio_);
        arc.sx = whole64(2 * sx);
        arc.sy = whole64(2 * sy);
        arc.fx = whole64(2 * fx);
        arc.fy = whole64(2 * fy);
        Drew(arc.Draw(Pixels(), ToQRgb(penColour_)));
        return;
    }

    // The outline as pieces of polyline near the bitmap. The ellipse is cut
    // where it crosses the edges of the bitmap widened by the pen; a piece
    // whose middle lies outside is left out.
    const int W = bitmap_.width(), H = bitmap_.height();
    const double radius = DeviceWidth() / 2.0;
    const double reach = Reach();
    const double L = -reach, T = -reach, R = W + reach, B = H + reach;
    auto inside = [&](double t) {
        const double x = ex + a * std::cos(t), y = ey + b * std::sin(t);
        return x >= L && x <= R && y >= T && y <= B;
    };
    const uint32_t colour = ToQRgb(penColour_);
    // The four ends of the axes are always points of the outline, so a thin
    // ellipse reaches the sides of its rectangle.
    cuts_.assign({0, kPi / 2, kPi, 3 * kPi / 2, 2 * kPi});
    auto addCut = [&](double t) {
        double u = std::fmod(t, 2 * kPi);
        if (u < 0) u += 2 * kPi;
        if (u > 0 && u < 2 * kPi) cuts_.push_back(u);
    };
    for (const double X : {L, R}) {
        if (a > 0 && std::abs(X - ex) <= a) {
            const double t = std::acos((X - ex) / a);
            addCut(t);
            addCut(-t);
        }
    }
    for (const double Y : {T, B}) {
        if (b > 0 && std::abs(Y - ey) <= b) {
            const double t = std::asin((Y - ey) / b);
            addCut(t);
            addCut(kPi - t);
        }
    }
    std::sort(cuts_.begin(), cuts_.end());
    outline_.clear();
    pieceEnds_.clear();
    for (size_t i = 0; i + 1 < cuts_.size(); ++i) {
        const double t0 = cuts_[i], t1 = cuts_[i + 1];
        if (t1 <= t0 || !inside((t0 + t1) / 2)) continue;
        // Steps along the curve as long as its bend allows with the chord
        // staying within a quarter pixel of it (s^2 / 8R <= 1/4), from one
        // pixel up. A wide pen reaches the bitmap from far along a flat
        // curve, and the long steps there keep the points to a few thousand.
        const double longest = 1e300;
        double t = t0;
        for (int n = 0; n < 100000; ++n) {
            const double sn = std::sin(t), cs = std::cos(t);
            const QPointF p(ex + a * cs, ey + b * sn);
            outline_.push_back(p);
            // A kept point whose pen covers the whole bitmap decides it.
            if (kept(p.x(), p.y())) {
                const WidePen::Seg dot{p.x(), p.y(), p.x(), p.y()};
                if (WidePen::Covers(dot, radius, W, H)) {
                    Drew(widePen_.Stroke(Pixels(), dot, radius, colour));
                    return;
                }
            }
            if (t >= t1) break;
            // The speed along the curve, and its radius of curvature.
            const double speed2 = a * a * sn * sn + b * b * cs * cs, speed = std::sqrt(speed2);
            const double bend = a * b > 0 ? speed2 * speed / (a * b) : 1e300;
            const double step = std::clamp(std::sqrt(2.0 * bend), 1.0, longest);
            // Never more than a small turn at a time: where the curve is
            // slow (the ends of a thin ellipse) it speeds up within a step.
            t = std::min(t1, t + std::min(speed > 1e-9 ? step / speed : 0.05, 0.05));
        }
        pieceEnds_.push_back(outline_.size());
    }
    if (pieceEnds_.empty()) return;

    // A wide pen covers what lies within half its width of the kept part
    // of the outline: each segment cut where the bearings' rays cross
    // it, the parts between them that lie in the arc kept. A part of
    // the outline gives a part of its shape.
    segs_.clear();
    auto cross = [&](const QPointF& p, const QPointF& q, double dx, double dy, double* us, int& n) {
        // Where p + u (q - p) lies on the ray from the centre along (dx, dy).
        const double cp = (p.x() - ex) * dy - (p.y() - ey) * dx, cq = (q.x() - ex) * dy - (q.y() - ey) * dx;
        if ((cp < 0) == (cq < 0) || cp == cq) return;
        const double u = cp / (cp - cq);
        const double mx = p.x() + u * (q.x() - p.x()) - ex, my = p.y() + u * (q.y() - p.y()) - ey;
        if (u > 0 && u < 1 && mx * dx + my * dy > 0) us[n++] = u;
    };
    size_t begin = 0;
    for (const size_t end : pieceEnds_) {
        for (size_t i = begin; i + 1 < end; ++i) {
            const QPointF p = outline_[i], q = outline_[i + 1];
            double us[4] = {0, 1};
            int n = 2;
            if (!whole) {
                cross(p, q, sx, sy, us, n);
                cross(p, q, fx, fy, us, n);
                std::sort(us, us + n);
            }
            for (int k = 0; k + 1 < n; ++k) {
                const double u0 = us[k], u1 = us[k + 1], um = (u0 + u1) / 2;
                if (!kept(p.x() + um * (q.x() - p.x()), p.y() + um * (q.y() - p.y()))) continue;
                segs_.push_back({p.x(), p.y(), q.x(), q.y(), u0, u1});
                // One shape over the whole bitmap decides it: no need
                // to look further.
                if (WidePen::Covers(segs_.back(), radius, W, H)) {
                    Drew(widePen_.Stroke(Pixels(), segs_.back(), radius, colour));
                    return;
                }
            }
        }
        begin = end;
    }
    Drew(widePen_.Stroke(Pixels(), segs_, radius, colour));
}

void GraphicsLayer::DrawFill(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    const uint32_t colour = ToQRgb(penColour_);
    if (wholeKnown_) {
        // All of one colour: every pixel is reached, unless that colour is
        // the pen's, when none is (the alpha byte does not count).
        if (((whole_ ^ colour) & 0xFFFFFFu) == 0) return;
        Become(colour);
        Drew(bitmap_.rect());
        return;
    }
    // In device pixels, from the first of the logical pixel's.
    const FloodFill::Painted painted = floodFill_.Fill(Pixels(), static_cast<int>(Edge(x)), static_cast<int>(Edge(y)),
                                                       colour);
    Drew(painted.area);
    // Every pixel painted: the layer is of one colour from here on, as
    // after a clear, and the next such fill needs no pixel looked at.
    if (painted.pixels == int64_t{bitmap_.width()} * bitmap_.height()) {
        whole_ = colour;
        wholeKnown_ = true;
    }
}

void GraphicsLayer::DrawScroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t ldx, int32_t ldy) {
    if (ldx == 0 && ldy == 0) return;
    // The region with its right and bottom edges excluded, and the shift,
    // in device pixels and 64 bits, and the part of the region on the bitmap.
    const int64_t rl = Edge(x1), rt = Edge(y1), rr = Edge(int64_t{x2} + 1), rb = Edge(int64_t{y2} + 1);
    const int64_t dx = Edge(ldx), dy = Edge(ldy);
    const int64_t W = bitmap_.width(), H = bitmap_.height();
    const int64_t cl = std::max<int64_t>(rl, 0), ct = std::max<int64_t>(rt, 0);
    const int64_t cr = std::min<int64_t>(rr, W), cb = std::min<int64_t>(rb, H);
    if (cl >= cr || ct >= cb) return;

    // Each destination pixel of the region takes the pixel dx, dy before it
    // when that one lies in the region's source part and on the bitmap; the
    // rest of the region is what the shift left behind and turns black.
    const int64_t srcL = std::max(rl, cl - dx), srcR = std::min(rr, cr - dx);
    const int64_t srcT = std::max(rt, ct - dy), srcB = std::min(rb, cb - dy);
    const int64_t copyL = std::max<int64_t>(std::max(srcL, int64_t{0}) + dx, cl);
    const int64_t copyR = std::min<int64_t>(std::min(srcR, W) + dx, cr);
    const int64_t copyT = std::max<int64_t>(std::max(srcT, int64_t{0}) + dy, ct);
    const int64_t copyB = std::min<int64_t>(std::min(srcB, H) + dy, cb);

    const PixelRows px = Pixels();
    if (copyL < copyR && copyT < copyB) {
        const size_t bytes = static_cast<size_t>(copyR - copyL) * 4;
        auto copyRow = [&](int64_t y) {
            std::memmove(px.Row(static_cast<int>(y)) + copyL, px.Row(static_cast<int>(y - dy)) + (copyL - dx), bytes);
        };
        // Rows in the order that reads each source row before it is written.
        if (dy > 0) {
            for (int64_t y = copyB - 1; y >= copyT; --y) copyRow(y);
        } else {
            for (int64_t y = copyT; y < copyB; ++y) copyRow(y);
        }
    }
    for (int64_t y = ct; y < cb; ++y) {
        uint32_t* line = px.Row(static_cast<int>(y));
        if (y < copyT || y >= copyB || copyL >= copyR) {
            PixelRows::FillSpan(line + cl, static_cast<size_t>(cr - cl), kBlack);
        } else {
            PixelRows::FillSpan(line + cl, static_cast<size_t>(copyL - cl), kBlack);
            PixelRows::FillSpan(line + copyR, static_cast<size_t>(cr - copyR), kBlack);
        }
    }
    Drew(QRect(QPoint(static_cast<int>(cl), static_cast<int>(ct)),
               QPoint(static_cast<int>(cr - 1), static_cast<int>(cb - 1))));
}

void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1) {
    int x = x0;
#if defined(__SSE2__)
    // Four pixels at a time: where the layer's colour is black the text's
    // pixel, elsewhere the layer's, as below. Every repaint composes the
    // whole changed area this way, most of the screen while text scrolls.
    const __m128i colourBits = _mm_set1_epi32(0x00FFFFFF);
    for (; x + 3 <= x1; x += 4) {
        const __m128i over = Load16(layer + x);
        const __m128i under = Load16(text + x);
        const __m128i clear = _mm_cmpeq_epi32(_mm_and_si128(over, colourBits), _mm_setzero_si128());
        Store16(out + x, _mm_or_si128(_mm_and_si128(clear, under), _mm_andnot_si128(clear, over)));
    }
#endif
    for (; x <= x1; ++x) {
        // Only the colour counts: a black pixel is transparent whatever its
        // unused alpha byte holds.
        out[x] = (layer[x] & 0x00FFFFFFu) != 0 ? layer[x] : text[x];
    }
}

}  // namespace velmora
