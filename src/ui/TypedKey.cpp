#include "ui/TypedKey.h"

#include "base/CodePage437.h"

namespace velmora {

std::string TypedBytes(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    // Alt is the hot-key modifier: Alt+B must not also type "b".
    if (mods & (Qt::AltModifier | Qt::MetaModifier)) return {};
    const int key = event.key();
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return "\r";
    case Qt::Key_Backspace: return "\b";
    case Qt::Key_Escape: return "\x1B";
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return "\t";
    default: break;
    }
    if (mods & Qt::ControlModifier) {
        // The control codes by their traditional keys; Qt does not always
        // deliver them as text.
        if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>(key - Qt::Key_A + 1));
        switch (key) {
        case Qt::Key_At:
        case Qt::Key_Space:
        case Qt::Key_2: return std::string(1, '\0');
        case Qt::Key_BracketLeft: return "\x1B";
        case Qt::Key_Backslash: return "\x1C";
        case Qt::Key_BracketRight: return "\x1D";
        case Qt::Key_AsciiCircum:
        case Qt::Key_6: return "\x1E";
        case Qt::Key_Underscore:
        case Qt::Key_Minus: return "\x1F";
        default: return {};
        }
    }
    std::string out;
    for (const char32_t cp : event.text().toUcs4()) {
        // Control characters come only from the keys above; Delete's "\x7F"
        // belongs to its own key handling.
        if (cp < 32 || cp == 127) continue;
        const int b = UnicodeToCp437(cp);
        if (b >= 0) out.push_back(static_cast<char>(b));
    }
    return out;
}

}  // namespace velmora
