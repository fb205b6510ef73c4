#include <gtest/gtest.h>

#include "line/OutgoingText.h"
#include "line/PacedQueue.h"

namespace velmora {
namespace {

TEST(OutgoingText, WhatWouldPassTheBoundIsDroppedWhole) {
    OutgoingText tx;
    int wakes = 0;
    tx.OnWork([&] { ++wakes; });
    const std::string full(OutgoingText::kMaxBytes - 3, 'a');
    ASSERT_TRUE(tx.Append(full));
    EXPECT_EQ(wakes, 1) << "handing work over wakes the pump";
    struct Row {
        const char* what;
        bool answer;
        std::string bytes;
        bool taken;
    };
    const Row rows[] = {
        {"a key sequence that does not fit", false, "\x1B[15~", false},
        {"an answer that does not fit", true, "640, 288\r", false},
        {"two bytes that fit", false, "xy", true},
        {"nothing", false, "", true},
        {"one byte that fits exactly", true, "z", true},
        {"one byte past the bound", false, "k", false},
    };
    for (const Row& r : rows) {
        const size_t before = tx.Size();
        const int woke = wakes;
        EXPECT_EQ(r.answer ? tx.Answer(r.bytes) : tx.Append(r.bytes), r.taken) << r.what;
        EXPECT_EQ(tx.Size(), before + (r.taken ? r.bytes.size() : 0)) << r.what;
        EXPECT_EQ(wakes, woke + (r.taken && !r.bytes.empty() ? 1 : 0)) << r.what;
    }
    EXPECT_EQ(tx.Size(), OutgoingText::kMaxBytes);
    EXPECT_EQ(tx.Text().front(), 'z');
    EXPECT_EQ(tx.Text().substr(tx.Size() - 3), "axy");
    // A paced line takes only the room there is.
    tx.Written(10);
    tx.AppendPaced(std::string(20, 'p'));
    EXPECT_EQ(tx.Size(), OutgoingText::kMaxBytes);
    EXPECT_EQ(tx.PacedWaiting(), 10u);
}

TEST(OutgoingText, APacedLineCountsAsSentOnlyAsThePortTakesIt) {
    OutgoingText tx;
    PacedQueue paced;
    int wakes = 0;
    paced.OnWork([&] { ++wakes; });
    ASSERT_TRUE(paced.Queue("LINE 1\rLINE 2\r"));
    EXPECT_EQ(wakes, 1);
    tx.Append("ab");
    tx.AppendPaced(paced.NextLine());
    EXPECT_EQ(tx.Text(), "abLINE 1\r");
    tx.Answer("9\r");  // an answer ahead of everything no write was offered
    // The port takes the first five bytes: the answer, "ab", one of the line.
    paced.Sent(tx.Written(5));
    EXPECT_EQ(paced.SentBytes(), 1u);
    EXPECT_EQ(tx.PacedWaiting(), 6u);
    // The line fails: what was not written is not counted.
    tx.Clear();
    EXPECT_EQ(tx.PacedWaiting(), 0u);
    EXPECT_EQ(paced.NextLine(), "INE 1\r") << "the rest goes first on the next port";
    tx.AppendPaced(paced.NextLine());
    paced.Sent(tx.Written(tx.Size()));
    EXPECT_EQ(paced.NextLine(), "LINE 2\r");
    tx.AppendPaced(paced.NextLine());
    paced.Sent(tx.Written(tx.Size()));
    EXPECT_FALSE(paced.Active()) << "done once the last byte was written";
    EXPECT_EQ(paced.Size(), 0u);
    EXPECT_TRUE(paced.Text().empty());
    EXPECT_FALSE(paced.Queue("")) << "an empty text queues nothing";
    EXPECT_EQ(wakes, 1);
}

TEST(OutgoingText, AnAnswerWaitsBehindWhatThePortHasNotTakenAndAheadOfWhatCameSince) {
    OutgoingText tx;
    PacedQueue paced;
    ASSERT_TRUE(paced.Queue("LINE\r"));
    tx.Append("\x1B[15~");
    tx.AppendPaced(paced.NextLine());
    EXPECT_EQ(tx.Backlog(), 0u) << "no write was offered any of it yet";
    // The port takes the first three bytes of the key sequence.
    paced.Sent(tx.Written(3));
    EXPECT_EQ(tx.Backlog(), tx.Size()) << "everything that was offered goes first";
    tx.Append("k");  // typed since
    ASSERT_TRUE(tx.Answer("640, 288\r"));
    ASSERT_TRUE(tx.Answer("640, 2"));
    EXPECT_EQ(tx.Text(), "5~LINE\r640, 288\r640, 2k");
    EXPECT_EQ(tx.Backlog(), tx.Size() - 1);
    EXPECT_EQ(tx.PacedWaiting(), 5u);
    // The next write takes the rest of the key sequence and of the line:
    // they count as sent, the answers stay backlog, the key does too.
    EXPECT_EQ(tx.Written(7), 5u);
    EXPECT_EQ(tx.PacedWaiting(), 0u);
    EXPECT_EQ(tx.Text(), "640, 288\r640, 2k");
    EXPECT_EQ(tx.Backlog(), tx.Size());
    ASSERT_TRUE(tx.Answer("88\r"));
    EXPECT_EQ(tx.Text(), "640, 288\r640, 2k88\r") << "behind the key that was offered before it";
    tx.Written(tx.Size());
    EXPECT_EQ(tx.Backlog(), 0u);
    // Behind a paced line no write was offered: the answer goes ahead of
    // it, and the line's bytes are still told apart.
    ASSERT_TRUE(paced.Queue("L2\r"));
    tx.AppendPaced(paced.NextLine());
    ASSERT_TRUE(tx.Answer("9\r"));
    EXPECT_EQ(tx.Text(), "9\rL2\r");
    EXPECT_EQ(tx.Written(3), 1u);
    tx.Clear();
    EXPECT_EQ(tx.Backlog(), 0u);
}

}  // namespace
}  // namespace velmora
