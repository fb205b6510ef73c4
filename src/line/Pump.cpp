#include "line/Pump.h"

#include <chrono>

#include "session/Terminal.h"

namespace velmora {

void Pump::Timer3Timer() {
    // The log's full blocks of this tick go to the file together at its end;
    // a log that cannot be written stops quietly.
    LogFile& log = terminal_.log;
    log.Hold();
    Receive();
    if (!log.Release()) log.Close();
    ReleasePacedLine();
    Transmit();
    TimeBreak();
}

bool Pump::Idle() const {
    const Terminal& t = terminal_;
    // Without a port nothing is written or released; what was typed
    // meanwhile is dropped when one opens, and paced text waits for it.
    return breakTime_ == -1 && (!t.port.Connected || (!t.paced.Active() && t.TxText.Empty()));
}

void Pump::Receive() {
    Terminal& t = terminal_;
    // While the device sends without a pause the tick still ends now and
    // then, so the window repaints and the operator's keys get through; the
    // next tick carries on where this one stopped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kMaxReceiveMs);
    uint8_t b = 0;
    int sinceCheck = 0;
    // Bytes the port still holds from a failed line are handed out too.
    while (t.port.Readable()) {
        // The clock is read on each trip to the system, which is when the
        // bytes arrived; bytes handed out of one batch share its time, in
        // whichever tick they are handed out.
        const bool fetch = !t.port.HasBuffered();
        if (!t.port.ReadByte(b)) break;
        if (fetch) fetchedAt_ = t.Now();
        t.LastRxTime = fetchedAt_;
        t.ReceiveByte(b);
        ++sinceCheck;
        // Plain text right behind it goes to the screen in one piece, with
        // the same arrival time.
        if (t.port.Readable()) {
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
    // Without a port the text waits, its count showing what is left, until
    // a port opens or the operator cancels it. A line goes only once the
    // one before it was written whole.
    if (!t.port.Connected || !t.paced.Active() || t.TxText.PacedWaiting() > 0) return;
    if (ElapsedMs(t.Clock(), t.LastRxTime) <= kQuietMs) return;
    // A line longer than the room left goes in pieces, each after quiet.
    t.TxText.AppendPaced(t.paced.NextLine());
}

void Pump::Transmit() {
    Terminal& t = terminal_;
    if (!t.port.Connected || t.TxText.Empty()) return;
    // Whatever the port does not take within its bound stays at the front
    // and goes out first in the next tick. Paced text counts as sent as the
    // port takes it.
    const size_t written = t.port.Write(t.TxText.Text());
    t.paced.Sent(t.TxText.Written(written));
    // What a failed line did not take is not for the next port; the paced
    // text goes on from the first byte not written.
    if (!t.port.Connected) t.TxText.Clear();
}

void Pump::TimeBreak() {
    if (breakTime_ == -1) return;
    SerialPort& port = terminal_.port;
    if (breakTime_ == 0) port.BreakOn();
    breakTime_ += kInterval;
    if (breakTime_ > kBreakMs) {
        breakTime_ = -1;
        port.BreakOff();
    }
}

}  // namespace velmora
