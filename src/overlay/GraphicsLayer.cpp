#include "overlay/GraphicsLayer.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace velmora {

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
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

}  // namespace

size_t GraphicsLayer::DefaultBands(unsigned cores) { return std::clamp<size_t>(cores / 4, 1, 4); }

GraphicsLayer::GraphicsLayer(size_t bands) : bands_(std::clamp<size_t>(bands, 1, 16)), band_(bands_) {}

void GraphicsLayer::Begin(Canvas& c, int top, int bottom, bool records) {
    if (c.bits != bits_ || c.image.size() != bitmap_.size()) {
        c.painter.reset();
        c.image = bits_ ? QImage(bits_, width_, height_, bitmap_.bytesPerLine(), QImage::Format_RGB32) : QImage();
        c.bits = bits_;
        c.stride = bitmap_.bytesPerLine();
    }
    c.top = top;
    c.bottom = bottom;
    c.records = records;
}

void GraphicsLayer::Resize(QSize size) {
    Sync();
    bitmap_ = QImage(size, QImage::Format_RGB32);
    width_ = bitmap_.width();
    height_ = bitmap_.height();
    bits_ = bitmap_.isNull() ? nullptr : bitmap_.bits();
    Begin(whole_, 0, height_, true);
    ClearNow(whole_);
    EndPainting(whole_);
}

void GraphicsLayer::Clear() {
    Post(true, LayerPixels(), [this](Canvas& c) { ClearNow(c); });
}

void GraphicsLayer::ClearNow(Canvas& c) {
    EndPainting(c);
    if (c.bits) {
        for (int y = c.top; y < c.bottom; ++y) std::fill_n(c.Row(y), width_, kBlack);
    }
    if (!c.records) return;
    blank_ = true;
    dirty_ = bitmap_.rect();
}

QPainter& GraphicsLayer::Painter(Canvas& c) {
    if (!c.painter) {
        c.painter = std::make_unique<QPainter>(&c.image);
        Prepare(c);
        // A band's painter is held to the band's rows.
        if (c.top > 0 || c.bottom < height_) c.painter->setClipRect(QRect(0, c.top, width_, c.bottom - c.top));
    } else if (c.painterPen.color != c.pen.color || c.painterPen.width != c.pen.width) {
        Prepare(c);
    }
    return *c.painter;
}

void GraphicsLayer::Prepare(Canvas& c) {
    // Aliased, as a bitmap canvas draws; the painter only ever gets the
    // one-pixel pen (widths 0 and 1), wider ones are worked out here.
    QPainter& p = *c.painter;
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(ToQColor(c.pen.color));
    pen.setWidth(0);
    p.setPen(pen);
    c.painterPen = c.pen;
}

double GraphicsLayer::Reach(const Canvas& c) { return std::max(c.pen.width, 1) / 2.0 + 2.0; }

void GraphicsLayer::ClearNow(Canvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const int64_t l = std::max<int64_t>(x1, 0), t = std::max<int64_t>(y1, 0);
    const int64_t r = std::min<int64_t>(x2, width_), b = std::min<int64_t>(y2, height_);
    if (l >= r || t >= b) return;
    if (l == 0 && t == 0 && r == width_ && b == height_) {
        ClearNow(c);
        return;
    }
    EndPainting(c);
    for (int64_t y = std::max<int64_t>(t, c.top); y < std::min<int64_t>(b, c.bottom); ++y) {
        uint32_t* line = c.Row(static_cast<int>(y));
        std::fill(line + l, line + r, kBlack);
    }
    if (c.records) dirty_ |= QRect(QPoint(static_cast<int>(l), static_cast<int>(t)), QPoint(static_cast<int>(r - 1), static_cast<int>(b - 1)));
}

void GraphicsLayer::Segment(Canvas& c, double x1, double y1, double x2, double y2) {
    const double reach = Reach(c);
    // Only the part near the bitmap: beyond the pen's reach nothing of the
    // rest can paint on it, round ends included.
    if (!ClipSegment(x1, y1, x2, y2, -reach, -reach, width_ + reach, height_ + reach)) return;
    if (c.pen.width >= kWidePen) {
        Drew(c, Capsules(c, {Seg{x1, y1, x2, y2}}, c.pen.width / 2.0));
        return;
    }
    QPainter& p = Painter(c);
    if (x1 == x2 && y1 == y2) p.drawPoint(QPointF(x1, y1));
    else p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    const QRectF box = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized().adjusted(-reach, -reach, reach, reach);
    Drew(c, box.toAlignedRect());
}

