#pragma once
// The last stage of everything that reaches the screen as text: printable
// bytes at the cursor with a pending wrap at the right margin, the handful of
// control codes a terminal acts on, full-screen scrolling at the bottom, the
// answer to ENQ, and the log of what is shown.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "screen/Screen.h"

namespace velmora {

class Bell;
class PortWriter;
class ShownTextLog;

class CharOutput {
public:
    static constexpr uint8_t ENQ = 5, ACK = 6, BEL = 7, BS = 8, TAB = 9, LF = 10, CR = 13;
    static constexpr int kTabWidth = 8;
    static constexpr int kBellHz = 440;
    static constexpr int kBellMs = 250;

    // ACK goes to `port`; what is shown as text is reported to `log`.
    CharOutput(Screen& screen, PortWriter& port, Bell& bell, ShownTextLog& log)
        : screen_(screen), port_(port), bell_(bell), log_(log) {}

    void DisplayChar(uint8_t ch);
    // DisplayChar for each of the printable bytes of `text` (none below
    // 32), a row at a time.
    void DisplayText(std::span<const uint8_t> text);

    // The same without the log, which the receive path tells once for a
    // stretch of received bytes that were all shown: ShowChar says whether
    // the byte is one that goes to the log; ShowText takes a run that is
    // not empty.
    bool ShowChar(uint8_t ch);
    void ShowText(std::span<const uint8_t> text) {
        Screen& s = screen_;
        s.Print(text);
        s.SetLastChar(text.back());
        s.MarkActivity();
    }
    void Log(std::span<const uint8_t> shown);

private:
    Screen& screen_;
    PortWriter& port_;
    Bell& bell_;
    ShownTextLog& log_;
};

}  // namespace velmora
