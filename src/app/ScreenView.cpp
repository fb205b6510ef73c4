/*
 * Paints the part of the text bitmap that needs repainting, straight from the text while the
 * graphics layer is blank, otherwise through a composed frame.
 */
#include "app/ScreenView.h"

#include <QPaintEvent>
#include <QPainter>

#include "graphics/GraphicsLayer.h"
#include "terminal/Screen.h"

namespace velmora {

ScreenView::ScreenView(const Screen& screen, const GraphicsLayer& layer, QWidget* parent)
    : QWidget(parent), screen_(screen), layer_(layer) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // Presses and moves over the screen belong to the main window.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ScreenView::paintEvent(QPaintEvent* event) {
    const QImage& text = screen_.Bitmap();
    const QRect r = event->rect() & text.rect();
    if (r.isEmpty()) return;
    QPainter p(this);
    if (layer_.IsBlank()) {
        p.drawImage(r.topLeft(), text, r);
        return;
    }
    // The frame is kept between paints and a new one starts uninitialised, so only the pixels
    // inside r, composed just below, may be drawn from it.
    if (frame_.size() != text.size()) frame_ = QImage(text.size(), QImage::Format_RGB32);
    ComposeFrame(text, layer_.Bitmap(), r, frame_);
    p.drawImage(r.topLeft(), frame_, r);
}

}  // namespace velmora
