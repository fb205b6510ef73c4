#pragma once
// The rows of a 32-bit bitmap as their pixels, for code that reads or writes
// them directly: the text bitmap, the glyphs, the composed frame and the
// graphics layer.

#include <QImage>
#include <QRgb>
#include <cstdint>
#include <cstring>

namespace velmora {

// Row `y` of `image`, detached first as QImage::scanLine does, and read-only
// without a detach as QImage::constScanLine. Sound for the 32-bit formats
// these bitmaps are made in (RGB32, ARGB32): Qt aligns every row to four
// bytes and stores each pixel as one QRgb, the very type it writes them as.
inline QRgb* PixelRow(QImage& image, int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); }
inline const QRgb* ConstPixelRow(const QImage& image, int y) {
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
}

// The rows of a whole bitmap, found once, for loops that write many of them.
struct PixelRows {
    uchar* bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;

    // The pixels of `image`, which is detached first so that a copy handed
    // out earlier keeps its own pixels.
    static PixelRows Of(QImage& image) {
        if (image.isNull()) return {};
        return {image.bits(), image.bytesPerLine(), image.width(), image.height()};
    }
    // Sound for the same reason as PixelRow.
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(bits + y * stride); }
    // The pixel whose first byte is at `at` becomes `colour`: one store.
    static void Put(uchar* at, uint32_t colour) { std::memcpy(at, &colour, sizeof colour); }

    // Pixels `line`[0..n) become `colour`. Long spans are copied from their
    // own start in doubling pieces, which runs at the speed of memcpy where
    // a loop of single stores would not.
    static void FillSpan(uint32_t* line, size_t n, uint32_t colour) {
        const size_t first = n < 16 ? n : 16;
        for (size_t i = 0; i < first; ++i) line[i] = colour;
        for (size_t done = first; done < n;) {
            const size_t more = done < n - done ? done : n - done;
            std::memcpy(line + done, line, more * sizeof(uint32_t));
            done += more;
        }
    }
};

}  // namespace velmora
