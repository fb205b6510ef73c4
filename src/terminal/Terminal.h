#pragma once
// The terminal without its window: the screen, the graphics layer, character
// output, the log and the state the subsystems share. The window, the tests
// and the benchmarks all drive this same object.

#include <cstdint>
#include <string>

#include "graphics/GraphicsLayer.h"
#include "serial/LogFile.h"
#include "terminal/CharOutput.h"
#include "terminal/Clock.h"
#include "terminal/EscFilter.h"
#include "terminal/Message.h"
#include "terminal/Screen.h"
#include "ui/CommandTrace.h"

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
        for (const char c : esc.EscFilter(ch)) output.DisplayChar(static_cast<uint8_t>(c));
    }

    uint32_t Now() const { return clock_.GetTickCount(); }
    const TickClock& Clock() const { return clock_; }
    int Points() const { return points_; }

    Screen screen;
    GraphicsLayer overlay;
    LogFile log;
    // Outgoing bytes, written to the port by the pump in one piece per tick.
    std::string TxText;
    CharOutput output;
    CommandTrace trace;
    EscInterpreter esc;

    // True while a port is open.
    bool Connected = false;
    // Position of the next byte of paced text; 0 while nothing is queued.
    int32_t SendPos = 0;

    uint8_t LastKey = 0;
    uint32_t LastKeyTime = 0;
    uint32_t LastRxTime = 0;

private:
    void Rebuild(int points);

    const TickClock& clock_;
    int points_ = kDefaultPoints;
};

}  // namespace velmora