namespace {

double Distance2(const GraphicsLayer::Seg& s, double x, double y) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len2 = dx * dx + dy * dy;
    const double u = len2 > 0 ? std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / len2, s.u0, s.u1) : 0.0;
    const double ex = x - (s.x1 + u * dx), ey = y - (s.y1 + u * dy);
    return ex * ex + ey * ey;
}

}  // namespace

bool GraphicsLayer::Covers(const Seg& s, double radius) const {
    // The shape is convex: holding the bitmap's four corners, it holds all of it.
    const double r2 = radius * radius, W = width_ - 1, H = height_ - 1;
    return Distance2(s, 0, 0) <= r2 && Distance2(s, W, 0) <= r2 && Distance2(s, 0, H) <= r2 && Distance2(s, W, H) <= r2;
}

QRect GraphicsLayer::Capsules(Canvas& c, const std::vector<Seg>& segs, double fullRadius) {
    if (segs.empty() || width_ <= 0 || height_ <= 0) return {};
    // A shape over the whole bitmap: the whole layer, at once.
    const double W = width_ - 1, H = height_ - 1;
    for (const Seg& s : segs) {
        if (Covers(s, fullRadius)) {
            EndPainting(c);
            const uint32_t colour = ToQRgb(c.pen.color);
            for (int y = c.top; y < c.bottom; ++y) std::fill_n(c.Row(y), width_, colour);
            return bitmap_.rect();
        }
    }

    // Each row of the canvas collects the spans the segments' shapes cover
    // in it (pixel centres within the radius), merged before filling, so a
    // pixel is painted once however many shapes cover it.
    const int top = c.top, rows = c.bottom - c.top;
    std::vector<std::vector<std::pair<double, double>>> spans(static_cast<size_t>(std::max(rows, 0)));
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (const Seg& s : segs) {
        const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len = std::hypot(dx, dy);
        const double ux = len > 0 ? dx / len : 0, uy = len > 0 ? dy / len : 0;
        // The ends of the part; those of the whole segment exactly as given.
        const double ax = s.u0 == 0 ? s.x1 : s.x1 + s.u0 * dx, ay = s.u0 == 0 ? s.y1 : s.y1 + s.u0 * dy;
        const double bx = s.u1 == 1 ? s.x2 : s.x1 + s.u1 * dx, by = s.u1 == 1 ? s.y2 : s.y1 + s.u1 * dy;
        // A part's cut ends are rounded; it is drawn a hair narrower than
        // its whole, so that it never covers a pixel on the whole's edge.
        const bool part = s.u0 != 0 || s.u1 != 1;
        const double radius = part ? std::max(0.0, fullRadius - 1e-7 * (1 + fullRadius) -
                                                       1e-12 * (std::abs(ax) + std::abs(ay) + std::abs(bx) + std::abs(by)))
                                   : fullRadius;
        const double r2 = radius * radius;
        const double lo = std::min(ay, by) - radius, hi = std::max(ay, by) + radius;
        if (std::max(ax, bx) + radius < 0 || std::min(ax, bx) - radius > W || hi < 0 || lo > H) continue;
        minX = std::min({minX, ax - radius, bx - radius});
        maxX = std::max({maxX, ax + radius, bx + radius});
        minY = std::min(minY, lo);
        maxY = std::max(maxY, hi);
        const int y0 = static_cast<int>(std::max<double>(top, std::ceil(lo)));
        const int y1 = static_cast<int>(std::min<double>(top + rows - 1, std::floor(hi)));
        for (int y = y0; y <= y1; ++y) {
            double l = 1e300, h = -1e300;
            for (const auto& [px, py] : {std::pair{ax, ay}, std::pair{bx, by}}) {
                const double d = y - py;
                if (d * d <= r2) {
                    const double half = std::sqrt(r2 - d * d);
                    l = std::min(l, px - half);
                    h = std::max(h, px + half);
                }
            }
            if (len > 0) {
                // The straight part: along the segment within its length,
                // across it within the radius; each a range of x on this row.
                double bl = -1e300, bh = 1e300;
                auto slab = [&](double coef, double base, double from, double to) {
                    if (coef == 0) {
                        if (base < from || base > to) bl = 1e300;
                        return;
                    }
                    double a = (from - base) / coef, b = (to - base) / coef;
                    if (a > b) std::swap(a, b);
                    bl = std::max(bl, a);
                    bh = std::min(bh, b);
                };
                // along = (x - x1) ux + (y - y1) uy, across = (x - x1) uy - (y - y1) ux
                slab(ux, -s.x1 * ux + (y - s.y1) * uy, s.u0 * len, s.u1 * len);
                slab(uy, -s.x1 * uy - (y - s.y1) * ux, -radius, radius);
                if (bl <= bh) {
                    l = std::min(l, bl);
                    h = std::max(h, bh);
                }
            }
            if (l <= h && h >= 0 && l <= W) spans[static_cast<size_t>(y - top)].emplace_back(l, h);
        }
    }
    EndPainting(c);
    const uint32_t colour = ToQRgb(c.pen.color);
    for (int i = 0; i < rows; ++i) {
        auto& row = spans[static_cast<size_t>(i)];
        if (row.empty()) continue;
        std::sort(row.begin(), row.end());
        uint32_t* line = c.Row(top + i);
        double l = row[0].first, h = row[0].second;
        auto fill = [&] {
            const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::max(l, -1.0))));
            const int64_t to = std::min<int64_t>(width_ - 1, static_cast<int64_t>(std::floor(std::min(h, W + 1))));
            if (from <= to) std::fill(line + from, line + to + 1, colour);
        };
        for (size_t k = 1; k < row.size(); ++k) {
            if (row[k].first <= h) {
                h = std::max(h, row[k].second);
            } else {
                fill();
                l = row[k].first;
                h = row[k].second;
            }
        }
        fill();
    }
    const QRectF box(QPointF(std::max(minX, -1.0), std::max(minY, -1.0)),
                     QPointF(std::min(maxX, W + 1), std::min(maxY, H + 1)));
    return box.isValid() ? box.toAlignedRect() & bitmap_.rect() : QRect();
}

