#include "graphics/WidePen.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double Distance2(const WidePen::Seg& s, double x, double y) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len2 = dx * dx + dy * dy;
    const double u = len2 > 0 ? std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / len2, s.u0, s.u1) : 0.0;
    const double ex = x - (s.x1 + u * dx), ey = y - (s.y1 + u * dy);
    return ex * ex + ey * ey;
}

}  // namespace

bool WidePen::Covers(const Seg& s, double radius, int width, int height) {
    // The shape is convex: holding the bitmap's four corners, it holds all of it.
    const double r2 = radius * radius, W = width - 1, H = height - 1;
    return Distance2(s, 0, 0) <= r2 && Distance2(s, W, 0) <= r2 && Distance2(s, 0, H) <= r2 && Distance2(s, W, H) <= r2;
}

QRect WidePen::Stroke(const PixelRows& pixels, const Seg& seg, double radius, uint32_t colour) {
    one_.assign(1, seg);
    return Stroke(pixels, one_, radius, colour);
}

QRect WidePen::Stroke(const PixelRows& pixels, const std::vector<Seg>& segs, double fullRadius, uint32_t colour) {
    const int width = pixels.width, height = pixels.height;
    if (segs.empty() || width <= 0 || height <= 0) return {};
    const QRect all(0, 0, width, height);
    // A shape over the whole bitmap: the whole bitmap, at once.
    const double W = width - 1, H = height - 1;
    for (const Seg& s : segs) {
        if (Covers(s, fullRadius, width, height)) {
            for (int y = 0; y < height; ++y) PixelRows::FillSpan(pixels.Row(y), static_cast<size_t>(width), colour);
            return all;
        }
    }

    // Each row collects the spans the segments' shapes cover in it (pixel
    // centres within the radius), merged before filling, so a pixel is
    // painted once however many shapes cover it.
    if (spans_.size() < static_cast<size_t>(height)) spans_.resize(static_cast<size_t>(height));
    int firstRow = height, lastRow = -1;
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
        const double radius = part ? std::max(0.0,
                                              fullRadius - 1e-7 * (1 + fullRadius) -
                                                  1e-12 * (std::abs(ax) + std::abs(ay) + std::abs(bx) + std::abs(by)))
                                   : fullRadius;
        const double r2 = radius * radius;
        const double lo = std::min(ay, by) - radius, hi = std::max(ay, by) + radius;
        if (std::max(ax, bx) + radius < 0 || std::min(ax, bx) - radius > W || hi < 0 || lo > H) continue;
        minX = std::min({minX, ax - radius, bx - radius});
        maxX = std::max({maxX, ax + radius, bx + radius});
        minY = std::min(minY, lo);
        maxY = std::max(maxY, hi);
        const int y0 = static_cast<int>(std::max(0.0, std::ceil(lo)));
        const int y1 = static_cast<int>(std::min(H, std::floor(hi)));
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
            if (l <= h && h >= 0 && l <= W) {
                spans_[static_cast<size_t>(y)].emplace_back(l, h);
                firstRow = std::min(firstRow, y);
                lastRow = std::max(lastRow, y);
            }
        }
    }
    for (int y = firstRow; y <= lastRow; ++y) {
        auto& row = spans_[static_cast<size_t>(y)];
        if (row.empty()) continue;
        if (row.size() > 1) std::sort(row.begin(), row.end());
        uint32_t* line = pixels.Row(y);
        double l = row[0].first, h = row[0].second;
        auto fill = [&] {
            const int64_t from = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(std::max(l, -1.0))));
            const int64_t to = std::min<int64_t>(width - 1, static_cast<int64_t>(std::floor(std::min(h, W + 1))));
            if (from <= to) PixelRows::FillSpan(line + from, static_cast<size_t>(to - from + 1), colour);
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
        row.clear();
    }
    if (lastRow < firstRow) return {};
    // Pixels whose centres lie on the edge of the box are covered too.
    auto at = [](double v, double hi) { return static_cast<int>(std::clamp(v, -1.0, hi + 1)); };
    return QRect(QPoint(at(std::floor(minX), W), at(std::floor(minY), H)),
                 QPoint(at(std::ceil(maxX), W), at(std::ceil(maxY), H))) &
           all;
}

}  // namespace velmora
