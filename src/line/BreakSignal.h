#pragma once
// The break the operator asks for: the line held in the break state for
// about 100 ms, timed in pump ticks.

#include <cstdint>
#include <functional>

namespace velmora {

class SerialPort;

class BreakSignal {
public:
    // The break lasts until its count passes this.
    static constexpr int kBreakMs = 100;

    // What to call when a break is asked for; nothing by default.
    void OnWork(std::function<void()> wake) { wake_ = std::move(wake); }
    // A break from the next tick on; asked for while on, it starts its count
    // again.
    void Request() {
        time_ = 0;
        if (wake_) wake_();
    }
    bool Pending() const { return time_ != -1; }
    // -1: no break; 0: asked for, starts next tick; above 0: on, the sum of
    // the tick intervals since it started.
    int32_t Time() const { return time_; }

    // One tick of `intervalMs`: sets the break on `port`, counts it, and
    // clears it once it has lasted long enough.
    void Tick(SerialPort& port, int intervalMs);

private:
    int32_t time_ = -1;
    std::function<void()> wake_;
};

}  // namespace velmora
