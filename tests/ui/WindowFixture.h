#pragma once
// The real main window under the offscreen platform, with a hand-set clock,
// a recording bell and message box, and no modal prompt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/CursorBlock.h"
#include "ui/MainWindow.h"
#include "ui/ScreenView.h"
#include "support/Pty.h"
#include "support/Support.h"
#include "screen/ScreenFont.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"
#include "ui/StatusLabel.h"

namespace velmora::test {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : term(clock, bell, messages.Fn()), commandWindow(term.Trace()), window(term, commandWindow) {
        QApplication::setQuitOnLastWindowClosed(false);
        // No modal prompt in a test: unless a test answers, it is cancelled.
        window.SetPortPrompt([](const std::string&, const std::vector<std::string>&) { return std::nullopt; });
        window.SetFileToSendDialog([](DialogSetup&) { return std::nullopt; });
        window.SetLogFileDialog([](DialogSetup&) { return std::nullopt; });
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QSize Cell() const { return term.Picture().Cell(); }
    // The window's timers run for `ms` while its clock moves on as much:
    // while data flows it paints at most once a frame of that clock.
    void Pass(int ms = 10) {
        clock.now += static_cast<uint32_t>(ms);
        QTest::qWait(ms);
    }
    void Type(const char* text) { QTest::keyClicks(&window, text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&window, key, mods); }
    // A press on the window over the screen, well clear of the panel.
    void Click(Qt::MouseButton button) {
        QTest::mouseClick(window.windowHandle(), button, {},
                          window.ScreenWidget()->geometry().bottomLeft() + QPoint(5, -5));
    }
    // Runs pump ticks until `done` holds, or a generous while has passed;
    // whether it holds. What the board sends reaches a tick only once the
    // kernel and the port's reader have handed it on, which a loaded
    // machine puts off: a single tick after a write is not enough.
    template <typename Done>
    bool TickUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            window.PumpTick();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // What the board receives while the window runs its ticks.
    std::string BoardReceives(test::Pty& pty, size_t n) {
        std::string got;
        for (int i = 0; i < 1000 && got.size() < n; ++i) {
            QTest::qWait(10);
            got += pty.Take();
        }
        return got;
    }
    QStringList Captions() const {
        QStringList out;
        for (auto* b :
             {window.Menu()->ConnectButton(), window.Menu()->LogButton(), window.Menu()->TextViewButton(),
              window.Menu()->PasteButton(), window.Menu()->SendFileButton(), window.Menu()->CommandWindowButton()})
            out << MainWindow::Caption(b);
        return out;
    }
    // The screen as the window shows it.
    QImage Shown() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect CellOnWindow(int col, int row) const {
        return QRect(window.ScreenWidget()->pos() + QPoint((col - 1) * Cell().width(), (row - 1) * Cell().height()),
                     Cell());
    }
    QRect CellOnBitmap(int col, int row) const {
        return QRect(QPoint((col - 1) * Cell().width(), (row - 1) * Cell().height()), Cell());
    }
    void CheckGeometry() {
        const QSize cell = Cell();
        EXPECT_EQ(cell, ScreenCell(term.Points()));
        EXPECT_EQ(window.StatusLabels().LastCharLabel()->height(), 14);
        EXPECT_EQ(window.ScreenWidget()->geometry(), QRect(0, 16, 80 * cell.width(), 24 * cell.height()));
        EXPECT_EQ(window.TextViewWidget()->geometry(), window.ScreenWidget()->geometry());
        EXPECT_EQ(window.BlockCursor()->size(), cell);
        EXPECT_EQ(window.Menu()->geometry(),
                  QRect(window.ScreenWidget()->width() / 2 - 425 / 2, window.ScreenWidget()->y() + 30, 425, 145));
        // The window is exactly the status row over the screen: nothing
        // stands beside the screen, and the pointer label's widest text over
        // the window fits above it.
        EXPECT_EQ(window.size(), QSize(80 * cell.width(), 16 + 24 * cell.height()));
        const QString widest = QStringLiteral("(%1,%2)").arg(QString(QString::number(window.width() - 1).size(), '0'),
                                                             QString(QString::number(window.height() - 1).size(), '0'));
        EXPECT_LE(window.StatusLabels().PointerLabel()->x() +
                      window.StatusLabels().PointerLabel()->fontMetrics().horizontalAdvance(widest),
                  window.width());
        for (QWidget* label : window.StatusLabels().Labels()) EXPECT_LE(label->geometry().right(), window.width() - 1);
    }

    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term;
    CommandWindow commandWindow;
    MainWindow window;
};

}  // namespace velmora::test
