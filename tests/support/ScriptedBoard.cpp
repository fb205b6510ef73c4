#include "support/ScriptedBoard.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

#include "session/Terminal.h"

namespace velmora::test {

ScriptedBoard::ScriptedBoard(Terminal& term, ManualClock& clock, Pty& pty, std::string text, Script script,
                             std::function<void()> tick)
    : term_(term),
      clock_(clock),
      pty_(pty),
      text_(std::move(text)),
      script_(std::move(script)),
      tick_(std::move(tick)) {}

size_t ScriptedBoard::LinesReceived() const {
    return static_cast<size_t>(std::count(received_.begin(), received_.end(), '\r'));
}

void ScriptedBoard::Cancel(const std::function<void()>& how) {
    stopped_ = true;
    if (how) how();
    else term_.CancelSending();
}

void ScriptedBoard::Step() {
    clock_.now += Pump::kInterval;
    tick_();
    if (pty_.Master() < 0) return;
    // Everything the terminal wrote reaches the board before it answers:
    // the paced text is all it writes.
    const PacedSend& paced = term_.Paced();
    const size_t written = paced.Active() ? paced.SentBytes() : stopped_ ? received_.size() : text_.size();
    std::string got;
    if (written > received_.size()) got = pty_.TakeAtLeast(written - received_.size(), 10000);
    ASSERT_EQ(got.size(), written - std::min(written, received_.size())) << "the board got what was written";
    received_ += got;
    const std::string answer = script_(*this, got, clock_.now);
    if (answer.empty() || pty_.Master() < 0) return;
    pty_.Send(answer);
    // The answer is taken in at the moment it was sent: once its first
    // bytes are in, the board counts as just heard from, so no line goes
    // while the rest of it comes in.
    const uint64_t want = term_.Echo().Seen() + ShownBytes(answer);
    for (int i = 0; i < 1000 && !term_.Port().Waiting() && term_.Echo().Listening(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 1000 && term_.Echo().Listening() && term_.Echo().Seen() < want; ++i) tick_();
}

size_t ShownBytes(const std::string& wire) {
    size_t shown = 0;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\x1b' && i + 1 < wire.size() && wire[i + 1] == '[') {
            i += 2;
            while (i < wire.size() && !(wire[i] >= 0x40 && wire[i] <= 0x7E)) ++i;
            continue;
        }
        ++shown;
    }
    return shown;
}

}  // namespace velmora::test