void GraphicsLayer::DrawClear(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Post(true, LayerPixels(), [=, this](Canvas& c) { ClearNow(c, x1, y1, x2, y2); });
}

void GraphicsLayer::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    DrawMoveTo(x1, y1);
    DrawLineTo(x2, y2);
}

void GraphicsLayer::DrawMoveTo(int32_t x, int32_t y) {
    PenX = x;
    PenY = y;
}

void GraphicsLayer::DrawLineTo(int32_t x, int32_t y) {
    const double fromX = PenX, fromY = PenY;
    Post(true, StrokeCost(), [=, this](Canvas& c) { Segment(c, fromX, fromY, x, y); });
    PenX = x;
    PenY = y;
}

void GraphicsLayer::DrawPlot(int32_t x, int32_t y) {
    Post(true, 1, [=, this](Canvas& c) { PlotNow(c, x, y); });
}

void GraphicsLayer::PlotNow(Canvas& c, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    EndPainting(c);
    if (y >= c.top && y < c.bottom) c.Row(y)[x] = ToQRgb(c.pen.color);
    Drew(c, QRect(x, y, 1, 1));
}

void GraphicsLayer::DrawInk(uint8_t r, uint8_t g, uint8_t b, int32_t width) {
    PenColor = static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
    if (width >= 0) PenWidth = width;
}

void GraphicsLayer::DrawArc(int32_t x1, int32_t y1, int32_t x2, int32_t y2, float b1, float b2) {
    Post(true, StrokeCost(), [=, this](Canvas& c) { ArcNow(c, x1, y1, x2, y2, b1, b2); });
}

