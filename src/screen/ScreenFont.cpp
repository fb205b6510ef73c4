/*
 * Turns point sizes into a character cell and fits a fixed-pitch face into it. ScreenCell sets the
 * target; MakeScreenFont lowers the pixel size until the ink reported by MeasureTextInk fits the
 * height, then stretches the width. DeviceScreenFont repeats the height fit at the display's
 * resolution, keeping that stretch.
 */
#include "screen/ScreenFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace velmora {

namespace {

// Matches the whole name, ignoring case.
bool HasFamily(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

}  // namespace

// Adding half the divisor rounds the integer division: 14 points give 1380 / 72 = 19.
int PointsToPixels(int points) { return (points * 96 + 36) / 72; }

QString ScreenFontFamily() {
    // Looked up once: the font database does not change while we run.
    static const QString family = [] {
        for (const char* f : {"Terminal", "DejaVu Sans Mono", "Terminus"}) {
            if (HasFamily(QString::fromLatin1(f))) return QString::fromLatin1(f);
        }
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QSize ScreenCell(int points) {
    const int height = PointsToPixels(points);
    return {(height * 8 + 6) / 12, height};
}

QFont MakeScreenFont(int points) {
    const QSize cell = ScreenCell(points);
    QFont font(ScreenFontFamily());
    font.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
    font.setFixedPitch(true);
    // Crisp pixels in exact palette colours, as a bitmap terminal font draws:
    // every pixel of a cell is either the text colour or the background.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    // Ink can be taller than the nominal pixel size, so the search steps down from the cell's
    // height; if nothing fits, it ends at 2 pixels.
    for (int pixels = cell.height(); pixels > 1; --pixels) {
        font.setPixelSize(pixels);
        const TextInk ink = MeasureTextInk(font);
        if (ink.above + ink.below <= cell.height()) break;
    }
    // Measured once the size is settled, because the advance depends on it. An advance of 8 in a
    // cell 11 wide gives a stretch of 138.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('_'));
    if (advance > 0) font.setStretch(std::clamp(qRound(100.0 * cell.width() / advance), 1, 4000));
    return font;
}

QFont DeviceScreenFont(const QFont& font, qreal ratio, int cellHeight) {
    QFont scaled = font;
    // pixelSize() is -1 for a font set in points.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    for (int size = std::max(1, qRound(pixels * ratio)); size > 1; --size) {
        scaled.setPixelSize(size);
        const TextInk ink = MeasureTextInk(scaled);
        if (ink.above + ink.below <= cellHeight) break;
    }
    return scaled;
}

TextInk MeasureTextInk(const QFont& font) {
    const QFontMetrics fm(font);
    TextInk ink;
    // \u00C9 \u00C5 \u00C4 \u00D1 \u00C7: É Å Ä Ñ Ç.
    for (const QChar c : QStringLiteral("\u00C9\u00C5\u00C4\u00D1\u00C7_gjpqy|")) {
        const QRect r = fm.boundingRect(c);
        // QRect's bottom is inclusive: a glyph from -9 to 2 takes 9 rows above and 3 below, 12 in
        // all.
        ink.above = std::max(ink.above, -r.top());
        ink.below = std::max(ink.below, r.bottom() + 1);
    }
    return ink;
}

QFont MakeUiFont(const QString& family, int pixels, bool fixed) {
    QFont font(family);
    // QFont accepts a missing family and substitutes silently, so the fallback is chosen here.
    if (!HasFamily(family)) {
        font = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        if (fixed && HasFamily(QStringLiteral("DejaVu Sans Mono"))) font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        if (!fixed && HasFamily(QStringLiteral("DejaVu Sans"))) font.setFamily(QStringLiteral("DejaVu Sans"));
    }
    font.setStyleHint(fixed ? QFont::TypeWriter : QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

}  // namespace velmora
