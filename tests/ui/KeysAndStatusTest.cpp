#include <gtest/gtest.h>

#include <QKeyEvent>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include "session/DroppedKeys.h"
#include "ui/WindowFixture.h"

namespace velmora {
namespace {

class KeysTest : public test::WindowTest {
protected:
    // An ASSERT that fails in a helper returns from the helper alone. The calling test still runs
    // on, and its later checks then fail for want of a port.
    void Connect() {
        term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
        ASSERT_TRUE(term.Port().Connected());
    }
    // QTest's key functions do not mark a press as auto-repeated, so the event is built by hand
    // with the last argument true. sendEvent delivers before it returns, which is why an event on
    // the stack is enough.
    void AutoRepeatPress(Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&window, &press);
    }
    test::Pty pty;
};

TEST_F(KeysTest, CursorAndEditingKeysSendOnKeyDown) {
    struct Row {
        Qt::Key key;
        const char* sequence;
    };
    const Row rows[] = {
        {Qt::Key_PageUp, "\x1B[5~"}, {Qt::Key_PageDown, "\x1B[6~"}, {Qt::Key_End, "\x1B[4~"},
        {Qt::Key_Home, "\x1B[1~"},   {Qt::Key_Left, "\x1B[D"},      {Qt::Key_Up, "\x1B[A"},
        {Qt::Key_Right, "\x1B[C"},   {Qt::Key_Down, "\x1B[B"},      {Qt::Key_Insert, "\x1B[2~"},
    };
    // Not connected: nothing is sent or shown, but the key counts as typed.
    for (const Row& r : rows) {
        clock.now += 7;
        QTest::keyPress(&window, r.key);
        QTest::keyRelease(&window, r.key);
        EXPECT_TRUE(term.Outgoing().Empty());
        EXPECT_EQ(term.Keys().at, clock.now);
    }
    EXPECT_EQ(term.Screen().RowText(1), std::string(80, ' '));
    Connect();
    for (const Row& r : rows) {
        QTest::keyPress(&window, r.key);
        AutoRepeatPress(r.key);  // held down: one more copy per repeat
        QTest::keyRelease(&window, r.key);
        const std::string twice = std::string(r.sequence) + r.sequence;
        EXPECT_EQ(pty.TakeAtLeast(twice.size(), 10000), twice) << r.sequence + 1;
    }
    EXPECT_EQ(term.Screen().Col(), 1) << "never typed as characters";
    // Dropped while a text is being sent.
    term.QueueForSending("queued");
    QTest::keyClick(&window, Qt::Key_Left);
    QTest::keyClick(&window, Qt::Key_F5);
    term.Paced().Cancel();
    QTest::keyClick(&window, Qt::Key_Right);
    EXPECT_EQ(pty.TakeAtLeast(3, 10000), "\x1B[C") << "only the key after the text was cancelled";
}

// Each key event wakes the pump once, whatever it hands over: a typed
// character, a key's sequence, a hot key, a key that sends nothing; and
// what it sends is on the wire as the event ends.
TEST_F(KeysTest, EachKeyEventWakesThePumpOnceAndItsBytesGoAtOnce) {
    Connect();
    struct Row {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string sent;
    };
    const Row rows[] = {
        {"a letter", Qt::Key_A, Qt::NoModifier, "a", "a"},
        {"a cursor key", Qt::Key_Left, Qt::NoModifier, "", "\x1B[D"},
        {"a function key", Qt::Key_F1, Qt::NoModifier, "", "\x1B[11~"},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {"a hot key", Qt::Key_0, Qt::AltModifier, "0", ""},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint64_t before = window.Schedule().Wakes();
        QKeyEvent press(QEvent::KeyPress, r.key, r.mods, r.text);
        QApplication::sendEvent(&window, &press);
        EXPECT_EQ(window.Schedule().Wakes(), before + 1) << "pressed";
        QKeyEvent release(QEvent::KeyRelease, r.key, r.mods, r.text);
        QApplication::sendEvent(&window, &release);
        EXPECT_EQ(window.Schedule().Wakes(), before + 2) << "released";
        EXPECT_TRUE(term.Outgoing().Empty()) << "written as the event ended";
        EXPECT_EQ(BoardReceives(pty, r.sent.size()), r.sent);
    }
}

TEST_F(KeysTest, FunctionKeysSendOnceOnRelease) {
    Connect();
    const char* plain[] = {"\x1B[11~", "\x1B[12~", "\x1B[13~", "\x1B[14~", "\x1B[15~", "\x1B[17~",
                           "\x1B[18~", "\x1B[19~", "\x1B[20~", "\x1B[21~", "\x1B[23~", "\x1B[24~"};
    const char* shifted[] = {"",         "",         "\x1B[25~", "\x1B[26~", "\x1B[28~", "\x1B[29~",
                             "\x1B[31~", "\x1B[32~", "\x1B[33~", "\x1B[34~", "",         ""};
    // What the board receives, key after key: a byte too many or too soon
    // shows up in the next key's bytes.
    for (int i = 0; i < 12; ++i) {
        const auto key = static_cast<Qt::Key>(Qt::Key_F1 + i);
        QTest::keyPress(&window, key);
        EXPECT_TRUE(pty.Take().empty()) << "F" << i + 1 << " waits for its release";
        AutoRepeatPress(key);
        QKeyEvent repeatRelease(QEvent::KeyRelease, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(&window, &repeatRelease);
        QTest::keyRelease(&window, key);
        EXPECT_EQ(pty.TakeAtLeast(std::strlen(plain[i]), 10000), plain[i]) << "F" << i + 1;
        QTest::keyClick(&window, key, Qt::ShiftModifier);
        if (*shifted[i]) {
            EXPECT_EQ(pty.TakeAtLeast(std::strlen(shifted[i]), 10000), shifted[i]) << "Shift+F" << i + 1;
        }
    }
    QTest::keyClick(&window, Qt::Key_Delete);
    EXPECT_EQ(pty.TakeAtLeast(1, 10000), "\x7F") << "Delete: one byte, on release, not also typed";
}

TEST_F(KeysTest, HotKeysActAndTypeNothing) {
    Connect();
    const QSize cell9 = Cell();
    term.Trace().SetVisible(true);
    QTest::keyClick(&window, Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(term.Trace().Lines().back(), TraceLog::kSeparator);
    term.Trace().SetVisible(false);
    QTest::keyClick(&window, Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(term.Trace().Lines().size(), 2u) << "a separator also while the window is hidden";

    QTest::keyClick(&window, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(term.Points(), 12);
    EXPECT_GT(Cell().height(), cell9.height());
    QTest::keyClick(&window, Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(term.Points(), 14);
    QTest::keyClick(&window, Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(term.Points(), 9);
    EXPECT_EQ(Cell(), cell9);
    CheckGeometry();

    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(term.Break().Time(), 0);
    term.Pump().Tick();
    EXPECT_EQ(term.Break().Time(), 10);

    term.Layer().DrawLine(0, 0, 100, 100);
    ASSERT_FALSE(term.Layer().IsBlank());
    term.Screen().PutCell(3, 3, 'T');
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_TRUE(term.Layer().IsBlank());
    EXPECT_EQ(test::ColoursIn(term.Layer().Bitmap(), term.Layer().Bitmap().rect()), std::set<Colour>{0});
    EXPECT_EQ(term.Screen().CharAt(3, 3), 'T') << "the text is untouched";

    term.QueueForSending("queued\r");
    // Its first line handed to the port, which took one byte of it.
    ASSERT_EQ(term.Paced().Release(clock.now - 61, 0, 3), "que");
    term.Paced().Written(1);
    QTest::keyClick(&window, Qt::Key_Z, Qt::AltModifier);
    EXPECT_FALSE(term.Paced().Active());
    EXPECT_EQ(term.Paced().Waiting(), 0u);
    EXPECT_EQ(term.Paced().Size(), 0u);
    EXPECT_TRUE(term.Paced().Text().empty());

    EXPECT_EQ(term.Outgoing().Text(), "") << "no hot key typed its letter";
    EXPECT_EQ(term.Screen().Col(), 1);

    // Alt+B without a port does nothing.
    term.Port().Close();
    while (term.Break().Time() != -1) term.Pump().Tick();
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    EXPECT_EQ(term.Break().Time(), -1);
}

TEST_F(KeysTest, KeysAreIgnoredWhileThePanelOrTheTextViewIsOpen) {
    Connect();
    clock.now = 5;
    // The stored time differs from the clock, so a key that was handled would turn this 1 into 5.
    term.Keys().at = 1;
    Click(Qt::RightButton);
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_F3, Qt::Key_Delete, Qt::Key_A}) QTest::keyClick(&window, k);
    QTest::keyClick(&window, Qt::Key_2, Qt::AltModifier);
    EXPECT_TRUE(term.Outgoing().Empty());
    EXPECT_EQ(term.Points(), 9);
    EXPECT_EQ(term.Keys().at, 1u);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(window.Menu()->isVisible());

    // The view is opened by hand and has to be enabled too, because closing it leaves it disabled.
    window.TextViewWidget()->setEnabled(true);
    window.TextViewWidget()->show();
    for (Qt::Key k : {Qt::Key_Left, Qt::Key_F3, Qt::Key_Delete}) QTest::keyClick(&window, k);
    QTest::keyClick(&window, Qt::Key_3, Qt::AltModifier);
    EXPECT_TRUE(term.Outgoing().Empty());
    EXPECT_EQ(term.Points(), 9);
    QTest::keyClick(window.TextViewWidget(), Qt::Key_Return);
    EXPECT_FALSE(window.TextViewWidget()->isVisible());
}

// While a text goes to a board that echoes nothing, Ctrl+C and Esc reach
// nothing on the line; the first of them puts up a short note that asks for
// nothing, which comes again only once its interval has passed, and the
// status row never shows a dropped key's code as if it went.
TEST_F(KeysTest, KeysDroppedWhileATextIsSentSayWhyInANoteNowAndThen) {
    Connect();
    auto* note = window.findChild<QLabel*>(QStringLiteral("screenNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isVisible());
    const auto keyLabel = [&] {
        window.UpdateStatusRow();
        return window.StatusLabels().LastKeyLabel()->text();
    };
    Type("a");
    ASSERT_EQ(pty.TakeAtLeast(1, 2000), "a");
    EXPECT_EQ(keyLabel(), QStringLiteral("key=097"));
    std::string text;
    for (int i = 10; i <= 400; i += 10) text += std::to_string(i) + " PRINT " + std::to_string(i) + "\r";
    ASSERT_TRUE(term.QueueForSending(text));
    // The board is quiet: the first lines go.
    std::string got;
    for (int i = 0; i < 1000 && got.size() < 12; ++i) {
        Pass(10);
        got += pty.Take();
    }
    ASSERT_GE(got.size(), 12u) << "the text does not go";

    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QString::fromUtf8(DroppedKeys::kNote));
    EXPECT_TRUE(window.ScreenWidget()->geometry().contains(note->geometry())) << "over the screen";
    EXPECT_EQ(keyLabel(), QStringLiteral("key=---")) << "not the code of a key that never went";
    EXPECT_TRUE(messages.texts.empty()) << "no box";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // Within the interval: no note again, however many keys.
    note->hide();
    for (int i = 0; i < 5; ++i) {
        Pass(10);
        Key(Qt::Key_Escape);
        Key(Qt::Key_C, Qt::ControlModifier);
        QTest::keyClick(&window, Qt::Key_Left);
        EXPECT_FALSE(note->isVisible()) << i;
    }
    clock.now += DroppedKeys::kNoteIntervalMs - 100;
    Key(Qt::Key_Escape);
    EXPECT_FALSE(note->isVisible()) << "still within the interval";
    // Once the interval has passed, the next dropped key says it again.
    clock.now += 100;
    Key(Qt::Key_Escape);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(keyLabel(), QStringLiteral("key=---"));

    // Alt+Z ends the text: what went is a run of its lines and nothing else.
    Key(Qt::Key_Z, Qt::AltModifier);
    EXPECT_FALSE(term.Sending());
    for (int i = 0; i < 50; ++i) {
        Pass(10);
        got += pty.Take();
    }
    EXPECT_EQ(got.find('\x03'), std::string::npos);
    EXPECT_EQ(got.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.compare(0, got.size(), got), 0) << got;
    // The next key goes, and the row shows it.
    Type("k");
    EXPECT_EQ(pty.TakeAtLeast(1, 2000), "k");
    EXPECT_EQ(keyLabel(), QStringLiteral("key=107"));
}

class StatusTest : public test::WindowTest {};

TEST_F(StatusTest, TheStatusRowShowsTheState) {
    test::Pty pty;
    test::PlaceCursor(term.Screen(), 81, 7);
    term.Screen().SetLastChar(65);
    term.Keys().last = 13;
    clock.now = 100000;
    term.Keys().at = clock.now - 12345;
    window.UpdateStatusRow();
    EXPECT_EQ(window.StatusLabels().LastCharLabel()->text(), "065");
    EXPECT_EQ(window.StatusLabels().RowLabel()->text(), "row=07");
    EXPECT_EQ(window.StatusLabels().ColLabel()->text(), "col=81");
    EXPECT_EQ(window.StatusLabels().LastKeyLabel()->text(), "key=013");
    EXPECT_EQ(window.StatusLabels().KeyAgeLabel()->text(), "12.3s");
    EXPECT_FALSE(window.StatusLabels().RxAgeLabel()->isVisible());
    EXPECT_FALSE(window.StatusLabels().RunningLabel()->isVisible());
    EXPECT_FALSE(window.StatusLabels().LoggingLabel()->isVisible());
    EXPECT_FALSE(window.StatusLabels().QueuedLabel()->isVisible());

    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    term.Pump().SetLastRxTime(clock.now - 5000);
    term.QueueForSending(std::string(2000000, 'x'));
    window.UpdateStatusRow();
    EXPECT_TRUE(window.StatusLabels().RxAgeLabel()->isVisible());
    EXPECT_EQ(window.StatusLabels().RxAgeLabel()->text(), "05.0s");
    EXPECT_TRUE(window.StatusLabels().RunningLabel()->isVisible());
    EXPECT_TRUE(window.StatusLabels().QueuedLabel()->isVisible());
    EXPECT_EQ(window.StatusLabels().QueuedLabel()->text(), "[999999]");
    EXPECT_GE(window.StatusLabels().QueuedLabel()->width(), window.StatusLabels().QueuedLabel()->sizeHint().width())
        << "the whole count shows";
    // The port took all but 43 bytes.
    ASSERT_EQ(term.Paced().Release(clock.now - 61, 0, 2000000 - 43).size(), 2000000u - 43);
    term.Paced().Written(2000000 - 43);
    term.Pump().SetLastRxTime(clock.now - 61000);
    // A tick count that wrapped still gives the small difference.
    term.Keys().at = 0xFFFFFFFFu - 20;
    clock.now = 21;
    window.UpdateStatusRow();
    EXPECT_EQ(window.StatusLabels().QueuedLabel()->text(), "[000042]");
    EXPECT_EQ(window.StatusLabels().RxAgeLabel()->text(), ">1min");
    EXPECT_EQ(window.StatusLabels().KeyAgeLabel()->text(), "042ms");
}

// While idle the row sleeps until the next age it shows reads differently;
// once both read ">1min" that is when the counter comes round, or as long
// as a timer can wait.
TEST_F(StatusTest, TheIdleRowSleepsUntilAnAgeChanges) {
    struct Row {
        uint32_t rxAge, keyAge;
        int interval;
    };
    constexpr uint32_t kRound = 0xFFFFFFFFu;  // one millisecond short of the counter's wrap
    for (const Row& r : {Row{500, 70000, 10}, Row{5050, 500, 10}, Row{5050, 70000, 51}, Row{5050, 5045, 56},
                         Row{5050, 5010, 91}, Row{5050, 5060, 51}, Row{70000, 70000, INT_MAX},
                         Row{kRound - 500, 70000, 502}, Row{kRound - 500, kRound - 480, 502}}) {
        clock.now = 0x80000000u;
        term.Pump().SetLastRxTime(clock.now - r.rxAge);
        term.Keys().at = clock.now - r.keyAge;
        EXPECT_EQ(StatusRow::IdleInterval(term), r.interval) << r.rxAge << " " << r.keyAge;
    }
}

TEST_F(StatusTest, TheCursorFollowsAndStaysOverColumn80InThePendingWrap) {
    term.Screen().MoveCursor(10, 5);
    window.UpdateStatusRow();
    EXPECT_EQ(window.BlockCursor()->pos(),
              window.ScreenWidget()->pos() + QPoint(9 * Cell().width(), 4 * Cell().height()));
    term.Screen().MoveCursor(80, 5);
    window.UpdateStatusRow();
    test::PlaceCursor(term.Screen(), 81, 5);
    window.UpdateStatusRow();
    EXPECT_EQ(window.BlockCursor()->pos(),
              window.ScreenWidget()->pos() + QPoint(79 * Cell().width(), 4 * Cell().height()));
}

TEST_F(StatusTest, ABurstIntoColumn81LeavesTheBlockOverColumn80) {
    // The status row has last seen the cursor elsewhere.
    term.Screen().MoveCursor(10, 5);
    window.UpdateStatusRow();
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    const QPoint over80 = window.ScreenWidget()->pos() + QPoint(79 * Cell().width(), 0);

    // The whole burst reaches the screen before the status row looks again:
    // only pump ticks run (no event loop) until the line is drawn.
    pty.Send("\x1B[2J\x1B[H" + std::string(80, 'W'));
    for (int i = 0; i < 20000 && term.Screen().RowText(1) != std::string(80, 'W'); ++i) {
        window.PumpTick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(term.Screen().RowText(1), std::string(80, 'W'));
    ASSERT_EQ(term.Screen().Col(), 81);
    window.UpdateStatusRow();
    EXPECT_EQ(window.StatusLabels().ColLabel()->text(), "col=81");
    EXPECT_EQ(window.StatusLabels().RowLabel()->text(), "row=01");
    EXPECT_EQ(window.BlockCursor()->pos(), over80);

    // The same with the window's own timers running, however the burst is
    // split between their ticks.
    term.Screen().MoveCursor(10, 5);
    window.UpdateStatusRow();
    pty.Send("\x1B[2J\x1B[H" + std::string(80, 'V'));
    // The block follows the picture; the status row may come a tick later.
    for (int i = 0;
         i < 300 && !(term.Screen().RowText(1) == std::string(80, 'V') && window.BlockCursor()->pos() == over80 &&
                      window.StatusLabels().ColLabel()->text() == "col=81");
         ++i)
        Pass();
    EXPECT_EQ(term.Screen().RowText(1), std::string(80, 'V'));
    EXPECT_EQ(window.StatusLabels().ColLabel()->text(), "col=81");
    EXPECT_EQ(window.BlockCursor()->pos(), over80);
}

TEST_F(StatusTest, TheCursorStaysSolidWhileThingsHappenAndBlinksOtherwise) {
    window.Blink();
    const bool first = window.BlockCursor()->Lit();
    window.Blink();
    EXPECT_NE(window.BlockCursor()->Lit(), first) << "idle: it blinks";
    for (int i = 0; i < 4; ++i) {
        term.ReceivePath().Output().DisplayChar('x');  // output between every two blinks
        window.Blink();
        EXPECT_TRUE(window.BlockCursor()->Lit());
    }
    window.Blink();
    const bool a = window.BlockCursor()->Lit();
    window.Blink();
    EXPECT_NE(window.BlockCursor()->Lit(), a) << "and blinks again once output stops";
    // The running mark alternates red and lime with the blink.
    const QColor c1 = window.StatusLabels().RunningColour();
    window.Blink();
    const QColor c2 = window.StatusLabels().RunningColour();
    EXPECT_EQ((std::set<QRgb>{c1.rgb() & 0xFFFFFFu, c2.rgb() & 0xFFFFFFu}), (std::set<QRgb>{0xFF0000u, 0x00FF00u}));
}

TEST_F(StatusTest, PointerPositionIsInWindowCoordinatesWhateverIsUnderIt) {
    auto moveTo = [&](QPoint p) {
        // The move goes to the native window, so Qt passes it to whichever widget lies there,
        // whose own coordinates have another origin.
        QTest::mouseMove(window.windowHandle(), p);
        QCoreApplication::processEvents();
        return QPoint(window.Pointer().x(), window.Pointer().y());
    };
    const QPoint overScreen = window.ScreenWidget()->geometry().center();
    EXPECT_EQ(moveTo(overScreen), overScreen);
    const QPoint overLabel = window.StatusLabels().RowLabel()->geometry().center();
    EXPECT_EQ(moveTo(overLabel), overLabel);
    Click(Qt::RightButton);
    // The button's geometry is relative to the panel, so the panel's position is added to get
    // window coordinates.
    const QPoint overButton = window.Menu()->PasteButton()->geometry().translated(window.Menu()->pos()).center();
    EXPECT_EQ(moveTo(overButton), overButton);
    window.UpdateStatusRow();
    EXPECT_EQ(window.StatusLabels().PointerLabel()->text(), QString("(%1,%2)").arg(overButton.x()).arg(overButton.y()));
}

}  // namespace
}  // namespace velmora
