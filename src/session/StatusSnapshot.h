#pragma once
// What the status row shows of the terminal, read in one piece: plain
// values, so that the row never reaches into the parts behind them.

#include <cstddef>
#include <cstdint>

namespace velmora {

struct StatusSnapshot {
    // The last character shown, and the cursor (column 81 while a wrap is
    // pending).
    int lastChar = 0;
    int row = 1;
    int col = 1;
    // The last typed character, as a byte; 0 until one is typed. While
    // keyDropped, the last key with bytes for the board went nowhere.
    int lastKey = 0;
    bool keyDropped = false;
    // On the terminal's clock: when the last received byte was fetched,
    // and when a key last counted.
    uint32_t lastRxTime = 0;
    uint32_t lastKeyTime = 0;
    bool connected = false;
    bool logging = false;
    // Whether a paced text is being sent, and how many of its bytes the
    // port has not taken yet.
    bool sending = false;
    size_t remaining = 0;
};

}  // namespace velmora
