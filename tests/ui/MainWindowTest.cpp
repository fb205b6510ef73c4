/*
 * Drives the main window with synthetic keys, clicks and board bytes, then checks what reaches the
 * screen, the port, the panel, the status row and the log. Most of it runs on the shared fixture,
 * whose `window`, `term`, `clock`, `messages` and `commandWindow` belong to one session; the tests
 * about tick timing build their own session because they need a bell that watches it. A pseudo
 * terminal plays the board: text sent on it travels through port, pump and terminal to the screen,
 * and typed keys come back out of it. Ages and key times follow a clock set by hand, while Qt's
 * timers run in real time, so waits for ticks poll for the result up to a limit.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <poll.h>

#include "ui/WindowFixture.h"

namespace velmora {
namespace {

class MainWindowTest : public test::WindowTest {};

// Nothing is typed or connected first, so these are the values the other tests start from: cursor
// in the top-left cell, panel, text view and command window hidden, no port and no log.
TEST_F(MainWindowTest, StartsWithABlackScreenAndTheCursorHome) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora  (build: 20-August-2017)"));
    const Qt::WindowFlags f = window.windowFlags();
    EXPECT_TRUE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    CheckGeometry();
    EXPECT_EQ(window.BlockCursor()->pos(), window.ScreenWidget()->pos());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_FALSE(window.TextViewWidget()->isVisible());
    EXPECT_FALSE(commandWindow.isVisible());
    // These four labels depend on a connection, a log or a queued text, and at the start there is
    // none of them.
    for (QWidget* l :
         std::initializer_list<QWidget*>{window.StatusLabels().RxAgeLabel(), window.StatusLabels().RunningLabel(),
                                         window.StatusLabels().LoggingLabel(), window.StatusLabels().QueuedLabel()})
        EXPECT_FALSE(l->isVisible());

    const QImage shown = Shown();
    EXPECT_EQ(test::ColoursIn(shown, CellOnWindow(1, 1)), std::set<Colour>{colours::kRed}) << "a solid red block";
    // Uniting two rectangles gives the box around both, so this covers columns 2 to 80 of all 24
    // rows. Column 1 is left out because the red block stands there.
    EXPECT_EQ(test::ColoursIn(shown, CellOnWindow(2, 1) | CellOnWindow(80, 24)), std::set<Colour>{0});
    // The trailing slash is part of the expected value; `QDir::homePath()` returns the folder
    // without one.
    EXPECT_EQ(window.SendFileDialog().initialDir, QDir::homePath() + "/");
    EXPECT_EQ(window.LogDialog().initialDir, window.SendFileDialog().initialDir);
    EXPECT_EQ(window.SendFileDialog().filter,
              QStringLiteral("Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*"));
}

TEST_F(MainWindowTest, EachFontSizeGivesItsCellAndAWindowJustTheScreensWidth) {
    struct Row {
        int points;
        QSize cell;
    };
    // Points against cell size in pixels. With 80 columns and 24 rows, 9 points gives a screen of
    // 640 by 288, 12 points 880 by 384 and 14 points 1040 by 456.
    const Row rows[] = {{9, {8, 12}}, {12, {11, 16}}, {14, {13, 19}}};
    for (const Row& r : rows) {
        window.Relayout(r.points);
        QApplication::processEvents();
        CheckGeometry();
        EXPECT_EQ(Cell(), r.cell) << r.points;
        // What the window shows: the cursor block is one cell of red pixels,
        // in the top-left cell, and the screen below the status row is
        // black from the window's left edge to its right edge.
        const QImage shown = Shown();
        EXPECT_EQ(shown.width(), 80 * r.cell.width()) << r.points;
        // Starts as a null rectangle and grows to the box around every red pixel found. A stray
        // red pixel anywhere in the window would stretch it past one cell and fail the comparison.
        QRect red;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (FromQRgb(shown.pixel(x, y)) == colours::kRed) red |= QRect(x, y, 1, 1);
        // The top edge is at y 16 for each font size: the status row above the screen keeps its
        // height while the cells grow.
        EXPECT_EQ(red, QRect(QPoint(0, 16), r.cell)) << r.points;
        EXPECT_EQ(
            test::ColoursIn(shown, QRect(r.cell.width(), 16, shown.width() - r.cell.width(), shown.height() - 16)),
            std::set<Colour>{0})
            << r.points;
    }
    // The size query at 9 points: the screen the board draws for.
    window.Relayout(9);
    // 80 columns of 8 pixels and 24 rows of 12. The loop above ended at 14 points, so the layout
    // has to go back to 9 before these numbers hold.
    EXPECT_EQ(term.Layer().DrawWidth(), 640);
    EXPECT_EQ(term.Layer().DrawHeight(), 288);
}

// With no port, typing is shown locally. Return goes back to column 1 without a line feed, so "de"
// starts on top of "abc" in row 1. Tab then moves to column 9, where "f" lands, leaving the cursor
// on column 10; the "e" and the old "c" are both gone by then.
TEST_F(MainWindowTest, TypedCharactersAreShownWhileNoPortIsOpen) {
    clock.now = 4242;
    Type("abc");
    Key(Qt::Key_Return);
    Type("de");
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Tab);
    Type("f");
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 12), "d       f   ");
    EXPECT_EQ(term.Screen().Col(), 10);
    EXPECT_EQ(term.Screen().Row(), 1);
    EXPECT_EQ(term.Keys().last, 'f');
    EXPECT_EQ(term.Keys().at, 4242u);
    EXPECT_TRUE(term.Outgoing().Empty());
    // The window paints what the screen bitmap holds.
    QTest::qWait(30);
    // The grab is taken after a short wait in the event loop, so that repaints still pending from
    // the typing have had time to run.
    const QImage shown = Shown();
    EXPECT_TRUE(test::SamePixels(shown, CellOnWindow(9, 1), term.Picture().Image(), CellOnBitmap(9, 1)));
    // Comparing the two cells alone would also pass if both were blank. Finding white as well as
    // black proves the "f" of column 9 was really drawn.
    EXPECT_EQ(test::ColoursIn(shown, CellOnWindow(9, 1)), (std::set<Colour>{0xFFFFFF, 0}));
}

// Follows typed characters through three states of one session: connected, they go to the port;
// while a text is queued, they are dropped; after the port closes, they go to the screen.
TEST_F(MainWindowTest, TypingGoesToThePortWhenConnectedAndIsDroppedWhileSending) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    Type("ab");
    Key(Qt::Key_Return);
    // Each key is on the wire before its handler returns.
    EXPECT_TRUE(term.Outgoing().Empty());
    EXPECT_EQ(pty.TakeAtLeast(3, 10000), "ab\r");
    // Nothing is echoed locally while connected. The screen would change only if the board sent
    // the characters back, and this one does not.
    EXPECT_EQ(term.Screen().RowText(1), std::string(80, ' '));

    term.QueueForSending("queued");
    clock.now = 777;
    Type("z");
    // A dropped key still counts as typed: "z" is kept out of the outgoing bytes, yet the last key
    // and its time are updated.
    EXPECT_EQ(term.Outgoing().Text().find('z'), std::string::npos);
    EXPECT_EQ(term.Keys().last, 'z');
    EXPECT_EQ(term.Keys().at, 777u);
    // Closing the port ends the text: nothing waits for a port, and what
    // is typed now shows on the screen.
    term.Port().Close();
    EXPECT_FALSE(term.Paced().Active());
    Type("y");
    EXPECT_EQ(term.Screen().RowText(1), "y" + std::string(79, ' '));
}

// Only "q" moves the cursor, from column 1 to 2, and it stays the last key: Alt, F10 and Alt+B
// leave no trace in the key state here.
TEST_F(MainWindowTest, AltAndF10TypeNothingAndOpenNothing) {
    Type("q");
    Key(Qt::Key_Alt, Qt::AltModifier);
    Key(Qt::Key_F10);
    Key(Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(term.Screen().Col(), 2);
    EXPECT_EQ(term.Keys().last, 'q');
    EXPECT_FALSE(window.Menu()->isVisible());
}

// Captions are worked out on a press from the port, the log and the command window. The first half
// checks them with all three off, the second with all three on.
TEST_F(MainWindowTest, RightClickOpensThePanelWithCaptionsFromTheState) {
    Click(Qt::LeftButton);
    Click(Qt::MiddleButton);
    EXPECT_FALSE(window.Menu()->isVisible());
    Click(Qt::RightButton);
    EXPECT_TRUE(window.Menu()->isVisible());
    EXPECT_EQ(Captions(), (QStringList{"CONNECT", "LOG\rto file", "show as text\rwindow", "paste from\rclipboard",
                                       "load from\rtext file", "show command\rwindow"}));
    EXPECT_EQ(window.Menu()->ConnectButton()->text(), QStringLiteral("CONNECT"));
    // A caption holds a carriage return between its two lines, while the button's own text needs a
    // newline to break there. That is why `Captions()` and `text()` are compared with different
    // strings.
    EXPECT_EQ(window.Menu()->LogButton()->text(), QStringLiteral("LOG\nto file")) << "two lines on the button";
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.Menu()->isVisible());

    QTemporaryDir dir;
    ASSERT_TRUE(term.Log().Open(dir.filePath("x.log").toStdString()));
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    commandWindow.show();
    Click(Qt::LeftButton);  // captions follow every press, the panel stays shut
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_EQ(Captions(), (QStringList{"DISCONNECT", "STOP\rlogging", "show as text\rwindow", "paste from\rclipboard",
                                       "load from\rtext file", "hide command\rwindow"}));
    commandWindow.hide();
}

TEST_F(MainWindowTest, PressesOnStatusLabelsAndCursorOpenNoPanel) {
    // The click goes to the native window, not to a chosen widget, so Qt finds the widget under
    // the point as it would for a real pointer. Sent straight to the screen, it would not show
    // what the label or the cursor block does with a press.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {},
                      window.StatusLabels().RowLabel()->geometry().center());
    ASSERT_TRUE(window.BlockCursor()->Lit());
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, window.BlockCursor()->geometry().center());
    EXPECT_FALSE(window.Menu()->isVisible());
    // Unlit, the cursor is not there for the pointer: the press is on the screen.
    while (window.BlockCursor()->Lit()) window.Blink();
    // The same point as two clicks earlier. Only the block's lit state differs, so that alone
    // decides whether the press gets through to the screen.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, window.BlockCursor()->geometry().center());
    EXPECT_TRUE(window.Menu()->isVisible());
}

// The cursor on column 5 and "d" as the last key show that neither the "x", the Left, the F1 nor
// the Enter got past the open panel.
TEST_F(MainWindowTest, EnterClosesThePanelWithoutTypingACarriageReturn) {
    Type("abcd");
    Click(Qt::RightButton);
    ASSERT_TRUE(window.Menu()->isVisible());
    Type("x");
    Key(Qt::Key_Left);
    Key(Qt::Key_F1);
    EXPECT_TRUE(window.Menu()->isVisible()) << "other keys leave it open";
    Key(Qt::Key_Return);
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_EQ(term.Screen().Col(), 5);
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 5), "abcd ");
    EXPECT_EQ(term.Keys().last, 'd');
}

TEST_F(MainWindowTest, TheMenuKeyOpensThePanelWithNothingHighlightedAndEnterClosesIt) {
    int asked = 0;
    // Counts how often a port is asked for and answers each time with a cancel. The count has to
    // stay at 0 to the end, through closing the panel and through disconnecting.
    window.SetPortPrompt([&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
        ++asked;
        return std::nullopt;
    });
    // Not connected: Menu then Enter asks for no port.
    Key(Qt::Key_Menu);
    ASSERT_TRUE(window.Menu()->isVisible());
    EXPECT_EQ(window.Menu()->Highlighted(), -1);
    EXPECT_FALSE(window.Menu()->HighlightFrame()->isVisible());
    EXPECT_EQ(window.Menu()->MenuCaption()->text(), QStringLiteral("ENTER or ESC: close"));
    // With no button highlighted, Enter only closes the panel. Had the connect button been
    // highlighted from the start, this key would have asked for a port, and in the connected part
    // below it would have cut the line.
    Key(Qt::Key_Return);
    EXPECT_FALSE(window.Menu()->isVisible()) << "Enter closes the panel, as its caption says";
    EXPECT_EQ(asked, 0) << "Enter pressed no button";
    EXPECT_EQ(term.Screen().Col(), 1) << "and typed no CR";

    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    commandWindow.show();
    // Shift+F10 is a key for the device: it keeps sending its sequence.
    Key(Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_FALSE(window.Menu()->isVisible());
    // Takes the Shift+F10 bytes off the line before the loop, so that the later read of "k" sees
    // only what was sent after them.
    EXPECT_EQ(pty.TakeAtLeast(5, 10000), "\x1B[34~");
    for (const Qt::Key close : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        Key(Qt::Key_Menu);
        ASSERT_TRUE(window.Menu()->isVisible()) << close;
        EXPECT_TRUE(term.Outgoing().Empty()) << "nothing goes to the board";
        EXPECT_EQ(Captions(), (QStringList{"DISCONNECT", "LOG\rto file", "show as text\rwindow",
                                           "paste from\rclipboard", "load from\rtext file", "hide command\rwindow"}))
            << "the captions are refreshed as for a right click";
        EXPECT_EQ(window.Menu()->Highlighted(), -1) << close;
        EXPECT_FALSE(window.Menu()->HighlightFrame()->isVisible());
        Key(close);
        EXPECT_FALSE(window.Menu()->isVisible()) << close;
        EXPECT_TRUE(term.Port().Connected()) << "Menu then " << close << " leaves the port open";
        EXPECT_TRUE(term.Outgoing().Empty()) << "the key in the panel goes nowhere";
    }
    // The first move marks the first button; drawn around it, on screen.
    Key(Qt::Key_Menu);
    // The first move only marks button 0 and does not step past it; the second Right would go on
    // to button 1.
    Key(Qt::Key_Right);
    EXPECT_EQ(window.Menu()->Highlighted(), 0);
    const QWidget* frame = window.Menu()->HighlightFrame();
    EXPECT_TRUE(frame->isVisible());
    // Containing the button's rectangle without being equal to it means the frame is larger than
    // the button, so its edge is not hidden behind it.
    EXPECT_TRUE(frame->geometry().contains(window.Menu()->ConnectButton()->geometry()));
    EXPECT_NE(frame->geometry(), window.Menu()->ConnectButton()->geometry());
    Key(Qt::Key_Escape);
    EXPECT_TRUE(term.Port().Connected());
    Type("k");
    // Bytes arrive in order, so anything sent by the Menu key, the arrow or Esc would stand ahead
    // of the "k" and be read here in its place.
    EXPECT_EQ(pty.TakeAtLeast(1, 10000), "k") << "the Menu key and Esc sent nothing before it";
    // Marked, Enter presses it: the port closes.
    Key(Qt::Key_Menu);
    // Tab marks button 0, the connect button, and Return presses it. As the port is open, that
    // means disconnect.
    Key(Qt::Key_Tab);
    Key(Qt::Key_Return);
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_FALSE(term.Port().Connected());
    EXPECT_EQ(asked, 0) << "disconnecting asks nothing";
    commandWindow.hide();
}

// The highlight wraps at the edges. From button 0, Down and Up both reach 3, as there are only two
// rows, and Left goes to 5. Seven Rights end on 0 again: the first marks 0, the next six pass 1,
// 2, 3, 4, 5 and return. Four Tabs give 0, 1, 2, 3.
TEST_F(MainWindowTest, ArrowsAndTabMoveTheHighlightAroundTheSixButtons) {
    // The buttons: 0 1 2 over 3 4 5. Each row: the keys pressed after the
    // Menu key, and the button highlighted then.
    struct Row {
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        // The index of the button expected to be highlighted after the keys, or -1 when nothing
        // is.
        int highlighted;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    // The first move of any kind marks the first button; the moves after it
    // step from there.
    const Row rows[] = {
        {{}, -1},
        {{{Qt::Key_Right, none}}, 0},
        {{{Qt::Key_Left, none}}, 0},
        {{{Qt::Key_Right, none}, {Qt::Key_Right, none}}, 1},
        {{{Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_Right, none}}, 2},
        {{{Qt::Key_Down, none}, {Qt::Key_Down, none}}, 3},
        {{{Qt::Key_Down, none}, {Qt::Key_Down, none}, {Qt::Key_Right, none}}, 4},
        {{{Qt::Key_Up, none}, {Qt::Key_Up, none}}, 3},
        {{{Qt::Key_Left, none}, {Qt::Key_Left, none}}, 5},
        {{{Qt::Key_Right, none}, {Qt::Key_Right, none}, {Qt::Key_Left, none}}, 0},
        {{{Qt::Key_Tab, none}, {Qt::Key_Tab, none}, {Qt::Key_Tab, none}, {Qt::Key_Tab, none}}, 3},
        {{{Qt::Key_Backtab, Qt::ShiftModifier}, {Qt::Key_Backtab, Qt::ShiftModifier}}, 5},
        {{{Qt::Key_Tab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::ShiftModifier}}, 4},
        {{{Qt::Key_Right, none},
          {Qt::Key_Right, none},
          {Qt::Key_Right, none},
          {Qt::Key_Right, none},
          {Qt::Key_Right, none},
          {Qt::Key_Right, none},
          {Qt::Key_Right, none}},
         0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Each row opens the panel afresh, and the Esc at the end of the loop body drops the
        // highlight, so no row starts from the button the one before it reached.
        Key(Qt::Key_Menu);
        ASSERT_TRUE(window.Menu()->isVisible()) << i;
        // Qt turns Shift+Tab into Backtab before the window sees it.
        for (const auto& [key, mods] : rows[i].keys) Key(key == Qt::Key_Tab && mods ? Qt::Key_Backtab : key, mods);
        EXPECT_EQ(window.Menu()->Highlighted(), rows[i].highlighted) << "row " << i;
        EXPECT_EQ(window.Menu()->HighlightFrame()->isVisible(), rows[i].highlighted >= 0) << "row " << i;
        if (rows[i].highlighted >= 0) {
            // The index is used only after the check that it is 0 or more; -1 cast to `size_t`
            // would be a huge index.
            const QPushButton* b = window.Menu()->Buttons()[static_cast<size_t>(rows[i].highlighted)];
            // The frame reaches 3 pixels past the button on each side.
            EXPECT_EQ(window.Menu()->HighlightFrame()->geometry(), b->geometry().adjusted(-3, -3, 3, 3)) << "row " << i;
        }
        EXPECT_TRUE(window.Menu()->isVisible()) << "moving keeps the panel open";
        Key(Qt::Key_Escape);
        EXPECT_FALSE(window.Menu()->isVisible());
    }
    EXPECT_EQ(term.Screen().Col(), 1) << "no key typed anything";
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 2), "  ");
}

TEST_F(MainWindowTest, EnterOrSpacePressesTheHighlightedButton) {
    // Enter: "show as text window", two to the right of the first button.
    Type("ab");
    Key(Qt::Key_Menu);
    // The three Rights mark 0, then 1, then 2, the text view's button.
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Key(Qt::Key_Return);
    EXPECT_FALSE(window.Menu()->isVisible());
    ASSERT_TRUE(window.TextViewWidget()->isVisible()) << "the Enter that pressed the button leaves the text view open";
    // The view is filled from the screen when the button opens it, so it begins with the "ab"
    // typed before and the blank cell after it.
    EXPECT_TRUE(window.TextViewWidget()->toPlainText().startsWith(QStringLiteral("ab ")));
    QTest::keyClick(window.TextViewWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.TextViewWidget()->isVisible());

    // Space: the command window's button, below the text view's.
    Key(Qt::Key_Menu);
    // The first Left marks button 0, the second wraps round to 5.
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_EQ(window.Menu()->Highlighted(), 5);
    Key(Qt::Key_Space);
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_TRUE(commandWindow.isVisible());
    Key(Qt::Key_Menu);
    // The command window was shown by the Space above, so the caption has turned into "hide" when
    // the panel opens again.
    EXPECT_EQ(Captions()[5], QStringLiteral("hide command\rwindow"));
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    Key(Qt::Key_Enter);
    EXPECT_FALSE(commandWindow.isVisible());
    // Column 3 follows from "ab" alone. The arrows, the Space and the Enters stayed inside the
    // panel.
    EXPECT_EQ(term.Screen().Col(), 3) << "nothing typed while the panel was open";
    EXPECT_EQ(term.Keys().last, 'b');
}

TEST_F(MainWindowTest, OpenedWithTheMouseNoButtonIsHighlightedUntilAnArrow) {
    Click(Qt::RightButton);
    ASSERT_TRUE(window.Menu()->isVisible());
    EXPECT_EQ(window.Menu()->Highlighted(), -1);
    EXPECT_FALSE(window.Menu()->HighlightFrame()->isVisible());
    // Space and Enter differ when nothing is highlighted: Space leaves the panel open, Enter
    // closes it. With a button highlighted, both press it.
    Key(Qt::Key_Space);
    EXPECT_TRUE(window.Menu()->isVisible()) << "Space with nothing highlighted does nothing";
    Key(Qt::Key_Return);
    EXPECT_FALSE(window.Menu()->isVisible()) << "Enter with nothing highlighted closes the panel";
    EXPECT_FALSE(window.TextViewWidget()->isVisible());
    EXPECT_FALSE(commandWindow.isVisible());

    Click(Qt::RightButton);
    Key(Qt::Key_Tab);
    EXPECT_EQ(window.Menu()->Highlighted(), 0) << "the first move highlights the first button";
    Key(Qt::Key_Down);
    // Down from button 0 lands on 3, the button right below it in the grid of three by two.
    EXPECT_EQ(window.Menu()->Highlighted(), 3);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.Menu()->isVisible());
    Click(Qt::RightButton);
    EXPECT_EQ(window.Menu()->Highlighted(), -1) << "closing drops the highlight";
    Key(Qt::Key_Escape);
}

TEST_F(MainWindowTest, TheScreensTipSaysWhereTheMenuIs) {
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The tip the pointer resting at `at` (on the window) brings up, empty
    // for none.
    const auto tipAt = [&](QPoint at) {
        // A tip fades out a moment after it is told to go.
        QToolTip::hideText();
        // Without this wait a tip left over from an earlier call could still be visible and be
        // taken for the answer to this one.
        for (int i = 0; i < 300 && QToolTip::isVisible(); ++i) QTest::qWait(10);
        // The event carries the point twice, in window and in global coordinates, and both must
        // mean the same spot. `at` is relative to the window because the event is sent to the
        // window itself.
        QHelpEvent help(QEvent::ToolTip, at, window.mapToGlobal(at));
        QApplication::sendEvent(&window, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QString tip = QStringLiteral("Right-click or press the Menu key for the menu");
    const QRect screen = window.ScreenWidget()->geometry();
    // Half the height plus a third of it: about five sixths of the way down the screen.
    EXPECT_EQ(tipAt(screen.center() + QPoint(0, screen.height() / 3)), tip) << "over the screen";
    // Three cells to the right, which keeps the point clear of the cursor block in column 1.
    EXPECT_EQ(tipAt(screen.topLeft() + QPoint(3 * Cell().width(), 2)), tip) << "at the screen's top";
    EXPECT_EQ(tipAt(window.StatusLabels().RowLabel()->geometry().center()), QString())
        << "the status row opens no menu";
    Click(Qt::RightButton);
    ASSERT_TRUE(window.Menu()->isVisible());
    // The same point is tried again once the panel is closed and gives the tip then, so it is the
    // open panel that holds the tip back and not the place.
    EXPECT_EQ(tipAt(screen.bottomLeft() + QPoint(5, -5)), QString()) << "the menu is open already";
    Key(Qt::Key_Escape);
    EXPECT_EQ(tipAt(screen.bottomLeft() + QPoint(5, -5)), tip);
    // Up when the Menu key opens the panel, the tip goes: the panel is the
    // answer to it, and it would cover the panel.
    Key(Qt::Key_Menu);
    ASSERT_TRUE(window.Menu()->isVisible());
    // The tip fades out, so its end is waited for; looking at once could still find it visible.
    for (int i = 0; i < 300 && QToolTip::isVisible(); ++i) QTest::qWait(10);
    EXPECT_FALSE(QToolTip::isVisible());
    Key(Qt::Key_Escape);
    QToolTip::hideText();
}

TEST_F(MainWindowTest, EveryButtonClosesThePanelButSendingHoldsPasteAndLoad) {
    QPushButton* buttons[] = {window.Menu()->ConnectButton(),  window.Menu()->LogButton(),
                              window.Menu()->TextViewButton(), window.Menu()->PasteButton(),
                              window.Menu()->SendFileButton(), window.Menu()->CommandWindowButton()};
    for (QPushButton* b : buttons) {
        Click(Qt::RightButton);
        ASSERT_TRUE(window.Menu()->isVisible());
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(window.Menu()->isVisible()) << b->objectName().toStdString();
        // The text view's button leaves the view open, and it has to be closed again so that the
        // next right click finds the plain screen.
        if (window.TextViewWidget()->isVisible()) QTest::keyClick(window.TextViewWidget(), Qt::Key_Escape);
    }
    // The last button of the loop opened the command window.
    commandWindow.hide();
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.QueueForSending("ab\rcdef"));
    // The clock is put 61 ms past the last received byte and one tick is run, which releases the
    // first line, "ab" and its carriage return. The clock is not moved after that, and "cdef" is
    // still waiting when the buttons are clicked.
    clock.now = term.Pump().LastRxTime() + 61;
    term.Pump().Tick();
    ASSERT_EQ(pty.TakeAtLeast(3, 10000), "ab\r");
    for (QPushButton* b : {window.Menu()->PasteButton(), window.Menu()->SendFileButton()}) {
        // For the second button the panel is still open from the first round, and the right click
        // must leave it so.
        Click(Qt::RightButton);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(window.Menu()->isVisible()) << b->objectName().toStdString();
    }
    // Three of the seven queued bytes went. Neither click restarted, replaced or ended the text.
    EXPECT_EQ(term.Paced().SentBytes(), 3u);
}

TEST_F(MainWindowTest, EnterOrEscClosesTheTextView) {
    // The view is opened by hand here. A closed view is disabled, as the checks after Esc show, so
    // it must be enabled before it can take the keys that close it.
    window.TextViewWidget()->setEnabled(true);
    window.TextViewWidget()->setPlainText(QStringLiteral("snapshot"));
    window.TextViewWidget()->show();
    window.TextViewWidget()->raise();
    Type("a");
    // `Type` sends its key to the main window, where it is dropped while the view is open, so the
    // cursor stays on column 1.
    EXPECT_EQ(term.Screen().Col(), 1) << "typing waits while the view is open";
    QTest::keyClick(window.TextViewWidget(), Qt::Key_A);
    EXPECT_TRUE(window.TextViewWidget()->isVisible());
    QTest::keyClick(window.TextViewWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.TextViewWidget()->isVisible());
    EXPECT_FALSE(window.TextViewWidget()->isEnabled());
    // Closing also empties the view, so an old snapshot does not stay in it.
    EXPECT_TRUE(window.TextViewWidget()->toPlainText().isEmpty());
    EXPECT_TRUE(term.Outgoing().Empty());
}

// A new font size starts an empty screen and an empty layer of the new pixel size with the cursor
// home, but the pen is kept. Text and drawing made before the change are lost.
TEST_F(MainWindowTest, RelayoutRebuildsForTheNewCellAndKeepsColours) {
    const QSize small = window.size();
    const QSize cell9 = Cell();
    Type("xyz");
    term.Screen().SetPen({.fore = 1, .back = 4});
    {
        // The painter lives in its own block so that it has finished with the bitmap before the
        // layer is used again.
        QPainter p(&term.Layer().Bitmap());
        p.fillRect(10, 10, 30, 30, Qt::green);
    }
    // Painting straight into the bitmap goes past the layer's own drawing calls, so the changed
    // area has to be reported by hand.
    term.Layer().MarkDrawn(QRect(10, 10, 30, 30));

    window.Relayout(12);
    EXPECT_GT(Cell().width(), cell9.width());
    EXPECT_GT(Cell().height(), cell9.height());
    CheckGeometry();
    EXPECT_GT(window.height(), small.height());
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(term.Screen().RowText(r), std::string(80, ' '));
    // The whole picture has the colour of background 4, taken from the kept pen, and not the black
    // of a fresh start.
    EXPECT_EQ(test::ColoursIn(term.Picture().Image(), term.Picture().Image().rect()), std::set<Colour>{0x800000});
    EXPECT_EQ(term.Layer().Bitmap().size(), term.Picture().PixelSize());
    EXPECT_EQ(test::ColoursIn(term.Layer().Bitmap(), term.Layer().Bitmap().rect()), std::set<Colour>{0});
    EXPECT_EQ(term.Screen().Col(), 1);
    EXPECT_EQ(term.Screen().Row(), 1);
    EXPECT_EQ(term.Screen().Pen().fore, 1);

    Type("a");
    // A character typed after the change uses both halves of the kept pen: foreground 1 for the
    // glyph and background 4 around it.
    EXPECT_EQ(test::ColoursIn(term.Picture().Image(), CellOnBitmap(1, 1)), (std::set<Colour>{0x0000FF, 0x800000}));

    window.Relayout(9);
    // Going back to 9 points has to give exactly the first size, so nothing may add up from one
    // layout to the next.
    EXPECT_EQ(window.size(), small);
    CheckGeometry();
}

TEST_F(MainWindowTest, TheGraphicsLayerShowsOverTheTextExceptWhereBlack) {
    Type("MMMM");
    const QRect c2 = CellOnBitmap(2, 1);
    {
        QPainter p(&term.Layer().Bitmap());
        // Only the upper half of the second cell is painted. At the starting size of 8 by 12
        // pixels that is six rows of green over the "M".
        p.fillRect(QRect(c2.topLeft(), QSize(c2.width(), c2.height() / 2)), QColor(0, 255, 0));
    }
    term.Layer().MarkDrawn(c2);
    const QImage shown = Shown();
    const QRect top(CellOnWindow(2, 1).topLeft(), QSize(c2.width(), c2.height() / 2));
    // Green alone, with no white left: where the layer is not black it hides the glyph completely.
    EXPECT_EQ(test::ColoursIn(shown, top), std::set<Colour>{0x00FF00});
    const QRect rest = CellOnWindow(3, 1);
    // The cell beside it was not painted, so the layer is black there and the window shows the
    // text picture pixel for pixel.
    EXPECT_TRUE(test::SamePixels(shown, rest, term.Picture().Image(), CellOnBitmap(3, 1)));
    EXPECT_EQ(test::ColoursIn(shown, rest), (std::set<Colour>{0xFFFFFF, 0}));
}

TEST_F(MainWindowTest, TheSixthButtonShowsAndHidesTheCommandWindow) {
    Click(Qt::RightButton);
    QTest::mouseClick(window.Menu()->CommandWindowButton(), Qt::LeftButton);
    EXPECT_TRUE(commandWindow.isVisible());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_EQ(MainWindow::Caption(window.Menu()->CommandWindowButton()), QStringLiteral("hide command\rwindow"));

    // Received sequences appear in it by the next tick.
    term.Receive(reinterpret_cast<const uint8_t*>("\x1B[2J\x1B[?"), 7);
    const QString traced = QStringLiteral("000001  PASS: <ESC>[2J\n000002  FAIL: <ESC>[?");
    // The trace reaches the command window's text on a later tick, so the loop lets ticks pass
    // until the text matches or the limit is reached.
    for (int i = 0; i < 1000 && commandWindow.TraceView()->toPlainText() != traced; ++i) Pass();
    EXPECT_EQ(commandWindow.TraceView()->toPlainText(),
              QStringLiteral("000001  PASS: <ESC>[2J\n000002  FAIL: <ESC>[?"));

    Click(Qt::RightButton);
    EXPECT_EQ(MainWindow::Caption(window.Menu()->CommandWindowButton()), QStringLiteral("hide command\rwindow"));
    QTest::mouseClick(window.Menu()->CommandWindowButton(), Qt::LeftButton);
    EXPECT_FALSE(commandWindow.isVisible());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_EQ(MainWindow::Caption(window.Menu()->CommandWindowButton()), QStringLiteral("show command\rwindow"));
    // The same kind of input as before, a sequence of three bytes, but the command window is now
    // hidden and the count stays at the two lines from earlier.
    term.Receive(reinterpret_cast<const uint8_t*>("\x1B[H"), 3);
    EXPECT_EQ(term.Trace().TraceCount(), 2) << "nothing is traced while it is hidden";
}

// The prompt opens over no menu: the panel is closed before it is asked
// for the port, each time it is asked, from a click or from the keyboard.
TEST_F(MainWindowTest, TheConnectPromptOpensWithTheMenuClosed) {
    std::vector<bool> menuShown;
    // Calls of the prompt that still get a bad answer. The mouse click is asked three times: twice
    // answered with "nocolon", then cancelled. The keyboard's connect is cancelled at its first
    // question, which makes the four entries expected below.
    int left = 2;
    window.SetPortPrompt([&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
        menuShown.push_back(window.Menu()->isVisible());
        if (left-- > 0) return std::string("nocolon");
        return std::nullopt;
    });
    Click(Qt::RightButton);
    ASSERT_TRUE(window.Menu()->isVisible());
    QTest::mouseClick(window.Menu()->ConnectButton(), Qt::LeftButton);
    Key(Qt::Key_Menu);
    ASSERT_TRUE(window.Menu()->isVisible());
    // Marks the connect button, which the Return then presses.
    Key(Qt::Key_Right);
    Key(Qt::Key_Return);
    EXPECT_EQ(menuShown, (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(window.Menu()->isVisible());
}

TEST_F(MainWindowTest, ConnectAsksUntilAPortOpensOrTheOperatorCancels) {
    test::Pty pty;
    // Each of the first three answers fails at a different point: no colon, no port name to open,
    // and a rate that is not a number. The fourth is good but has a space at both ends, which must
    // not keep the port from opening.
    std::vector<std::string> answers = {"nocolon", ":9600", pty.Path() + ":fast", " " + pty.Answer(57600) + " "};
    std::vector<std::string> defaults;
    window.SetPortPrompt(
        [&](const std::string& current, const std::vector<std::string>&) -> std::optional<std::string> {
            // Records what the prompt offers as its default. It is the answer given before, so the
            // operator can correct a mistake instead of typing everything again.
            defaults.push_back(current);
            // Once the answers are used up the prompt cancels. The last part of the test relies on
            // this when it connects again.
            if (answers.empty()) return std::nullopt;
            std::string a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    term.Outgoing().Append("typed while offline");
    Click(Qt::RightButton);
    QTest::mouseClick(window.Menu()->ConnectButton(), Qt::LeftButton);
    // Four questions for four answers: the first offers nothing, and each later one offers the bad
    // answer before it.
    EXPECT_EQ(defaults, (std::vector<std::string>{"", "nocolon", ":9600", pty.Path() + ":fast"}));
    ASSERT_EQ(messages.texts.size(), 3u);
    // No colon: how to type the answer, with the operator's own port.
    EXPECT_EQ(messages.texts[0], "No rate after the port: type <port>:<rate>, for example nocolon:115200.");
    // Only the part before the first carriage return is compared, which is the step that failed.
    EXPECT_EQ(messages.texts[1].substr(0, messages.texts[1].find('\r')), "Serial I/O error: CreateFile failed");
    // A rate that is not one: the step, then how to type the answer.
    EXPECT_EQ(messages.texts[2], "Serial I/O error: BuildCommDCB failed\r"
                                 "The part after the colon is not a rate: type <port>:<rate>, for example "
                                 "/dev/ttyUSB0:115200.");
    EXPECT_TRUE(term.Port().Connected());
    EXPECT_EQ(pty.SlaveRate(), 57600u);
    // The text appended before connecting is thrown away when the port opens, not sent late.
    EXPECT_TRUE(term.Outgoing().Empty()) << "nothing typed offline goes to the board";
    EXPECT_EQ(MainWindow::Caption(window.Menu()->ConnectButton()), QStringLiteral("DISCONNECT"));
    EXPECT_FALSE(window.Menu()->isVisible());

    // Typed keys reach the board through the pump's tick.
    Type("10 PRINT");
    Key(Qt::Key_Return);
    // Eight characters and the carriage return make nine bytes.
    EXPECT_EQ(BoardReceives(pty, 9), "10 PRINT\r");
    // The colour sequence takes up no cells, so "OK" starts in column 1. The last byte, ENQ, is
    // not shown; it is answered with ACK, 0x06.
    pty.Send("\x1B[1;31mOK\x05");
    EXPECT_EQ(BoardReceives(pty, 1), "\x06");
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 2), "OK");

    // Disconnecting asks nothing.
    Click(Qt::RightButton);
    QTest::mouseClick(window.Menu()->ConnectButton(), Qt::LeftButton);
    EXPECT_FALSE(term.Port().Connected());
    // Still the four questions from connecting.
    EXPECT_EQ(defaults.size(), 4u);
    EXPECT_EQ(MainWindow::Caption(window.Menu()->ConnectButton()), QStringLiteral("CONNECT"));

    // Cancel keeps the last answer and stays disconnected.
    Click(Qt::RightButton);
    QTest::mouseClick(window.Menu()->ConnectButton(), Qt::LeftButton);
    // The fifth question offers the answer that worked, without the spaces typed around it.
    // Cancelling leaves it stored as the port to offer next time.
    EXPECT_EQ(defaults.back(), pty.Answer(57600));
    EXPECT_EQ(term.PortSpec(), pty.Answer(57600));
    EXPECT_FALSE(term.Port().Connected());
    EXPECT_EQ(MainWindow::Caption(window.Menu()->ConnectButton()), QStringLiteral("CONNECT"));
    EXPECT_FALSE(window.Menu()->isVisible());
}

TEST_F(MainWindowTest, TheBoardDrawsOverTheTextAndScrollingTextLeavesTheDrawing) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    // Sets green ink and draws a horizontal line at y 5 from x 0 to 50, then sends plain text. The
    // line ends of the two drawing commands do not move the text cursor: "hello" lands in row 1,
    // and only its own line end leads to row 2, which the loop waits for.
    pty.Send("\x10INK 0 255 0 1\r\n\x10L 0 5 50 5\r\nhello\r\n");
    for (int i = 0; i < 1000 && term.Screen().Row() != 2; ++i) QTest::qWait(10);
    const QPoint origin = window.ScreenWidget()->pos();
    QImage shown = Shown();
    // Pixel 20 across and 5 down lies on the drawn line and inside the third cell of "hello", so
    // drawing and text meet there and the drawing must win.
    EXPECT_EQ(FromQRgb(shown.pixel(origin + QPoint(20, 5))), 0x00FF00u);
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 6), "hello ");
    // Thirty lines later the text has scrolled away, the drawing has not.
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "line\r\n";
    pty.Send(lines);
    for (int i = 0; i < 1000 && term.Screen().RowText(23).substr(0, 4) != "line"; ++i) QTest::qWait(10);
    shown = Shown();
    EXPECT_EQ(FromQRgb(shown.pixel(origin + QPoint(20, 5))), 0x00FF00u);
    EXPECT_NE(term.Screen().RowText(1).substr(0, 5), "hello");
    // Black ink uncovers the text again.
    pty.Send("\x10INK 0 0 0 1\r\x10L 0 5 50 5\r");
    // The line is drawn again in black, so the layer's pixel turns to opaque black. Black in the
    // layer lets the text show through, which is why the window then matches the text picture.
    for (int i = 0; i < 1000 && term.Layer().Bitmap().pixel(20, 5) != 0xFF000000u; ++i) QTest::qWait(10);
    shown = Shown();
    EXPECT_EQ(shown.pixel(origin + QPoint(20, 5)), term.Picture().Image().pixel(20, 5));
}

// A bell that takes longer than a tick may spend receiving, and notes how
// the tick it rings in was started.
class SlowBell final : public Bell {
public:
    // Sleeps 10 ms longer than a tick may spend receiving, so the tick that rings is out of time
    // when the call returns and has to leave the remaining bytes to the next one. The interval is
    // read before the sleep, while it still shows how this tick was started.
    void Beep(int, int) override {
        if (window != nullptr) intervals.push_back(window->PumpTimer()->interval());
        std::this_thread::sleep_for(std::chrono::milliseconds(Pump::kMaxReceiveMs + 10));
    }
    // Set by the test once the window exists, as the bell has to be built before it. The bell does
    // not own the window, and while the pointer is null a beep records nothing.
    const MainWindow* window = nullptr;
    std::vector<int> intervals;
};

// A tick that runs out of time while received bytes still wait is followed
// by the next as soon as the window's events are done, not an interval
// later: a flood would otherwise leave the thread idle while the line backs
// up.
TEST(MainWindowTicks, BytesLeftAtTheEndOfATickAreTakenAtOnce) {
    test::ManualClock clock;
    // The bell is built before the terminal that takes it and so is destroyed after it; the window
    // in turn goes before the terminal and the command window it was built on.
    SlowBell bell;
    test::MessageLog messages;
    Terminal term(clock, bell, messages.Fn());
    CommandWindow commandWindow(term.Trace());
    MainWindow window(term, commandWindow);
    bell.window = &window;
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    // The first bell uses up its tick while a whole chunk of "a" still waits in front of the
    // second bell, so the second rings in a later tick. The bell codes are string literals of
    // their own because an "a" or "b" written right after \x07 would be read as part of the hex
    // number.
    pty.Send("\x07" + std::string(Pump::kReceiveChunk, 'a') + "\x07" + std::string(Pump::kReceiveChunk, 'b') + "end");
    for (int i = 0; i < 300 && term.Screen().RowText(term.Screen().Row()).find("bend") == std::string::npos; ++i)
        QTest::qWait(10);
    ASSERT_NE(term.Screen().RowText(term.Screen().Row()).find("bend"), std::string::npos);
    ASSERT_EQ(bell.intervals.size(), 2u);
    // The second entry belongs to the tick that followed the overrun. An interval of 0 makes the
    // timer fire as soon as pending events are handled.
    EXPECT_EQ(bell.intervals[1], 0) << "the tick after the first bell waited for the interval";
}

// A bell that notes whether the board had already been sent something
// when it rang.
class WireWatchingBell final : public Bell {
public:
    // Polls with a timeout of 0, so it does not hold up the tick it rings in. It only looks: the
    // byte it finds stays on the line and can still be read by the test.
    void Beep(int, int) override {
        pollfd p{master, POLLIN, 0};
        sentBefore.push_back(::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0);
    }
    // The board's end of the line, set by the test. `poll` skips a negative descriptor, so until
    // then each beep would record false.
    int master = -1;
    std::vector<bool> sentBefore;
};

// A key pressed while a flood's fetch is still being handed on goes to the
// wire before any more of it is interpreted: a bell in what is left of the
// fetch notes whether the key was out.
TEST(MainWindowTicks, AKeyPressedWhileAFetchIsHandedOnGoesOutBeforeMoreOfItIsInterpreted) {
    test::ManualClock clock;
    WireWatchingBell bell;
    test::MessageLog messages;
    Terminal term(clock, bell, messages.Fn());
    CommandWindow commandWindow(term.Trace());
    MainWindow window(term, commandWindow);
    test::Pty pty;
    bell.master = pty.Master();
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    pty.Send("first\r\n");
    // Waits for a full round trip first, so that the port's opening and the first ticks are over
    // before the exact sequence below begins. The text stands one row above the cursor because its
    // line end moved the cursor down.
    for (int i = 0; i < 2000 && term.Screen().RowText(term.Screen().Row() - 1).substr(0, 5) != "first"; ++i)
        QTest::qWait(10);
    ASSERT_EQ(term.Screen().RowText(term.Screen().Row() - 1).substr(0, 5), "first");
    // Nothing may be waiting at the board's end now, or the bell would take older bytes for the
    // key.
    ASSERT_TRUE(pty.Take().empty());
    // More bytes reach the reader, and no tick runs until the key but for
    // a fetch of them, one byte of it handed on.
    pty.Send(std::string(Pump::kReceiveChunk, 'x') + "\x07then");
    // A plain sleep, not `qWait`: the event loop must not run here, because a tick would take the
    // bytes before the test can fetch them itself.
    for (int i = 0; i < 2000 && !term.Port().Waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(term.Port().Waiting());
    bool fresh = false;
    // More than one byte is needed, since one is consumed next and something must stay behind for
    // the key to overtake.
    ASSERT_GT(term.Port().Received(fresh).size(), 1u);
    term.Port().Consume(1);
    ASSERT_TRUE(term.Port().HasBuffered());
    // The key is pressed with part of the fetch still buffered. Its handler has to write the "q"
    // before the rest, with the bell in it, is interpreted.
    QTest::keyClick(&window, Qt::Key_Q, Qt::NoModifier);
    for (int i = 0; i < 2000 && term.Screen().RowText(term.Screen().Row()).find("then") == std::string::npos; ++i)
        QTest::qWait(10);
    ASSERT_NE(term.Screen().RowText(term.Screen().Row()).find("then"), std::string::npos);
    ASSERT_EQ(bell.sentBefore.size(), 1u);
    EXPECT_TRUE(bell.sentBefore[0]) << "the bell behind the key rang before the key went out";
    // The bell's look at the line left the byte in place, so it can be read here and shown to be
    // the key itself.
    EXPECT_EQ(pty.TakeAtLeast(1, 5000), "q");
}

// A silent line with nothing to send stops the ticks; the board, a key, a
// break, the time shown in the status row and the line going away all get
// through as they would with the ticks running.
TEST_F(MainWindowTest, ASilentLineLeavesThePumpIdleAndAnythingWakesIt) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    // Lets the window run until the pump's timer has stopped, for about three seconds at most, and
    // tells whether it did. It is called before most of the events below, so that each meets a
    // sleeping pump and has to wake it.
    const auto idle = [&] {
        for (int i = 0; i < 300 && window.PumpTimer()->isActive(); ++i) QTest::qWait(10);
        return !window.PumpTimer()->isActive();
    };
    ASSERT_TRUE(idle()) << "still ticking on a silent line";
    // The row shows the line at its own next wake, which may come just
    // after the pump's last tick.
    for (int i = 0; i < 300 && !window.StatusLabels().RxAgeLabel()->isVisible(); ++i) QTest::qWait(10);
    EXPECT_TRUE(window.StatusLabels().RxAgeLabel()->isVisible()) << "the new line was not shown";

    pty.Send("hello");
    for (int i = 0; i < 300 && term.Screen().RowText(1).substr(0, 5) != "hello"; ++i) Pass();
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 5), "hello");
    // 111 is the character code of "o". The label is waited for separately because the status row
    // runs on its own timer and may follow the screen a little later.
    for (int i = 0; i < 300 && window.StatusLabels().LastCharLabel()->text() != QStringLiteral("111"); ++i) Pass();
    EXPECT_EQ(window.StatusLabels().LastCharLabel()->text(), QStringLiteral("111")) << "the last character, 'o'";

    ASSERT_TRUE(idle());
    Type("k");
    EXPECT_EQ(BoardReceives(pty, 1), "k");

    ASSERT_TRUE(idle());
    Key(Qt::Key_B, Qt::AltModifier);
    ASSERT_EQ(term.Break().Time(), 0);
    // The break's time advances with the pump's ticks, and -1 means no break is running. If Alt+B
    // did not wake the pump, the time would stay at 0.
    for (int i = 0; i < 300 && term.Break().Time() != -1; ++i) QTest::qWait(10);
    EXPECT_EQ(term.Break().Time(), -1) << "the break was never timed to its end";

    ASSERT_TRUE(idle());
    const QPoint over = window.ScreenWidget()->pos() + QPoint(30, 40);
    QTest::mouseMove(window.windowHandle(), over);
    const QString pointer = QStringLiteral("(%1,%2)").arg(over.x()).arg(over.y());
    for (int i = 0; i < 300 && window.StatusLabels().PointerLabel()->text() != pointer; ++i) Pass();
    EXPECT_EQ(window.StatusLabels().PointerLabel()->text(), pointer);
    // Moving the pointer wakes only the status row.
    EXPECT_FALSE(window.PumpTimer()->isActive()) << "the pointer has nothing for the pump";

    // Exactly 5000 ms past the last received byte, so the age has to read "05.0s". No input goes
    // with it: the row has to notice the new time at its own next wake.
    clock.now = term.Pump().LastRxTime() + 5000;
    for (int i = 0; i < 300 && window.StatusLabels().RxAgeLabel()->text() != QStringLiteral("05.0s"); ++i)
        QTest::qWait(10);
    EXPECT_EQ(window.StatusLabels().RxAgeLabel()->text(), QStringLiteral("05.0s"));
    // Once nothing it shows can change, the row sleeps until the counter
    // comes round again, or as long as a timer can; a key wakes it.
    clock.now = term.Pump().LastRxTime() + 70000;
    // Gives both ages the same 70 seconds. If the key's age were still under a minute, the row
    // would have to keep waking for it and the long sleep checked below would not come.
    term.Keys().at = term.Pump().LastRxTime();
    for (int i = 0; i < 300 && window.StatusLabels().RxAgeLabel()->text() != QStringLiteral(">1min"); ++i)
        QTest::qWait(10);
    EXPECT_EQ(window.StatusLabels().KeyAgeLabel()->text(), QStringLiteral(">1min"));
    QTest::qWait(20);
    EXPECT_EQ(StatusRow::IdleInterval(term), std::numeric_limits<int>::max());
    // `IdleInterval` covers only the ages. The timer itself still has to fire for the blinking
    // cursor, so its wait is capped near the blink interval.
    EXPECT_LE(window.StatusTimer()->interval(), MainWindow::kBlinkInterval + 1) << "the blink alone wakes it";
    Type("k");
    EXPECT_EQ(BoardReceives(pty, 1), "k");
    // The key resets its own age, so the label must leave ">1min" although the row had no reason
    // of its own to wake.
    for (int i = 0; i < 300 && window.StatusLabels().KeyAgeLabel()->text() == QStringLiteral(">1min"); ++i) Pass();
    EXPECT_NE(window.StatusLabels().KeyAgeLabel()->text(), QStringLiteral(">1min")) << "the key did not wake the row";

    // The board's end disappears. The idle port has to notice without any key or byte, disconnect,
    // and tell the operator exactly once.
    pty.CloseMaster();
    for (int i = 0; i < 300 && term.Port().Connected(); ++i) QTest::qWait(10);
    EXPECT_FALSE(term.Port().Connected());
    EXPECT_EQ(messages.texts.size(), 1u);
}

TEST(MessageBox, ACarriageReturnBreaksTheLine) {
    EXPECT_EQ(MessageBoxText("Serial I/O error: ReadFile failed\r(5)  Input/output error"),
              QStringLiteral("Serial I/O error: ReadFile failed\n(5)  Input/output error"));
}

TEST_F(MainWindowTest, AScrolledScreenIsShownInRowOrder) {
    for (int i = 0; i < 31; ++i) {
        // Changes the text colour from line to line, so rows drawn in the wrong order differ in
        // colour as well as in their number.
        term.Screen().SetPen({.fore = i % 8});
        Type(QString("line %1").arg(i).toLatin1().constData());
        Key(Qt::Key_Return);
        // Return typed offline only goes back to column 1; the line feed that moves down, and
        // scrolls at the bottom, is added here.
        term.ReceivePath().Output().DisplayChar('\n');
    }
    ASSERT_EQ(term.Screen().RowText(23).substr(0, 7), "line 30");
    // Rows 2 to 24. Row 1 is left out because a pixel of it is painted over below.
    const QRect below(window.ScreenWidget()->x(), window.ScreenWidget()->y() + Cell().height(),
                      window.ScreenWidget()->width(), 23 * Cell().height());
    const QRect belowOnBitmap = below.translated(-window.ScreenWidget()->pos());
    EXPECT_TRUE(test::SamePixels(Shown(), below, term.Picture().Image(), belowOnBitmap));
    // The same through the composition with the graphics layer.
    term.Layer().Bitmap().setPixel(0, 0, 0xFF00FF00u);
    term.Layer().MarkDrawn(QRect(0, 0, 1, 1));
    EXPECT_TRUE(test::SamePixels(Shown(), below, term.Picture().Image(), belowOnBitmap));
}

// Characters typed offline go into the log as they are shown. The file is read after the window
// has closed but while the terminal still exists, so closing the window must itself bring the log
// to disk.
TEST_F(MainWindowTest, ClosingWhileLoggingLeavesTheLogComplete) {
    QTemporaryDir dir;
    const QString path = dir.filePath("close.log");
    ASSERT_TRUE(term.Log().Open(path.toStdString()));
    Type("hi");
    Key(Qt::Key_Return);
    Type("!");
    window.close();
    EXPECT_FALSE(window.isVisible());
    // Opened in binary so that the carriage return is compared as the single byte that was
    // written.
    std::ifstream in(path.toStdString(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hi\r!");
}

}  // namespace
}  // namespace velmora
