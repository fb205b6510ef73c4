#pragma once
// Whether a top-level window fits its screen, and where to put it so that it
// does: a font size that would take the window past the screen is refused.

#include <QPoint>
#include <QSize>

class QWidget;

namespace velmora {

// Whether a top-level `window` whose client area were `client` would lie
// within the available area (without panels and docks) of the screen it is
// on, its frame included.
bool FitsAvailableArea(const QWidget& window, QSize client);

// Whether the platform tells a window where it stands on the screen. On
// Wayland it does not: the compositor alone knows, and a move is ignored.
bool WindowPlaceKnown();

// `window`'s position moved as little as needed to bring its frame within
// its screen's available area, as far as its size allows.
QPoint WithinAvailableArea(const QWidget& window);

}  // namespace velmora
