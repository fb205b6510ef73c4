#pragma once
// The last stage of everything that reaches the screen as text: printable
// bytes at the cursor with a pending wrap at the right margin, the handful of
// control codes a terminal acts on, full-screen scrolling at the bottom, the
// answer to ENQ, and the log of what is shown.

#include <cstddef>
#include <cstdint>
#include <string>

#include "line/OutgoingText.h"

namespace velmora {

class Bell;
class LogFile;
class Screen;

class CharOutput {
public:
    static constexpr uint8_t ENQ = 5, ACK = 6, BEL = 7, BS = 8, TAB = 9, LF = 10, CR = 13;
    static constexpr int kTabWidth = 8;
    static constexpr int kBellHz = 440;
    static constexpr int kBellMs = 250;

    // `txText` is the outgoing text the pump writes to the port each tick.
    CharOutput(Screen& screen, OutgoingText& txText, Bell& bell, LogFile& log)
        : screen_(screen), txText_(txText), bell_(bell), log_(log) {}

    void DisplayChar(uint8_t ch);
    // DisplayChar for each of `n` printable bytes (none below 32), a row at
    // a time.
    void DisplayText(const uint8_t* text, size_t n);

private:
    void LineFeed();

    Screen& screen_;
    OutgoingText& txText_;
    Bell& bell_;
    LogFile& log_;
};

}  // namespace velmora