void GraphicsLayer::ArcNow(Canvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float b1, float b2) {
    // The points the bearings name: on a circle of radius 1000 around the
    // rectangle's centre, 0 degrees straight up, clockwise on the screen.
    const int64_t cx = (int64_t{x1} + x2) / 2, cy = (int64_t{y1} + y2) / 2;
    auto point = [&](float bearing) {
        const float phi = bearing * static_cast<float>(kPi) / 180.0f - static_cast<float>(kPi) / 2.0f;
        return QPointF(static_cast<double>(cx + static_cast<int64_t>(1000.0f * std::cos(phi))),
                       static_cast<double>(cy + static_cast<int64_t>(1000.0f * std::sin(phi))));
    };

    // The ellipse inscribed in the rectangle. Its pixels are worked out the
    // same way whatever the bearings, starting from parameter 0; the
    // bearings only choose which of them an arc keeps. So every arc of a
    // rectangle lies on its whole ellipse, and the whole ellipse is the
    // same set of pixels however it is asked for.
    const double ex = (static_cast<double>(x1) + x2) / 2.0, ey = (static_cast<double>(y1) + y2) / 2.0;
    const double a = std::abs(static_cast<double>(x2) - x1) / 2.0, b = std::abs(static_cast<double>(y2) - y1) / 2.0;

    // Only the directions of the two points from the ellipse's centre count.
    // Screen angles grow clockwise (y points down), so the arc from b1
    // clockwise to b2 is the angles from `from` rising over `span`.
    auto angle = [&](const QPointF& q) { return std::atan2(q.y() - ey, q.x() - ex); };
    const double from = angle(point(b1));
    double span = std::fmod(angle(point(b2)) - from, 2 * kPi);
    if (span < 0) span += 2 * kPi;
    const bool whole = span == 0;
    auto kept = [&](double x, double y) {
        if (whole) return true;
        double u = std::fmod(std::atan2(y - ey, x - ex) - from, 2 * kPi);
        if (u < 0) u += 2 * kPi;
        return u <= span;
    };

    // The outline as pieces of polyline near the bitmap. The ellipse is cut
    // where it crosses the edges of the bitmap widened by the pen; a piece
    // whose middle lies outside is left out.
    const double reach = Reach(c);
    const double L = -reach, T = -reach, R = width_ + reach, B = height_ + reach;
    auto at = [&](double t) { return QPointF(ex + a * std::cos(t), ey + b * std::sin(t)); };
    auto inside = [&](double t) {
        const QPointF q = at(t);
        return q.x() >= L && q.x() <= R && q.y() >= T && q.y() <= B;
    };
    // The four ends of the axes are always points of the outline, so a thin
    // ellipse reaches the sides of its rectangle.
    std::vector<double> cuts = {0, kPi / 2, kPi, 3 * kPi / 2, 2 * kPi};
    auto addCut = [&](double t) {
        double u = std::fmod(t, 2 * kPi);
        if (u < 0) u += 2 * kPi;
        if (u > 0 && u < 2 * kPi) cuts.push_back(u);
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
    std::sort(cuts.begin(), cuts.end());
    std::vector<QPolygonF> pieces;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double t0 = cuts[i], t1 = cuts[i + 1];
        if (t1 <= t0 || !inside((t0 + t1) / 2)) continue;
        // Steps along the curve as long as its bend allows with the chord
        // staying within a quarter pixel of it (s^2 / 8R <= 1/4), from one
        // pixel up; for the thin pen at most 64, whose visible pieces are
        // never much longer than the widened bitmap's outline, so this stays
        // a few thousand points. A wide pen reaches the bitmap from further
        // along a flat curve, which its longer steps keep to as many.
        const double longest = c.pen.width >= kWidePen ? 1e300 : 64.0;
        QPolygonF line;
        double t = t0;
        for (int n = 0; n < 100000; ++n) {
            line << at(t);
            // A kept point whose pen covers the whole bitmap decides it.
            if (longest > 64.0 && kept(line.back().x(), line.back().y())) {
                const Seg dot{line.back().x(), line.back().y(), line.back().x(), line.back().y()};
                if (Covers(dot, c.pen.width / 2.0)) {
                    Drew(c, Capsules(c, {dot}, c.pen.width / 2.0));
                    return;
                }
            }
            if (t >= t1) break;
            const double sn = std::sin(t), cs = std::cos(t);
            const double speed = std::hypot(a * sn, b * cs);
            const double bend = a * b > 0 ? std::pow(a * a * sn * sn + b * b * cs * cs, 1.5) / (a * b) : 1e300;
            const double step = std::clamp(std::sqrt(2.0 * bend), 1.0, longest);
            // Never more than a small turn at a time: where the curve is
            // slow (the ends of a thin ellipse) it speeds up within a step.
            t = std::min(t1, t + std::min(speed > 1e-9 ? step / speed : 0.05, 0.05));
        }
        pieces.push_back(std::move(line));
    }
    if (pieces.empty()) return;

    if (c.pen.width >= kWidePen) {
        // A wide pen covers what lies within half its width of the kept part
        // of the outline: each segment cut where the bearings' rays cross
        // it, the parts between them that lie in the arc kept. A part of
        // the outline gives a part of its shape.
        std::vector<Seg> segs;
        auto cross = [&](const QPointF& p, const QPointF& q, double dir, std::vector<double>& us) {
            // Where p + u (q - p) lies on the ray from the centre at `dir`.
            const double dx = std::cos(dir), dy = std::sin(dir);
            const double cp = (p.x() - ex) * dy - (p.y() - ey) * dx, cq = (q.x() - ex) * dy - (q.y() - ey) * dx;
            if ((cp < 0) == (cq < 0) || cp == cq) return;
            const double u = cp / (cp - cq);
            const double mx = p.x() + u * (q.x() - p.x()) - ex, my = p.y() + u * (q.y() - p.y()) - ey;
            if (u > 0 && u < 1 && mx * dx + my * dy > 0) us.push_back(u);
        };
        for (const QPolygonF& line : pieces) {
            for (qsizetype i = 0; i + 1 < line.size(); ++i) {
                const QPointF p = line[i], q = line[i + 1];
                std::vector<double> us = {0, 1};
                if (!whole) {
                    cross(p, q, from, us);
                    cross(p, q, from + span, us);
                    std::sort(us.begin(), us.end());
                }
                for (size_t k = 0; k + 1 < us.size(); ++k) {
                    const double u0 = us[k], u1 = us[k + 1], um = (u0 + u1) / 2;
                    if (!kept(p.x() + um * (q.x() - p.x()), p.y() + um * (q.y() - p.y()))) continue;
                    segs.push_back({p.x(), p.y(), q.x(), q.y(), u0, u1});
                    // One shape over the whole bitmap decides it: no need
                    // to look further.
                    if (Covers(segs.back(), c.pen.width / 2.0)) {
                        Drew(c, Capsules(c, {segs.back()}, c.pen.width / 2.0));
                        return;
                    }
                }
            }
        }
        Drew(c, Capsules(c, segs, c.pen.width / 2.0));
        return;
    }

    // The one-pixel pen: each segment stepped a pixel at a time along its
    // longer side, each step's nearest pixel painted when its centre lies in
    // the arc's bearings.
    EndPainting(c);
    const uint32_t colour = ToQRgb(c.pen.color);
    QRectF box;
    for (const QPolygonF& line : pieces) {
        box |= line.boundingRect();
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QPointF p = line[i], q = i + 1 < line.size() ? line[i + 1] : line[i];
            const double dx = q.x() - p.x(), dy = q.y() - p.y();
            const int n = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(dx), std::abs(dy)))));
            for (int k = 0; k <= n; ++k) {
                const double x = std::floor(p.x() + dx * k / n + 0.5), y = std::floor(p.y() + dy * k / n + 0.5);
                if (x < 0 || y < c.top || x >= width_ || y >= c.bottom) continue;
                if (kept(x, y)) c.Row(static_cast<int>(y))[static_cast<int>(x)] = colour;
            }
        }
    }
    Drew(c, box.adjusted(-1, -1, 1, 1).toAlignedRect());
}

