#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "ui/WindowFixture.h"
#include "ui/WindowSchedule.h"

namespace velmora {
namespace {

// The headless screens (see TestMain): a desktop at one device pixel per
// pixel, and a small laptop screen of 720 x 450 at two.
class DisplayTest : public test::WindowTest {
protected:
    QScreen* ScreenNamed(const QString& name) {
        for (QScreen* s : QGuiApplication::screens())
            if (s->name() == name) return s;
        return nullptr;
    }
    void MoveTo(const QString& name) {
        QScreen* s = ScreenNamed(name);
        ASSERT_NE(s, nullptr) << name.toStdString();
        window.windowHandle()->setScreen(s);
        window.move(s->availableGeometry().topLeft());
        QApplication::processEvents();
        ASSERT_EQ(window.screen(), s);
    }
    void ExpectWithinScreen() {
        EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()))
            << window.frameGeometry().width() << " x " << window.frameGeometry().height() << " on "
            << window.screen()->name().toStdString();
    }
};

TEST_F(DisplayTest, ADenseScreenShowsTheTextAtItsOwnPixels) {
    MoveTo("Laptop");
    EXPECT_EQ(window.ScreenWidget()->devicePixelRatioF(), 2.0);
    EXPECT_EQ(term.Picture().PixelRatio(), 2.0);
    // The board's coordinates stay in pixels of the screen.
    EXPECT_EQ(Cell(), QSize(8, 12));
    EXPECT_EQ(window.ScreenWidget()->size(), QSize(640, 288));
    EXPECT_EQ(term.Layer().DrawWidth(), 640);
    EXPECT_EQ(term.Layer().DrawHeight(), 288);
    EXPECT_EQ(term.Picture().DevicePixelSize(), QSize(1280, 576));

    const char text[] = "Sharp text: gjpqy_ 0123 \xC9\xCD\xBB";
    term.Screen().PutText(2, 1, std::span(reinterpret_cast<const uint8_t*>(text), sizeof text - 1));
    term.Layer().DrawInk(0, 255, 0, 1);
    term.Layer().DrawPlot(300, 100);
    window.ScreenWidget()->update();
    // What the window shows is the bitmap, one device pixel for one.
    const QImage shown = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.devicePixelRatio(), 2.0);
    const QImage bitmap = term.Picture().Image();
    const QPoint at = window.ScreenWidget()->pos() * 2;
    const QRect textRow(16, 0, 79 * 16, 24);  // beside the cursor block in cell (1, 1)
    EXPECT_TRUE(test::SamePixels(shown, textRow.translated(at), bitmap, textRow));
    // The graphics layer shows over it, where the board drew.
    EXPECT_EQ(test::ColoursIn(shown, QRect(at + QPoint(600, 200), QSize(2, 2))), std::set<Colour>{0x00FF00});
    EXPECT_TRUE(
        test::SamePixels(shown, QRect(at + QPoint(0, 300), QSize(1280, 276)), bitmap, QRect(0, 300, 1280, 276)));

    // Back on the desktop: one device pixel per pixel, the text as it was.
    MoveTo("Desktop");
    EXPECT_EQ(term.Picture().PixelRatio(), 1.0);
    EXPECT_EQ(term.Picture().DevicePixelSize(), QSize(640, 288));
    EXPECT_EQ(term.Screen().RowText(1).substr(1, sizeof text - 1), text);
}

