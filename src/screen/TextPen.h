#pragma once
// What the next character is drawn with: the colour numbers, the font
// style bits, faint and inverse. The screen holds one; the escape
// sequences change it.

#include <cstdint>

namespace velmora {

// Font style bits of the text attributes.
enum TextStyleBits : uint8_t {
    kBold = 1,
    kUnderline = 2,
};

struct TextPen {
    int fore = 7;       // colour number 0..7
    int back = 0;       // colour number 0..7
    uint8_t style = 0;  // kBold and kUnderline
    bool faint = false;
    bool inverse = false;

    bool operator==(const TextPen&) const = default;
};

}  // namespace velmora
