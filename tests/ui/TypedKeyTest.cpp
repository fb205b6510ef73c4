/*
 * Checks which bytes TypedBytes gives for a key press, by building a QKeyEvent from each row of a
 * table and comparing the result with the row's string.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "ui/TypedKey.h"

namespace velmora {
namespace {

TEST(TypedBytes, KeysToBytes) {
    // An empty `bytes` means the press types nothing. The strings are built from C literals, which
    // end at the first NUL, so a row cannot expect a zero byte this way.
    struct Row {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        std::string bytes;
    };
    // Ctrl rows with empty text must get their byte from the key code: Z is 0x5A, whose low five
    // bits are 0x1A.
    const Row rows[] = {
        {Qt::Key_A, Qt::NoModifier, "a", "a"},
        {Qt::Key_A, Qt::ShiftModifier, "A", "A"},
        {Qt::Key_Return, Qt::NoModifier, "\r", "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "\r"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "\b"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1B", "\x1B"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "\t"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", "\t"},
        {Qt::Key_C, Qt::ControlModifier, "\x03", "\x03"},
        {Qt::Key_Z, Qt::ControlModifier, "", "\x1A"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, "", "\x1B"},
        {Qt::Key_B, Qt::AltModifier, "b", ""},  // a hot key, not a letter
        {Qt::Key_Alt, Qt::AltModifier, "", ""},
        {Qt::Key_F10, Qt::NoModifier, "", ""},
        {Qt::Key_Delete, Qt::NoModifier, "\x7F", ""},  // sent on its release instead
        {Qt::Key_Left, Qt::NoModifier, "", ""},
        {Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\u00E9"), "\x82"},
        {Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u20AC"), ""},  // no such byte to type
    };
    // EXPECT_EQ lets later rows run after a mismatch, so the message names the key and text.
    for (const Row& r : rows) {
        const QKeyEvent e(QEvent::KeyPress, r.key, r.mods, r.text);
        EXPECT_EQ(TypedBytes(e), r.bytes) << r.key << " " << r.text.toStdString();
    }
}

}  // namespace
}  // namespace velmora
