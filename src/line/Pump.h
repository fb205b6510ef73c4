#pragma once
// The data flow's tick, on the GUI thread: hand what the device sent to the
// receive path, release the next line of paced text once the device has been
// quiet, write what waits for the device, and time the break. The window
// runs a tick every 10 ms while there is work, at once when work is handed
// over or bytes arrive, and again as soon as it can while received bytes
// still wait; a silent line with nothing to send needs no ticks at all.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

class BreakSignal;
class LogFile;
class OutgoingText;
class PacedSend;
class Receiver;
class SerialPort;
class TickClock;

class Pump {
public:
    static constexpr int kInterval = 10;  // ms between ticks
    // A tick hands the thread back after this much receiving, so that a key
    // pressed during a flood waits little for the window to see it: half
    // of this on the average, as the window sees no event during a tick.
    static constexpr int kMaxReceiveMs = 1;
    // Bytes handed on between looks at the clock. A piece ends sooner where
    // the receiver says so: bytes that cost far more than their length (a
    // graphics command) are handed on a few at a time.
    static constexpr size_t kReceiveChunk = 512;
    // Bytes handed on before their room goes back to the reader: enough to
    // take its lock seldom, little enough that it never waits long for room.
    static constexpr size_t kGiveBack = size_t{64} << 10;
    // While receiving runs out of time tick after tick (the board sends
    // faster than the screen takes it in), the reader is kept this many
    // milliseconds of taking-in ahead, so that a byte shows this soon after
    // it was read, measured over windows this long: ticks and the paints
    // between them. Both are counted on the GUI thread's own CPU clock: a
    // thread put off the processor for a while (a loaded machine) takes the
    // bytes in no more slowly once it runs, and a wall-clock rate would
    // shrink the lead to nothing just when the reader's lead is what keeps
    // the screen fed.
    static constexpr int kAheadMs = 10;
    static constexpr int kRateWindowMs = 20;

    Pump(SerialPort& port, OutgoingText& outgoing, PacedSend& paced, BreakSignal& breakSignal, LogFile& log,
         const TickClock& clock, Receiver& receiver);

    void Tick();

    // Hands what a failed line still holds to the receive path and the log,
    // all of it, and so brings up the failure's message behind it; nothing
    // is written or timed. For a connect, which must not throw away what the
    // board said before it went away. Nothing happens while a port is open
    // or a tick is handing bytes on.
    void HandOutLeftovers();

    // Whether a tick could do nothing but look for bytes: nothing waits to
    // be written or released, and no break is being timed.
    bool Idle() const;

    // For the bench's comparison alone: the reader is left reading the
    // whole store ahead however slowly the bytes are taken in.
    void LeaveLeadWhole(bool whole);

    // When the last received byte was fetched; the start-up time until one
    // is.
    uint32_t LastRxTime() const { return lastRxTime_; }
    // As if the last byte had come at `time`: for a status row that is to
    // show an age without waiting it out.
    void SetLastRxTime(uint32_t time) { lastRxTime_ = time; }

private:
    void Receive();
    // A tick's receiving ran out of time after handing on `bytes` since the
    // thread's CPU clock read `startCpu`: the reader is told how far ahead
    // of the screen to keep.
    void Behind(int64_t startCpu, size_t bytes);
    // Receiving emptied the store: the flood, if one ran, is over or the
    // screen keeps up with it, and the reader may read the whole store
    // ahead again.
    void CaughtUp();
    void ReleasePacedLine();
    void Transmit();

    SerialPort& port_;
    OutgoingText& outgoing_;
    PacedSend& paced_;
    BreakSignal& break_;
    LogFile& log_;
    const TickClock& clock_;
    Receiver& receiver_;
    // When the bytes the port hands out were fetched: bytes left of a fetch
    // for the next tick keep that fetch's time.
    uint32_t fetchedAt_;
    uint32_t lastRxTime_;
    // The window over which the taking-in is being timed, while behind, on
    // the thread's CPU clock (nanoseconds).
    bool behind_ = false;
    int64_t windowStart_ = 0;
    size_t windowBytes_ = 0;
    // This flood's first rate was taken.
    bool guessed_ = false;
    // The reader is held to less than the whole store.
    bool limited_ = false;
    bool leadWhole_ = false;
};

}  // namespace velmora
