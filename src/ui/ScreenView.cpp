#include "ui/ScreenView.h"

#include <QEvent>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "graphics/GraphicsLayer.h"
#include "base/PixelRows.h"
#include "screen/ScreenPicture.h"

namespace velmora {

ScreenView::ScreenView(const ScreenPicture& screen, const GraphicsLayer& layer, QWidget* parent)
    : QWidget(parent), screen_(screen), layer_(layer) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Presses and moves over the screen belong to the main window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScreenView::CheckPixelRatio() {
    const qreal ratio = devicePixelRatioF();
    if (ratio == announced_) return;
    announced_ = ratio;
    emit PixelRatioChanged(ratio);
}

bool ScreenView::event(QEvent* event) {
    // The ratio is the window's screen's: it is known once the widget is
    // about to show and changes only when the window moves to another screen.
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
        // Another screen may also have another size: announced even at the
        // same ratio.
        announced_ = 0;
        CheckPixelRatio();
        break;
    case QEvent::Show:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
        CheckPixelRatio();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void ScreenView::paintEvent(QPaintEvent* event) {
    // A display that changed its ratio without a word (some platforms do)
    // is caught here, before anything is drawn at the old one.
    CheckPixelRatio();
    QPainter p(this);
    Draw(p, event->rect());
}

void ScreenView::Draw(QPainter& p, const QRect& area) {
    const QRect r = area & QRect(QPoint(0, 0), screen_.PixelSize());
    if (r.isEmpty()) return;
    if (layer_.IsBlank()) {
        screen_.DrawTo(p, r);
        return;
    }
    // The layer over the text, composed at the text bitmap's pixels. A layer
    // of other dimensions (its own ratio) is sampled where each of those
    // pixels lies on it.
    const QSize device = screen_.DevicePixelSize();
    if (frame_.size() != device) frame_ = QImage(device, QImage::Format_RGB32);
    const QRect d = screen_.DeviceRect(r);
    const QImage& layer = layer_.Bitmap();
    const bool same = layer.size() == device;
    if (!same) layerRow_.assign(static_cast<size_t>(device.width()), 0);
    for (int y = d.top(); y <= d.bottom(); ++y) {
        const QRgb* over = nullptr;
        if (same) {
            over = ConstPixelRow(layer, y);
        } else if (!layer.isNull()) {
            const QRgb* const src = ConstPixelRow(layer,
                                                  static_cast<int>(int64_t{y} * layer.height() / device.height()));
            for (int x = d.left(); x <= d.right(); ++x)
                layerRow_[static_cast<size_t>(x)] = src[int64_t{x} * layer.width() / device.width()];
            over = layerRow_.data();
        } else {
            over = layerRow_.data();  // no layer: all black, all transparent
        }
        ComposeRow(screen_.ScanLine(y), over, PixelRow(frame_, y), d.left(), d.right());
    }
    screen_.DrawDeviceRows(p, d, frame_, 0);
}

}  // namespace velmora
