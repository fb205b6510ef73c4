#include "ui/ScreenView.h"

#include <QPaintEvent>
#include <QPainter>

#include "overlay/GraphicsLayer.h"
#include "screen/Screen.h"

namespace velmora {

ScreenView::ScreenView(const Screen& screen, const GraphicsLayer& layer, QWidget* parent)
    : QWidget(parent), screen_(screen), layer_(layer) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Presses and moves over the screen belong to the main window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScreenView::paintEvent(QPaintEvent* event) {
    const QRect r = event->rect() & QRect(QPoint(0, 0), screen_.PixelSize());
    if (r.isEmpty()) return;
    QPainter p(this);
    if (layer_.IsBlank()) {
        screen_.DrawTo(p, r);
        return;
    }
    if (frame_.size() != screen_.PixelSize()) frame_ = QImage(screen_.PixelSize(), QImage::Format_RGB32);
    const QImage& layer = layer_.Bitmap();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        ComposeRow(screen_.ScanLine(y), reinterpret_cast<const QRgb*>(layer.constScanLine(y)),
                   reinterpret_cast<QRgb*>(frame_.scanLine(y)), r.left(), r.right());
    }
    p.drawImage(r.topLeft(), frame_, r);
}

}  // namespace velmora
