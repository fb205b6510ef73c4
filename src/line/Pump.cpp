#include "line/Pump.h"

#include <algorithm>
#include <chrono>

#include "base/Clock.h"
#include "base/Receiver.h"
#include "line/BreakSignal.h"
#include "line/LogFile.h"
#include "line/OutgoingText.h"
#include "line/PacedSend.h"
#include "line/SerialPort.h"

namespace velmora {

Pump::Pump(SerialPort& port, OutgoingText& outgoing, PacedSend& paced, BreakSignal& breakSignal, LogFile& log,
           const TickClock& clock, Receiver& receiver)
    : port_(port),
      outgoing_(outgoing),
      paced_(paced),
      break_(breakSignal),
      log_(log),
      clock_(clock),
      receiver_(receiver),
      fetchedAt_(clock.Now()),
      lastRxTime_(fetchedAt_) {}

// The paced send's wait after a line is two ticks' worth.
static_assert(PacedSend::kEchoWindowMs == 2 * Pump::kInterval);

void Pump::Tick() {
    // A tick that carries on with a flood first writes what was typed since
    // the last one, so a key pressed during the flood does not wait behind
    // this tick's receiving. Otherwise the order stays receive, then write:
    // a line that went away is found by the read, with what it sent shown.
    if (port_.HasBuffered()) Transmit();
    // The log's full blocks of this tick go to the file together at its end;
    // a log that cannot be written stops and says why, after the tick's
    // bytes are shown.
    log_.Hold();
    Receive();
    if (!log_.Release()) log_.StopAfterFailure();
    ReleasePacedLine();
    Transmit();
    break_.Tick(port_, kInterval);
}

void Pump::HandOutLeftovers() {
    if (port_.Connected()) return;
    log_.Hold();
    // Each round hands some on or ends the draining with its message; a
    // round stops short only at its deadline, which here is no reason to.
    while (!port_.Connected() && port_.Readable() && !port_.Reading()) Receive();
    if (!log_.Release()) log_.StopAfterFailure();
}

bool Pump::Idle() const {
    // Without a port nothing is written or released; what was typed
    // meanwhile is dropped when one opens, and paced text waits for it.
    return !break_.Pending() && (!port_.Connected() || (!paced_.Active() && outgoing_.Empty()));
}

void Pump::Receive() {
    // While the device sends without a pause the tick still ends now and
    // then, so the window repaints and the operator's keys get through; the
    // next tick carries on where this one stopped.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(kMaxReceiveMs);
    size_t handed = 0;
    // Bytes the port still holds from a failed line are handed out too.
    while (port_.Readable()) {
        bool fresh = false;
        const std::span<const uint8_t> bytes = port_.Received(fresh);
        if (bytes.empty()) break;
        if (fresh) fetchedAt_ = clock_.Now();
        lastRxTime_ = fetchedAt_;
        // The bytes are handed on a piece at a time and their room given
        // back once for many pieces. A port that closes or fails meanwhile
        // holds no more of them.
        const size_t take = std::min(bytes.size(), kGiveBack);
        size_t done = 0;
        bool late = false;
        while (done < take && !late && port_.HasBuffered()) {
            const size_t n = receiver_.PieceEnd(bytes.subspan(done, std::min(take - done, kReceiveChunk)));
            receiver_.Receive(bytes.subspan(done, n));
            done += n;
            late = std::chrono::steady_clock::now() >= deadline;
        }
        port_.Consume(done);
        handed += done;
        if (late) {
            Behind(start, handed);
            return;
        }
    }
    behind_ = false;
}

void Pump::Behind(std::chrono::steady_clock::time_point start, size_t bytes) {
    using namespace std::chrono;
    // The first tick of a flood says at once roughly how fast the bytes are
    // taken in, before the reader has run far ahead; the windows after it
    // take in the paints and events between ticks too.
    const bool first = !behind_;
    if (first) {
        behind_ = true;
        windowStart_ = start;
        windowBytes_ = 0;
    }
    windowBytes_ += bytes;
    const auto now = steady_clock::now();
    const auto spent = std::max<int64_t>(duration_cast<microseconds>(now - windowStart_).count(), 1);
    if (!first && spent < kRateWindowMs * 1000) return;
    port_.KeepAhead(
        static_cast<size_t>(static_cast<double>(windowBytes_) * kAheadMs * 1000.0 / static_cast<double>(spent)));
    if (spent >= kRateWindowMs * 1000) {
        windowStart_ = now;
        windowBytes_ = 0;
    }
}

void Pump::ReleasePacedLine() {
    // Without a port the text waits, its count showing what is left, until
    // a port opens or the operator cancels it. The paced send says when the
    // board has been quiet long enough; the line is offered to the port
    // right after this, in the same tick.
    if (!port_.Connected()) return;
    outgoing_.Append(paced_.Release(lastRxTime_, outgoing_.Size(), outgoing_.Room()));
}

void Pump::Transmit() {
    if (!port_.Connected() || outgoing_.Empty()) return;
    // Whatever the port does not take now stays at the front, in order, and
    // goes out first in the next tick; answers to the board wait behind it.
    // Paced text counts as sent as the port takes it.
    const size_t written = port_.Write(outgoing_.Text());
    outgoing_.Written(written);
    paced_.Written(written);
    // What a failed line did not take is not for the next port; the paced
    // text goes on from the first byte not written.
    if (!port_.Connected()) {
        outgoing_.Clear();
        paced_.Dropped();
    }
}

}  // namespace velmora
