#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "line/OutgoingText.h"
#include "line/PacedSend.h"
#include "support/Support.h"

namespace velmora {
namespace {

// What the pump does in a tick once the board has been quiet: release the
// next line behind what waits, then offer everything to the port, which
// takes `taken` bytes.
void Tick(PacedSend& paced, OutgoingText& tx, uint32_t lastRx, size_t taken) {
    tx.Append(paced.Release(lastRx, tx.Size(), tx.Room()));
    taken = std::min(taken, tx.Size());
    tx.Written(taken);
    paced.Written(taken);
}

TEST(PacedSend, ALineCountsAsSentOnlyAsThePortTakesIt) {
    test::ManualClock clock;
    PacedSend paced(clock);
    OutgoingText tx;
    int wakes = 0;
    paced.OnWork([&] { ++wakes; });
    ASSERT_TRUE(paced.Queue("LINE 1\rLINE 2\r"));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(paced.LinesLeft(), 2u);
    const uint32_t quiet = clock.now - PacedSend::kQuietMs - 1;
    tx.Append("ab");
    tx.Answer("9\r");  // an answer goes ahead of what no write was offered
    // The port takes the answer, "ab" and one byte of the line.
    Tick(paced, tx, quiet, 5);
    EXPECT_EQ(tx.Text(), "INE 1\r");
    EXPECT_EQ(paced.SentBytes(), 1u);
    EXPECT_EQ(paced.Waiting(), 6u);
    EXPECT_EQ(paced.Remaining(), 13u) << "what the status row counts";
    // Answers since go behind the line's rest, and are not counted for it.
    tx.Answer("640, 288\r");
    clock.now += 100;
    Tick(paced, tx, quiet, 12);
    EXPECT_EQ(tx.Text(), "88\r") << "no line is released while one still waits";
    EXPECT_EQ(paced.Waiting(), 0u);
    EXPECT_EQ(paced.SentBytes(), 7u);
    EXPECT_EQ(paced.LinesLeft(), 1u);
    // The line before was written whole just now: the next one waits out
    // the board's echo, then goes behind what still waits.
    clock.now += PacedSend::kEchoWindowMs - 1;
    Tick(paced, tx, quiet, 0);
    EXPECT_EQ(tx.Text(), "88\r");
    clock.now += 1;
    Tick(paced, tx, quiet, 3 + 7);
    EXPECT_FALSE(paced.Active()) << "done once the last byte was written";
    EXPECT_EQ(paced.Size(), 0u);
    EXPECT_EQ(paced.Remaining(), 0u);
    EXPECT_TRUE(paced.Text().empty());
    EXPECT_TRUE(tx.Empty());
    EXPECT_FALSE(paced.Queue("")) << "an empty text queues nothing";
    EXPECT_EQ(wakes, 1);
}

TEST(PacedSend, ALineGoesOnlyAfterQuietFromTheBoardAndFromTheLineBefore) {
    struct Row {
        const char* what;
        int rxAge;    // ms since the board's last byte
        int lineAge;  // ms since the line before was written whole; < 0: none was
        bool released;
        uint32_t start = 1000;  // the counter when the text is queued
    };
    const Row rows[] = {
        {"the first line after 61 ms of quiet", 61, -1, true},
        {"the first line after 60 ms of quiet", 60, -1, false},
        {"a byte just now", 0, -1, false},
        {"quiet, the line before long gone", 5000, 5000, true},
        {"quiet, the line before just out of its echo window", 61, PacedSend::kEchoWindowMs, true},
        {"quiet, the line before still in its echo window", 61, PacedSend::kEchoWindowMs - 1, false},
        {"the echo window over, the board not quiet", 60, 5000, false},
        {"a counter that wrapped since the last byte", 61, -1, true, 30},
        {"a counter that wrapped since the last byte, too soon", 60, -1, false, 30},
    };
    for (const Row& r : rows) {
        test::ManualClock clock;
        clock.now = r.start;
        PacedSend paced(clock);
        OutgoingText tx;
        ASSERT_TRUE(paced.Queue("10 A\r20 B\r")) << r.what;
        if (r.lineAge >= 0) {
            Tick(paced, tx, clock.now - 1000, 5);
            ASSERT_EQ(paced.SentBytes(), 5u) << r.what;
            clock.now += static_cast<uint32_t>(r.lineAge);
        }
        const uint32_t lastRx = clock.now - static_cast<uint32_t>(r.rxAge);
        const std::string line(paced.Release(lastRx, 0, OutgoingText::kMaxBytes));
        EXPECT_EQ(line, r.released ? (r.lineAge >= 0 ? "20 B\r" : "10 A\r") : "") << r.what;
        EXPECT_EQ(paced.Waiting(), line.size()) << r.what;
        EXPECT_EQ(paced.Release(lastRx, 0, OutgoingText::kMaxBytes), "") << r.what << ": one line at a time";
    }
}

TEST(PacedSend, ALongLineGoesInPiecesAsRoomAllows) {
    test::ManualClock clock;
    PacedSend paced(clock);
    ASSERT_TRUE(paced.Queue("0123456789\r"));
    const uint32_t quiet = clock.now - 1000;
    EXPECT_EQ(paced.Release(quiet, 0, 0), "") << "no room, no line";
    EXPECT_EQ(paced.Waiting(), 0u);
    EXPECT_EQ(paced.Release(quiet, 7, 4), "0123");
    paced.Written(7 + 4);
    EXPECT_EQ(paced.SentBytes(), 4u);
    clock.now += PacedSend::kEchoWindowMs;
    EXPECT_EQ(paced.Release(quiet, 0, 100), "456789\r");
}

TEST(PacedSend, CancelEndsItAllInOneStep) {
    test::ManualClock clock;
    PacedSend paced(clock);
    OutgoingText tx;
    ASSERT_TRUE(paced.Queue("LINE 1\rLINE 2\r"));
    const uint32_t quiet = clock.now - 1000;
    Tick(paced, tx, quiet, 2);
    ASSERT_EQ(paced.Waiting(), 5u);
    paced.Cancel();
    EXPECT_FALSE(paced.Active());
    EXPECT_EQ(paced.Size(), 0u);
    EXPECT_EQ(paced.Remaining(), 0u);
    EXPECT_EQ(paced.LinesLeft(), 0u);
    EXPECT_EQ(paced.Waiting(), 0u);
    EXPECT_TRUE(paced.Text().empty());
    EXPECT_EQ(paced.Release(quiet, 0, 100), "");
    EXPECT_EQ(tx.Text(), "NE 1\r") << "what was handed to the port still goes";
    // A text queued at once is not credited with the old line's rest.
    ASSERT_TRUE(paced.Queue("NEW\r"));
    tx.Written(tx.Size());
    paced.Written(5);
    EXPECT_EQ(paced.SentBytes(), 0u);
    EXPECT_EQ(paced.Release(quiet, 0, 100), "NEW\r");
}

TEST(PacedSend, WhatWasDroppedBeforeThePortTookItGoesAgain) {
    test::ManualClock clock;
    PacedSend paced(clock);
    OutgoingText tx;
    ASSERT_TRUE(paced.Queue("LINE 1\rLINE 2\r"));
    const uint32_t quiet = clock.now - 1000;
    Tick(paced, tx, quiet, 1);
    tx.Clear();
    paced.Dropped();
    EXPECT_EQ(paced.Waiting(), 0u);
    EXPECT_EQ(paced.SentBytes(), 1u) << "what was not written is not counted";
    EXPECT_EQ(paced.Release(quiet, 0, 100), "INE 1\r") << "the rest goes first";
}

}  // namespace
}  // namespace velmora
