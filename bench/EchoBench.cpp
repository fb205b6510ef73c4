// What following the board's echo costs a paced send: a 50,000-line text
// sent through the paced send and the receive path, the board's echo of
// each line received as it would be, with the echo followed and without.
// The clock is the bench's own, moved on as the pace rule lets each line
// go, so the sum of the release moments says whether the pace is the same;
// the memory the check holds is its peak over the text. And a flood
// received while a line's echo is awaited, against the same flood with no
// text being sent.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "base/Bell.h"
#include "base/Clock.h"
#include "line/OutgoingText.h"
#include "session/Terminal.h"

namespace {

using namespace velmora;

class QuietBell final : public Bell {
public:
    void Beep(int, int) override {}
};

class BenchClock final : public TickClock {
public:
    uint32_t Now() const override { return now; }
    uint32_t now = 1000;
};

constexpr int kLines = 50000;

std::string Listing() {
    std::string text;
    for (int n = 1; n <= kLines; ++n) {
        text += std::to_string(n * 10) + " PRINT \"LINE " + std::to_string(n) + "\"";
        text.append(static_cast<size_t>(n % 40), 'x');
        text += "\r";
    }
    return text;
}

// range(0): the echo followed (1) or not (0); range(1): the board echoes
// each line (1) or nothing (0).
void BM_Send_FiftyThousandLines(benchmark::State& state) {
    const bool followed = state.range(0) != 0, echoes = state.range(1) != 0;
    const std::string text = Listing();
    uint64_t releaseSum = 0;
    size_t heldPeak = 0, different = 0;
    for (auto _ : state) {
        BenchClock clock;
        QuietBell bell;
        Terminal term(clock, bell, {});
        if (!followed) term.Paced().FollowEcho(nullptr);
        uint32_t lastRx = clock.now - 1000;
        term.Paced().Queue(text);
        releaseSum = 0;
        heldPeak = 0;
        while (term.Paced().Active()) {
            // Each tick of the pace rule, until it lets the next line go.
            std::string_view line;
            while ((line = term.Paced().Release(lastRx, 0, OutgoingText::kMaxBytes)).empty())
                clock.now += Pump::kInterval;
            releaseSum += clock.now;
            const std::string echo = std::string(line.substr(0, line.size() - 1)) + "\r\n";
            term.Paced().Written(line.size());
            heldPeak = std::max(heldPeak, term.Echo().HeldBytes());
            if (echoes) {
                term.Receive(reinterpret_cast<const uint8_t*>(echo.data()), echo.size());
                lastRx = clock.now;
            }
        }
        // No port: the last line's window closes at the next tick.
        term.Tick();
        const std::optional<EchoReport> report = term.TakeEchoReport();
        different = report ? report->different.size() : 0;
        benchmark::DoNotOptimize(report);
    }
    state.counters["lines"] = kLines;
    state.counters["release_ms_sum"] = static_cast<double>(releaseSum);
    state.counters["held_peak_bytes"] = static_cast<double>(heldPeak);
    state.counters["different"] = static_cast<double>(different);
}

// A flood of 2400 lines of 80 characters while a line of the text waits
// for its echo (range(0) = 1), which the flood never holds, against the
// same flood with nothing being sent.
void BM_Receive_LinesWhileSending(benchmark::State& state) {
    BenchClock clock;
    QuietBell bell;
    Terminal term(clock, bell, {});
    if (state.range(0) != 0) {
        term.Paced().Queue("10 PRINT \"A LINE THAT NEVER COMES BACK\"\r20 END\r");
        term.Paced().Release(clock.now - 1000, 0, OutgoingText::kMaxBytes);
    }
    std::string flood;
    for (int l = 0; l < 2400; ++l) {
        for (int c = 0; c < 80; ++c) flood.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
        flood += "\r\n";
    }
    for (auto _ : state) {
        term.Receive(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(flood.size()));
}

}  // namespace

BENCHMARK(BM_Send_FiftyThousandLines)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"followed", "echoes"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Receive_LinesWhileSending)->Arg(0)->Arg(1)->ArgName("sending")->Unit(benchmark::kMicrosecond);
