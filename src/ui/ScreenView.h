#pragma once
// Shows the text bitmap with the graphics layer over it. Both bitmaps are
// the screen's own; this widget only copies the changed part to the window.
// The text bitmap is drawn at the display's pixels; the widget says when it
// went to another display, or its display has another pixel ratio.

#include <QImage>
#include <QPainter>
#include <QSize>
#include <QWidget>
#include <vector>

namespace velmora {

class GraphicsLayer;
class ScreenPicture;

class ScreenView : public QWidget {
    Q_OBJECT
public:
    ScreenView(const ScreenPicture& screen, const GraphicsLayer& layer, QWidget* parent);

    // Announces the display's ratio now if it is not the last one announced.
    void CheckPixelRatio();

    // Draws the part `area` (in this widget's coordinates) of the picture
    // on `painter`, set at this widget's top-left corner.
    void Draw(QPainter& painter, const QRect& area);

signals:
    // The window went to (or started on) another display, or its display
    // now has `ratio` device pixels per pixel: the bitmaps are to be drawn
    // at that ratio, and the window may have less room.
    void PixelRatioChanged(qreal ratio);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const ScreenPicture& screen_;
    const GraphicsLayer& layer_;
    qreal announced_ = 0;         // the ratio last announced; none yet
    QImage frame_;                // the composed picture, where the layer shows anything
    std::vector<QRgb> layerRow_;  // one row of the layer at the text bitmap's pixels
};

}  // namespace velmora
