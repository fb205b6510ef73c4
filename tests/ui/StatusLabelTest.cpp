#include <gtest/gtest.h>

#include <QFontInfo>
#include <QWidget>

#include "screen/ScreenFont.h"
#include "ui/StatusLabel.h"

namespace velmora {
namespace {

// A label drawn from kept glyphs looks exactly like a
// plain label with the same text, and a text it cannot put together is
// painted the plain way.
TEST(StatusLabel, KeptGlyphsGiveThePlainLabelsPixels) {
    QWidget window;
    const QFont font = MakeUiFont(QStringLiteral("Courier New"), 11, true);
    ASSERT_TRUE(QFontInfo(font).fixedPitch()) << "the status row's face is fixed-pitch";
    StatusLabel pieces(QStringLiteral("00000"), QStringLiteral("0123456789.ms>in"), &window);
    QLabel plain(QStringLiteral("00000"), &window);
    for (QLabel* l : {static_cast<QLabel*>(&pieces), &plain}) {
        l->setFont(font);
        l->setContentsMargins(0, 0, 0, 0);
        l->setIndent(0);
        l->setAutoFillBackground(true);
        l->setGeometry(0, 0, 35, 14);
    }
    const struct {
        const char* text;
        bool fromPieces;
    } rows[] = {
        {"000ms", true}, {"987ms", true}, {"12.3s", true}, {"60.9s", true},
        {">1min", true}, {"45.6s", true}, {"abcde", false}, {"1 2 3", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        pieces.setText(QString::fromLatin1(row.text));
        plain.setText(QString::fromLatin1(row.text));
        EXPECT_EQ(pieces.DrawsKeptGlyphs(), row.fromPieces);
        EXPECT_EQ(pieces.grab().toImage(), plain.grab().toImage());
    }
    // Another face: the glyphs are worked out again, or not used.
    for (QLabel* l : {static_cast<QLabel*>(&pieces), &plain}) l->setFont(MakeUiFont(QStringLiteral("Courier New"), 15, false));
    pieces.setText(QStringLiteral("33.3s"));
    plain.setText(QStringLiteral("33.3s"));
    EXPECT_EQ(pieces.grab().toImage(), plain.grab().toImage());
}

}  // namespace
}  // namespace velmora
