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
    // between them.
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

    // When the last received byte was fetched; the start-up time until one
    // is.
    uint32_t LastRxTime() const { return lastRxTime_; }
    // As if the last byte had come at `time`: for a status row that is to
    // show an age without waiting it out.
    void SetLastRxTime(uint32_t time) { lastRxTime_ = time; }

private:
    void Receive();
    // A tick's receiving ran out of time after handing on `bytes` since
    // `start`: the reader is told how far ahead of the screen to keep.
    void Behind(std::chrono::steady_clock::time_point start, size_t bytes);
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
    // The window over which the taking-in is being timed, while behind.
    bool behind_ = false;
    std::chrono::steady_clock::time_point windowStart_;
    size_t windowBytes_ = 0;
};

}  // namespace velmora
