#include "line/OutgoingText.h"

#include <algorithm>

namespace velmora {

bool OutgoingText::Append(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > Room()) return false;
    text_.append(bytes);
    Wake();
    return true;
}

bool OutgoingText::Answer(std::string_view bytes) {
    if (bytes.empty()) return true;
    if (bytes.size() > Room()) return false;
    text_.insert(backlog_, bytes);
    // The backlog ends before a paced line no write was offered yet, or
    // after the whole of one that was: never inside it.
    if (paced_ > 0 && backlog_ <= ahead_) ahead_ += bytes.size();
    backlog_ += bytes.size();
    Wake();
    return true;
}

void OutgoingText::AppendPaced(std::string_view line) {
    line = line.substr(0, Room());
    if (line.empty()) return;
    ahead_ = text_.size();
    paced_ = line.size();
    text_.append(line);
    Wake();
}

size_t OutgoingText::Written(size_t n) {
    n = std::min(n, text_.size());
    text_.erase(0, n);
    const size_t before = std::min(n, ahead_);
    ahead_ -= before;
    const size_t paced = std::min(n - before, paced_);
    paced_ -= paced;
    if (paced_ == 0) ahead_ = 0;
    backlog_ = text_.size();
    return paced;
}

void OutgoingText::Clear() {
    text_.clear();
    backlog_ = ahead_ = paced_ = 0;
}

}  // namespace velmora
