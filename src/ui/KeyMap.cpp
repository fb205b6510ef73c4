/*
 * Turns Qt key codes into fixed escape sequences, with a switch for cursor and editing keys and
 * two tables for function keys; the returned views point at string literals, so they stay valid.
 */
#include "ui/KeyMap.h"

#include <Qt>
#include <algorithm>

namespace velmora {

std::string_view KeyDownSequence(int qtKey) {
    switch (qtKey) {
    case Qt::Key_PageUp: return "\x1B[5~";
    case Qt::Key_PageDown: return "\x1B[6~";
    case Qt::Key_End: return "\x1B[4~";
    case Qt::Key_Home: return "\x1B[1~";
    case Qt::Key_Left: return "\x1B[D";
    case Qt::Key_Up: return "\x1B[A";
    case Qt::Key_Right: return "\x1B[C";
    case Qt::Key_Down: return "\x1B[B";
    case Qt::Key_Insert: return "\x1B[2~";
    // Delete ends up here too: MainWindow::KeyUp gives it "\x7F" on release.
    default: return {};
    }
}

std::string_view FunctionKeySequence(int qtKey, bool shift) {
    static constexpr std::string_view plain[12] = {"\x1B[11~", "\x1B[12~", "\x1B[13~", "\x1B[14~",
                                                   "\x1B[15~", "\x1B[17~", "\x1B[18~", "\x1B[19~",
                                                   "\x1B[20~", "\x1B[21~", "\x1B[23~", "\x1B[24~"};
    static constexpr std::string_view shifted[12] = {
        {}, {}, "\x1B[25~", "\x1B[26~", "\x1B[28~", "\x1B[29~", "\x1B[31~", "\x1B[32~", "\x1B[33~", "\x1B[34~", {}, {}};
    // Keeps the table index within 0 to 11, as Qt numbers these keys consecutively: Shift+F3 gives
    // n = 2, hence "\x1B[25~".
    if (qtKey < Qt::Key_F1 || qtKey > Qt::Key_F12) return {};
    const int n = qtKey - Qt::Key_F1;
    return shift ? shifted[n] : plain[n];
}

}  // namespace velmora
