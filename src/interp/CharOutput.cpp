#include "interp/CharOutput.h"

#include "base/Bell.h"
#include "interp/PortWriter.h"
#include "interp/ShownTextLog.h"
#include "screen/Screen.h"

namespace velmora {

void CharOutput::DisplayChar(uint8_t ch) {
    if (ShowChar(ch)) log_.Shown({&ch, 1});
}

bool CharOutput::ShowChar(uint8_t ch) {
    Screen& s = screen_;
    s.SetLastChar(ch);
    bool shown = true;  // codes that mark activity and go to the log
    if (ch >= 32) {
        s.Print(ch);
    } else {
        switch (ch) {
        case ENQ:
            // Answered whether or not a port is open; the pump only sends
            // while one is. Past the outgoing bound the answer is dropped.
            port_.Queue(std::string_view("\x06", 1));
            shown = false;
            break;
        case BEL:
            bell_.Beep(kBellHz, kBellMs);
            shown = false;
            break;
        case BS:
            if (s.Col() != 1) s.MoveCursor(s.Col() - 1, -1);
            break;
        case TAB:
            // From the pending-wrap column there is no cell left to blank and
            // the cursor already stands on the last stop: nothing to write.
            // Before it a space never wraps.
            while (s.Col() <= Screen::Cols) {
                s.Print(' ');
                if ((s.Col() - 1) % kTabWidth == 0) break;
            }
            break;
        case LF:
            // Output always scrolls the whole screen; a scroll region is a
            // matter for the escape sequences that move the cursor, not for
            // text.
            s.LineFeed();
            break;
        case CR: s.CarriageReturn(); break;
        default: shown = false; break;
        }
    }
    if (shown) s.MarkActivity();
    return shown;
}

void CharOutput::DisplayText(std::span<const uint8_t> text) {
    if (text.empty()) return;
    ShowText(text);
    log_.Shown(text);
}

void CharOutput::Log(std::span<const uint8_t> shown) { log_.Shown(shown); }

}  // namespace velmora
