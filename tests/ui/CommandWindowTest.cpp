#include <gtest/gtest.h>

#include <QEvent>
#include <QKeyEvent>
#include <QWindow>
#include <QScrollBar>
#include <QTest>

#include "base/CodePage437.h"
#include "session/TraceLog.h"
#include "ui/CommandWindow.h"
#include "ui/CommandWindowPlace.h"

namespace velmora {
namespace {

QString Expected(const TraceLog& t) {
    QStringList lines;
    for (const std::string& l : t.Lines()) lines << DecodeCp437(VisibleTraceText(l));
    return lines.join('\n');
}

TEST(CommandWindow, StartsHiddenWithItsFixedLook) {
    TraceLog trace;
    CommandWindow form(trace);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), QStringLiteral("VT and Orvane  Commands"));
    EXPECT_EQ(form.size(), QSize(241, 129));
    EXPECT_EQ(form.TraceView()->geometry(), QRect(0, 0, 241, 129));
    EXPECT_TRUE(form.TraceView()->isReadOnly());
    EXPECT_EQ(form.TraceView()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(form.TraceView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(form.TraceView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(form.testAttribute(Qt::WA_QuitOnClose));
    // It never takes the keyboard from the main window.
    EXPECT_TRUE(f & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(form.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST(CommandWindow, TheOperatorMayResizeIt) {
    TraceLog trace;
    CommandWindow form(trace);
    EXPECT_NE(form.minimumSize(), form.maximumSize());
    form.show();
    form.resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.TraceView()->geometry(), QRect(0, 0, 400, 300)) << "the list fills the window";
}

// The main window's frame at each font, under a window manager that adds a
// 1-pixel border and a 24-pixel title bar; the command window's the same
// around its 241 x 129. Screens in logical pixels: 1920 x 1080 at scale 1,
// 1.5 and 2 is 1920 x 1080, 1280 x 720 and 960 x 540.
constexpr QSize kMain9(642, 330), kMain12(882, 426), kMain14(1042, 498), kOwn(243, 155);

TEST(CommandWindowPlace, BesideTheMainWindowWhereItCoversNoneOfItElseWhereItCoversLeast) {
    struct Row {
        const char* what;
        QRect available;
        QRect main;
        QSize own;
        QPoint at;
    };
    const Row rows[] = {
        {"scale 1: to the right", {0, 0, 1920, 1050}, {QPoint(100, 100), kMain9}, kOwn, {742, 100}},
        {"to the right, pushed up onto the screen", {0, 0, 1280, 800}, {QPoint(0, 700), kMain9}, kOwn, {642, 645}},
        {"a second screen under a top bar", {1280, 30, 1280, 770}, {QPoint(1300, 100), kMain9}, kOwn, {1942, 100}},
        {"smaller frames, as before", {0, 0, 1280, 800}, {0, 0, 660, 320}, {241, 129}, {660, 0}},
        {"smaller frames, pushed up", {0, 0, 1280, 800}, {0, 750, 660, 320}, {241, 129}, {660, 671}},
        // No room to the right: the left, level with the main window's top.
        {"too near the right edge", {0, 0, 1280, 800}, {900, 50, 660, 320}, {241, 129}, {659, 50}},
        {"14 points on a 1280 screen, moved right", {0, 0, 1280, 800}, {QPoint(300, 0), kMain14}, kOwn, {57, 0}},
        // No room on either side: below, then above.
        {"14 points on a 1280 screen", {0, 0, 1280, 800}, {QPoint(0, 0), kMain14}, kOwn, {0, 498}},
        {"scale 1.5, 14 points, at the bottom", {0, 0, 1280, 720}, {QPoint(0, 222), kMain14}, kOwn, {0, 67}},
        {"scale 1.5, 14 points, under a top bar", {0, 32, 1280, 688}, {QPoint(120, 32), kMain14}, kOwn, {120, 530}},
        // No room anywhere: the corner that covers least, lower ones first.
        {"scale 2, 12 points", {0, 0, 960, 540}, {QPoint(40, 60), kMain12}, kOwn, {0, 0}},
        {"scale 2, 12 points, at the top", {0, 0, 960, 540}, {QPoint(40, 0), kMain12}, kOwn, {0, 385}},
        {"scale 2 on 1280 x 800, 9 points, wider than the screen",
         {0, 0, 640, 400},
         {QPoint(0, 0), kMain9},
         kOwn,
         {397, 245}},
        {"a screen smaller than the window keeps its title on it",
         {0, 0, 200, 100},
         {QPoint(0, 0), kMain9},
         kOwn,
         {0, 0}},
    };
    for (const Row& r : rows) {
        const QPoint at = CommandWindowPlace(r.available, r.main, r.own);
        EXPECT_EQ(at, r.at) << r.what << ": at " << at.x() << "," << at.y();
        // Wherever it goes, it is on the screen as far as its size allows,
        // and nowhere on the screen would it cover less.
        if (r.own.width() <= r.available.width() && r.own.height() <= r.available.height()) {
            EXPECT_TRUE(r.available.contains(QRect(at, r.own))) << r.what;
        }
        const qint64 covered = CoveredArea(r.main, at, r.own);
        for (int x = r.available.left(); x + r.own.width() <= r.available.right() + 1; x += 7) {
            for (int y = r.available.top(); y + r.own.height() <= r.available.bottom() + 1; y += 7) {
                ASSERT_LE(covered, CoveredArea(r.main, {x, y}, r.own)) << r.what << ": less at " << x << "," << y;
            }
        }
    }
}

// A tool window of the main one: stacked above it, never given the keyboard;
// a key the compositor hands it all the same is the main window's.
TEST(CommandWindow, BelongsToTheMainWindowAndPassesItsKeysOn) {
    TraceLog trace;
    CommandWindow form(trace);
    EXPECT_EQ(form.windowType(), Qt::Tool);
    QWidget main;
    main.resize(300, 200);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    struct Keys : QObject {
        QList<int> pressed, released;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) pressed << static_cast<QKeyEvent*>(e)->key();
            if (e->type() == QEvent::KeyRelease) released << static_cast<QKeyEvent*>(e)->key();
            return false;
        }
    } keys;
    main.installEventFilter(&keys);
    form.ShowBeside(main);
    ASSERT_TRUE(form.isVisible());
    ASSERT_NE(form.windowHandle(), nullptr);
    EXPECT_EQ(form.windowHandle()->transientParent(), main.windowHandle());
    EXPECT_FALSE(form.frameGeometry().intersects(main.frameGeometry()));
    QTest::keyClick(&form, Qt::Key_S);
    QTest::keyClick(&form, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(keys.pressed, (QList<int>{Qt::Key_S, Qt::Key_Alt, Qt::Key_2}));
    EXPECT_EQ(keys.released, (QList<int>{Qt::Key_S, Qt::Key_2, Qt::Key_Alt}));
    form.hide();
    form.ShowBeside(main);
    EXPECT_EQ(form.windowHandle()->transientParent(), main.windowHandle()) << "shown again";
}

TEST(CommandWindow, FollowsTheTraceAndShowsControlsByName) {
    TraceLog trace;
    CommandWindow form(trace);
    trace.TraceSeparator();  // while hidden
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(trace.Visible());
    EXPECT_EQ(form.TraceView()->toPlainText(), QString(TraceLog::kSeparator.data()));

    trace.TraceLine(TraceLog::kFailEsc, "[12\x1B");
    trace.TraceLine(TraceLog::kPassEsc, "[\xC4");
    form.Refresh();
    EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));
    EXPECT_TRUE(form.TraceView()->toPlainText().contains(QStringLiteral("000001  FAIL: <ESC>[12<ESC>")));
    EXPECT_TRUE(form.TraceView()->toPlainText().contains(QString::fromUtf8("000002  PASS: <ESC>[\u2500")));

    // Many lines at once, past the cap, then a few more: the control holds
    // exactly the trace's lines either way, and shows the newest.
    for (int i = 0; i < 1500; ++i) trace.TraceLine(TraceLog::kPassEsc, "[H");
    form.Refresh();
    EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));
    for (int i = 0; i < 5; ++i) trace.TraceLine(TraceLog::kPassEsc, "[J");
    trace.TraceSeparator();
    form.Refresh();
    EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));
    EXPECT_EQ(form.TraceView()->document()->blockCount(), static_cast<int>(trace.Lines().size()));
    QScrollBar* bar = form.TraceView()->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());

    // A separator alone leaves the view where the operator scrolled it.
    bar->setValue(0);
    trace.TraceSeparator();
    form.Refresh();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));

    // Minimised is still shown: the trace goes on.
    form.showMinimized();
    EXPECT_TRUE(trace.Visible());
    form.hide();
    EXPECT_FALSE(trace.Visible());
}

