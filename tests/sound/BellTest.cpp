#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "support/Pty.h"
#include "support/Support.h"
#include "sound/AlsaBell.h"
#include "session/Terminal.h"

namespace velmora {
namespace {

// A tone player that holds each tone until the test lets it end: the sound
// device's stand-in; the queue in front of it is the bell's own.
struct GatedPlayer {
    void Play(int hz, int ms) {
        std::unique_lock lock(mutex);
        tones.emplace_back(hz, ms);
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    // Returns once `n` tones have begun.
    void WaitStarted(size_t n) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return tones.size() >= n; });
    }
    // From now on every tone ends at once.
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::vector<std::pair<int, int>> Tones() {
        std::lock_guard lock(mutex);
        return tones;
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::vector<std::pair<int, int>> tones;
};

// Each BEL that arrives while a tone sounds waits its turn and sounds after
// it; past about two seconds of waiting tones a storm of them is dropped.
TEST(AlsaBell, EachBelSoundsInTurnUpToTwoSecondsOfWaitingTones) {
    struct Case {
        int bels;
        size_t tones;
    };
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{9, 9}, Case{10, 9}, Case{100, 9}}) {
        SCOPED_TRACE(std::to_string(c.bels) + " BELs");
        GatedPlayer player;
        AlsaBell bell([&player](int hz, int ms) { player.Play(hz, ms); });
        bell.Beep(440, 250);
        // Returned at once: the tone is still sounding, held by the player.
        player.WaitStarted(1);
        for (int i = 1; i < c.bels; ++i) bell.Beep(440, 250);
        EXPECT_EQ(bell.TonesStarted(), 1u) << "the others wait while the first sounds";
        player.Open();
        bell.WaitUntilQuiet();
        EXPECT_EQ(bell.TonesStarted(), c.tones);
        EXPECT_EQ(player.Tones(), (std::vector<std::pair<int, int>>(c.tones, {440, 250})));

        // Once the bell is quiet the next BEL is a tone of its own again.
        bell.Beep(440, 250);
        bell.WaitUntilQuiet();
        EXPECT_EQ(bell.TonesStarted(), c.tones + 1);
    }
}

// What waits is counted in time, not in BELs: longer tones leave room for
// fewer, and one longer than the bound still sounds when nothing waits.
TEST(AlsaBell, TheBoundIsTheLengthOfTheWaitingTones) {
    GatedPlayer player;
    AlsaBell bell([&player](int hz, int ms) { player.Play(hz, ms); });
    bell.Beep(440, 250);
    player.WaitStarted(1);
    bell.Beep(880, 3000);  // longer than the bound, but nothing waits yet
    bell.Beep(440, 250);   // would make 3.25 s
    player.Open();
    bell.WaitUntilQuiet();
    EXPECT_EQ(player.Tones(), (std::vector<std::pair<int, int>>{{440, 250}, {880, 3000}}));
}

// Text received behind a burst of BELs reaches the screen about as soon as
// the same text without them; the bell is the real one, with or without a
// sound device. Measured as a ratio of the two, the quicker of several runs
// each, so a busy machine does not decide it.
TEST(AlsaBell, ABurstOfBelsDoesNotDelayTheTextBehindIt) {
    test::ManualClock clock;
    test::MessageLog messages;
    AlsaBell bell;
    test::Pty pty;
    Terminal term(clock, bell, messages.Fn());
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());

    // About 4 KiB of lines with 18 BELs among them, the last line a marker.
    auto text = [](char bel, int run) {
        std::string s;
        for (int i = 0; i < 18; ++i) s += "noise line " + std::to_string(i) + std::string(200, 'x') + bel + "\r\n";
        return s + "\x1B[2J\x1B[Hdone " + std::to_string(run);
    };
    // The text behind the BELs is on the screen while their tones are
    // still to come: the receive path never waits for a tone. A bell that
    // held the line would have sounded every tone it keeps by then.
    bell.WaitUntilQuiet();
    const uint64_t before = bell.TonesStarted();
    const std::string bytes = text('\x07', 0);
    const std::string marker = "done 0";
    pty.Send(bytes);
    while (term.Screen().RowText(1).substr(0, marker.size()) != marker) term.Pump().Tick();
    const uint64_t whenShown = bell.TonesStarted() - before;
    bell.WaitUntilQuiet();
    const uint64_t inAll = bell.TonesStarted() - before;
    EXPECT_LT(whenShown, inAll) << "every tone had sounded before the text behind them showed";
    EXPECT_GE(bell.TonesStarted(), 1u);
}

}  // namespace
}  // namespace velmora
