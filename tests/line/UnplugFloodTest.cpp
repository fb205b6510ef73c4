// A board that floods and then goes away, again and again: whatever arrived
// before the line went must be the start of what the board sent, every byte
// once and in order. The kernel may drop what it still held when the far end
// closed, so a missing tail is allowed, and once a case the line
// discipline's buffer dropped near the end with the bytes behind it still
// read (the kernel's own race at a hang-up, seen about once in a few hundred
// rounds on a loaded machine); any other hole, a repeat or bytes out of
// order are faults of ours.
//
// The rounds and the size of each flood can be raised for a long run by hand:
//   VELMORA_UNPLUG_ROUNDS=200 VELMORA_UNPLUG_MIB=32 tests/line_tests --gtest_filter='UnplugFlood*'

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>

#include "session/Terminal.h"
#include "support/Pty.h"
#include "support/Support.h"

namespace velmora {
namespace {

// Numbered lines of a fixed width, so that any place in the stream says
// which line it belongs to.
constexpr size_t kLineWidth = 12;  // ten digits, CR, LF

std::string Flood(size_t bytes, uint32_t firstLine) {
    std::string s;
    s.reserve(bytes + kLineWidth);
    char line[kLineWidth + 1];
    for (uint32_t i = firstLine; s.size() < bytes; ++i) {
        std::snprintf(line, sizeof line, "%010u\r\n", i);
        s.append(line, kLineWidth);
    }
    s.resize(bytes);
    return s;
}

size_t EnvSize(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoul(v, nullptr, 10) : fallback;
}

// What a pty's line discipline holds: when the far end closes, the kernel
// may throw that buffer away while bytes queued behind it still reach the
// read. Such a drop lies near the end of what was sent.
constexpr size_t kLineDisciplineBuffer = 4095;
constexpr size_t kKernelHolds = size_t{64} << 10;  // more than the pty and its line discipline buffer together

// Whether `got` is a prefix of `sent` but for one drop the kernel can make at
// the hang-up: at most a line-discipline buffer, within what the kernel held,
// the bytes after it in order.
bool DroppedAtTheHangUp(const std::string& sent, const std::string& got) {
    size_t at = 0;
    while (at < got.size() && got[at] == sent[at]) ++at;
    if (at == got.size() || at + kKernelHolds < sent.size()) return false;
    for (size_t hole = 1; hole <= kLineDisciplineBuffer && at + hole <= sent.size(); ++hole) {
        const size_t rest = got.size() - at;
        if (at + hole + rest <= sent.size() && sent.compare(at + hole, rest, got, at, rest) == 0) return true;
    }
    return false;
}

// What was received against what was sent: empty when it is a prefix of it,
// else where it first differs and, for a forward skip, by how much.
std::string Difference(const std::string& sent, const std::string& got) {
    if (got.size() > sent.size()) return "more bytes than were sent";
    size_t at = 0;
    while (at < got.size() && got[at] == sent[at]) ++at;
    if (at == got.size()) return {};
    std::string what = "differs at " + std::to_string(at) + " of " + std::to_string(got.size()) + " received, " +
                       std::to_string(sent.size()) + " sent";
    // The next whole line after the difference says where the stream went on.
    const size_t next = got.find("\r\n", at);
    if (next != std::string::npos && next + 2 + 10 <= got.size()) {
        const std::string number = got.substr(next + 2, 10);
        const size_t sentAt = sent.find(number + "\r\n");
        if (sentAt != std::string::npos)
            what += "; went on " + std::to_string(static_cast<long long>(sentAt) - static_cast<long long>(next + 2)) +
                    " bytes further on";
    }
    return what;
}

// The board: floods all of `sent`, as fast as the pty takes it, then goes.
void Board(test::Pty& pty, const std::string& sent) {
    pty.Send(sent);
    pty.CloseMaster();
}

enum class Taker {
    Port,  // the port read directly, in pieces of every size, falling behind now and then
    Pump,  // the terminal's pump with the log on, ticked as the window ticks it
};

// Rounds of one kind of taker; how many ended with a fault, and the first
// fault's description.
struct Outcome {
    size_t rounds = 0, faults = 0, tails = 0, drops = 0;
    std::string first;
};

std::string ByThePort(test::Pty& pty, std::mt19937& pick, std::vector<std::string>& messages) {
    test::MessageLog log;
    SerialPort port(log.Fn());
    port.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    if (!port.Connected()) return {};
    std::string got;
    while (port.Readable()) {
        bool fresh = false;
        const std::span<const uint8_t> bytes = port.Received(fresh);
        if (bytes.empty()) continue;
        const size_t sizes[] = {bytes.size(), 1 + pick() % 512, 1 + pick() % 70000};
        const size_t n = std::min(bytes.size(), sizes[pick() % 3]);
        got.append(reinterpret_cast<const char*>(bytes.data()), n);
        port.Consume(n);
        // A taker that falls behind lets the reader's store and the kernel's
        // buffers fill up.
        if (pick() % 97 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1 + pick() % 20));
    }
    messages = log.texts;
    return got;
}

std::string ByThePump(test::Pty& pty, std::mt19937& pick, std::vector<std::string>& messages) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog log;
    Terminal term(clock, bell, log.Fn());
    // The window's way: the reader announces arrivals to a resting pump.
    std::mutex m;
    std::condition_variable cv;
    bool woken = false;
    term.Port().OnArrival([&] {
        std::lock_guard lock(m);
        woken = true;
        cv.notify_one();
    });
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("flood.log")).toStdString();
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    if (!term.Port().Connected() || !term.Log().Open(path)) return {};
    while (term.Port().Readable() || term.Port().Waiting()) {
        term.Pump().Tick();
        clock.now += 1;
        if (term.Pump().Idle() && term.Port().ArmWake()) {
            std::unique_lock lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return woken; });
            woken = false;
        } else if (pick() % 31 == 0) {
            // A repaint or the operator's events between ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + pick() % 15));
        }
    }
    term.Port().OnArrival(nullptr);
    term.Log().Close();
    messages = log.texts;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Outcome RunRounds(Taker taker, size_t rounds, size_t bytes) {
    Outcome out;
    std::mt19937 pick(static_cast<uint32_t>(20240700 + static_cast<int>(taker)));
    for (size_t r = 0; r < rounds; ++r) {
        // Each round's lines are numbered on from the last round's, so that
        // bytes of an earlier round could not pass for this one's.
        const std::string sent = Flood(bytes + pick() % 65536, static_cast<uint32_t>(r * (bytes / kLineWidth + 65536)));
        test::Pty pty;
        std::thread board(Board, std::ref(pty), std::cref(sent));
        std::vector<std::string> messages;
        const std::string got = taker == Taker::Port ? ByThePort(pty, pick, messages) : ByThePump(pty, pick, messages);
        board.join();
        ++out.rounds;
        std::string fault = Difference(sent, got);
        // The kernel's own drop at the hang-up, rare under load, is let
        // through once a case; a reader that caused it would cause it often.
        if (!fault.empty() && out.drops == 0 && DroppedAtTheHangUp(sent, got)) {
            ++out.drops;
            std::fprintf(stderr, "round %zu: the kernel dropped what it held at the hang-up: %s\n", r, fault.c_str());
            fault.clear();
        }
        if (fault.empty() && got.size() + 512 * 1024 < sent.size())
            fault = "only " + std::to_string(got.size()) + " of " + std::to_string(sent.size()) + " bytes arrived";
        if (fault.empty() && messages.size() != 1) fault = std::to_string(messages.size()) + " messages, not one";
        if (got.size() < sent.size()) ++out.tails;
        if (!fault.empty()) {
            ++out.faults;
            if (out.first.empty()) out.first = "round " + std::to_string(r) + ": " + fault;
            std::fprintf(stderr, "round %zu: %s\n", r, fault.c_str());
        }
    }
    return out;
}

}  // namespace

