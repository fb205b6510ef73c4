#pragma once
// The few small widgets that change while the window is otherwise idle
// (the two ages in the status row, the blinking cursor and running mark)
// are painted straight into the window's backing store and sent to the
// display in one flush. Each draws on its own picture, through a painter
// that stays open, and the pictures are copied in. Each wake of an idle
// program starts with cold caches, and there Qt's repaint pass, or only
// opening a painter, costs more than these pixels do. A widget that cannot be painted so (hidden,
// covered in part, on a scaled screen, or in a window not on screen) is
// left to Qt's own repaint, which draws the same picture.

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora {

// A widget that draws its whole picture, opaque, on any painter set at its
// own top-left corner; its paint event draws the same.
class StraightWidget : public QWidget {
public:
    explicit StraightWidget(QWidget* parent);
    virtual void DrawPicture(QPainter& painter) = 0;

    // The whole picture in `format`, as DrawPicture draws it, on a painter
    // that stays open on the widget's own image: on an idle wake, opening
    // a painter costs more than all the drawing it does.
    const QImage& Picture(QImage::Format format);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    std::unique_ptr<QPainter> painter_;  // open on picture_, so it goes first
};

class StraightPaint {
public:
    explicit StraightPaint(QWidget& window) : window_(window) {}

    // `widget` shows something new: it is painted at the next Flush.
    void Add(StraightWidget* widget);
    // Paints what was added, in one flush to the display; returns how many
    // widgets were painted straight (the rest wait for Qt's repaint).
    int Flush();
    // Whether anything waits for the next Flush.
    bool Pending() const { return !queued_.empty(); }
    // What was added goes in Qt's next repaint pass instead, as one with
    // whatever else that pass paints.
    void HandToQt();
    // How many flushes painted anything: each is one update of the display.
    uint64_t Flushes() const { return flushes_; }

private:
    bool Paintable(const StraightWidget& widget) const;

    QWidget& window_;
    std::vector<StraightWidget*> queued_;
    uint64_t flushes_ = 0;
};

}  // namespace velmora
