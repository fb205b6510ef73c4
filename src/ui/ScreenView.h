#pragma once
// Shows the text bitmap with the graphics layer over it. Both bitmaps are
// the screen's own; this widget only copies the changed part to the window.

#include <QImage>
#include <QWidget>

namespace velmora {

class GraphicsLayer;
class Screen;

class ScreenView : public QWidget {
    Q_OBJECT
public:
    ScreenView(const Screen& screen, const GraphicsLayer& layer, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Screen& screen_;
    const GraphicsLayer& layer_;
    QImage frame_;  // the composed picture, where the layer shows anything
};

}  // namespace velmora
