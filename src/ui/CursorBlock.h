#pragma once
// The block cursor: one cell, red while lit. Unlit it shows the screen
// beneath it and lets presses through to the window, as if it were not
// there; it stays shown so that a blink repaints it straight, without the
// cost of showing and hiding a widget.

#include "ui/StraightPaint.h"

namespace velmora {

class ScreenView;

class CursorBlock final : public StraightWidget {
public:
    CursorBlock(ScreenView& screen, QWidget* parent);

    bool Lit() const { return lit_; }
    // Lights or darkens it; whether that is a change. It is repainted by
    // the caller's StraightPaint.
    bool ChangeLit(bool lit);

    void DrawPicture(QPainter& painter) override;

private:
    ScreenView& screen_;
    bool lit_ = true;
};

}  // namespace velmora
