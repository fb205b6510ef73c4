#pragma once
// Arcs of the one-pixel pen, without trigonometry.
//
// An arc's pixels are those of its rectangle's one ellipse; the two
// bearings only choose which of them it keeps. The ellipse's pixels are
// where it crosses the line through the centres of each column and of each
// row: in each column it crosses, the pixel nearest each crossing, and the
// same in each row. A crossing half way between two pixels takes the one
// further right or down. Whether the ellipse crosses a column above or
// below a pixel's edge is told exactly, in integers, by whether that edge's
// point lies inside the ellipse; so the ellipse is the same set of pixels
// however it is asked for. Each quarter of the ellipse is walked a column
// (or row) at a time with that test kept up to date by additions, over the
// part of it on the bitmap and within the bearings, which square roots find
// to within a pixel.

#include <QRect>
#include <cstdint>

#include "base/PixelRows.h"

namespace velmora {

struct ThinArc {
    // The ellipse in units of 1 / `scale` device pixel (`scale` even), so a
    // centre half way between pixels is whole: the centre of device pixel
    // (x, y) is (scale x, scale y). Semi-axes not below zero.
    int64_t cx = 0, cy = 0, a = 0, b = 0, scale = 2;
    // The directions, from the centre, of the arc's first and last bearing,
    // in any unit; equal directions keep the whole ellipse.
    int64_t sx = 0, sy = -1, fx = 0, fy = -1;

    // Paints the kept pixels that lie on `px` in `colour`; returns the
    // device pixels it may have changed.
    QRect Draw(const PixelRows& px, uint32_t colour) const;
};

}  // namespace velmora