void GraphicsLayer::DrawFill(int32_t x0, int32_t y0) {
    // Not banded: what a fill reaches depends on every row.
    Post(false, LayerPixels(), [=, this](Canvas& c) { FillNow(c, x0, y0); });
}

void GraphicsLayer::FillNow(Canvas& c, int32_t x0, int32_t y0) {
    const int w = width_, h = height_;
    if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h) return;
    const uint32_t border = ToQRgb(c.pen.color) & 0xFFFFFFu;
    const uint32_t paint = ToQRgb(c.pen.color);
    EndPainting(c);
    auto row = [&](int y) { return c.Row(y); };
    auto open = [&](const uint32_t* line, int x) { return (line[x] & 0xFFFFFFu) != border; };
    if (!open(row(y0), x0)) return;

    // Scanline fill: each span is painted once and its neighbours above and
    // below are scanned once, so the work follows the pixels painted; the
    // stack is on the heap, never the call stack.
    struct Seed {
        int x, y;
    };
    std::vector<Seed> stack{{x0, y0}};
    int minX = x0, maxX = x0, minY = y0, maxY = y0;
    while (!stack.empty()) {
        const Seed s = stack.back();
        stack.pop_back();
        uint32_t* line = row(s.y);
        if (!open(line, s.x)) continue;
        int l = s.x, r = s.x;
        while (l > 0 && open(line, l - 1)) --l;
        while (r + 1 < w && open(line, r + 1)) ++r;
        std::fill(line + l, line + r + 1, paint);
        minX = std::min(minX, l);
        maxX = std::max(maxX, r);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
        for (const int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const uint32_t* next = row(ny);
            for (int x = l; x <= r; ++x) {
                if (open(next, x) && (x == l || !open(next, x - 1))) stack.push_back({x, ny});
            }
        }
    }
    Drew(c, QRect(QPoint(minX, minY), QPoint(maxX, maxY)));
}

