#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "support/Pty.h"
#include "support/Support.h"
#include "base/Receiver.h"
#include "session/Terminal.h"

namespace velmora {
namespace {

class PumpTest : public ::testing::Test {
protected:
    PumpTest() : term(clock, bell, messages.Fn()) {
        term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
        EXPECT_TRUE(term.Port().Connected());
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) term.Pump().Tick();
    }
    // Waits, a generous while at most, until the port's reader holds what
    // the board sent: a tick then finds it, however slow the kernel was to
    // hand it on.
    bool Arrived() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!term.Port().Waiting()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Ticks until `done` holds, or a generous while has passed; whether it
    // holds. What the board sends reaches a tick once the kernel and the
    // port's reader have handed it on, which a loaded machine puts off.
    template <typename Done>
    bool TickUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            Tick();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }

    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    test::Pty pty;
    Terminal term;
};

TEST_F(PumpTest, EnqIsAnsweredInTheSameTick) {
    pty.Send("ab\x05");
    ASSERT_TRUE(Arrived());
    Tick();
    EXPECT_EQ(pty.Take(), "\x06") << "written before the tick ended";
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 3), "ab ");
}

TEST_F(PumpTest, ReceivedBytesRunThroughTheEscapeInterpreterToTheScreen) {
    clock.now = 5000;
    pty.Send("junk\x1B[2J\x1B[5;7HX\x1B[31m");
    ASSERT_TRUE(TickUntil([&] { return term.Screen().Pen().fore == 1; }));
    EXPECT_EQ(term.Screen().CharAt(7, 5), 'X');
    EXPECT_EQ(term.Screen().RowText(1), std::string(80, ' '));
    EXPECT_EQ(term.Screen().Pen().fore, 1);
    EXPECT_EQ(term.Pump().LastRxTime(), 5000u);
    // Bytes that show nothing still count as received.
    clock.now = 6000;
    pty.Send("\x1B[H");
    ASSERT_TRUE(TickUntil([&] { return term.Screen().Col() == 1; }));
    EXPECT_EQ(term.Pump().LastRxTime(), 6000u);
    EXPECT_EQ(term.Screen().Col(), 1);
}

TEST_F(PumpTest, OutgoingTextIsWrittenAndNothingIsLostOnASlowReader) {
    term.Outgoing().Append("typed");
    Tick();
    EXPECT_EQ(pty.TakeAtLeast(5, 10000), "typed");
    EXPECT_TRUE(term.Outgoing().Empty());

    // Far more than the pty buffers: the board does not read for a while.
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i) + "\r";
    term.Outgoing().Append(big);
    Tick(5);
    EXPECT_FALSE(term.Outgoing().Empty()) << "the rest waits at the front";
    std::string got;
    for (int i = 0; i < 2000 && got.size() < big.size(); ++i) {
        got += pty.Take();
        Tick();
    }
    got += pty.TakeAtLeast(big.size() - got.size(), 10000);
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "in order, every byte";
}

TEST_F(PumpTest, BreakLastsTenTicksAndCanBeExtended) {
    term.Break().Request();
    Tick();
    EXPECT_EQ(term.Break().Time(), 10);
    Tick(9);
    EXPECT_EQ(term.Break().Time(), 100);
    Tick();
    EXPECT_EQ(term.Break().Time(), -1);
    term.Break().Request();
    Tick(5);
    term.Break().Request();  // a second request while on
    Tick(10);
    EXPECT_EQ(term.Break().Time(), 100);
    Tick();
    EXPECT_EQ(term.Break().Time(), -1);
}

