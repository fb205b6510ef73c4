#pragma once
// The operator's last key and when a key last went down, for the status row.

#include <cstdint>

namespace velmora {

struct KeyActivity {
    // The last typed character, as a byte; 0 until one is typed.
    uint8_t last = 0;
    // When a key last counted, typed or not.
    uint32_t at = 0;
    // Whether the last key that had bytes for the board was dropped (a text
    // was being sent): the status row must not show it as sent.
    bool dropped = false;
};

}  // namespace velmora
