#pragma once
// The transparent graphics layer over the text screen: a bitmap of the same
// size on which the device draws. Exactly black ($000000) is transparent and
// lets the text through; the two are composed only when the window paints,
// so scrolling the text never moves the drawing.

#include <QImage>
#include <QRect>
#include <QSize>

namespace velmora {

class GraphicsLayer {
public:
    // A new bitmap of `size`, fully transparent.
    void Resize(QSize size);
    // Every pixel black: nothing of the layer shows.
    void Clear();

    const QImage& Bitmap() const { return bitmap_; }
    QImage& Bitmap() { return bitmap_; }

    // True while every pixel is known to be black, so painting can skip the
    // per-pixel composition.
    bool IsBlank() const { return blank_; }
    // Drawing code reports what it changed.
    void MarkDrawn(const QRect& r) {
        blank_ = false;
        dirty_ |= r & bitmap_.rect();
    }
    QRect TakeDirty() {
        const QRect r = dirty_;
        dirty_ = QRect();
        return r;
    }

private:
    QImage bitmap_;
    bool blank_ = true;
    QRect dirty_;
};

// Pixels x0..x1 (inclusive) of one row of the screen as seen: the layer's
// pixel where it is not black, else the text's.
void ComposeRow(const QRgb* text, const QRgb* layer, QRgb* out, int x0, int x1);

}  // namespace velmora
