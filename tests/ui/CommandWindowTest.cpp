#include <gtest/gtest.h>

#include <QEvent>
#include <QScrollBar>
#include <QTest>

#include "base/CodePage437.h"
#include "session/CommandTrace.h"
#include "ui/CommandWindow.h"

namespace velmora {
namespace {

QString Expected(const CommandTrace& t) {
    QStringList lines;
    for (const std::string& l : t.Lines()) lines << DecodeCp437(VisibleTraceText(l));
    return lines.join('\n');
}

TEST(CommandWindow, StartsHiddenWithItsFixedLook) {
    CommandTrace trace;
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
    CommandTrace trace;
    CommandWindow form(trace);
    EXPECT_NE(form.minimumSize(), form.maximumSize());
    form.show();
    form.resize(400, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.TraceView()->geometry(), QRect(0, 0, 400, 300)) << "the list fills the window";
}

TEST(CommandWindow, OpensBesideTheMainWindowOnTheScreen) {
    struct Row {
        QRect main;
        QSize own;
        QRect available;
        QPoint at;
    };
    const QRect screen(0, 0, 1280, 800);
    const Row rows[] = {
        {{0, 0, 660, 320}, {241, 129}, screen, {660, 0}},         // room to the right
        {{100, 50, 660, 320}, {241, 129}, screen, {760, 50}},
        {{900, 50, 660, 320}, {241, 129}, screen, {1039, 50}},    // pushed back onto the screen
        {{0, 750, 660, 320}, {241, 129}, screen, {660, 671}},     // and up
        {{0, 0, 660, 320}, {241, 129}, {1280, 30, 1280, 770}, {1280, 30}},  // a second screen, under a top bar
    };
    for (const Row& r : rows) EXPECT_EQ(CommandWindow::BesidePosition(r.main, r.own, r.available), r.at) << r.main.x();
}

TEST(CommandWindow, FollowsTheTraceAndShowsControlsByName) {
    CommandTrace trace;
    CommandWindow form(trace);
    trace.TraceSeparator();  // while hidden
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(trace.Visible());
    EXPECT_EQ(form.TraceView()->toPlainText(), QString(CommandTrace::kSeparator.data()));

    trace.TraceLine(CommandTrace::kFailEsc, "[12\x1B");
    trace.TraceLine(CommandTrace::kPassEsc, "[\xC4");
    form.Refresh();
    EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));
    EXPECT_TRUE(form.TraceView()->toPlainText().contains(QStringLiteral("000001  FAIL: <ESC>[12<ESC>")));
    EXPECT_TRUE(form.TraceView()->toPlainText().contains(QString::fromUtf8("000002  PASS: <ESC>[\u2500")));

    // Many lines at once, past the cap, then a few more: the control holds
    // exactly the trace's lines either way, and shows the newest.
    for (int i = 0; i < 1500; ++i) trace.TraceLine(CommandTrace::kPassEsc, "[H");
    form.Refresh();
    EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace));
    for (int i = 0; i < 5; ++i) trace.TraceLine(CommandTrace::kPassEsc, "[J");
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
    CommandTrace trace;
    CommandWindow form(trace);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QScrollBar* bar = form.TraceView()->verticalScrollBar();
    for (int tick = 0; tick < 3; ++tick) {
        for (uint64_t i = 0; i < CommandWindow::kFewLines; ++i) trace.TraceLine(CommandTrace::kPassDle, "P 1 2");
        form.Follow();
        EXPECT_EQ(form.TraceView()->toPlainText(), Expected(trace)) << "a few lines show in the same tick";
    }
    for (int tick = 0; tick < 4; ++tick) {
        for (int i = 0; i < 700; ++i) trace.TraceLine(CommandTrace::kPassEsc, "[" + std::to_string(tick) + "m");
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
    CommandTrace trace;
    CommandWindow form(trace);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (int i = 0; i < 2000; ++i) trace.TraceLine(CommandTrace::kPassEsc, "[31m");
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
        for (int i = 0; i < 1500; ++i) trace.TraceLine(CommandTrace::kPassEsc, "[3" + std::to_string(i % 8) + "m");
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
