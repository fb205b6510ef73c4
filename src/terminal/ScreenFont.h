#pragma once
// The screen font and the cell it gives. Everything on the text screen is
// measured from one "_" of the font actually in use, never from a fixed size.

#include <QFont>
#include <QSize>
#include <QString>

namespace velmora {

// The screen's font at `points` (9, 12 and 14 are the sizes the hot keys
// pick). Points are turned into pixels at 96 per inch, rounded as the text
// metrics of a 96-dpi desktop round them, so 9 points is 12 pixels whatever
// the display reports. "Terminal" is used where the system has it, else a
// fixed-pitch face that covers every code page 437 character.
QFont MakeScreenFont(int points);

// Pixels for `points` at 96 per inch, rounded to nearest.
int PointsToPixels(int points);

// The family MakeScreenFont settles on (for the README and diagnostics).
QString ScreenFontFamily();

// Width and height of one "_" of `font`: the screen's cell.
QSize MeasureCell(const QFont& font);

// A font for labels and buttons: the named face where the system has it,
// else the closest of the given kind (`fixed` for the status row).
QFont MakeUiFont(const QString& family, int pixels, bool fixed);

}  // namespace velmora
