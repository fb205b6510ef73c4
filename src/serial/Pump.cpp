#include "serial/Pump.h"

#include <chrono>

#include "terminal/Terminal.h"

namespace velmora {

void Pump::Timer3Timer() {
    Receive();
    ReleasePacedLine();
    Transmit();
    TimeBreak();
}

bool Pump::Idle() const {
    const Terminal& t = terminal_;
    // Without a port nothing is written; what was typed meanwhile is
    // dropped when one opens.
    return BreakTime == -1 && t.SendPos == 0 && (t.TxText.empty() || !t.port.Connected);
}

void Pump::Receive() {
    Terminal& t = terminal_;
    // While the device sends without a pause the tick still ends now and
    // then, so the window repaints and the operator's keys get through; the
    // next tick carries on where this one stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxReceiveMs);
    uint8_t b = 0;
    int sinceCheck = 0;
    uint32_t now = 0;
    while (t.port.Connected) {
        // Commands that draw can be handed over far faster than they are
        // drawn; while the drawing lags, the rest waits in the port for the
        // next tick, so showing the picture never waits long.
        if (t.overlay.Busy()) break;
        // The clock is read on each trip to the system, which is when the
        // bytes arrived; bytes handed out of one batch share its time.
        const bool fetch = !t.port.HasBuffered();
        if (!t.port.ReadByte(b)) break;
        if (fetch) now = t.Now();
        t.LastRxTime = now;
        t.ReceiveByte(b);
        ++sinceCheck;
        // Plain text right behind it goes to the screen in one piece, with
        // the same arrival time.
        if (t.port.Connected) {
            size_t waiting = 0;
            const uint8_t* next = t.port.Buffered(waiting);
            const size_t plain = t.ReceivePlain(next, waiting);
            t.port.Consume(plain);
            sinceCheck += static_cast<int>(plain);
        }
        // A slow steady line and a flood both end the tick on time.
        if (sinceCheck >= kClockCheckEvery || fetch) {
            sinceCheck = 0;
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }
}

void Pump::ReleasePacedLine() {
    Terminal& t = terminal_;
    if (ElapsedMs(t.Clock(), t.LastRxTime) <= kQuietMs || t.SendPos == 0 || t.SendSize == 0) return;
    char ch = 0;
    do {
        ch = t.SendText[static_cast<size_t>(t.SendPos - 1)];
        t.TxText.push_back(ch);
        ++t.SendPos;
    } while (t.SendPos <= t.SendSize && ch != '\r');
    if (t.SendPos > t.SendSize) {
        t.SendPos = 0;
        t.SendSize = 0;
        t.SendText.clear();
    }
}

void Pump::Transmit() {
    Terminal& t = terminal_;
    // Whatever the port does not take within its bound stays at the front
    // and goes out first in the next tick.
    if (t.port.Connected && !t.TxText.empty()) t.port.WriteText(t.TxText);
}

void Pump::TimeBreak() {
    if (BreakTime == -1) return;
    SerialPort& port = terminal_.port;
    if (BreakTime == 0) port.BreakOn();
    BreakTime += kInterval;
    if (BreakTime > kBreakMs) {
        BreakTime = -1;
        port.BreakOff();
    }
}

}  // namespace velmora