// Once per tick the main window asks the command window to follow. A few new
// lines show at once; a flood's lines show at the latest a moment later, by
// themselves, without another tick: what is shown ends up exactly the trace.
TEST(CommandWindow, FollowsEachTickAndCatchesUpAfterAFlood) {
    TraceLog trace;
    CommandWindow form(trace);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QScrollBar* bar = form.TraceView()->verticalScrollBar();
    for (int tick = 0; tick < 3; ++tick) {
        for (uint64_t i = 0; i < CommandWindow::kFewLines; ++i) trace.TraceLine(TraceLog::kPassDle, "P 1 2");
        form.Follow();
        EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace)) << "a few lines show in the same tick";
    }
    for (int tick = 0; tick < 4; ++tick) {
        for (int i = 0; i < 700; ++i) trace.TraceLine(TraceLog::kPassEsc, "[" + std::to_string(tick) + "m");
        form.Follow();
    }
    trace.TraceSeparator();
    QTRY_COMPARE_WITH_TIMEOUT(form.TraceView()->toPlainText(), Expected(trace), 5000);
    EXPECT_EQ(form.TraceView()->document()->blockCount(), static_cast<int>(trace.Lines().size()));
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Counts the paint events a widget gets.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// During a flood every refresh replaces the whole list with as many new
// lines. The list is drawn again, the scroll bars, which have not changed,
// are not, and the view stays at the newest line.
TEST(CommandWindow, AFullListReplacedRepaintsTheListAlone) {
    TraceLog trace;
    CommandWindow form(trace);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (int i = 0; i < 2000; ++i) trace.TraceLine(TraceLog::kPassEsc, "[31m");
    form.Refresh();
    QCoreApplication::processEvents();
    QScrollBar* bar = form.TraceView()->verticalScrollBar();
    const int range = bar->maximum();
    EXPECT_EQ(bar->value(), range);
    PaintCount list, vertical, horizontal;
    form.TraceView()->viewport()->installEventFilter(&list);
    bar->installEventFilter(&vertical);
    form.TraceView()->horizontalScrollBar()->installEventFilter(&horizontal);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1500; ++i) trace.TraceLine(TraceLog::kPassEsc, "[3" + std::to_string(i % 8) + "m");
        form.Refresh();
        const int before = list.paints;
        QTRY_VERIFY_WITH_TIMEOUT(list.paints > before, 5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));
        EXPECT_EQ(bar->maximum(), range);
        EXPECT_EQ(bar->value(), range);
    }
    EXPECT_EQ(vertical.paints, 0);
    EXPECT_EQ(horizontal.paints, 0);
}

}  // namespace
}  // namespace velmora