TEST_F(DisplayTest, TheWindowStaysWithinItsScreen) {
    // On the desktop every size fits.
    for (int points : {14, 12, 9}) {
        window.Relayout(points);
        EXPECT_EQ(term.Points(), points);
        ExpectWithinScreen();
    }
    // A window at 14 points taken to the small screen takes the largest
    // font that fits it; a larger one is refused there.
    window.Relayout(14);
    MoveTo("Laptop");
    EXPECT_EQ(term.Points(), 9);
    ExpectWithinScreen();
    for (Qt::Key key : {Qt::Key_3, Qt::Key_2}) {
        QTest::keyClick(&window, key, Qt::AltModifier);
        EXPECT_EQ(term.Points(), 9) << "refused";
        EXPECT_EQ(Cell(), QSize(8, 12));
        ExpectWithinScreen();
    }
    // A window that would reach past the screen's edge as it grows is
    // moved back onto it.
    MoveTo("Desktop");
    window.move(1900 - window.frameGeometry().width() + 10, 700);
    QTest::keyClick(&window, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(term.Points(), 14);
    ExpectWithinScreen();
}

// A font size refused for want of room says so in a short note over the
// window, which asks for nothing and keeps no key from the board.
TEST_F(DisplayTest, ARefusedFontSizeSaysWhyInANoteThatAsksForNothing) {
    struct Row {
        Qt::Key key;
        const char* note;
    };
    MoveTo("Laptop");
    for (const Row r : {Row{Qt::Key_3, "The 14-point font does not fit on this screen."},
                        Row{Qt::Key_2, "The 12-point font does not fit on this screen."}}) {
        QToolTip::hideText();
        QTest::keyClick(&window, r.key, Qt::AltModifier);
        EXPECT_EQ(term.Points(), 9);
        EXPECT_TRUE(QToolTip::isVisible()) << r.note;
        EXPECT_EQ(QToolTip::text(), QString::fromUtf8(r.note));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Where it fits, the font changes and nothing is said.
    QToolTip::hideText();
    ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    MoveTo("Desktop");
    QTest::keyClick(&window, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(term.Points(), 14);
    EXPECT_FALSE(QToolTip::isVisible());
}

// Until the operator moves it, the command window stays beside the main
// window whenever the font changes the main window's size, shown or hidden
// meanwhile; once moved, it stays where the operator put it.
TEST_F(DisplayTest, TheCommandWindowKeepsBesideTheMainWindowUntilTheOperatorMovesIt) {
    MoveTo("Desktop");
    window.move(100, 50);
    const auto beside = [&] {
        const QRect main = window.frameGeometry(), own = commandWindow.frameGeometry();
        return own.left() == main.right() + 1 && own.top() == main.top() && !own.intersects(main);
    };
    window.ToggleCommandWindow();
    ASSERT_TRUE(commandWindow.isVisible());
    EXPECT_TRUE(beside());
    for (const Qt::Key key : {Qt::Key_2, Qt::Key_3, Qt::Key_1, Qt::Key_3}) {
        QTest::keyClick(&window, key, Qt::AltModifier);
        QApplication::processEvents();
        EXPECT_TRUE(beside()) << "at " << term.Points() << " points";
    }
    window.ToggleCommandWindow();
    ASSERT_FALSE(commandWindow.isVisible());
    QTest::keyClick(&window, Qt::Key_1, Qt::AltModifier);
    window.ToggleCommandWindow();
    EXPECT_TRUE(beside()) << "resized while hidden";

    // The operator puts it elsewhere: there it stays.
    const QPoint chosen(60, 700);
    commandWindow.move(chosen);
    QApplication::processEvents();
    for (const Qt::Key key : {Qt::Key_3, Qt::Key_1}) {
        QTest::keyClick(&window, key, Qt::AltModifier);
        QApplication::processEvents();
        EXPECT_EQ(commandWindow.pos(), chosen) << "at " << term.Points() << " points";
    }
    window.ToggleCommandWindow();
    window.ToggleCommandWindow();
    EXPECT_EQ(commandWindow.pos(), chosen);
}

// Where on the window's clock the screen view and the status row were
// painted: in Qt's repaint pass, or straight into the backing store.
class FramePaints : public QObject {
public:
    FramePaints(MainWindow& window, const test::ManualClock& clock) : window_(window), clock_(clock) {
        qApp->installEventFilter(this);
    }
    ~FramePaints() override { qApp->removeEventFilter(this); }
    // A straight flush paints the ages, the running mark or the cursor.
    void Look() {
        if (window_.Straight().Flushes() != straight_) status.push_back(clock_.now);
        straight_ = window_.Straight().Flushes();
    }
    std::vector<uint32_t> screen, status;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const auto& labels = window_.StatusLabels().Labels();
        if (watched == window_.ScreenWidget()) screen.push_back(clock_.now);
        else if (std::find(labels.begin(), labels.end(), watched) != labels.end()) status.push_back(clock_.now);
        return false;
    }

private:
    MainWindow& window_;
    const test::ManualClock& clock_;
    uint64_t straight_ = window_.Straight().Flushes();
};

// While a flood comes in, the screen and the status row are painted in
// the same passes, at most once a display frame of the window's clock; a
// byte after a pause is painted in the tick that takes it in, even just
// after the row painted something of its own.
TEST_F(DisplayTest, AFloodIsPaintedOnceAFrameAndAByteAfterAPauseAtOnce) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    const int frame = window.FrameInterval();
    ASSERT_EQ(frame, 17) << "a 60 Hz screen";
    for (int i = 0; i < 5; ++i) Pass(20);

    FramePaints paints(window, clock);
    const uint32_t start = clock.now;
    constexpr int kSteps = 150;
    for (int step = 0; step < kSteps; ++step) {
        // Each step a millisecond of the window's clock: bytes, a pump tick
        // and whatever else the window's events do, until they are shown.
        std::string chunk;
        for (int line = 0; line < 20; ++line)
            chunk += "step " + std::to_string(step) + " line " + std::to_string(line) + "\r\n";
        pty.Send(chunk);
        const std::string last = "step " + std::to_string(step) + " line 19";
        for (int i = 0; i < 20000 && term.Screen().RowText(term.Screen().Row() - 1).substr(0, last.size()) != last;
             ++i) {
            window.PumpTick();
            QCoreApplication::processEvents();
            paints.Look();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_EQ(term.Screen().RowText(term.Screen().Row() - 1).substr(0, last.size()), last);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        QCoreApplication::processEvents();
        paints.Look();
        clock.now += 1;
    }
    const uint32_t span = clock.now - start;
    // All paints of a pass share its moment; the moments are a frame apart.
    std::vector<uint32_t> moments = paints.screen;
    moments.insert(moments.end(), paints.status.begin(), paints.status.end());
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    EXPECT_LE(moments.size(), span / frame + 1) << "paints in " << span << " ms of the window's clock";
    for (size_t i = 1; i < moments.size(); ++i)
        EXPECT_GE(moments[i] - moments[i - 1], static_cast<uint32_t>(frame))
            << "two paints at " << moments[i - 1] << " and " << moments[i];
    EXPECT_GE(paints.screen.size(), span / frame / 2) << "the flood was shown as it came";
    for (const uint32_t at : paints.status)
        EXPECT_TRUE(std::find(paints.screen.begin(), paints.screen.end(), at) != paints.screen.end())
            << "the status row painted at " << at << " without the screen";

    // A pause; then the row paints the pointer's move, and a byte comes in
    // the same millisecond.
    for (int i = 0; i < 500 && window.PumpTimer()->isActive(); ++i) Pass(20);
    ASSERT_FALSE(window.PumpTimer()->isActive());
    clock.now += 1000;
    QTest::mouseMove(window.windowHandle(), window.ScreenWidget()->geometry().center() + QPoint(3, 3));
    for (int i = 0; i < 5000 && paints.status.back() != clock.now; ++i) {
        QTest::qWait(1);
        paints.Look();
    }
    ASSERT_EQ(paints.status.back(), clock.now) << "the pointer's move was painted";
    pty.Send("Z");
    for (int i = 0; i < 20000 && term.Screen().RowText(term.Screen().Row()).substr(0, 1) != "Z"; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(term.Screen().RowText(term.Screen().Row()).substr(0, 1), "Z");
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.screen.back(), clock.now) << "the byte waited for a frame";
}

// A burst that ends within a frame of its start is shown once the screen
// has stood still a moment, not when the frame is over: after its last
// piece nothing but the window's own timers runs, and the window's clock
// moves on by less than a frame.
TEST_F(DisplayTest, TheEndOfABurstIsShownOnceTheScreenStandsStillNotAFrameLater) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    const int frame = window.FrameInterval();
    FramePaints paints(window, clock);
    for (const int pieces : {2, 3, 6}) {
        SCOPED_TRACE(pieces);
        ASSERT_LT(pieces + WindowSchedule::kStillMs, frame);
        for (int i = 0; i < 500 && window.PumpTimer()->isActive(); ++i) Pass(20);
        ASSERT_FALSE(window.PumpTimer()->isActive());
        clock.now += 1000;
        const uint32_t start = clock.now;
        paints.screen.clear();
        // The pieces a millisecond of the window's clock apart, as a flood's.
        for (int p = 0; p < pieces; ++p) {
            if (p > 0) clock.now += 1;
            const std::string text = "burst of " + std::to_string(pieces) + ", piece " + std::to_string(p);
            pty.Send(text + "\r\n");
            ASSERT_TRUE(TickUntil(
                [&] { return term.Screen().RowText(term.Screen().Row() - 1).substr(0, text.size()) == text; }));
            QCoreApplication::processEvents();
        }
        ASSERT_FALSE(paints.screen.empty()) << "the first piece was shown at once";
        for (const uint32_t at : paints.screen) EXPECT_EQ(at, start) << "a piece was shown while more came";
        clock.now += WindowSchedule::kStillMs;
        for (int i = 0; i < 10000 && paints.screen.back() != clock.now; ++i) QTest::qWait(1);
        EXPECT_EQ(paints.screen.back(), clock.now) << "the last piece waited for the frame";
    }
}

// Bursts that follow each other within a frame: the first one's end goes
// up ahead of its frame, the next one's with the frame after that, so a
// line that hands its bytes on in small pieces is painted once a frame.
TEST_F(DisplayTest, OnlyOneBurstAFrameIsShownAheadOfItsFrame) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    const int frame = window.FrameInterval();
    for (int i = 0; i < 500 && window.PumpTimer()->isActive(); ++i) Pass(20);
    clock.now += 1000;
    FramePaints paints(window, clock);
    const auto take = [&](const std::string& text) {
        pty.Send(text + "\r\n");
        return TickUntil([&] { return term.Screen().RowText(term.Screen().Row() - 1).substr(0, text.size()) == text; });
    };
    const uint32_t start = clock.now;
    ASSERT_TRUE(take("first burst"));
    clock.now += 1;
    ASSERT_TRUE(take("first burst, its end"));
    clock.now += WindowSchedule::kStillMs;
    window.PumpTick();
    QCoreApplication::processEvents();
    const uint32_t firstEnd = clock.now;
    ASSERT_FALSE(paints.screen.empty());
    EXPECT_EQ(paints.screen.back(), firstEnd) << "the first burst's end waited for its frame";
    clock.now += 1;
    ASSERT_TRUE(take("second burst"));
    clock.now += WindowSchedule::kStillMs;
    window.PumpTick();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints.screen.back(), firstEnd) << "the second burst went up ahead of its frame too";
    clock.now = firstEnd + static_cast<uint32_t>(frame);
    for (int i = 0; i < 10000 && paints.screen.back() != clock.now; ++i) QTest::qWait(1);
    EXPECT_EQ(paints.screen.back(), clock.now) << "the second burst was not shown with the next frame";
    for (const uint32_t at : paints.screen) EXPECT_TRUE(at == start || at == firstEnd || at == clock.now) << at;
}

}  // namespace
}  // namespace velmora
