#pragma once
// A paced send, whole: the text, how much of it the port has taken, when
// its next line may go, and its end. A line goes only once the board has
// been quiet, one line at a time, and a byte counts as sent once the port
// took it, not when the pump handed it over, so a line failure leaves the
// count at what really went out.
//
// The pump asks for the next line (Release), puts it behind what waits for
// the port and offers all of it to the port in the same tick, then says how
// much the port took (Written). Since the line is offered at once, nothing
// is ever put ahead of it afterwards: what waits in front of it only
// shrinks, so knowing where it started is enough to tell its bytes apart.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class EchoCheck;
class TickClock;

class PacedSend {
public:
    // A line waits for more silence from the board than this ...
    static constexpr int kQuietMs = 60;
    // ... and for at least this long (two of the pump's ticks) after the
    // line before it went out, so that the board's echo of it has the time
    // to come back that a tick and a read's wait gave it, however soon the
    // next tick comes.
    static constexpr int kEchoWindowMs = 20;

    // The first line may go as soon as the board is quiet.
    explicit PacedSend(const TickClock& clock);

    // What to call when a text is queued; nothing by default.
    void OnWork(std::function<void()> wake) { wake_ = std::move(wake); }
    // Who follows what the board makes of the lines: told of each text,
    // of each line as it starts to go, and of the end; none by default.
    void FollowEcho(EchoCheck* echo) { echo_ = echo; }

    // Queues a normalised text; an empty one, or one too long to count in
    // 32 bits, queues nothing. False when nothing was queued.
    bool Queue(std::string text);
    // Alt+Z, or the line closed: nothing more is sent. What of a line was
    // already handed to the port still goes out, but no longer counts.
    void Cancel();

    bool Active() const { return active_; }
    // The text's length, how many of its bytes the port took, and how many
    // are left; all 0 while nothing is queued.
    size_t Size() const { return text_.size(); }
    size_t SentBytes() const { return sent_; }
    size_t Remaining() const { return text_.size() - sent_; }
    const std::string& Text() const { return text_; }
    // Lines not yet written whole: a line counts as sent once its last
    // byte went out.
    size_t LinesLeft() const;
    // Bytes of the released line that the port has not taken yet.
    size_t Waiting() const { return waiting_; }

    // For the pump, whose board last sent a byte at `lastRx`: the next line
    // to hand to the port, from the first byte not yet sent up to and
    // including its CR (or the rest of the text), and at most `room` bytes
    // of it (a longer line goes in pieces, each after quiet); it goes behind
    // the `ahead` bytes that wait for the port. Empty while nothing is
    // queued, while the line before it still waits for the port, until the
    // board has been quiet for more than kQuietMs, and for kEchoWindowMs
    // after the line before it was written whole.
    std::string_view Release(uint32_t lastRx, size_t ahead, size_t room);
    // A write was offered everything that waits and the port took the first
    // `n` bytes; those of the released line count as sent. Past the end of
    // the text nothing is queued any more.
    void Written(size_t n);
    // What waited for the port was thrown away before the port took it: the
    // text goes on from the first byte not written.
    void Dropped() { ahead_ = waiting_ = 0; }

private:
    void Clear();

    const TickClock& clock_;
    std::string text_;
    size_t sent_ = 0;
    bool active_ = false;
    size_t ahead_ = 0;    // bytes waiting for the port in front of the released line
    size_t waiting_ = 0;  // bytes of the released line the port has not taken
    // When the last line was written whole.
    uint32_t writtenAt_;
    std::function<void()> wake_;
    EchoCheck* echo_ = nullptr;
};

}  // namespace velmora
