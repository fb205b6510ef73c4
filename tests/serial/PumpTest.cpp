/*
 * Drives a whole Terminal over a pseudo-terminal, with the test playing the board at the master
 * end. Bytes sent there pass through the pump's timer handler to the screen, and text queued in
 * the terminal comes back out to be read. Time comes from a manual clock and ticks are called by
 * hand, so pacing and break lengths can be checked exactly. The last two tests use a real thread
 * as the board, to show that a tick ends while data keeps coming.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/Pty.h"
#include "support/Support.h"
#include "terminal/Terminal.h"

namespace velmora {
namespace {

class PumpTest : public ::testing::Test {
protected:
    PumpTest() : term(clock, bell, messages.Fn()) {
        term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
        EXPECT_TRUE(term.port.Connected);
    }
    void Tick(int n = 1) {
        // Calls the timer's handler directly, so no event loop runs and a test decides exactly how
        // many ticks pass.
        for (int i = 0; i < n; ++i) term.pump.Timer3Timer();
    }

    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    test::Pty pty;
    // Declared last because members are built in order: the clock, bell and log exist before term
    // receives them, and term is destroyed before the pty it is connected to.
    Terminal term;
};

TEST_F(PumpTest, EnqIsAnsweredInTheSameTick) {
    pty.Send("ab\x05");
    Tick();
    EXPECT_EQ(pty.Take(), "\x06") << "written before the tick ended";
    EXPECT_EQ(term.screen.RowText(1).substr(0, 3), "ab ");
}

TEST_F(PumpTest, ReceivedBytesRunThroughTheEscapeInterpreterToTheScreen) {
    clock.now = 5000;
    // The clear wipes "junk", then the cursor goes to row 5, column 7. The sequence names the row
    // first, while CharAt takes the column first.
    pty.Send("junk\x1B[2J\x1B[5;7HX\x1B[31m");
    Tick();
    EXPECT_EQ(term.screen.CharAt(7, 5), 'X');
    EXPECT_EQ(term.screen.RowText(1), std::string(80, ' '));
    EXPECT_EQ(term.screen.ForeColor, 1);
    EXPECT_EQ(term.LastRxTime, 5000u);
    // Bytes that show nothing still count as received.
    clock.now = 6000;
    pty.Send("\x1B[H");
    Tick();
    EXPECT_EQ(term.LastRxTime, 6000u);
    EXPECT_EQ(term.screen.CurCol, 1);
}

TEST_F(PumpTest, OutgoingTextIsWrittenAndNothingIsLostOnASlowReader) {
    term.TxText.Append("typed");
    Tick();
    EXPECT_EQ(pty.TakeAtLeast(5, 1000), "typed");
    EXPECT_TRUE(term.TxText.Empty());

    // Far more than the pty buffers: the board does not read for a while.
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\r";
    term.TxText.Append(big);
    Tick(5);
    EXPECT_FALSE(term.TxText.Empty()) << "the rest waits at the front";
    std::string got;
    // Reading and ticking alternate because the pump can write more only once the pty has drained.
    // The bound of 2000 rounds makes a stall fail the test instead of hanging it.
    for (int i = 0; i < 2000 && got.size() < big.size(); ++i) {
        got += pty.Take();
        Tick();
    }
    got += pty.TakeAtLeast(big.size() - got.size(), 1000);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "in order, every byte";
}

TEST_F(PumpTest, BreakLastsTenTicksAndCanBeExtended) {
    term.pump.RequestBreak();
    // The request takes effect at the next tick, which sets the count to 10. Nine more ticks bring
    // it to 100 and one more to -1, the idle value.
    Tick();
    EXPECT_EQ(term.pump.BreakTime(), 10);
    Tick(9);
    EXPECT_EQ(term.pump.BreakTime(), 100);
    Tick();
    EXPECT_EQ(term.pump.BreakTime(), -1);
    term.pump.RequestBreak();
    Tick(5);
    // Restarts the count: without it the break would be over after 11 ticks, but here it is still
    // on after 15 and ends at the 16th.
    term.pump.RequestBreak();  // a second request while on
    Tick(10);
    EXPECT_EQ(term.pump.BreakTime(), 100);
    Tick();
    EXPECT_EQ(term.pump.BreakTime(), -1);
}

TEST_F(PumpTest, PacedLinesLeaveOneATickAfterQuiet) {
    term.QueueForSending("A\rB\rC");
    clock.now = term.LastRxTime + 60;
    Tick();
    EXPECT_EQ(pty.Take(), "") << "60 ms of quiet is not enough";
    clock.now = term.LastRxTime + 61;
    // The clock stands still through this loop, yet each tick sends a line: only received bytes
    // restart the quiet time, not sent ones.
    for (const char* want : {"A\r", "B\r", "C"}) {
        Tick();
        EXPECT_EQ(pty.TakeAtLeast(std::string(want).size(), 1000), want);
    }
    EXPECT_EQ(term.paced.Pos(), 0);
    EXPECT_EQ(term.paced.Size(), 0);
    EXPECT_TRUE(term.paced.Text().empty());
    // A byte from the board holds the next line back.
    term.QueueForSending("D\rE\r");
    pty.Send("echo");
    // The quiet time had already passed, so D would go out now, but this tick reads the echo first
    // and moves LastRxTime up to the present.
    Tick();
    EXPECT_EQ(pty.Take(), "");
    clock.now += 61;
    Tick();
    EXPECT_EQ(pty.TakeAtLeast(2, 1000), "D\r");
}

TEST_F(PumpTest, TheBoardGoingAwayGivesOneMessageAndStopsTheTick) {
    pty.Send("partial");
    Tick();
    term.TxText.Append("lost with the port");
    term.pump.RequestBreak();
    // Text and a break are both pending when the port fails, yet three ticks must give one message
    // only.
    pty.CloseMaster();
    Tick(3);
    EXPECT_FALSE(term.port.Connected);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Serial I/O error: ReadFile failed\r(5)  Input/output error"});
    EXPECT_EQ(term.TxText.Text(), "lost with the port") << "not written, kept until the next connect";
    EXPECT_EQ(term.screen.RowText(1).substr(0, 7), "partial");
    // The terminal stays usable, and a new connect starts afresh.
    test::Pty again;
    term.OpenPort(again.Path(), "baud=9600 parity=n data=8 stop=1");
    EXPECT_TRUE(term.port.Connected);
    EXPECT_TRUE(term.TxText.Empty());
}

TEST_F(PumpTest, ASlowSteadyLineStillEndsTheTick) {
    // A byte every millisecond never leaves the line quiet for the 10 ms a
    // read waits; the tick must still hand the thread back.
    std::atomic<bool> sending{true};
    std::thread board([&] {
        for (int i = 0; i < 1500; ++i) {
            const char c = 'a' + i % 26;
            (void)!write(pty.Master(), &c, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sending = false;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Tick();
    // The board needs at least 1.5 seconds for its 1500 bytes, so the flag is still true if the
    // tick returned early. This is an EXPECT so that a failure still reaches the join; destroying
    // a joinable thread would end the program.
    EXPECT_TRUE(sending) << "the tick lasted as long as the stream";
    board.join();
}

TEST_F(PumpTest, AFloodStillLetsAKeystrokeOut) {
    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{true};
    std::thread board([&] {
        const std::string chunk(4096, 'z');
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The deadline stops the flood even if a tick never returns by itself, so the check on
        // flooding fails instead of the test hanging.
        while (!stop && std::chrono::steady_clock::now() < end) {
            const ssize_t n = write(pty.Master(), chunk.data(), chunk.size());
            if (n < 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        flooding = false;
    });
    Tick();  // returns although the board never pauses
    EXPECT_TRUE(flooding) << "the tick waited for the flood to end";
    term.TxText.Append("\x03");  // Ctrl+C for a runaway program
    std::string got;
    for (int i = 0; i < 5 && got.find('\x03') == std::string::npos; ++i) {
        Tick();
        got += pty.Take();
    }
    stop = true;
    board.join();
    EXPECT_NE(got.find('\x03'), std::string::npos);
}

}  // namespace
}  // namespace velmora
