/*
 * Add queues a widget once, and the queue is emptied either by Flush, which copies pictures into
 * the window's backing store, or by HandToQt, which calls update() on each widget. Flush goes over
 * the widgets twice: first to leave the unpaintable ones to Qt and gather the region of the rest,
 * then to paint those between beginPaint and endPaint. The queue holds plain pointers, so a widget
 * must stay alive until it is emptied.
 */
#include "ui/StraightPaint.h"

#include <QBackingStore>
#include <QRegion>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <optional>

namespace velmora {

// Qt erases nothing beneath an opaque widget, so DrawPicture must cover every pixel or stale ones
// remain.
StraightWidget::StraightWidget(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void StraightWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawPicture(painter);
}

const QImage& StraightWidget::Picture(QImage::Format format) {
    if (picture_.size() != size() || picture_.format() != format) {
        // The painter must be closed before the image it is open on is replaced.
        painter_.reset();
        picture_ = QImage(size(), format);
        painter_ = std::make_unique<QPainter>(&picture_);
    }
    // Pen, font and other state set by DrawPicture stay on this painter for the next call, whereas
    // paintEvent starts with a fresh one.
    DrawPicture(*painter_);
    return picture_;
}

void StraightPaint::Add(StraightWidget* widget) {
    if (std::find(queued_.begin(), queued_.end(), widget) == queued_.end()) queued_.push_back(widget);
}

void StraightPaint::HandToQt() {
    for (StraightWidget* w : queued_) w->update();
    queued_.clear();
}

bool StraightPaint::Paintable(const StraightWidget& widget) const {
    // Only the window's own children, whole and uncovered: anything else
    // would need Qt's clipping and stacking.
    return widget.parentWidget() == &window_ && widget.isVisible() && widget.updatesEnabled() &&
           widget.visibleRegion() == QRegion(widget.rect());
}

int StraightPaint::Flush() {
    if (queued_.empty()) return 0;
    std::vector<StraightWidget*> widgets;
    widgets.swap(queued_);
    const QWindow* handle = window_.windowHandle();
    QBackingStore* store = window_.backingStore();
    const bool onScreen = handle != nullptr && handle->isExposed() && store != nullptr &&
                          window_.devicePixelRatioF() == 1.0 && window_.updatesEnabled();
    QRegion region;
    for (StraightWidget*& w : widgets) {
        if (onScreen && Paintable(*w)) {
            region += w->geometry();
        } else {
            w->update();
            w = nullptr;
        }
    }
    if (region.isEmpty()) return 0;
    int painted = 0;
    store->beginPaint(region);
    QPaintDevice* device = store->paintDevice();
    // A backing store of 32-bit pixels takes each picture by a copy of its
    // rows, with no painter opened on it; any other is painted the pictures.
    auto* image = device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    // The row copy below counts 4 bytes a pixel.
    if (image != nullptr && image->depth() != 32) image = nullptr;
    std::optional<QPainter> painter;
    if (image == nullptr) painter.emplace(device);
    const QImage::Format format = image != nullptr ? image->format() : QImage::Format_ARGB32_Premultiplied;
    const QRect bounds(0, 0, device->width(), device->height());
    for (StraightWidget* w : widgets) {
        if (w == nullptr) continue;
        ++painted;
        // Clipped to the store: a widget 20 wide at x = 90 on a store 100 wide keeps 10 pixels, so
        // each row copies 40 bytes to byte offset 360.
        const QRect to = w->geometry() & bounds;
        if (to.isEmpty()) continue;
        const QImage& picture = w->Picture(format);
        const QPoint from = to.topLeft() - w->pos();
        if (painter) {
            painter->drawImage(to.topLeft(), picture, QRect(from, to.size()));
            continue;
        }
        uchar* const bits = image->bits();
        const qsizetype stride = image->bytesPerLine();
        for (int y = 0; y < to.height(); ++y)
            std::memcpy(bits + (to.top() + y) * stride + to.left() * 4,
                        picture.constScanLine(from.y() + y) + from.x() * 4, static_cast<size_t>(to.width()) * 4);
    }
    // A painter open on the store's device must end before endPaint.
    painter.reset();
    store->endPaint();
    store->flush(region, window_.windowHandle());
    ++flushes_;
    return painted;
}

}  // namespace velmora
