// The streams the end-to-end benchmarks flood a terminal with. Every one of
// them scrolls the screen once per line after the first screenful, so
// each measures the scroll as well as the drawing of characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::bench {

enum class Kind { Plain, Colour, Graphics, Drawing };

inline const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Plain: return "plain";
    case Kind::Colour: return "colour";
    case Kind::Graphics: return "graphics";
    case Kind::Drawing: return "drawing";
    }
    return "";
}

// Plain: lines of 80 printable characters ending in CR LF. Colour: the same
// lines with a colour change every 10 characters, a step back over four of
// them that rewrites them bold in another colour, a move up and down again
// on every fourth line, and a reset at the end of the line. Graphics: the
// plain lines with a line-drawing command every third line. None contains
// ENQ or ESC[6n, the requests that end a timed run.
inline std::string DrawingStream(size_t bytes);

inline std::string Stream(Kind kind, size_t bytes) {
    if (kind == Kind::Drawing) return DrawingStream(bytes);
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

// Drawing: what a board plotting figures sends. Runs of the plain lines,
// between them bursts of 5 to 120 LINE, PLOT and ARC commands with random
// rectangles (partly off the 640 x 288 layer, some flat or empty) and
// random bearings, a third of the bursts opening with a CLEAR of the whole
// layer; about 40 % of the lines are commands. The same bytes every time.
inline std::string DrawingStream(size_t bytes) {
    std::string s;
    s.reserve(bytes + 256);
    uint64_t seed = 0x9E3779B97F4A7C15u;
    const auto next = [&](int n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    };
    const auto x = [&] { return std::to_string(next(760) - 60); };
    const auto y = [&] { return std::to_string(next(400) - 56); };
    for (int l = 0; s.size() < bytes; ++l) {
        for (int text = 40 + next(100); text > 0; --text, ++l) {
            for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
            s += "\r\n";
        }
        if (next(3) == 0)
            s += "\x10"
                 "CLEAR 0 0 640 288\r\n";
        for (int burst = 5 + next(116); burst > 0; --burst) {
            const int what = next(10);
            if (what < 4) s += "\x10L " + x() + " " + y() + " " + x() + " " + y() + "\r\n";
            else if (what < 7) s += "\x10P " + x() + " " + y() + "\r\n";
            else
                s += "\x10"
                     "A " +
                     x() + " " + y() + " " + x() + " " + y() + " " + std::to_string(next(720) - 360) + " " +
                     std::to_string(next(720) - 360) + "\r\n";
        }
    }
    return s;
}

// Whole-layer fills: a new ink, then a fill of the whole layer from its
// middle, repeated; each fill costs far more than its bytes.
inline std::string FillStream(size_t bytes) {
    std::string s;
    s.reserve(bytes + 64);
    for (int i = 0; s.size() < bytes; ++i)
        s += "\x10INK " + std::to_string(40 + i % 200) + " " + std::to_string(i * 7 % 256) +
             " 90 1\r\n\x10"
             "FILL 320 144\r\n";
    return s;
}

}  // namespace velmora::bench
