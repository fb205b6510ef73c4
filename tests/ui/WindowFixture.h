#pragma once
// The real main window under the offscreen platform, with a hand-set clock,
// a recording bell and message box, and no modal prompt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>
#include <string>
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
        window.askForPort = [](const std::string&, const std::vector<std::string>&) { return std::nullopt; };
        window.askForFileToSend = [](DialogSetup&) { return std::nullopt; };
        window.askForLogFile = [](DialogSetup&) { return std::nullopt; };
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QSize Cell() const { return term.Screen().Cell(); }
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
        QTest::mouseClick(window.windowHandle(), button, {}, window.screenView->geometry().bottomLeft() + QPoint(5, -5));
    }
    // What the board receives while the window runs its ticks.
    std::string BoardReceives(test::Pty& pty, size_t n) {
        std::string got;
        for (int i = 0; i < 300 && got.size() < n; ++i) {
            QTest::qWait(10);
            got += pty.Take();
        }
        return got;
    }
    QStringList Captions() const {
        QStringList out;
        for (auto* b : {window.menuPanel->connectButton, window.menuPanel->logButton, window.menuPanel->textViewButton, window.menuPanel->pasteButton,
                        window.menuPanel->sendFileButton, window.menuPanel->commandWindowButton})
            out << MainWindow::Caption(b);
        return out;
    }
    // The screen as the window shows it.
    QImage Shown() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect CellOnWindow(int col, int row) const {
        return QRect(window.screenView->pos() + QPoint((col - 1) * Cell().width(), (row - 1) * Cell().height()), Cell());
    }
    QRect CellOnBitmap(int col, int row) const {
        return QRect(QPoint((col - 1) * Cell().width(), (row - 1) * Cell().height()), Cell());
    }
    void CheckGeometry() {
        const QSize cell = Cell();
        EXPECT_EQ(cell, ScreenCell(term.Points()));
        EXPECT_EQ(window.statusRow->lastCharLabel->height(), 14);
        EXPECT_EQ(window.screenView->geometry(), QRect(0, 16, 80 * cell.width(), 24 * cell.height()));
        EXPECT_EQ(window.textView->geometry(), window.screenView->geometry());
        EXPECT_EQ(window.blockCursor->size(), cell);
        EXPECT_EQ(window.menuPanel->geometry(),
                  QRect(window.screenView->width() / 2 - 425 / 2, window.screenView->y() + 30, 425, 145));
        // The window is exactly the status row over the screen: nothing
        // stands beside the screen, and the pointer label's widest text over
        // the window fits above it.
        EXPECT_EQ(window.size(), QSize(80 * cell.width(), 16 + 24 * cell.height()));
        const QString widest = QStringLiteral("(%1,%2)").arg(QString(QString::number(window.width() - 1).size(), '0'),
                                                             QString(QString::number(window.height() - 1).size(), '0'));
        EXPECT_LE(window.statusRow->pointerLabel->x() + window.statusRow->pointerLabel->fontMetrics().horizontalAdvance(widest), window.width());
        for (QWidget* label : window.statusRow->labels) EXPECT_LE(label->geometry().right(), window.width() - 1);
    }

    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term;
    CommandWindow commandWindow;
    MainWindow window;
};

}  // namespace velmora::test
