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

void ComposeFrame(const QImage& text, const QImage& layer, const QRect& r, QImage& out) {
    const QRect area = r & text.rect() & layer.rect() & out.rect();
    if (area.isEmpty()) return;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* t = reinterpret_cast<const QRgb*>(text.constScanLine(y));
        const auto* g = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            // Only the colour counts: a black pixel is transparent whatever
            // its unused alpha byte holds.
            o[x] = (g[x] & 0x00FFFFFFu) != 0 ? g[x] : t[x];
        }
    }
}

}  // namespace velmora
