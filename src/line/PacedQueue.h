#pragma once
// A text queued for paced sending and how far it has got. A byte counts as
// sent once the port has taken it, not when the pump hands it over, so a
// line failure leaves the count at what really went out.

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class PacedQueue {
public:
    // What to call when a text is queued; nothing by default.
    void OnWork(std::function<void()> wake) { wake_ = std::move(wake); }

    // Queues a normalised text; an empty one, or one too long to count in
    // 32 bits, queues nothing. False when nothing was queued.
    bool Queue(std::string text);
    // Alt+Z: nothing more is sent.
    void Cancel();

    bool Active() const { return active_; }
    // The text's length, how many of its bytes were written, and how many
    // are left; all 0 while nothing is queued.
    size_t Size() const { return text_.size(); }
    size_t SentBytes() const { return sent_; }
    size_t Remaining() const { return text_.size() - sent_; }
    const std::string& Text() const { return text_; }
    // Lines not yet written whole: a line counts as sent once its last
    // byte went out.
    size_t LinesLeft() const;

    // The next line from the first byte not yet sent: up to and including
    // its CR, or the rest of the text.
    std::string_view NextLine() const;
    // `n` more bytes were written; past the end the queue is empty again.
    void Sent(size_t n);

private:
    std::string text_;
    size_t sent_ = 0;
    bool active_ = false;
    std::function<void()> wake_;
};

}  // namespace velmora
