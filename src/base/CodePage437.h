#pragma once
// One table for the screen's character set. The screen draws every byte as
// the character this table gives it; the text view shows screen bytes through
// it and the clipboard encodes back through it, so text copied off the screen
// pastes back as the same bytes.

#include <QString>
#include <array>
#include <string>
#include <string_view>

namespace velmora {

// The character drawn for each byte. Bytes 32..126 are ASCII; 127 and
// 128..255 are the PC's code page 437 characters; the control bytes 1..31 get
// the PC's symbol glyphs, and 0 is blank.
extern const std::array<char16_t, 256> kCp437ToUnicode;

// The byte for a character, or -1 where the code page has none. Code points
// below 128 are their own byte, so text controls (CR, LF, TAB) pass unchanged.
int UnicodeToCp437(char32_t cp);

// A whole text to bytes; a character the code page lacks becomes "?".
std::string EncodeCp437(const QString& text);

// Bytes to text through the screen's table.
QString DecodeCp437(std::string_view bytes);

}  // namespace velmora
