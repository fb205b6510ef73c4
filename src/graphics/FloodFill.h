#pragma once
// Flood fill bounded by a colour, on the pixels of a bitmap.

#include <QRect>
#include <cstdint>
#include <vector>

#include "base/PixelRows.h"

namespace velmora {

class FloodFill {
public:
    // Paints `colour` on every pixel reachable from (x, y) through pixels
    // whose colour is not `colour` (the alpha byte does not count). Nothing
    // changes when (x, y) lies off the bitmap or already has the colour.
    // Returns the rectangle painted, empty when nothing was, and how many
    // pixels were: all of them means the bitmap is now of one colour.
    struct Painted {
        QRect area;
        int64_t pixels = 0;
    };
    Painted Fill(const PixelRows& pixels, int x, int y, uint32_t colour);

private:
    // A whole run of open pixels of row y, l..r, found from the painted run
    // pl..pr of row py next to it.
    struct Span {
        int y, l, r;
        int py, pl, pr;
    };
    std::vector<Span> stack_;  // kept between fills, so a fill does not allocate
};

}  // namespace velmora
