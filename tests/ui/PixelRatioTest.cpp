// The status row and the block cursor as they reach the display, at the
// device pixel ratio this program was started with (ctest runs it at 1 and
// at 2 through QT_SCALE_FACTOR): every label shows what Qt's own label
// paints with the same font, colours and text at that ratio.
//
// The test main: headless unless the caller chose a display, on one
// desktop of 3840 x 2160 pixels, so that the largest font has room even at
// twice the scale.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "support/Support.h"
#include "ui/WindowFixture.h"
#include "ui/StatusRow.h"
#include "ui/WidgetColours.h"

namespace velmora {
namespace {

class PixelRatioTest : public test::WindowTest {
protected:
    qreal Ratio() const { return window.devicePixelRatioF(); }
    // What the window sends to the display, one device pixel for one: its
    // backing store, once the repaints are done.
    QImage OnDisplay() {
        QTest::qWait(50);
        QPaintDevice* store = window.backingStore()->paintDevice();
        if (store->devType() != QInternal::Image) {
            ADD_FAILURE() << "the backing store holds no image";
            return {};
        }
        return static_cast<QImage*>(store)->convertToFormat(QImage::Format_RGB32);
    }
    QRect InDevicePixels(const QRect& r) const { return QRect(r.topLeft() * Ratio(), r.size() * Ratio()); }
    // A label of Qt's own, set up as the status row sets its labels up,
    // painted at the window's ratio.
    QImage PlainLabel(const QWidget* like, const QString& text, Colour fill) {
        QLabel plain(text);
        plain.setFont(like->font());
        plain.setIndent(0);
        plain.setContentsMargins(0, 0, 0, 0);
        plain.setPalette(like->palette());
        SetBackground(&plain, fill);
        plain.resize(like->size());
        QImage image(plain.size() * Ratio(), QImage::Format_RGB32);
        image.setDevicePixelRatio(Ratio());
        image.fill(Qt::black);
        plain.render(&image);
        return image;
    }
    QTemporaryDir dir;
};

TEST_F(PixelRatioTest, TheStatusRowAndCursorLookAsQtPaintsThem) {
    const qreal ratio = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
    ASSERT_EQ(Ratio(), ratio) << "the window is at the ratio the test was started with";
    test::Pty pty;
    const QString log = dir.filePath("session.log");
    window.SetLogFileDialog([&](DialogSetup&) -> std::optional<std::string> { return log.toStdString(); });
    window.SetPortPrompt([&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
        return pty.Answer();
    });
    const auto press = [&](QPushButton* button) {
        Click(Qt::RightButton);
        QTest::mouseClick(button, Qt::LeftButton);
    };
    press(window.Menu()->ConnectButton());
    ASSERT_TRUE(term.Port().Connected());
    press(window.Menu()->LogButton());
    ASSERT_TRUE(term.Log().Logging());

    const QColor window_ = window.palette().color(QPalette::Window);
    const Colour windowColour = static_cast<Colour>(window_.red() | window_.green() << 8 | window_.blue() << 16);
    const StatusRow& row = window.StatusLabels();
    // Alt+1 and Alt+3: the row stays as it was while the screen grows.
    for (const Qt::Key size : {Qt::Key_1, Qt::Key_3}) {
        SCOPED_TRACE(size == Qt::Key_1 ? "Alt+1" : "Alt+3");
        Key(size, Qt::AltModifier);
        // A letter under the cursor, for it to show while unlit.
        const char under[] = "X";
        term.Screen().PutText(12, 7, std::span(reinterpret_cast<const uint8_t*>(under), 1));
        term.Screen().MoveCursor(12, 7);
        term.Screen().SetLastChar(65);
        term.Keys().last = 13;
        term.Keys().at = clock.now - 12345;
        term.Pump().SetLastRxTime(clock.now - 5000);
        // Two blinks: the running mark shows each of its colours once.
        for (const bool red : {true, false}) {
            window.Blink();
            if (window.BlinkPhase() != (red ? 1 : 0)) window.Blink();
            window.UpdateStatusRow();
            const QImage shown = OnDisplay();
            ASSERT_EQ(shown.size(), window.size() * ratio);
            const struct {
                QWidget* label;
                const char* text;
                Colour fill;
            } labels[] = {
                {row.LastCharLabel(), "065", windowColour},
                {row.RowLabel(), "row=07", windowColour},
                {row.ColLabel(), "col=12", windowColour},
                {row.LastKeyLabel(), "key=013", windowColour},
                {row.RxAgeLabel(), "05.0s", windowColour},
                {row.KeyAgeLabel(), "12.3s", windowColour},
                {row.RunningLabel(), "  running  ", red ? colours::kRed : colours::kLime},
                {row.LoggingLabel(), "  logging  ", 0x0080FF},
            };
            for (const auto& l : labels) {
                SCOPED_TRACE(l.text);
                SCOPED_TRACE(red ? "red" : "lime");
                ASSERT_TRUE(l.label->isVisible());
                const QImage plain = PlainLabel(l.label, QString::fromLatin1(l.text), l.fill);
                ASSERT_GT(test::ColoursIn(plain, plain.rect()).size(), 1u) << "its text shows";
                EXPECT_TRUE(test::SamePixels(shown, InDevicePixels(l.label->geometry()), plain, plain.rect()));
            }
            // The cursor: a red block while lit, the screen's cell under it
            // while not.
            const QRect cursor = InDevicePixels(window.BlockCursor()->geometry());
            ASSERT_EQ(window.BlockCursor()->geometry(), CellOnWindow(12, 7));
            if (window.BlockCursor()->Lit()) {
                EXPECT_EQ(test::ColoursIn(shown, cursor), std::set<Colour>{colours::kRed});
            } else {
                EXPECT_TRUE(
                    test::SamePixels(shown, cursor, term.Picture().Image(), InDevicePixels(CellOnBitmap(12, 7))));
            }
        }
    }
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELMORA_WIDE_SCREEN);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
