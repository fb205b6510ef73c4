#pragma once
// A row of a 32-bit bitmap as its pixels, for code that reads or writes
// them directly: the text bitmap, the glyphs and the composed frame.

#include <QImage>
#include <QRgb>

namespace velmora {

// Row `y` of `image`, detached first as QImage::scanLine does, and read-only
// without a detach as QImage::constScanLine. Sound for the 32-bit formats
// these bitmaps are made in (RGB32, ARGB32): Qt aligns every row to four
// bytes and stores each pixel as one QRgb, the very type it writes them as.
inline QRgb* PixelRow(QImage& image, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); }
inline const QRgb* ConstPixelRow(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

}  // namespace velmora
