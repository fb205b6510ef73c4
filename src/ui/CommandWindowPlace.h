#pragma once
// Where the command window opens, given the screen and the main window.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace velmora {

// The top-left corner for a command window of frame size `ownFrame`, on the
// screen area `available` (without panels and docks), beside the main window
// whose frame is `mainFrame`. All three in the same (logical) pixels.
//
// It tries, in this order, to the right of the main window level with its
// top, to its left level with its top, below it and above it level with its
// left edge, each pushed onto the screen where it would leave it; the first
// of them that covers none of the main window wins. Where none is free, it
// takes the screen corner that covers the least of the main window, the
// lower corners first: they keep clear of its title bar and close box.
QPoint CommandWindowPlace(const QRect& available, const QRect& mainFrame, const QSize& ownFrame);

// How many pixels of `mainFrame` a window of `ownFrame` at `at` covers.
qint64 CoveredArea(const QRect& mainFrame, QPoint at, const QSize& ownFrame);

}  // namespace velmora
