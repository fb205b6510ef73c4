#include "graphics/GraphicsLayer.h"

namespace velmora {

void GraphicsLayer::Resize(QSize size) {
    bitmap_ = QImage(size, QImage::Format_RGB32);
    Clear();
}

void GraphicsLayer::Clear() {
    bitmap_.fill(0xFF000000u);
    blank_ = true;
    dirty_ = bitmap_.rect();
}

void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1) {
    for (int x = x0; x <= x1; ++x) {
        // Only the colour counts: a black pixel is transparent whatever its
        // unused alpha byte holds.
        out[x] = (layer[x] & 0x00FFFFFFu) != 0 ? layer[x] : text[x];
    }
}

}  // namespace velmora
