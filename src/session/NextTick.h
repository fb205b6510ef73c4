#pragma once
// When the terminal wants its next tick: at once, after some milliseconds,
// or only when something wakes it (the reader's news of bytes, a failure or
// a new port, or work handed over). The window only runs that timer.

namespace velmora {

struct NextTick {
    enum class When { Now, After, Woken };
    When when = When::Woken;
    int ms = 0;  // for After

    static constexpr NextTick Now() { return {When::Now, 0}; }
    static constexpr NextTick After(int ms) { return {When::After, ms}; }
    static constexpr NextTick Woken() { return {When::Woken, 0}; }
};

}  // namespace velmora
