#include "line/PacedSend.h"

#include <algorithm>

#include "base/Clock.h"
#include "line/EchoCheck.h"

namespace velmora {

// Starting one window in the past keeps the echo window from delaying the first line.
PacedSend::PacedSend(const TickClock& clock) : clock_(clock), writtenAt_(clock.Now() - kEchoWindowMs) {}

bool PacedSend::Queue(std::string text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return false;
    text_ = std::move(text);
    sent_ = 0;
    active_ = true;
    ahead_ = waiting_ = 0;
    if (echo_) echo_->Queued(text_);
    if (wake_) wake_();
    return true;
}

void PacedSend::Cancel() {
    if (echo_ && active_) echo_->Stopped(LinesLeft());
    Clear();
}

// writtenAt_ is kept, so a text queued next still waits out the last line's echo window.
void PacedSend::Clear() {
    text_.clear();
    sent_ = 0;
    active_ = false;
    ahead_ = waiting_ = 0;
}

size_t PacedSend::LinesLeft() const {
    if (!active_) return 0;
    const std::string_view rest = std::string_view(text_).substr(sent_);
    size_t lines = 0;
    for (const char c : rest) lines += c == '\r';
    return lines + (rest.empty() || rest.back() == '\r' ? 0 : 1);
}

std::string_view PacedSend::Release(uint32_t lastRx, size_t ahead, size_t room) {
    // A line goes only once the one before it was written whole.
    if (!active_ || waiting_ > 0) return {};
    if (ElapsedMs(clock_, lastRx) <= kQuietMs || ElapsedMs(clock_, writtenAt_) < kEchoWindowMs) return {};
    const std::string_view rest = std::string_view(text_).substr(sent_);
    const size_t cr = rest.find('\r');
    const std::string_view line = (cr == std::string_view::npos ? rest : rest.substr(0, cr + 1)).substr(0, room);
    if (line.empty()) return {};
    ahead_ = ahead;
    waiting_ = line.size();
    // The echo is followed from a line's first byte, for the whole line.
    if (echo_ && (sent_ == 0 || text_[sent_ - 1] == '\r')) echo_->Released(sent_, rest.substr(0, cr));
    return line;
}

void PacedSend::Written(size_t n) {
    const size_t before = std::min(n, ahead_);
    ahead_ -= before;
    const size_t taken = std::min(n - before, waiting_);
    waiting_ -= taken;
    if (waiting_ == 0) ahead_ = 0;
    if (!active_ || taken == 0) return;
    if (waiting_ == 0) writtenAt_ = clock_.Now();
    if (taken >= Remaining()) {
        if (echo_) echo_->Sent();
        Clear();
        return;
    }
    sent_ += taken;
}

}  // namespace velmora
