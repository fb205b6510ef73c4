#pragma once
// The rows of a 32-bit bitmap, for code that writes pixels directly.

#include <QImage>
#include <cstdint>

namespace velmora {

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
    uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(bits + y * stride); }
};

}  // namespace velmora
