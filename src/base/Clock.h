#pragma once
// The system's 32-bit millisecond tick counter and the elapsed-time rule that
// survives its wrap. The clock is injected everywhere it is read so that tests
// can place the counter just before 2^32.

#include <cstdint>

namespace velmora {

class TickClock {
public:
    virtual ~TickClock() = default;
    // Milliseconds since some fixed point, truncated to 32 bits (wraps after
    // about 49.7 days).
    virtual uint32_t Now() const = 0;
};

// Milliseconds from `then` to `now`, taken modulo 2^32: a counter that wrapped
// between the two readings still gives the true small difference.
constexpr int64_t ElapsedBetween(uint32_t then, uint32_t now) {
    return static_cast<int64_t>(static_cast<uint32_t>(now - then));
}

inline int64_t ElapsedMs(const TickClock& clock, uint32_t then) { return ElapsedBetween(then, clock.Now()); }

}  // namespace velmora
