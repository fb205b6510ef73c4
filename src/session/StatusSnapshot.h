#pragma once
// What the status row shows of the terminal, read in one piece: plain
// values, so that the row never reaches into the parts behind them.

#include <cstddef>
#include <cstdint>

namespace velmora {

struct StatusSnapshot {
    // The last character shown, and the cursor (column 81 while a wrap is
    // pending).
    int LastChar = 0;
    int Row = 1;
    int Col = 1;
    // The last typed character, as a byte; 0 until one is typed.
    int LastKey = 0;
    // On the terminal's clock: when the last received byte was fetched,
    // and when a key last counted.
    uint32_t LastRxTime = 0;
    uint32_t LastKeyTime = 0;
    bool Connected = false;
    bool Logging = false;
    // Whether a paced text is being sent, and how many of its bytes the
    // port has not taken yet.
    bool Sending = false;
    size_t Remaining = 0;
};

}  // namespace velmora
