#include "line/PacedQueue.h"

namespace velmora {

bool PacedQueue::Queue(std::string text) {
    if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return false;
    text_ = std::move(text);
    size_ = static_cast<int32_t>(text_.size());
    pos_ = 1;
    if (wake_) wake_();
    return true;
}

void PacedQueue::Cancel() {
    text_.clear();
    size_ = 0;
    pos_ = 0;
}

std::string_view PacedQueue::NextLine() const {
    if (pos_ == 0) return {};
    const std::string_view rest = std::string_view(text_).substr(static_cast<size_t>(pos_ - 1));
    const size_t cr = rest.find('\r');
    return cr == std::string_view::npos ? rest : rest.substr(0, cr + 1);
}

void PacedQueue::Sent(size_t n) {
    if (pos_ == 0 || n == 0) return;
    const size_t left = static_cast<size_t>(size_ - pos_) + 1;
    if (n >= left) {
        Cancel();
        return;
    }
    pos_ += static_cast<int32_t>(n);
}

}  // namespace velmora