void GraphicsLayer::DrawScroll(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy) {
    // Not banded: rows move across bands.
    Post(false, LayerPixels(), [=, this](Canvas& c) { ScrollNow(c, x1, y1, x2, y2, dx, dy); });
}

void GraphicsLayer::ScrollNow(Canvas& c, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return;
    // The region with its right and bottom edges excluded, in 64 bits, and
    // the part of it on the bitmap.
    const int64_t rl = x1, rt = y1, rr = int64_t{x2} + 1, rb = int64_t{y2} + 1;
    const int64_t W = width_, H = height_;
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

    EndPainting(c);
    const qsizetype bpl = c.stride;
    uchar* bits = c.bits;
    if (copyL < copyR && copyT < copyB) {
        const size_t bytes = static_cast<size_t>(copyR - copyL) * 4;
        auto copyRow = [&](int64_t y) {
            std::memmove(bits + y * bpl + copyL * 4, bits + (y - dy) * bpl + (copyL - dx) * 4, bytes);
        };
        // Rows in the order that reads each source row before it is written.
        if (dy > 0) {
            for (int64_t y = copyB - 1; y >= copyT; --y) copyRow(y);
        } else {
            for (int64_t y = copyT; y < copyB; ++y) copyRow(y);
        }
    }
    for (int64_t y = ct; y < cb; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(bits + y * bpl);
        if (y < copyT || y >= copyB || copyL >= copyR) {
            std::fill(line + cl, line + cr, kBlack);
        } else {
            std::fill(line + cl, line + copyL, kBlack);
            std::fill(line + copyR, line + cr, kBlack);
        }
    }
    Drew(c, QRect(QPoint(static_cast<int>(cl), static_cast<int>(ct)), QPoint(static_cast<int>(cr - 1), static_cast<int>(cb - 1))));
}

GraphicsLayer::~GraphicsLayer() {
    if (worker_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        worker_.join();
    }
    {
        std::lock_guard lock(bandMutex_);
        bandStop_ = true;
    }
    bandGo_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void GraphicsLayer::Post(bool banded, int64_t cost, std::function<void(Canvas&)> draw) {
    pending_.fetch_add(cost, std::memory_order_relaxed);
    batch_.push_back({Pen{PenColor, PenWidth}, banded, cost, std::move(draw)});
    if (batch_.size() >= kBatch) HandOver();
}

void GraphicsLayer::HandOver() {
    if (!worker_.joinable()) worker_ = std::thread([this] { Work(); });
    {
        // Never far ahead of the drawing: a tick then still ends on time and
        // finds little left to wait for when it shows the picture.
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return queue_.size() + inHand_ < kMaxAhead; });
        for (Op& op : batch_) queue_.push_back(std::move(op));
    }
    batch_.clear();
    wake_.notify_one();
}

