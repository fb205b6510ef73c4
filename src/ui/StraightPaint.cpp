#include "ui/StraightPaint.h"

#include <QBackingStore>
#include <QRegion>
#include <QWindow>
#include <algorithm>

namespace velmora {

StraightWidget::StraightWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StraightWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawPicture(painter);
}

void StraightPaint::Add(StraightWidget* widget) {
    if (std::find(queued_.begin(), queued_.end(), widget) == queued_.end()) queued_.push_back(widget);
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
    {
        QPainter painter(store->paintDevice());
        for (StraightWidget* w : widgets) {
            if (w == nullptr) continue;
            painter.save();
            painter.translate(w->pos());
            painter.setClipRect(w->rect());
            w->DrawPicture(painter);
            painter.restore();
            ++painted;
        }
    }
    store->endPaint();
    store->flush(region, window_.windowHandle());
    return painted;
}

}  // namespace velmora
