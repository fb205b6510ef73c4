#pragma once
// The terminal without its window: it owns the screen, the graphics layer,
// the receive path (escape interpreter, command interpreter, character
// output), the line (port, outgoing text, paced text, break, pump) and the
// log, and wires them together. The window, the tests, the benchmarks and
// the fuzzers all drive this same object.
//
// Everything here runs on one thread, the GUI thread; only the port's reader
// works on a thread of its own, and it talks to the rest through the port.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/Clock.h"
#include "base/Message.h"
#include "interp/PortWriter.h"
#include "interp/ReceivePath.h"
#include "interp/ShownTextLog.h"
#include "line/BreakSignal.h"
#include "line/EchoCheck.h"
#include "line/LogFile.h"
#include "line/OutgoingText.h"
#include "line/PacedSend.h"
#include "line/Pump.h"
#include "line/SerialPort.h"
#include "graphics/GraphicsLayer.h"
#include "screen/Screen.h"
#include "screen/ScreenPicture.h"
#include "session/TraceLog.h"
#include "session/DroppedKeys.h"
#include "session/KeyActivity.h"
#include "session/NextTick.h"
#include "session/StatusSnapshot.h"

namespace velmora {

class Bell;

class Terminal final : private PortWriter, private ShownTextLog {
public:
    static constexpr int kDefaultPoints = 9;
    // Paste or load with no port open.
    static constexpr const char* kNoPortMessage = "No port is open: connect first, then send the text.";

    // The screen font starts at `points`; the screen is blank in the
    // background colour and the layer clear.
    Terminal(const TickClock& clock, Bell& bell, MessageFn message, int points = kDefaultPoints);

    // The screen rebuilt for a new font size: new cell, bitmaps resized, the
    // text blank in the current background, the layer clear, the cursor home.
    // Attributes, the log and the outgoing text stay as they are.
    void Relayout(int points);

    // The display's device pixel ratio: the screen and the layer are drawn
    // at its pixels, their coordinates stay logical. What is shown stays.
    void SetPixelRatio(double ratio) {
        picture_.SetPixelRatio(ratio);
        layer_.SetPixelRatio(ratio);
    }

    // Back to the start, as after construction at the current size: screen,
    // layer, interpreters, trace and what waits to be sent. The port and the
    // log stay as they are.
    void Reset();

    // Received bytes, in order, down the receive path: the escape
    // interpreter, then the command interpreter, then character output.
    // Plain text that neither interpreter would hold back goes to the screen
    // in runs.
    void Receive(std::span<const uint8_t> bytes) { receive_.Receive(bytes); }
    void Receive(const uint8_t* bytes, size_t n) { Receive(std::span<const uint8_t>(bytes, n)); }

    // A character typed while no port is open: shown as it is, without
    // interpreting it.
    void ShowTyped(uint8_t key) { receive_.ShowTyped(key); }

    // Every connect attempt starts with nothing waiting to be sent: neither
    // what collected while no port was open nor what is left of a paced
    // text is for the new port, whose board may have been reset or swapped.
    // What a failed line still holds is shown and logged first, then its
    // message: the board's last words, and why they were the last, come
    // before the new port (an ENQ among them is answered to no one).
    void OpenPort(const std::string& portName, const std::string& settings) {
        pump_.HandOutLeftovers();
        CancelSending();
        outgoing_.Clear();
        port_.OpenPort(portName, settings);
    }

    // Whether a text may be sent now: only to an open port, so that no text
    // waits for whichever port opens next. With none open the operator is
    // told so.
    bool ReadyToSend();
    // Queues a normalised text for paced sending while a port is open (else
    // the operator is told); an empty one, or one too long to count in 32
    // bits, queues nothing. False when nothing was queued.
    bool QueueForSending(std::string text) { return ReadyToSend() && paced_.Queue(std::move(text)); }
    // A text file's lines queued for sending, as QueueForSending. A file
    // that holds a NUL byte is no text and is refused with a message; one
    // that cannot be read queues nothing, without a word.
    bool SendFile(const std::string& path);
    // The paced text is dropped; a line already handed to the port still
    // goes out.
    void CancelSending() { paced_.Cancel(); }

    // What to call whenever the pump is handed work: outgoing bytes, a paced
    // text, a break. The window restarts the pump's ticks with it.
    void OnWork(const std::function<void()>& wake) {
        outgoing_.OnWork(wake);
        paced_.OnWork(wake);
        break_.OnWork(wake);
    }

    // What the operator does, as the window hands it over. What may go to
    // the line, and when, is decided here.

