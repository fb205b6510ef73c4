/*
 * Holds one text and the count of bytes sent; each next line is cut from that count onward.
 */
#include "line/PacedQueue.h"

namespace velmora {

bool PacedQueue::Queue(std::string text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return false;
    text_ = std::move(text);
    sent_ = 0;
    active_ = true;
    if (wake_) wake_();
    return true;
}

void PacedQueue::Cancel() {
    text_.clear();
    sent_ = 0;
    active_ = false;
}

std::string_view PacedQueue::NextLine() const {
    if (!active_) return {};
    const std::string_view rest = std::string_view(text_).substr(sent_);
    const size_t cr = rest.find('\r');
    // With one byte of "ab\rcd" sent this gives "b\r", and after those two bytes "cd".
    return cr == std::string_view::npos ? rest : rest.substr(0, cr + 1);
}

size_t PacedQueue::LinesLeft() const {
    if (!active_) return 0;
    const std::string_view rest = std::string_view(text_).substr(sent_);
    size_t lines = 0;
    for (const char c : rest) lines += c == '\r';
    // A last line without a CR counts too: "ab\rcd" holds two lines.
    return lines + (rest.empty() || rest.back() == '\r' ? 0 : 1);
}

void PacedQueue::Sent(size_t n) {
    if (!active_ || n == 0) return;
    if (n >= Remaining()) {
        Cancel();
        return;
    }
    sent_ += n;
}

}  // namespace velmora
