#pragma once
// The real main window under the offscreen platform, with a hand-set clock,
// a recording bell and message box, and no modal prompt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "ui/MainWindow.h"
#include "ui/ScreenView.h"
#include "support/Pty.h"
#include "support/Support.h"
#include "screen/ScreenFont.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"

namespace velmora::test {

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : term(clock, bell, messages.Fn()), form2(term.trace), form1(term, form2) {
        QApplication::setQuitOnLastWindowClosed(false);
        // No modal prompt in a test: unless a test answers, it is cancelled.
        form1.InputQuery = [](const std::string&, const std::vector<std::string>&) { return std::nullopt; };
        form1.RunOpenDialog1 = [](DialogSetup&) { return std::nullopt; };
        form1.RunSaveDialog1 = [](DialogSetup&) { return std::nullopt; };
        form1.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form1));
    }
    QSize Cell() const { return term.screen.Cell(); }
    void Type(const char* text) { QTest::keyClicks(&form1, text); }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&form1, key, mods); }
    // A press on the window over the screen, well clear of the panel.
    void Click(Qt::MouseButton button) {
        QTest::mouseClick(form1.windowHandle(), button, {}, form1.Image1->geometry().bottomLeft() + QPoint(5, -5));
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
        for (auto* b : {form1.SpeedButton1, form1.SpeedButton2, form1.SpeedButton3, form1.SpeedButton4,
                        form1.SpeedButton5, form1.SpeedButton6})
            out << TForm1::Caption(b);
        return out;
    }
    // The screen as the window shows it.
    QImage Shown() { return form1.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QRect CellOnWindow(int col, int row) const {
        return QRect(form1.Image1->pos() + QPoint((col - 1) * Cell().width(), (row - 1) * Cell().height()), Cell());
    }
    QRect CellOnBitmap(int col, int row) const {
        return QRect(QPoint((col - 1) * Cell().width(), (row - 1) * Cell().height()), Cell());
    }
    void CheckGeometry() {
        const QSize cell = Cell();
        EXPECT_EQ(cell, ScreenCell(term.Points()));
        EXPECT_EQ(form1.Label1->height(), 14);
        EXPECT_EQ(form1.Image1->geometry(), QRect(0, 16, 80 * cell.width(), 24 * cell.height()));
        EXPECT_EQ(form1.Memo1->geometry(), form1.Image1->geometry());
        EXPECT_EQ(form1.Cursor->size(), cell);
        EXPECT_EQ(form1.Panel1->geometry(),
                  QRect(form1.Image1->width() / 2 - 425 / 2, form1.Image1->y() + 30, 425, 145));
        // The window is exactly the status row over the screen: nothing
        // stands beside the screen, and the pointer label's widest text over
        // the window fits above it.
        EXPECT_EQ(form1.size(), QSize(80 * cell.width(), 16 + 24 * cell.height()));
        const QString widest = QStringLiteral("(%1,%2)").arg(QString(QString::number(form1.width() - 1).size(), '0'),
                                                             QString(QString::number(form1.height() - 1).size(), '0'));
        EXPECT_LE(form1.Label10->x() + form1.Label10->fontMetrics().horizontalAdvance(widest), form1.width());
        for (QLabel* label : form1.StatusLabels) EXPECT_LE(label->geometry().right(), form1.width() - 1);
    }

    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term;
    TForm2 form2;
    TForm1 form1;
};

}  // namespace velmora::test