TEST_F(PumpTest, PacedLinesLeaveOneATickAfterQuiet) {
    term.QueueForSending("A\rB\rC");
    clock.now = term.Pump().LastRxTime() + 60;
    Tick();
    EXPECT_EQ(pty.Take(), "") << "60 ms of quiet is not enough";
    clock.now = term.Pump().LastRxTime() + 61;
    for (const char* want : {"A\r", "B\r", "C"}) {
        Tick();
        EXPECT_EQ(pty.TakeAtLeast(std::string(want).size(), 10000), want);
        // The next line gives the device the time to answer this one that
        // a tick and a read's wait gave it, however soon the next tick is.
        clock.now += PacedSend::kEchoWindowMs - 1;
        Tick();
        EXPECT_EQ(pty.Take(), "") << "a line right behind " << want;
        clock.now += 1;
    }
    EXPECT_FALSE(term.Paced().Active());
    EXPECT_EQ(term.Paced().Size(), 0u);
    EXPECT_TRUE(term.Paced().Text().empty());
    // A byte from the board holds the next line back.
    term.QueueForSending("D\rE\r");
    pty.Send("echo");
    ASSERT_TRUE(Arrived());
    Tick();
    EXPECT_EQ(pty.Take(), "");
    clock.now += 61;
    Tick();
    EXPECT_EQ(pty.TakeAtLeast(2, 10000), "D\r");
}

TEST_F(PumpTest, TheBoardGoingAwayGivesOneMessageAndStopsTheTick) {
    pty.Send("partial");
    ASSERT_TRUE(TickUntil([&] { return term.Screen().Col() == 8; }));
    term.Outgoing().Append("lost with the port");
    term.Break().Request();
    pty.CloseMaster();
    EXPECT_TRUE(TickUntil([&] { return !term.Port().Connected(); }));
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{"Serial I/O error: ReadFile failed\r(5)  Input/output error\r"
                                       "The device was unplugged or reset: connect again once it is back."});
    EXPECT_EQ(term.Outgoing().Text(), "lost with the port") << "not written, kept until the next connect";
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 7), "partial");
    // The terminal stays usable, and a new connect starts afresh.
    test::Pty again;
    term.OpenPort(again.Path(), "baud=9600 parity=n data=8 stop=1");
    EXPECT_TRUE(term.Port().Connected());
    EXPECT_TRUE(term.Outgoing().Empty());
}

// A bell that holds the thread past a tick's receive limit, as the real
// tone does.
class SlowBell final : public Bell {
public:
    void Beep(int, int) override { std::this_thread::sleep_for(std::chrono::milliseconds(Pump::kMaxReceiveMs + 10)); }
};

TEST(PumpTiming, BytesLeftForTheNextTickKeepTheTimeTheyWereFetched) {
    test::ManualClock clock;
    SlowBell bell;
    test::MessageLog messages;
    test::Pty pty;
    Terminal term(clock, bell, messages.Fn());
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    // A bell, then more than one piece of text: the bell uses up the tick
    // while the first piece is handed on.
    pty.Send("\x07" + std::string(Pump::kReceiveChunk, 'a') + "later");
    // Let the reader have them all, so that one fetch brings them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    clock.now = 5000;
    term.Pump().Tick();
    ASSERT_TRUE(term.Port().HasBuffered()) << "the bell should have used up the tick";
    EXPECT_EQ(term.Pump().LastRxTime(), 5000u);
    clock.now = 5100;
    term.Pump().Tick();
    EXPECT_FALSE(term.Port().HasBuffered());
    EXPECT_NE(term.Screen().RowText(term.Screen().Row()).find("alater "), std::string::npos);
    EXPECT_EQ(term.Pump().LastRxTime(), 5000u) << "fetched at 5000, whichever tick handed them on";
}