// The one drop let through is the kernel's kind and no other.
TEST(UnplugFlood, OnlyTheKernelsDropAtTheHangUpIsToldApart) {
    const std::string sent = Flood(size_t{1} << 20, 0);
    const size_t nearEnd = sent.size() - 7626, middle = sent.size() / 2;
    const struct {
        const char* name;
        std::string got;
        bool kernels;
    } cases[] = {
        {"a buffer dropped near the end", sent.substr(0, nearEnd) + sent.substr(nearEnd + 4095, 3081), true},
        {"a smaller drop near the end", sent.substr(0, nearEnd) + sent.substr(nearEnd + 100), true},
        {"a drop in the middle", sent.substr(0, middle) + sent.substr(middle + 4095), false},
        {"more than a buffer dropped", sent.substr(0, nearEnd) + sent.substr(nearEnd + 5000), false},
        {"bytes repeated", sent.substr(0, nearEnd) + sent.substr(nearEnd - 10, 500), false},
        {"a changed byte", sent.substr(0, nearEnd) + "X" + sent.substr(nearEnd + 1, 500), false},
    };
    for (const auto& c : cases) EXPECT_EQ(DroppedAtTheHangUp(sent, c.got), c.kernels) << c.name;
}

// What the terminal received of a flood cut off by the board going away is
// the start of the flood: a tail may be missing, nothing else.
TEST(UnplugFlood, WhatArrivedBeforeTheBoardWentIsAPrefixOfTheFlood) {
    const size_t rounds = EnvSize("VELMORA_UNPLUG_ROUNDS", 40);
    const size_t bytes = EnvSize("VELMORA_UNPLUG_MIB", 1) << 20;
    const struct {
        Taker taker;
        const char* name;
    } cases[] = {{Taker::Port, "the port read directly"}, {Taker::Pump, "the pump, logged"}};
    for (const auto& c : cases) {
        const Outcome o = RunRounds(c.taker, rounds, bytes);
        std::fprintf(stderr, "%s: %zu rounds of %zu MiB, %zu with a fault, %zu cut short, %zu dropped at the hang-up\n",
                     c.name, o.rounds, bytes >> 20, o.faults, o.tails, o.drops);
        EXPECT_EQ(o.faults, 0u) << c.name << ": " << o.first;
    }
}

}  // namespace velmora
