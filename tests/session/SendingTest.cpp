// A paced text goes only to the port it was sent on: when that line is
// lost or closed the text ends, the operator is told how much of it did
// not go, and nothing of it reaches the next port opened.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "session/Terminal.h"
#include "support/Pty.h"
#include "support/Support.h"

namespace velmora {
namespace {

const std::string kSettings = "baud=115200 parity=n data=8 stop=1";

// Each row sends the same first line, loses the port in its own way with lines still queued, and
// then opens a new port on the same Terminal. Reusing the Terminal matters: a line left in the
// queue would turn up on the new port.
TEST(Sending, ALostOrClosedLineEndsTheTextAndTheNextPortGetsNoneOfIt) {
    struct Row {
        std::string what, text;
        // How the line goes, given the terminal and the board.
        std::function<void(Terminal&, test::Pty&)> lose;
        std::vector<std::string> messages;
    };
    // The loss is noticed in a tick, so this ticks until the port reports itself closed, giving up
    // after 500. It leaves clock.now alone, so no quiet time passes in which a second line could
    // go and change the count of unsent lines.
    const auto tickUntilClosed = [](Terminal& term, test::Pty& pty) {
        pty.CloseMaster();
        for (int i = 0; i < 500 && term.Port().Connected(); ++i) term.Pump().Tick();
    };
    // The counts in the messages follow from one line having gone before the loss. The first text
    // has four lines, the last one counted though it has no CR, so 3 are left; the second has two,
    // so 1 is left and the wording turns singular. An empty list means that closing or changing
    // the port says nothing.
    const Row rows[] = {
        {"the board goes away",
         "10 A\r20 B\r30 C\r40 D",
         tickUntilClosed,
         {"Serial I/O error: ReadFile failed\r(5)  Input/output error\rThe device was unplugged or reset: connect again once it is back.\r3 lines of the text were not sent."}},
        {"a write finds the line gone",
         "10 A\r20 B\r",
         [](Terminal& term, test::Pty& pty) {
             pty.CloseMaster();
             // Writing straight to the port, with no tick in between, makes the write meet the
             // failure before a read does, hence WriteFile in the message.
             term.Port().Write("k");
         },
         {"Serial I/O error: WriteFile failed\r(5)  Input/output error\rThe device was unplugged or reset: connect again once it is back.\r1 line of the text was not sent."}},
        {"the operator disconnects", "10 A\r20 B\r30 C\r", [](Terminal& term, test::Pty&) { term.Port().Close(); }, {}},
        {"a connect to another port",
         "10 A\r20 B\r30 C\r",
         [](Terminal& term, test::Pty&) {
             // This pty lives only until the lambda returns, so the port is closed first;
             // otherwise its end would look like another lost line. The close also leaves the
             // terminal unconnected, as the checks after every row expect.
             test::Pty other;
             term.OpenPort(other.Path(), kSettings);
             ASSERT_TRUE(term.Port().Connected());
             term.Port().Close();
         },
         {}},
    };
    for (const Row& r : rows) {
        test::ManualClock clock;
        test::RecordingBell bell;
        test::MessageLog messages;
        test::Pty pty;
        Terminal term(clock, bell, messages.Fn());
        term.OpenPort(pty.Path(), kSettings);
        ASSERT_TRUE(term.Port().Connected()) << r.what;
        ASSERT_TRUE(term.QueueForSending(r.text)) << r.what;
        // A line goes once the board has been quiet for 60 ms. At 61 ms a single tick sends the
        // first line and leaves the rest queued.
        clock.now = term.Pump().LastRxTime() + 61;
        term.Pump().Tick();
        ASSERT_EQ(pty.TakeAtLeast(5, 10000), "10 A\r") << r.what;

        r.lose(term, pty);
        EXPECT_FALSE(term.Port().Connected()) << r.what;
        EXPECT_FALSE(term.Paced().Active()) << r.what << ": the text waits for no port";
        EXPECT_EQ(term.Paced().Size(), 0u) << r.what;
        EXPECT_EQ(messages.texts, r.messages) << r.what;
        // Twenty steps of 100 ms are each longer than the quiet a line waits for, so text still
        // queued would have its chance to go, and a repeated message would show up in the count.
        for (int i = 0; i < 20; ++i) {
            clock.now += 100;
            term.Pump().Tick();
        }
        EXPECT_TRUE(term.Pump().Idle()) << r.what;
        EXPECT_EQ(messages.texts.size(), r.messages.size()) << r.what << ": told once";

        // The board on the next port, reset or another one, gets nothing.
        test::Pty again;
        term.OpenPort(again.Path(), kSettings);
        ASSERT_TRUE(term.Port().Connected()) << r.what;
        for (int i = 0; i < 20; ++i) {
            clock.now += 100;
            term.Pump().Tick();
        }
        EXPECT_EQ(again.TakeAtLeast(1, 200), "") << r.what;
    }
}

// The text and the file are each refused with the same message, so two copies are expected.
TEST(Sending, WithNoPortOpenATextIsRefusedAndTheOperatorIsTold) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term(clock, bell, messages.Fn());
    EXPECT_FALSE(term.QueueForSending("10 PRINT\r"));
    EXPECT_FALSE(term.SendFile("/dev/null"));
    EXPECT_FALSE(term.Paced().Active());
    EXPECT_EQ(messages.texts, (std::vector<std::string>(2, "No port is open: connect first, then send the text.")));
}

TEST(Sending, AKeyGoesToAnOpenPortUnlessATextIsBeingSentAndWithNoPortItIsShown) {
    struct Row {
        std::string what;
        bool open, sending;
        std::string wire, screen;
    };
    // With a port open, both the typed character and the key's sequence reach the wire, 4 bytes in
    // all. With none open, the row looks for the k at the start of the screen's first row.
    const Row rows[] = {
        {"no port open", false, false, "", "k"},
        {"a port open", true, false, "k\x1b[A", ""},
        {"a text being sent", true, true, "", ""},
    };
    for (const Row& r : rows) {
        test::ManualClock clock;
        test::RecordingBell bell;
        test::MessageLog messages;
        test::Pty pty;
        Terminal term(clock, bell, messages.Fn());
        if (r.open) {
            ASSERT_TRUE(term.Connect(pty.Answer())) << r.what;
        }
        // The board has not been quiet long enough for the paced text's
        // first line, so none of it goes in this tick.
        if (r.sending) {
            ASSERT_TRUE(term.QueueForSending("10 A\r20 B\r")) << r.what;
        }
        // Thirty milliseconds is half the quiet that a paced line needs, so anything on the wire
        // after this tick could only come from the keys.
        clock.now = term.LastRxTime() + 30;
        term.Type('k');
        term.PressKey("\x1b[A");
        term.Tick();
        EXPECT_EQ(pty.TakeAtLeast(r.wire.size(), r.wire.empty() ? 200 : 10000), r.wire) << r.what;
        EXPECT_EQ(term.Screen().RowText(1).substr(0, r.screen.size()), r.screen) << r.what;
        const StatusSnapshot status = term.Status();
        // PressKey came after Type, yet the last key is still the typed character: a key's
        // sequence does not replace it.
        EXPECT_EQ(status.lastKey, 'k') << r.what;
        // Dropped only while a text is being sent; typed with no port open,
        // the key was shown.
        EXPECT_EQ(status.keyDropped, r.sending) << r.what;
        EXPECT_EQ(status.lastKeyTime, clock.now) << r.what;
        EXPECT_EQ(status.sending, r.sending) << r.what;
        EXPECT_EQ(status.connected, r.open) << r.what;
    }
}

TEST(Sending, ATickAsksToBeWokenOnceTheLineIsQuietAndKeepsItsIntervalThroughABreak) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    test::Pty pty;
    Terminal term(clock, bell, messages.Fn());
    ASSERT_TRUE(term.Connect(pty.Answer()));
    NextTick next = term.Tick();
    // The first ticks after connecting may still ask for a timed one, so up to 100 are allowed
    // before the terminal settles.
    for (int i = 0; i < 100 && next.when != NextTick::When::Woken; ++i) next = term.Tick();
    EXPECT_EQ(next.when, NextTick::When::Woken) << "a quiet line with nothing to send";
    // The line is as quiet as before, so only the break can turn the answer from Woken to After.
    // Waiting to be woken here could leave the break without the ticks that time it.
    term.SendBreak();
    next = term.Tick();
    EXPECT_EQ(next.when, NextTick::When::After);
    EXPECT_EQ(next.ms, Pump::kInterval) << "a break is timed in ticks of the interval";
}

}  // namespace
}  // namespace velmora