TEST(PumpFailure, AWriteThatFindsTheLineGoneShowsAndLogsWhatWasReadFirst) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::Pty pty;
    QTemporaryDir dir;
    const std::string logPath = dir.filePath(QStringLiteral("flood.log")).toStdString();
    std::vector<std::string> messages;
    off_t loggedAtMessage = -1;
    std::unique_ptr<Terminal> owner;
    owner = std::make_unique<Terminal>(clock, bell, [&](const std::string& text) {
        messages.push_back(text);
        struct stat st {};
        loggedAtMessage = stat(logPath.c_str(), &st) == 0 ? st.st_size : -1;
    });
    Terminal& term = *owner;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    ASSERT_TRUE(term.Log().Open(logPath));
    // Numbered lines until the reader's store is full and the pty takes no
    // more: the reader then waits for room and does not see the line go.
    std::string lines;
    for (int i = 0; lines.size() < 2 * ReadAhead::kCapacity; ++i) lines += std::to_string(10000000 + i) + "\r\n";
    size_t done = 0;
    for (int quiet = 0; quiet < 30 && done < lines.size();) {
        const ssize_t n = write(pty.Master(), lines.data() + done, lines.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            quiet = 0;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++quiet;
        }
    }
    const std::string sent = lines.substr(0, done);
    ASSERT_GT(sent.size(), ReadAhead::kCapacity);
    pty.CloseMaster();
    // A typed key is the first to find out.
    term.Port().Write("k");
    EXPECT_FALSE(term.Port().Connected());
    for (int i = 0; i < 2000 && messages.empty(); ++i) term.Pump().Tick();
    ASSERT_EQ(messages, std::vector<std::string>{"Serial I/O error: WriteFile failed\r(5)  Input/output error\r"
                                                 "The device was unplugged or reset: connect again once it is back."});
    EXPECT_GE(loggedAtMessage, static_cast<off_t>(ReadAhead::kCapacity - LogFile::kBlockSize))
        << "the bytes read ahead were shown and logged before the message";
    term.Log().Close();
    std::ifstream in(logPath, std::ios::binary);
    const std::string logged{std::istreambuf_iterator<char>(in), {}};
    EXPECT_GE(logged.size(), ReadAhead::kCapacity);
    EXPECT_TRUE(sent.compare(0, logged.size(), logged) == 0) << "in order, without a gap";
    const std::string last = logged.substr(logged.rfind("\r\n") - 8, 8);
    EXPECT_NE(term.Screen().RowText(23).find(last), std::string::npos) << "the last line read is on the screen";
    // Nothing is left over: the pump can rest, and a new port starts clean.
    for (int i = 0; i < 5; ++i) term.Pump().Tick();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(term.Port().Readable());
}

