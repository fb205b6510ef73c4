#include "ui/CommandWindowPlace.h"

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// `at` moved as little as needed to bring the window onto `available`; a
// window larger than the area keeps its top-left corner (and title bar) on
// the screen.
QPoint Onto(const QRect& available, QPoint at, const QSize& own) {
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - own.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - own.height())));
    return at;
}

}  // namespace

qint64 CoveredArea(const QRect& mainFrame, QPoint at, const QSize& ownFrame) {
    const QRect covered = QRect(at, ownFrame) & mainFrame;
    return covered.isEmpty() ? 0 : qint64{covered.width()} * covered.height();
}

QPoint CommandWindowPlace(const QRect& available, const QRect& mainFrame, const QSize& ownFrame) {
    const std::array<QPoint, 4> beside = {
        QPoint(mainFrame.right() + 1, mainFrame.top()),                 // right
        QPoint(mainFrame.left() - ownFrame.width(), mainFrame.top()),   // left
        QPoint(mainFrame.left(), mainFrame.bottom() + 1),               // below
        QPoint(mainFrame.left(), mainFrame.top() - ownFrame.height()),  // above
    };
    for (const QPoint& at : beside) {
        const QPoint placed = Onto(available, at, ownFrame);
        if (CoveredArea(mainFrame, placed, ownFrame) == 0) return placed;
    }
    // What a window covers of another is the product of how far they meet
    // across and how far down, and each is least with the window pushed to
    // one edge of the screen or the other: the least is at a corner.
    const std::array<QPoint, 4> corners = {
        QPoint(available.right() + 1 - ownFrame.width(), available.bottom() + 1 - ownFrame.height()),
        QPoint(available.left(), available.bottom() + 1 - ownFrame.height()),
        QPoint(available.right() + 1 - ownFrame.width(), available.top()),
        available.topLeft(),
    };
    QPoint best;
    qint64 least = -1;
    for (const QPoint& at : corners) {
        const QPoint placed = Onto(available, at, ownFrame);
        const qint64 covered = CoveredArea(mainFrame, placed, ownFrame);
        if (least < 0 || covered < least) {
            least = covered;
            best = placed;
        }
    }
    return best;
}

}  // namespace velmora
