#pragma once
// The heart of the data flow, one tick every 10 ms on the GUI thread: read
// what the device sent down the receive road, release the next line of paced
// text once the device has been quiet, write what is waiting for the device,
// and time the break.

#include <cstdint>
#include <functional>

namespace velmora {

class Terminal;

class Pump {
public:
    static constexpr int kInterval = 10;         // ms between ticks
    static constexpr int kQuietMs = 60;          // a paced line waits for more silence than this
    static constexpr int kBreakMs = 100;         // the break lasts until its count passes this
    static constexpr int kMaxReceiveMs = 20;     // a tick hands the thread back after this much receiving
    static constexpr int kClockCheckEvery = 512;  // bytes between looks at the clock while receiving

    explicit Pump(Terminal& terminal) : terminal_(terminal) {}

    void Timer3Timer();

    // Whether a tick could do nothing but look for bytes: nothing waits to
    // be written or released, and no break is being timed. A silent line
    // then needs no ticks until something arrives or the operator acts.
    bool Idle() const;

    // What to call when a break is asked for; nothing by default.
    void OnWork(std::function<void()> wake) { wake_ = std::move(wake); }
    // A break of about 100 ms from the next tick on; asked for while on, it
    // starts its count again.
    void RequestBreak() {
        breakTime_ = 0;
        if (wake_) wake_();
    }
    // -1: no break; 0: asked for, starts next tick; above 0: on, the sum of
    // the tick intervals since it started.
    int32_t BreakTime() const { return breakTime_; }

private:
    void Receive();
    void ReleasePacedLine();
    void Transmit();
    void TimeBreak();

    Terminal& terminal_;
    int32_t breakTime_ = -1;
    // When the bytes the port hands out were fetched: a tick that starts
    // with bytes left from the last one gives them their own time.
    uint32_t fetchedAt_ = 0;
    std::function<void()> wake_;
};

}  // namespace velmora
