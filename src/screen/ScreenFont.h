#pragma once
// The screen's cell and the font drawn into it. The cell is the size a PC's
// terminal font has at each point size, 8 x 12 pixels at 9 points, because
// boards lay out their text and graphics for exactly that screen (640 x 288
// at 9 points); the face in use is fitted into it, whatever its own metrics.

#include <QFont>
#include <QSize>
#include <QString>

namespace velmora {

// The cell at `points` (9, 12 and 14 are the sizes the hot keys pick): as
// high as the points are pixels, and as wide as the 8 x 12 proportion gives,
// rounded to nearest: 8 x 12, 11 x 16 and 13 x 19.
QSize ScreenCell(int points);

// The screen's font at `points`: the largest pixel size at which the face's
// tallest and deepest characters fit the cell's height together, stretched
// so that its characters are the cell's width. "Terminal" is used where the system
// has it, else a fixed-pitch face that covers every code page 437 character.
QFont MakeScreenFont(int points);

// `font` (a screen font) for a display with `ratio` device pixels per pixel:
// the same face at `ratio` times its pixel size, one pixel smaller at a time
// while its tallest and deepest characters would not fit `cellHeight` device
// pixels together. Drawn at this size rather than scaled up afterwards, its
// strokes and curves are as fine as the display's pixels.
QFont DeviceScreenFont(const QFont& font, qreal ratio, int cellHeight);

// The pixel rows that `font`'s tallest characters (accented capitals) take
// above the baseline, and its deepest (descenders, the underscore, a
// cedilla) below it, the baseline's row included.
struct TextInk {
    int above = 0;
    int below = 0;
};
TextInk MeasureTextInk(const QFont& font);

// Pixels for `points` at 96 per inch, rounded to nearest, so 9 points is 12
// pixels whatever the display reports.
int PointsToPixels(int points);

// The family MakeScreenFont settles on (for the README and diagnostics).
QString ScreenFontFamily();

// A font for labels and buttons: the named face where the system has it,
// else the closest of the given kind (`fixed` for the status row).
QFont MakeUiFont(const QString& family, int pixels, bool fixed);

}  // namespace velmora
