#include "terminal/ScreenFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

namespace velmora {

namespace {

bool HasFamily(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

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

QFont MakeScreenFont(int points) {
    QFont font(ScreenFontFamily());
    font.setStyleHint(QFont::TypeWriter, QFont::NoAntialias);
    font.setFixedPitch(true);
    font.setPixelSize(PointsToPixels(points));
    // Crisp pixels in exact palette colours, as a bitmap terminal font draws:
    // every pixel of a cell is either the text colour or the background.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferFullHinting);
    font.setKerning(false);
    return font;
}

QSize MeasureCell(const QFont& font) {
    const QFontMetrics fm(font);
    return {fm.horizontalAdvance(QLatin1Char('_')), fm.height()};
}

QFont MakeUiFont(const QString& family, int pixels, bool fixed) {
    QFont font(family);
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
