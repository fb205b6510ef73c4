#pragma once
// Keys that had something for the board while a text was being sent: they
// are dropped, since a key in the middle of a listing would land inside one
// of its lines. The operator is told so in a short note, once for the first
// such key and then at most once every kNoteIntervalMs, so that a held key
// or a run of Ctrl+C does not keep putting it up.

#include <cstdint>

#include "base/Clock.h"

namespace velmora {

class DroppedKeys {
public:
    static constexpr const char* kNote = "Keys are not sent while a text is being sent: Alt+Z stops it.";
    static constexpr int kNoteIntervalMs = 5000;

    // A key was dropped at `now`: whether the operator is to be told now.
    bool NoteDue(uint32_t now) {
        if (noted_ && ElapsedBetween(notedAt_, now) < kNoteIntervalMs) return false;
        noted_ = true;
        notedAt_ = now;
        return true;
    }

private:
    bool noted_ = false;
    uint32_t notedAt_ = 0;  // on the terminal's clock
};

}  // namespace velmora
