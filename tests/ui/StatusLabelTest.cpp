#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <string_view>

#include "screen/ScreenFont.h"
#include "ui/StatusLabel.h"
#include "ui/StraightPaint.h"
#include "ui/WidgetColours.h"

namespace velmora {
namespace {

QImage Pixels(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// A label drawn from kept glyphs looks exactly like a plain label with the
// same text and colours, and a text it cannot put together is painted the
// plain way.
TEST(StatusLabel, KeptGlyphsGiveThePlainLabelsPixels) {
    QWidget window;
    const QFont font = MakeUiFont(QStringLiteral("Courier New"), 11, true);
    ASSERT_TRUE(QFontInfo(font).fixedPitch()) << "the status row's face is fixed-pitch";
    StatusLabel pieces(QStringLiteral("00000"), QStringLiteral("0123456789.ms>in"), &window);
    QLabel plain(QStringLiteral("00000"), &window);
    plain.setIndent(0);
    for (QWidget* l : std::initializer_list<QWidget*>{&pieces, &plain}) {
        l->setFont(font);
        l->setContentsMargins(0, 0, 0, 0);
        SetBackground(l, 0x00FF00);
        l->setGeometry(0, 0, 35, 14);
    }
    const struct {
        const char* text;
        bool fromPieces;
    } rows[] = {
        {"000ms", true}, {"987ms", true}, {"12.3s", true},  {"60.9s", true},
        {">1min", true}, {"45.6s", true}, {"abcde", false}, {"1 2 3", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        pieces.Change(QString::fromLatin1(row.text));
        plain.setText(QString::fromLatin1(row.text));
        EXPECT_EQ(pieces.DrawsKeptGlyphs(), row.fromPieces);
        EXPECT_EQ(Pixels(pieces), Pixels(plain));
    }
    // Another fill, as the running mark blinks: proved again, and the same
    // pixels as a plain label of that colour.
    EXPECT_TRUE(pieces.ChangeFill(Qt::red));
    EXPECT_FALSE(pieces.ChangeFill(Qt::red));
    SetBackground(&plain, 0x0000FF);
    pieces.Change(QStringLiteral("33.3s"));
    plain.setText(QStringLiteral("33.3s"));
    EXPECT_TRUE(pieces.DrawsKeptGlyphs());
    EXPECT_EQ(Pixels(pieces), Pixels(plain));
    // Blinking, the same text in turn on either fill.
    for (int i = 0; i < 5; ++i) {
        const bool red = i % 2 == 1;
        pieces.ChangeFill(red ? Qt::red : Qt::green);
        SetBackground(&plain, red ? 0x0000FF : 0x00FF00);
        EXPECT_EQ(Pixels(pieces), Pixels(plain)) << i;
    }
    // Another face: the glyphs are worked out again, or not used.
    for (QWidget* l : std::initializer_list<QWidget*>{&pieces, &plain})
        l->setFont(MakeUiFont(QStringLiteral("Courier New"), 15, false));
    EXPECT_EQ(pieces.sizeHint(), plain.sizeHint());
    EXPECT_EQ(Pixels(pieces), Pixels(plain));
}

// Painted straight, the window on the display shows what Qt's own repaint
// shows; a label partly under another widget is left to Qt, so that the
// one on top stays whole.
TEST(StraightPaint, TheDisplayShowsWhatQtWouldPaint) {
    QWidget window;
    window.resize(200, 60);
    SetBackground(&window, 0x000000);
    StraightPaint straight(window);
    const QFont font = MakeUiFont(QStringLiteral("Courier New"), 11, true);
    StatusLabel open(QStringLiteral("00000"), QStringLiteral("0123456789.ms>in"), &window);
    StatusLabel covered(QStringLiteral("00000"), QStringLiteral("0123456789.ms>in"), &window);
    for (StatusLabel* l : {&open, &covered}) {
        l->setFont(font);
        SetBackground(l, 0x00FF00);
    }
    open.setGeometry(0, 0, 35, 14);
    covered.setGeometry(60, 0, 35, 14);
    QWidget lid(&window);
    SetBackground(&lid, 0xFF00FF);
    lid.setGeometry(80, 0, 40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const auto onDisplay = [&] {
        return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    };
    ASSERT_EQ(onDisplay(), Pixels(window));

    open.Change(QStringLiteral("12.3s"));
    open.ChangeFill(Qt::red);
    covered.Change(QStringLiteral("45.6s"));
    straight.Add(&open);
    straight.Add(&covered);
    straight.Add(&open);  // twice in one wake, painted once
    EXPECT_EQ(straight.Flush(), 1) << "the covered label is Qt's to paint";
    // Only the straight one is on the display before Qt's repaint runs.
    QImage now = onDisplay();
    EXPECT_EQ(now.copy(open.geometry()), Pixels(open));
    EXPECT_NE(now.copy(QRect(60, 0, 20, 14)), Pixels(covered).copy(0, 0, 20, 14));
    QTest::qWait(50);
    EXPECT_EQ(onDisplay(), Pixels(window));
    EXPECT_EQ(straight.Flush(), 0) << "nothing left over";

    // Grown, and again later, the label is painted whole at its new size,
    // each time with what it shows now, whether from its kept glyphs or, for
    // a text they cannot make, the plain way.
    for (const auto& [width, text] : {std::pair{50, "01.5s"}, std::pair{42, ">1min"}, std::pair{42, "a b c"}}) {
        open.resize(width, 14);
        QTest::qWait(50);
        open.Change(QString::fromLatin1(text));
        EXPECT_EQ(open.DrawsKeptGlyphs(), std::string_view(text) != "a b c") << text;
        straight.Add(&open);
        EXPECT_EQ(straight.Flush(), 1);
        EXPECT_EQ(onDisplay().copy(open.geometry()), Pixels(open)) << text;
    }
}

}  // namespace
}  // namespace velmora
