/*
 * Draws the cell from the lit flag alone, so a caller repaints when ChangeLit returns true and can
 * skip it otherwise.
 */
#include "ui/CursorBlock.h"

#include "base/Colour.h"
#include "ui/ScreenView.h"

namespace velmora {

CursorBlock::CursorBlock(ScreenView& screen, QWidget* parent) : StraightWidget(parent), screen_(screen) {}

bool CursorBlock::ChangeLit(bool lit) {
    if (lit == lit_) return false;
    lit_ = lit;
    setAttribute(Qt::WA_TransparentForMouseEvents, !lit);
    return true;
}

void CursorBlock::DrawPicture(QPainter& painter) {
    if (lit_) {
        painter.fillRect(rect(), ToQColor(colours::kRed));
        return;
    }
    // Shifts the painter so that the view's coordinates land on this cell; both positions share
    // one parent's coordinates.
    const QPoint offset = pos() - screen_.pos();
    painter.save();
    painter.translate(-offset);
    screen_.Draw(painter, rect().translated(offset));
    painter.restore();
}

}  // namespace velmora
