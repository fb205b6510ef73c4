#include <gtest/gtest.h>

#include "line/OutgoingText.h"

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
    // What a write took makes room again.
    tx.Written(10);
    EXPECT_EQ(tx.Room(), 10u);
}

TEST(OutgoingText, AnAnswerWaitsBehindWhatThePortHasNotTakenAndAheadOfWhatCameSince) {
    OutgoingText tx;
    tx.Append("\x1B[15~");
    tx.Append("LINE\r");  // a released paced line
    EXPECT_EQ(tx.Backlog(), 0u) << "no write was offered any of it yet";
    // The port takes the first three bytes of the key sequence.
    tx.Written(3);
    EXPECT_EQ(tx.Backlog(), tx.Size()) << "everything that was offered goes first";
    tx.Append("k");  // typed since
    ASSERT_TRUE(tx.Answer("640, 288\r"));
    ASSERT_TRUE(tx.Answer("640, 2"));
    EXPECT_EQ(tx.Text(), "5~LINE\r640, 288\r640, 2k");
    EXPECT_EQ(tx.Backlog(), tx.Size() - 1);
    // The next write takes the rest of the key sequence and of the line;
    // the answers stay backlog, the key does too.
    tx.Written(7);
    EXPECT_EQ(tx.Text(), "640, 288\r640, 2k");
    EXPECT_EQ(tx.Backlog(), tx.Size());
    ASSERT_TRUE(tx.Answer("88\r"));
    EXPECT_EQ(tx.Text(), "640, 288\r640, 2k88\r") << "behind the key that was offered before it";
    tx.Written(tx.Size());
    EXPECT_EQ(tx.Backlog(), 0u);
    // Behind a line no write was offered: the answer goes ahead of it.
    tx.Append("L2\r");
    ASSERT_TRUE(tx.Answer("9\r"));
    EXPECT_EQ(tx.Text(), "9\rL2\r");
    tx.Written(3);
    EXPECT_EQ(tx.Text(), "2\r");
    EXPECT_EQ(tx.Backlog(), 2u);
    tx.Clear();
    EXPECT_EQ(tx.Backlog(), 0u);
}

}  // namespace
}  // namespace velmora