    // A typed character: to the port while one is open and no text is
    // being sent; with no port open it is shown as it is.
    void Type(uint8_t key);
    // A key's bytes (a cursor, editing or function key's sequence): to the
    // port while one is open and no text is being sent. An empty sequence
    // sends nothing; the key still counts for the status row.
    void PressKey(std::string_view sequence);
    // What to call with a short note for the operator, one that asks for
    // nothing (a key dropped while a text is being sent); the window shows
    // it over the screen for a few seconds.
    void OnNote(std::function<void(const std::string&)> note) { note_ = std::move(note); }
    // A connect with the prompt's answer, "<port>:<rate>", remembered
    // (without blanks at its ends) as the next prompt's text whether or not
    // it opens a port. True once a port is open; an answer without a colon
    // opens none, and the operator is told what to type.
    bool Connect(const std::string& answer);
    // The prompt's text: the last answer.
    const std::string& PortSpec() const { return portSpec_; }
    void Disconnect() { port_.Close(); }
    bool Connected() const { return port_.Connected(); }
    // A log that cannot be created leaves logging off, without a word.
    bool StartLog(const std::string& path) { return log_.Open(path); }
    void StopLog() { log_.Close(); }
    bool Logging() const { return log_.Logging(); }
    // Whether a paced text is being sent.
    bool Sending() const { return paced_.Active(); }
    // A break, while a port is open.
    void SendBreak() {
        if (port_.Connected()) break_.Request();
    }
    // The graphics layer cleared whole; the text stays.
    void ClearLayer() { layer_.DrawClear(0, 0, layer_.DrawWidth(), layer_.DrawHeight()); }
    // A separator line in the command trace.
    void TraceSeparator() { trace_.TraceSeparator(); }
    // The window closes: the port and the log are closed.
    void Close() {
        if (port_.Connected()) port_.Close();
        if (log_.Logging()) log_.Close();
    }
    // What to call, from the reader's thread, when bytes, a failure or a
    // new port wait for the pump.
    void OnArrival(std::function<void()> wake) { port_.OnArrival(std::move(wake)); }
    // Whether what was typed waits to go now: a tick sends it before the
    // repaints it causes. A break counts its length in ticks, so while one
    // is pending the ticks keep their interval.
    bool KeysWaiting() const { return !outgoing_.Empty() && !break_.Pending(); }
    // Whether a wake ticks at once: not while a break is timed.
    bool WakeAtOnce() const { return !break_.Pending(); }

    // One tick of the line (Pump::Tick), then `show`, which paints what it
    // changed, then when the next tick is wanted. The line is looked at
    // after the painting: the reader announces bytes only once armed, and
    // bytes that came while the window painted must not wait an interval.
    NextTick Tick(const std::function<void()>& show = {});

    // When the last received byte was fetched; the start-up time until one
    // is.
    uint32_t LastRxTime() const { return pump_.LastRxTime(); }

    // What the board echoed of the last paced text, once it is known: after
    // its last line (or the stop) and the board's answer to it. Taken once.
    std::optional<EchoReport> TakeEchoReport() { return echo_.TakeReport(); }
    const EchoCheck& Echo() const { return echo_; }

    // What the status row shows, in one piece.
    StatusSnapshot Status() const;

    uint32_t Now() const { return clock_.Now(); }
    const TickClock& Clock() const { return clock_; }
    int Points() const { return points_; }

    // The screen, its picture and the layer, for the views that draw them,
    // and the trace, for the command window that shows it.
    const velmora::Screen& Screen() const { return screen_; }
    const ScreenPicture& Picture() const { return picture_; }
    const GraphicsLayer& Layer() const { return layer_; }
    TraceLog& Trace() { return trace_; }
    const TraceLog& Trace() const { return trace_; }
    // What changed on the screen and the layer since the last call, in
    // the screen's logical pixels.
    QRect TakeDirty() { return picture_.TakeDirty() | layer_.TakeDirty(); }
    // Whether anything was shown since the last call: it keeps the block
    // cursor lit.
    bool TakeActivity() { return screen_.TakeActivity(); }

    // The parts themselves, each with its own state behind its own
    // interface: for the tests, the benchmarks and the fuzzers, which
    // drive and look at them one by one. The window uses the operations
    // above.
    velmora::Screen& Screen() { return screen_; }
    ScreenPicture& Picture() { return picture_; }
    GraphicsLayer& Layer() { return layer_; }
    LogFile& Log() { return log_; }
    const LogFile& Log() const { return log_; }
    SerialPort& Port() { return port_; }
    const SerialPort& Port() const { return port_; }
    OutgoingText& Outgoing() { return outgoing_; }
    const OutgoingText& Outgoing() const { return outgoing_; }
    PacedSend& Paced() { return paced_; }
    const PacedSend& Paced() const { return paced_; }
    BreakSignal& Break() { return break_; }
    const BreakSignal& Break() const { return break_; }
    KeyActivity& Keys() { return keys_; }
    const KeyActivity& Keys() const { return keys_; }
    velmora::Pump& Pump() { return pump_; }
    const velmora::Pump& Pump() const { return pump_; }

    velmora::ReceivePath& ReceivePath() { return receive_; }
    const velmora::ReceivePath& ReceivePath() const { return receive_; }

private:
    void Rebuild(int points);
    // ACK to ENQ, and the size query's reply.
    void Queue(std::string_view bytes) override;
    void WriteNow(std::string_view bytes) override;
    // What character output showed, to the log while logging.
    void Shown(std::span<const uint8_t> bytes) override;

    // The paced text ends with the line: what it had left is told under
    // the line's failure message.
    std::string EndSending();
    // A key with bytes for the board met a text being sent: it is dropped,
    // and the operator told, now and then.
    void DropKey();

    velmora::Screen screen_;
    ScreenPicture picture_{screen_};
    GraphicsLayer layer_;
    TraceLog trace_;
    LogFile log_;
    SerialPort port_;
    OutgoingText outgoing_;
    // Before the paced send, which tells it of each line.
    EchoCheck echo_;
    PacedSend paced_;
    BreakSignal break_;
    KeyActivity keys_;
    DroppedKeys dropped_;
    std::function<void(const std::string&)> note_;
    // The last answer the operator gave the connect prompt.
    std::string portSpec_;
    MessageFn message_;
    const TickClock& clock_;
    int points_ = kDefaultPoints;
    velmora::ReceivePath receive_;
    // Declared last: it takes the parts above by reference.
    velmora::Pump pump_;
};

}  // namespace velmora
