#include "interp/CharOutput.h"

#include <algorithm>

#include "base/Bell.h"
#include "interp/PortWriter.h"
#include "interp/ShownTextLog.h"
#include "screen/Screen.h"

namespace velmora {

void CharOutput::LineFeed() {
    if (++screen_.CurRow > Screen::Rows) {
        // Output always scrolls the whole screen; a scroll region is a matter
        // for the escape sequences that move the cursor, not for text.
        screen_.ScrollBlock(1, 1, Screen::Cols, Screen::Rows, 1);
        screen_.CurRow = Screen::Rows;
    }
}

void CharOutput::DisplayChar(uint8_t ch) {
    Screen& s = screen_;
    s.LastChar = ch;
    bool shown = true;  // codes that mark activity and go to the log
    if (ch >= 32) {
        if (s.CurCol > Screen::Cols) {
            s.CurCol = 1;
            LineFeed();
        }
        s.PutCell(s.CurCol, s.CurRow, ch);
        ++s.CurCol;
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
            if (s.CurCol != 1) --s.CurCol;
            break;
        case TAB:
            // From the pending-wrap column there is no cell left to blank and
            // the cursor already stands on the last stop: nothing to write.
            while (s.CurCol <= Screen::Cols) {
                s.PutCell(s.CurCol, s.CurRow, ' ');
                ++s.CurCol;
                if ((s.CurCol - 1) % kTabWidth == 0) break;
            }
            break;
        case LF:
            LineFeed();
            break;
        case CR:
            s.CurCol = 1;
            break;
        default:
            shown = false;
            break;
        }
    }
    if (!shown) return;
    s.ActivityMark = 1;
    log_.Shown(&ch, 1);
}

void CharOutput::DisplayText(const uint8_t* text, size_t n) {
    if (n == 0) return;
    Screen& s = screen_;
    for (size_t done = 0; done < n;) {
        if (s.CurCol > Screen::Cols) {
            s.CurCol = 1;
            LineFeed();
        }
        const size_t k = std::min(n - done, static_cast<size_t>(Screen::Cols + 1 - s.CurCol));
        s.PutText(s.CurCol, s.CurRow, text + done, k);
        s.CurCol += static_cast<int>(k);
        done += k;
    }
    s.LastChar = text[n - 1];
    s.ActivityMark = 1;
    log_.Shown(text, n);
}

}  // namespace velmora
