#include "ui/WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace velmora {

bool FitsAvailableArea(const QWidget& window, QSize client) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) return true;
    // The frame the window manager adds is known once the window is shown;
    // before, it counts as nothing.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    const QSize whole = client + frame;
    const QSize room = screen->availableGeometry().size();
    return whole.width() <= room.width() && whole.height() <= room.height();
}

bool WindowPlaceKnown() { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QPoint WithinAvailableArea(const QWidget& window) {
    const QScreen* screen = window.screen();
    const QRect frame = window.frameGeometry();
    if (screen == nullptr) return frame.topLeft();
    const QRect room = screen->availableGeometry();
    // Right and bottom edges first, so that a frame larger than the room
    // keeps its top-left corner (and title bar) on the screen.
    QPoint at = frame.topLeft();
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - frame.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - frame.height())));
    return at;
}

}  // namespace velmora
