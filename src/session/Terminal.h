#pragma once
// The terminal without its window: the screen, the graphics layer, character
// output, the log and the state the subsystems share. The window, the tests
// and the benchmarks all drive this same object.

#include <cstdint>
#include <functional>
#include <string>

#include "interp/CommandFilter.h"
#include "overlay/GraphicsLayer.h"
#include "line/LogFile.h"
#include "line/OutgoingText.h"
#include "line/PacedQueue.h"
#include "line/Pump.h"
#include "line/SerialPort.h"
#include "interp/CharOutput.h"
#include "base/Clock.h"
#include "interp/EscFilter.h"
#include "base/Message.h"
#include "screen/Screen.h"
#include "interp/CommandTrace.h"

namespace velmora {

class Bell;

class Terminal {
public:
    static constexpr int kDefaultPoints = 9;

    // The screen font starts at `points`; the screen is blank in the
    // background colour and the layer clear.
    Terminal(const TickClock& clock, Bell& bell, MessageFn message, int points = kDefaultPoints);

    // The screen rebuilt for a new font size: new cell, bitmaps resized, the
    // text blank in the current background, the layer clear, the cursor home.
    // Attributes, the log and the outgoing text stay as they are.
    void Relayout(int points);

    // One received byte down the whole road to the screen.
    void ReceiveByte(uint8_t ch) {
        // Most bytes are plain text that neither interpreter holds back or
        // changes: they go straight to the screen, as both filters would
        // pass them.
        if (!esc.InEscape && !cmd.InCommand && !cmd.SkipLF && ch != EscInterpreter::ESC &&
            ch != CommandInterpreter::DLE) {
            output.DisplayChar(ch);
            return;
        }
        for (const char e : esc.EscFilter(ch)) {
            for (const char c : cmd.CommandFilter(static_cast<uint8_t>(e))) output.DisplayChar(static_cast<uint8_t>(c));
        }
    }

    // How many of the `n` bytes at `bytes`, from the first, are plain text
    // that ReceiveByte would send straight to the screen; those are shown
    // at once. None while a sequence or command is being collected.
    size_t ReceivePlain(const uint8_t* bytes, size_t n) {
        if (esc.InEscape || cmd.InCommand || cmd.SkipLF) return 0;
        size_t k = 0;
        while (k < n && bytes[k] >= 32) ++k;
        output.DisplayText(bytes, k);
        return k;
    }

    // Every one of the `n` bytes at `bytes`, in order, the way the pump
    // hands them out: a byte at a time, plain text in runs.
    void Receive(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n;) {
            ReceiveByte(bytes[i++]);
            i += ReceivePlain(bytes + i, n - i);
        }
    }

    uint32_t Now() const { return clock_.GetTickCount(); }
    const TickClock& Clock() const { return clock_; }
    int Points() const { return points_; }

    Screen screen;
    GraphicsLayer overlay;
    LogFile log;
    // Outgoing bytes, written to the port by the pump in one piece per tick.
    OutgoingText TxText;
    CharOutput output;
    CommandTrace trace;
    EscInterpreter esc;

    // Every connect attempt starts with nothing waiting to be sent: what
    // collected while no port was open is not for the new one.
    // A paced text keeps its place: the part not yet written goes to the
    // new port.
    void OpenPort(const std::string& portName, const std::string& settings) {
        TxText.Clear();
        port.OpenPort(portName, settings);
    }

    // Queues a normalised text for paced sending; an empty one, or one too
    // long to count in 32 bits, queues nothing. False when nothing was
    // queued.
    bool QueueForSending(std::string text) { return paced.Queue(std::move(text)); }
    // Alt+Z: the paced text is dropped; a line already handed to the port
    // still goes out.
    void CancelSending() {
        paced.Cancel();
        TxText.ForgetPaced();
    }

    // What to call whenever the pump is handed work: outgoing bytes, a
    // paced text, a break. The window restarts the pump's ticks with it.
    void OnWork(const std::function<void()>& wake) {
        TxText.OnWork(wake);
        paced.OnWork(wake);
        pump.OnWork(wake);
    }

    SerialPort port;
    CommandInterpreter cmd;
    Pump pump;

    // Text queued for paced sending and how far it has got.
    PacedQueue paced;

    uint8_t LastKey = 0;
    uint32_t LastKeyTime = 0;
    uint32_t LastRxTime = 0;

private:
    void Rebuild(int points);

    const TickClock& clock_;
    int points_ = kDefaultPoints;
};

}  // namespace velmora
