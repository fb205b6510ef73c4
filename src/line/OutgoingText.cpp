/*
 * Keeps everything waiting for the port in one string, whose first backlog_ bytes go before any
 * new answer.
 */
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
    // With "abcdef" and a backlog of 3, answer "X" gives "abcXdef" and a backlog of 4.
    text_.insert(backlog_, bytes);
    backlog_ += bytes.size();
    Wake();
    return true;
}

void OutgoingText::Written(size_t n) {
    text_.erase(0, std::min(n, text_.size()));
    backlog_ = text_.size();
}

void OutgoingText::Clear() {
    text_.clear();
    backlog_ = 0;
}

}  // namespace velmora
