// The three streams the end-to-end benchmarks flood a terminal with. Every
// one of them scrolls the screen once per line after the first screenful, so
// each measures the scroll as well as the drawing of characters.
#pragma once

#include <cstddef>
#include <string>

namespace velmora::bench {

enum class Kind { Plain, Colour, Graphics };

inline const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Plain: return "plain";
        case Kind::Colour: return "colour";
        case Kind::Graphics: return "graphics";
    }
    return "";
}

// Plain: lines of 80 printable characters ending in CR LF. Colour: the same
// lines with a colour change every 10 characters, a step back over four of
// them that rewrites them bold in another colour, a move up and down again
// on every fourth line, and a reset at the end of the line. Graphics: the
// plain lines with a line-drawing command every third line. None contains
// ENQ or ESC[6n, the requests that end a timed run.
inline std::string Stream(Kind kind, size_t bytes) {
    std::string s;
    s.reserve(bytes + 256);
    for (int l = 0; s.size() < bytes; ++l) {
        for (int c = 0; c < 80; ++c) {
            if (kind == Kind::Colour && c % 10 == 0) s += "\x1B[3" + std::to_string((l + c / 10) % 8) + "m";
            s.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
            if (kind == Kind::Colour && c == 43) {
                s += "\x1B[4D\x1B[1;3" + std::to_string((l + 3) % 8) + "m";
                for (int k = 40; k < 44; ++k) s.push_back(static_cast<char>(33 + (l * 7 + k) % 94));
                s += "\x1B[0m";
            }
        }
        if (kind == Kind::Colour) {
            if (l % 4 == 0) s += "\x1B[A\x1B[B";
            s += "\x1B[0m";
        }
        s += "\r\n";
        if (kind == Kind::Graphics && l % 3 == 0)
            s += "\x10L " + std::to_string(l % 500) + " 0 " + std::to_string((l * 7) % 560) + " 300\r\n";
    }
    return s;
}

}  // namespace velmora::bench
