#pragma once
// Strokes of a pen two or more pixels wide, worked out row by row on the
// bitmap however wide the pen: each row gets the span the pen's shape
// covers within it, so a stroke costs at most the bitmap's pixels.

#include <QRect>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/PixelRows.h"

namespace velmora {

class WidePen {
public:
    // A segment of a polyline, or the part u0..u1 of it: a part is worked
    // out from its whole segment, so that it never covers a pixel the
    // whole does not.
    struct Seg {
        double x1, y1, x2, y2;
        double u0 = 0, u1 = 1;
    };

    // Paints `colour` on every pixel whose centre lies within `radius` of
    // any of the segments (round ends). Returns what it may have changed.
    QRect Stroke(const PixelRows& pixels, const std::vector<Seg>& segs, double radius, uint32_t colour);
    QRect Stroke(const PixelRows& pixels, const Seg& seg, double radius, uint32_t colour);

    // Whether every pixel of a bitmap of `width` by `height` lies within
    // `radius` of the segment.
    static bool Covers(const Seg& s, double radius, int width, int height);

private:
    // The spans of x each row collects before it is filled; kept between
    // strokes, so a stroke does not allocate.
    std::vector<std::vector<std::pair<double, double>>> spans_;
    std::vector<Seg> one_;
};

}  // namespace velmora
