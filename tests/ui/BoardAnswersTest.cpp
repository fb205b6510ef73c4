// A board that stops reading while it keeps asking for the layer's size: the
// window goes on (no wait for the port on its thread, a typed key still goes
// out once the board reads again), and what the board reads later is whole
// answers in order, with typed bytes only between them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <poll.h>
#include <string>

#include "line/OutgoingText.h"
#include "ui/WindowFixture.h"

namespace {

// The port this test watches, and whether the calling thread is the one
// being watched (the window's). Every poll of the program passes through
// below; one that would wait on the port from the watched thread is counted.
std::atomic<int> watchedFd{-1};
thread_local bool watchedThread = false;
std::atomic<int> waitsOnPort{0};

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    using Poll = int (*)(struct pollfd*, nfds_t, int);
    static const Poll real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    if (watchedThread && timeout != 0) {
        for (nfds_t i = 0; i < n; ++i) {
            if (fds[i].fd == watchedFd.load()) ++waitsOnPort;
        }
    }
    return real(fds, n, timeout);
}

namespace velmora {
namespace {

const std::string kQuery = "\x10?\r";
const std::string kAnswer = "640, 288\r";

class BoardAnswersTest : public test::WindowTest {
protected:
    void SetUp() override {
        term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
        ASSERT_TRUE(term.Port().Connected());
        watchedFd = term.Port().Handle();
        watchedThread = true;
    }
    void TearDown() override {
        watchedThread = false;
        watchedFd = -1;
    }

    // The board sends `n` size queries, then a mark; back once the window
    // has shown the mark, so has taken every query before it.
    void Ask(int n) {
        std::string bytes;
        for (int i = 0; i < n; ++i) bytes += kQuery;
        char mark[16];
        std::snprintf(mark, sizeof mark, "M%06d", ++marks_);
        pty.Send(bytes + "\x1B[H" + mark);
        for (int i = 0; i < 20000 && term.Screen().RowText(1).substr(0, 7) != mark; ++i) QTest::qWait(1);
        ASSERT_EQ(term.Screen().RowText(1).substr(0, 7), mark);
        asked_ += n;
    }
    void TypeKey(const char* key) { QTest::keyClicks(&window, key); }

    // What the board reads, told apart: "A" for each whole answer, the typed
    // byte itself for each typed byte. Anything else (part of an answer, a
    // byte inside one) ends it, and `bad` holds where.
    static std::string Tokens(const std::string& got, std::string& bad) {
        std::string tokens;
        for (size_t i = 0; i < got.size();) {
            if (got.compare(i, kAnswer.size(), kAnswer) == 0) {
                tokens += 'A';
                i += kAnswer.size();
            } else if (got[i] == 'a' || got[i] == 'k' || got[i] == 'z') {
                tokens += got[i++];
            } else {
                bad = "at byte " + std::to_string(i) + ": \"" + got.substr(i < 20 ? 0 : i - 20, 40) + "\"";
                break;
            }
        }
        return tokens;
    }

    test::Pty pty;
    int marks_ = 0;
    int asked_ = 0;
};

TEST_F(BoardAnswersTest, ABoardThatStopsReadingGetsEveryAnswerWholeAndInOrderAndTheWindowNeverWaitsForIt) {
    struct Row {
        // Keys typed before the board stops reading: each moves where the
        // port fills up by one byte, so that in some row it fills in the
        // middle of an answer.
        int keysBefore;
        // Whether the board asks until the outgoing bound is reached, and on.
        bool fillQueue;
    };
    const Row rows[] = {{0, false}, {1, false}, {2, false}, {3, false}, {4, false},
                        {5, false}, {6, false}, {7, false}, {8, false}, {3, true}};
    constexpr int kMore = 40;  // queries after the port is full, before and after the key
    int cutRows = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("keys before: " + std::to_string(r.keysBefore) + (r.fillQueue ? ", filling the queue" : ""));
        asked_ = 0;
        for (int i = 0; i < r.keysBefore; ++i) TypeKey("a");
        // The board stops reading and asks until the port takes no more.
        for (int i = 0; i < 1000 && term.Outgoing().Empty(); ++i) ASSERT_NO_FATAL_FAILURE(Ask(128));
        ASSERT_FALSE(term.Outgoing().Empty()) << "the port never filled";
        ASSERT_NO_FATAL_FAILURE(Ask(kMore));
        TypeKey("k");
        const int askedBeforeKey = asked_;
        if (r.fillQueue) {
            for (int i = 0; i < 100 && term.Outgoing().Room() >= kAnswer.size(); ++i)
                ASSERT_NO_FATAL_FAILURE(Ask(5000));
            ASSERT_LT(term.Outgoing().Room(), kAnswer.size()) << "the queue never filled";
        }
        ASSERT_NO_FATAL_FAILURE(Ask(kMore));
        ASSERT_EQ(waitsOnPort.load(), 0) << "the window's thread waited for the port";

        // The board reads again: first what the port held when it stopped.
        std::string got = pty.Take();
        if ((got.size() - static_cast<size_t>(r.keysBefore)) % kAnswer.size() != 0) ++cutRows;
        for (int i = 0; i < 20000 && !term.Outgoing().Empty(); ++i) {
            QTest::qWait(1);
            got += pty.Take();
        }
        ASSERT_TRUE(term.Outgoing().Empty());
        // A key typed now goes out behind everything else: once it is read,
        // so is everything before it.
        TypeKey("z");
        for (int i = 0; i < 200 && (got.empty() || got.back() != 'z'); ++i) got += pty.TakeAtLeast(1, 10);
        EXPECT_EQ(waitsOnPort.load(), 0) << "the window's thread waited for the port";

        std::string bad;
        const std::string tokens = Tokens(got, bad);
        ASSERT_EQ(bad, "") << "not a whole answer or a typed byte";
        const auto count = [&](char c) { return static_cast<int>(std::count(tokens.begin(), tokens.end(), c)); };
        EXPECT_EQ(count('a'), r.keysBefore);
        EXPECT_EQ(count('k'), 1) << "the key typed while the board did not read";
        ASSERT_EQ(tokens.back(), 'z');
        const size_t key = tokens.find('k');
        ASSERT_NE(key, std::string::npos);
        EXPECT_GE(std::count(tokens.begin(), tokens.begin() + static_cast<long>(key), 'A'), askedBeforeKey)
            << "every answer to a query before the key reaches the board before it";
        if (r.fillQueue) {
            EXPECT_LT(count('A'), asked_) << "answers past the bound were dropped";
            EXPECT_GT(count('A') * kAnswer.size(), OutgoingText::kMaxBytes - 2 * kAnswer.size())
                << "the queue's worth of answers arrived";
        } else {
            EXPECT_EQ(count('A'), asked_) << "every query answered";
        }
    }
    EXPECT_GT(cutRows, 0) << "the port never stopped in the middle of an answer";
}

}  // namespace
}  // namespace velmora
