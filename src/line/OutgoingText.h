#pragma once
// The bytes waiting for the port: typed keys, key sequences, answers to the
// board and released lines of paced text, written by the pump from the
// front. Which of them belong to a paced line is the paced send's business. Whatever is handed over wakes the pump as
// it is handed over, so no caller has to remember to.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class OutgoingText {
public:
    // Far above any typing, key repeat or burst of answers, yet a board that
    // stops reading cannot make the program hold more than this.
    static constexpr size_t kMaxBytes = size_t{1} << 20;

    // What to call when work is handed over; nothing by default.
    void OnWork(std::function<void()> wake) { wake_ = std::move(wake); }

    const std::string& Text() const { return text_; }
    bool Empty() const { return text_.empty(); }
    size_t Size() const { return text_.size(); }
    // How many more bytes fit under the bound.
    size_t Room() const { return kMaxBytes - text_.size(); }

    // `bytes` go behind what waits, whole, or not at all when they would
    // pass the bound (false): a key sequence is never sent in part.
    bool Append(std::string_view bytes);
    bool Append(char byte) { return Append(std::string_view(&byte, 1)); }
    // An answer to the board, or what the port did not take of one: behind
    // the backlog, ahead of everything no write has been offered yet, whole
    // or not at all (false) when it would pass the bound.
    bool Answer(std::string_view bytes);
    // The bytes at the front that must reach the port before a new answer
    // may be written to it: what a write was offered and did not take (the
    // port may have stopped in the middle of a key sequence, a line or an
    // answer) and the answers queued behind it. While there are any, an
    // answer waits its turn here instead of going to the port.
    size_t Backlog() const { return backlog_; }
    // A write was offered everything that waits and took the first `n`
    // bytes; the rest is backlog.
    void Written(size_t n);
    // Nothing that waits is sent: a new port, or the old one failed.
    void Clear();

private:
    void Wake() const {
        if (wake_) wake_();
    }

    std::string text_;
    size_t backlog_ = 0;
    std::function<void()> wake_;
};

}  // namespace velmora