// A connect while the bytes read before a write's failure still wait: they
// reach the screen and the log, then the failure's message shows, and only
// then does the new port open; an ENQ among them is answered to no one.
TEST(PumpFailure, AConnectWhileAFailedLinesBytesWaitShowsThemThenItsMessageThenOpens) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::Pty first, second;
    QTemporaryDir dir;
    const std::string logPath = dir.filePath(QStringLiteral("last.log")).toStdString();
    struct Shown {
        std::string text, row;
        bool connected;
        int exclusive;  // whether the new port was open
    };
    std::vector<Shown> shown;
    Terminal* self = nullptr;
    Terminal term(clock, bell, [&](const std::string& text) {
        int exclusive = -1;
        ioctl(second.Slave(), TIOCGEXCL, &exclusive);
        shown.push_back({text, self->Screen().RowText(1).substr(0, 10), self->Port().Connected(), exclusive});
    });
    self = &term;
    term.OpenPort(first.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    ASSERT_TRUE(term.Log().Open(logPath));
    // The board's last words, all in the reader's hands, then it goes; a
    // typed key finds the line gone.
    first.Send("last words\x05");
    int unread = -1;
    for (int i = 0; i < 1000; ++i) {
        if (term.Port().Waiting() && ioctl(first.Slave(), FIONREAD, &unread) == 0 && unread == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    first.CloseMaster();
    term.Port().Write("k");
    ASSERT_FALSE(term.Port().Connected());
    ASSERT_TRUE(term.Port().Readable()) << "the words wait to be handed out";
    ASSERT_TRUE(shown.empty());

    term.OpenPort(second.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Serial I/O error: WriteFile failed\r(5)  Input/output error\r"
                             "The device was unplugged or reset: connect again once it is back.");
    EXPECT_EQ(shown[0].row, "last words") << "shown before the message";
    EXPECT_FALSE(shown[0].connected);
    EXPECT_EQ(shown[0].exclusive, 0) << "the new port opens after the message";
    ASSERT_TRUE(term.Port().Connected());
    term.Pump().Tick();
    EXPECT_EQ(second.Take(), "") << "no answer to the old board's ENQ goes to the new one";
    term.Log().Close();
    std::ifstream in(logPath, std::ios::binary);
    const std::string logged{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(logged.substr(0, 10), "last words");
}

TEST_F(PumpTest, ABoardThatStopsReadingCannotGrowTheOutgoingTextPastItsBound) {
    // Every ENQ asks for an ACK; the board reads none of them.
    const std::string asks(OutgoingText::kMaxBytes + 100000, '\x05');
    std::thread board([&] { pty.Send(asks + "END"); });
    for (int i = 0; i < 20000 && term.Screen().RowText(1).substr(0, 3) != "END"; ++i) Tick();
    board.join();
    ASSERT_EQ(term.Screen().RowText(1).substr(0, 3), "END");
    EXPECT_LE(term.Outgoing().Size(), OutgoingText::kMaxBytes);
    EXPECT_GT(term.Outgoing().Size(), OutgoingText::kMaxBytes - 100000) << "it did fill up to the bound";
    EXPECT_EQ(term.Outgoing().Text().find_first_not_of('\x06'), std::string::npos) << "whole answers only";
    EXPECT_FALSE(term.Outgoing().Append(std::string(OutgoingText::kMaxBytes - term.Outgoing().Size() + 1, 'k')));
    EXPECT_EQ(messages.texts, std::vector<std::string>{});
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
    EXPECT_TRUE(sending) << "the tick lasted as long as the stream";
    board.join();
}

TEST_F(PumpTest, AFloodStillLetsAKeystrokeOut) {
    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{true};
    std::thread board([&] {
        const std::string chunk(4096, 'z');
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop && std::chrono::steady_clock::now() < end) {
            const ssize_t n = write(pty.Master(), chunk.data(), chunk.size());
            if (n < 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        flooding = false;
    });
    Tick();  // returns although the board never pauses
    EXPECT_TRUE(flooding) << "the tick waited for the flood to end";
    term.Outgoing().Append("\x03");  // Ctrl+C for a runaway program
    std::string got;
    for (int i = 0; i < 5 && got.find('\x03') == std::string::npos; ++i) {
        Tick();
        got += pty.Take();
    }
    stop = true;
    board.join();
    EXPECT_NE(got.find('\x03'), std::string::npos);
}

// A board that floods fills of the whole layer, each around a dot drawn
// first, so that each walks the picture and costs far more than its bytes:
// the pump tells the reader to read only a short way ahead, so what the
// operator sees is what the board sent a moment ago, not megabytes back.
TEST_F(PumpTest, AFloodTheScreenCannotKeepUpWithIsReadOnlyAShortWayAhead) {
    EXPECT_EQ(term.Port().Ahead(), ReadAhead::kCapacity) << "the whole store at first";
    std::string fills;
    for (int i = 0; fills.size() < (size_t{1} << 20); ++i)
        fills += "\x10INK " + std::to_string(40 + i % 200) + " 9 90 1\r\n\x10PLOT " + std::to_string(i % 600) +
                 " 7\r\n\x10"
                 "FILL 320 144\r\n";
    std::atomic<bool> stop{false};
    std::thread board([&] {
        for (size_t at = 0; !stop;) {
            const ssize_t n = write(pty.Master(), fills.data() + at, fills.size() - at);
            if (n > 0) at = (at + static_cast<size_t>(n)) % fills.size();
            else std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < 100 && term.Port().Ahead() > ReadAhead::kLeastAhead; ++i) Tick();
    stop = true;
    board.join();
    EXPECT_EQ(term.Port().Ahead(), ReadAhead::kLeastAhead);
}

// Whole-layer fills, each around a dot drawn first: bytes that cost the
// screen far more than their length.
std::string CostlyFills(size_t bytes) {
    std::string fills;
    for (int i = 0; fills.size() < bytes; ++i)
        fills += "\x10INK " + std::to_string(40 + i % 200) + " 9 90 1\r\n\x10PLOT " + std::to_string(i % 600) +
                 " 7\r\n\x10"
                 "FILL 320 144\r\n";
    return fills;
}

// A board that sends `stream` over and over until told to stop.
class FloodingBoard {
public:
    FloodingBoard(test::Pty& pty, const std::string& stream)
        : thread_([this, &pty, &stream] {
              for (size_t at = 0; !stop_;) {
                  const ssize_t n = write(pty.Master(), stream.data() + at, stream.size() - at);
                  if (n > 0) at = (at + static_cast<size_t>(n)) % stream.size();
                  else std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {}
    ~FloodingBoard() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Once a flood the screen could not keep up with is over and its bytes are
// shown, the reader may read the whole store ahead again: the next flood
// (or a fast one after a slow one) does not start held to the last one's
// pace. A flood after it is held back again.
TEST_F(PumpTest, TheLeadIsTheWholeStoreAgainOnceAFloodIsShown) {
    // Far more than a tick takes in, and little enough to be shown soon.
    const std::string fills = CostlyFills(size_t{64} << 10);
    const auto shown = [&](const std::string& text) {
        for (int row = 1; row <= 24; ++row)
            if (term.Screen().RowText(row).find(text) != std::string::npos) return true;
        return false;
    };
    for (int flood = 0; flood < 2; ++flood) {
        SCOPED_TRACE(flood);
        const std::string last = "END OF FLOOD " + std::to_string(flood);
        std::thread board([&] { pty.Send(fills + "\r\n" + last + "\r\n"); });
        const bool held = TickUntil([&] { return term.Port().Ahead() == ReadAhead::kLeastAhead; });
        const bool all = TickUntil([&] { return shown(last) && !term.Port().Waiting(); });
        board.join();
        ASSERT_TRUE(held) << "the flood was read only a short way ahead";
        ASSERT_TRUE(all) << "everything sent is shown";
        // A tick that finds the store empty gives the reader its lead back.
        Tick();
        EXPECT_EQ(term.Port().Ahead(), ReadAhead::kCapacity);
    }
}

// Passes the bytes on to the real receive path and counts them.
class CountingReceiver final : public Receiver {
public:
    explicit CountingReceiver(Receiver& path) : path_(path) {}
    void Receive(std::span<const uint8_t> bytes) override {
        path_.Receive(bytes);
        count += bytes.size();
    }
    size_t PieceEnd(std::span<const uint8_t> bytes) const override { return path_.PieceEnd(bytes); }
    size_t count = 0;

private:
    Receiver& path_;
};

// Between the ticks of a flood the window paints, and on a loaded machine
// its thread waits for the processor: time in which it takes no bytes in
// but would be counted on a wall clock. The reader's lead is reckoned from
// the time the ticks spent taking the bytes in: it stays several ticks'
// worth, not a fraction of one.
TEST_F(PumpTest, PausesBetweenTicksDoNotShrinkTheLead) {
    std::string colour;
    for (int i = 0; colour.size() < (size_t{1} << 20); ++i)
        colour += "\x1B[" + std::to_string(31 + i % 7) + "m" + std::string(20, static_cast<char>('a' + i % 26)) +
                  "\x1B[0m " + std::to_string(i) + "\r\n";
    CountingReceiver counter(term.ReceivePath());
    Pump pump(term.Port(), term.Outgoing(), term.Paced(), term.Break(), term.Log(), clock, counter);
    FloodingBoard board(pty, colour);
    size_t ticks = 0, late = 0, taken = 0;
    for (; ticks < 400 && late < 12; ++ticks) {
        const size_t before = counter.count;
        pump.Tick();
        const size_t took = counter.count - before;
        // A tick that found the store empty is not behind; the lead is
        // whole then, and the pauses prove nothing.
        if (!term.Port().Waiting()) continue;
        ++late;
        taken += took;
        // The pause: the window busy elsewhere or off the processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    board.Stop();
    ASSERT_EQ(late, 12u) << "the ticks kept finding the store empty";
    const size_t tick = taken / late;
    EXPECT_GE(term.Port().Ahead(), std::min(ReadAhead::kCapacity, 2 * tick)) << "a tick took " << tick << " bytes";
}

// Records the pieces the pump hands on, in order, cut where the receive
// path would have them cut.
class PieceRecorder final : public Receiver {
public:
    explicit PieceRecorder(const Receiver& path) : path_(path) {}
    void Receive(std::span<const uint8_t> bytes) override { pieces.emplace_back(bytes.begin(), bytes.end()); }
    size_t PieceEnd(std::span<const uint8_t> bytes) const override { return path_.PieceEnd(bytes); }
    std::vector<std::string> pieces;

private:
    const Receiver& path_;
};

// A graphics command can cost far more than its bytes (a fill of the whole
// layer), so the clock is looked at every few commands, not only every
// piece's worth of bytes. Every byte arrives once, in order.
TEST_F(PumpTest, PiecesEndAfterAFewGraphicsCommands) {
    std::string fills, text;
    for (int i = 0; fills.size() < 6000; ++i)
        fills += "\x10INK " + std::to_string(40 + i % 200) +
                 " 9 90 1\r\n\x10"
                 "FILL 320 144\r\n";
    for (int i = 0; text.size() < 6000; ++i) {
        text += std::string(78, static_cast<char>('A' + i % 26)) + "\r\n";
        if (i % 3 == 0) text += "\x10L " + std::to_string(i) + " 0 300 " + std::to_string(i) + "\r\n";
    }
    struct Case {
        const char* name;
        const std::string& stream;
        size_t mostCommands;  // command starts in any one piece
    };
    const Case cases[] = {
        {"whole-layer fills", fills, ReceivePath::kCommandsPerPiece},
        {"lines among text", text, ReceivePath::kCommandsPerPiece},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PieceRecorder recorder(term.ReceivePath());
        Pump pump(term.Port(), term.Outgoing(), term.Paced(), term.Break(), term.Log(), clock, recorder);
        pty.Send(c.stream);
        std::string got;
        for (int i = 0; i < 500 && got.size() < c.stream.size(); ++i) {
            pump.Tick();
            got.clear();
            for (const std::string& piece : recorder.pieces) got += piece;
        }
        EXPECT_TRUE(got == c.stream) << "every byte once, in order";
        size_t most = 0, longest = 0;
        for (const std::string& piece : recorder.pieces) {
            most = std::max<size_t>(most, std::count(piece.begin(), piece.end(), '\x10'));
            longest = std::max(longest, piece.size());
        }
        EXPECT_LE(most, c.mostCommands);
        EXPECT_LE(longest, Pump::kReceiveChunk);
    }
}

std::string FileBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A long stream of plain runs, single bytes, control codes, escape sequences
// and graphics commands, received over many ticks: the log is exactly the
// shown bytes, in order, in whole blocks while logging and all of it at close.
TEST_F(PumpTest, TheLogHoldsExactlyTheShownBytesOfAMixedStream) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("mixed.log"));
    ASSERT_TRUE(term.Log().Open(path.toStdString()));
    std::mt19937 pick(20240611);
    std::string stream, shown;
    while (stream.size() < 150000) {
        switch (pick() % 8) {
        case 0:
        case 1: {  // a run of printable bytes, up to a few blocks long
            const size_t n = 1 + pick() % 700;
            for (size_t i = 0; i < n; ++i) {
                const char c = static_cast<char>(32 + pick() % 224);
                stream.push_back(c);
                shown.push_back(c);
            }
            break;
        }
        case 2: {  // one shown control code
            static constexpr char kShown[] = {'\r', '\n', '\t', '\b'};
            const char c = kShown[pick() % 4];
            stream.push_back(c);
            shown.push_back(c);
            break;
        }
        case 3: {  // a single printable byte between controls
            const char c = static_cast<char>(33 + pick() % 90);
            stream += std::string("\x07") + c + "\x01";
            shown.push_back(c);
            break;
        }
        case 4: stream += "\x1B[3" + std::to_string(pick() % 8) + "m"; break;
        case 5:
            stream += "\x1B[" + std::to_string(1 + pick() % 24) + ";" + std::to_string(1 + pick() % 80) + "H";
            break;
        case 6: stream += "\x10P " + std::to_string(pick() % 600) + " " + std::to_string(pick() % 250) + "\r\n"; break;
        default: stream += "\x05"; break;  // answered, not shown
        }
    }
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>(1 + pick() % 3000, stream.size() - at);
        pty.Send(stream.substr(at, n));
        at += n;
        Tick();
        const std::string now = FileBytes(path);
        ASSERT_EQ(now.size() % LogFile::kBlockSize, 0u);
        ASSERT_TRUE(now == shown.substr(0, now.size()));
    }
    const size_t blocks = (shown.size() - 1) / LogFile::kBlockSize * LogFile::kBlockSize;
    TickUntil([&] { return FileBytes(path).size() >= blocks; });
    ASSERT_TRUE(term.Log().Logging());
    EXPECT_EQ(FileBytes(path).size(), blocks) << "every block with a byte after it is in the file";
    EXPECT_TRUE(term.Log().Close());
    const std::string logged = FileBytes(path);
    EXPECT_EQ(logged.size(), shown.size());
    EXPECT_TRUE(logged == shown);
}

// The process's file-size limit stands in for a full disk: the write at the
// end of the tick fails, logging stops and says why, once, after the tick's
// bytes are all shown; the file keeps what fitted and the screen goes on.
TEST_F(PumpTest, AFailingLogWriteStopsLoggingAndTheScreenGoesOn) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("limited.log"));
    ASSERT_TRUE(term.Log().Open(path.toStdString()));
    struct FileSizeLimit {
        explicit FileSizeLimit(rlim_t bytes) {
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit tight = old;
            tight.rlim_cur = bytes;
            ok = setrlimit(RLIMIT_FSIZE, &tight) == 0;
        }
        ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
        rlimit old{};
        bool ok = false;
    };
    std::string shown;
    for (int row = 0; row < 30; ++row) shown += std::string(78, static_cast<char>('A' + row % 26)) + "\r\n";
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.ok);
        pty.Send(shown);
        ASSERT_TRUE(
            TickUntil([&] { return term.Screen().RowText(23).substr(0, 78) == std::string(78, 'A' + 29 % 26); }));
    }
    EXPECT_FALSE(term.Log().Logging());
    EXPECT_FALSE(term.Log().IsOpen());
    EXPECT_EQ(FileBytes(path), shown.substr(0, 1000));
    EXPECT_EQ(term.Screen().RowText(23).substr(0, 78), std::string(78, 'A' + 29 % 26)) << "all of it shown";
    pty.Send("more");
    EXPECT_TRUE(TickUntil([&] { return term.Screen().RowText(24).substr(0, 4) == "more"; }));
    EXPECT_EQ(FileBytes(path).size(), 1000u);
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{"Logging stopped: File too large. What was written before stays in " +
                                       path.toStdString() + "."});
}

}  // namespace
}  // namespace velmora