void GraphicsLayer::Run(std::vector<Op>& ops) {
    if (ops.empty()) return;
    // Taken afresh each run: a copy of the bitmap handed out meanwhile
    // keeps its own pixels, as a copy should.
    bits_ = bitmap_.isNull() ? nullptr : bitmap_.bits();
    Begin(whole_, 0, height_, true);
    for (size_t i = 0; i < ops.size();) {
        size_t end = i;
        while (end < ops.size() && ops[end].banded) ++end;
        if (bands_ > 1 && height_ >= static_cast<int32_t>(bands_) && end - i >= kMinBandedRun) {
            EndPainting(whole_);
            RunBanded(ops.data() + i, ops.data() + end);
            i = end;
            continue;
        }
        // A short run, or a command that needs the whole bitmap.
        for (end = std::max(end, i + 1); i < end; ++i) {
            whole_.pen = ops[i].pen;
            ops[i].draw(whole_);
        }
    }
    EndPainting(whole_);
    int64_t done = 0;
    for (const Op& op : ops) done += op.cost;
    pending_.fetch_sub(done, std::memory_order_relaxed);
    ops.clear();
}

void GraphicsLayer::RunBanded(const Op* begin, const Op* end) {
    while (helpers_.size() + 1 < bands_) {
        const size_t band = helpers_.size() + 1;
        helpers_.emplace_back([this, band] { Helper(band); });
    }
    const auto n = static_cast<int64_t>(bands_);
    for (size_t k = 0; k < bands_; ++k) {
        const auto top = static_cast<int>(height_ * static_cast<int64_t>(k) / n);
        const auto bottom = static_cast<int>(height_ * static_cast<int64_t>(k + 1) / n);
        Begin(band_[k], top, bottom, k == 0);
    }
    {
        std::lock_guard lock(bandMutex_);
        bandBegin_ = begin;
        bandEnd_ = end;
        bandPending_ = bands_ - 1;
        ++bandRun_;
    }
    bandGo_.notify_all();
    DrawBand(band_[0], begin, end);
    std::unique_lock lock(bandMutex_);
    bandDone_.wait(lock, [this] { return bandPending_ == 0; });
}

void GraphicsLayer::DrawBand(Canvas& c, const Op* begin, const Op* end) {
    for (const Op* op = begin; op != end; ++op) {
        c.pen = op->pen;
        op->draw(c);
    }
    EndPainting(c);
}

void GraphicsLayer::Helper(size_t band) {
    uint64_t seen = 0;
    std::unique_lock lock(bandMutex_);
    while (true) {
        bandGo_.wait(lock, [&] { return bandStop_ || bandRun_ != seen; });
        if (bandStop_) return;
        seen = bandRun_;
        const Op* begin = bandBegin_;
        const Op* end = bandEnd_;
        lock.unlock();
        DrawBand(band_[band], begin, end);
        lock.lock();
        if (--bandPending_ == 0) bandDone_.notify_one();
    }
}

void GraphicsLayer::Work() {
    std::unique_lock lock(mutex_);
    std::vector<Op> ops;
    while (true) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and nothing left to draw
        // Half the most that may wait at a time, so that the interpreter
        // hands over the next commands while these are drawn.
        if (queue_.size() <= kMaxAhead / 2) {
            ops.swap(queue_);
        } else {
            const auto half = queue_.begin() + static_cast<std::ptrdiff_t>(kMaxAhead / 2);
            ops.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(half));
            queue_.erase(queue_.begin(), half);
        }
        inHand_ = ops.size();
        lock.unlock();
        Run(ops);
        lock.lock();
        inHand_ = 0;
        finished_.notify_all();
    }
}

void GraphicsLayer::Sync() {
    std::unique_lock lock(mutex_);
    if (queue_.empty() && inHand_ == 0) {
        // Nothing is being drawn elsewhere: the rest is drawn here, which for
        // a few commands is quicker than handing them over.
        lock.unlock();
        Run(batch_);
        return;
    }
    for (Op& op : batch_) queue_.push_back(std::move(op));
    batch_.clear();
    wake_.notify_one();
    finished_.wait(lock, [this] { return queue_.empty() && inHand_ == 0; });
}

void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) {
        // Only the colour counts: a black pixel is transparent whatever its
        // unused alpha byte holds.
        out[x] = (layer[x] & 0x00FFFFFFu) != 0 ? layer[x] : text[x];
    }
}

}  // namespace velmora
