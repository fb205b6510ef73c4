#pragma once
// A widget's colours set from the device's colour values.

#include <QPalette>
#include <QWidget>

#include "base/Colour.h"

namespace velmora {

// The widget's background, filled on every repaint.
inline void SetBackground(QWidget* w, Colour colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, ToQColor(colour));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// The colour its text is drawn in.
inline void SetTextColour(QWidget* w, Colour colour) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ToQColor(colour));
    pal.setColor(QPalette::Text, ToQColor(colour));
    w->setPalette(pal);
}

}  // namespace velmora
