#include "screen/BoxDrawing.h"

#include <algorithm>

#include "base/PixelRows.h"

namespace velmora {

namespace {

// The four arms of each line character from 0xB3 to 0xDA, as the kind of
// line leaving the cell's centre upwards, rightwards, downwards and
// leftwards: 0 none, 1 single, 2 double.
constexpr const char* kArms[] = {
    "1010", "1011", "1012", "2021", "0021", "0012", "2022", "2020",  // B3..BA
    "0022", "2002", "2001", "1002", "0011", "1100", "1101", "0111",  // BB..C2
    "1110", "0101", "1111", "1210", "2120", "2200", "0220", "2202",  // C3..CA
    "0222", "2220", "0202", "2222", "1202", "2101", "0212", "0121",  // CB..D2
    "2100", "1200", "0210", "0120", "2121", "1212", "1001", "0110",  // D3..DA
};

// How far an arm's line runs past the centre line across its path, in
// steps of one line: -1 stops at the near line of a double crossing, 0 at
// the centre, +1 at the far line. `kind` is the arm's, `offset` which of
// its lines (-1, 0, +1), `before` and `after` the crossing arms on that
// line's negative and positive side, `opposite` the arm across the centre.
int Reach(int kind, int offset, int before, int after, int opposite) {
    const int crossing = std::max(before, after);
    if (crossing < 2) return 0;  // nothing across, or a single line: meet it
    if (kind == 1) {
        if (opposite == 1) return 0;               // a single line passing through
        if (before == 2 && after == 2) return -1;  // a T against a passing double
        return 1;                                  // a corner: close it
    }
    // Double into double: the inner line of a corner turns at the near line,
    // the outer one runs on to the far line, or through when the line
    // continues on the other side.
    if ((offset < 0 ? before : after) > 0) return -1;
    return opposite == 2 ? 0 : 1;
}

void Fill(QImage& cell, int x1, int y1, int x2, int y2, QRgb ink) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, cell.width() - 1);
    y2 = std::min(y2, cell.height() - 1);
    for (int y = y1; y <= y2; ++y) {
        QRgb* const row = PixelRow(cell, y);
        std::fill(row + x1, row + x2 + 1, ink);
    }
}

}  // namespace

bool DrawBoxCharacter(uint8_t ch, QImage& cell, QRgb ink, int weight) {
    if (!IsBoxCharacter(ch)) return false;
    const int w = cell.width(), h = cell.height();
    const int t = std::max(1, weight);
    if (ch <= 0xB2) {
        // Light, medium and dark shade: a quarter, a half and three quarters
        // of the dots, evenly spread.
        for (int y = 0; y < h; ++y) {
            QRgb* const row = PixelRow(cell, y);
            const int dy = y / t;
            for (int x = 0; x < w; ++x) {
                const int dx = x / t;
                const bool lit = ch == 0xB0   ? (dx + 2 * dy) % 4 == 0
                                 : ch == 0xB1 ? (dx + dy) % 2 == 0
                                              : (dx + 2 * dy) % 4 != 2;
                if (lit) row[x] = ink;
            }
        }
        return true;
    }
    switch (ch) {
    case 0xDB: Fill(cell, 0, 0, w - 1, h - 1, ink); return true;      // full block
    case 0xDC: Fill(cell, 0, h / 2, w - 1, h - 1, ink); return true;  // lower half
    case 0xDD: Fill(cell, 0, 0, w / 2 - 1, h - 1, ink); return true;  // left half
    case 0xDE: Fill(cell, w / 2, 0, w - 1, h - 1, ink); return true;  // right half
    case 0xDF: Fill(cell, 0, 0, w - 1, h / 2 - 1, ink); return true;  // upper half
    default: break;
    }
    const char* arms = kArms[ch - 0xB3];
    const int up = arms[0] - '0', right = arms[1] - '0', down = arms[2] - '0', left = arms[3] - '0';
    // The centre lines, `t` pixels thick, start at (cx, cy); a double line
    // is two lines with a line's width of gap between them, where a single
    // line would be. A line at offset o (-1, 0, +1) starts o lines from the
    // centre line.
    const int cx = (w - t) / 2, cy = (h - t) / 2;
    const auto offsets = [](int kind) { return kind == 2 ? std::pair{-1, 1} : std::pair{0, 0}; };
    // The last pixel of the line at offset `o` from `c`, and its first.
    const auto last = [t](int c, int o) { return c + o * t + t - 1; };
    const auto first = [t](int c, int o) { return c + o * t; };
    for (const int o : {offsets(left).first, offsets(left).second}) {
        if (left) Fill(cell, 0, first(cy, o), last(cx, Reach(left, o, up, down, right)), last(cy, o), ink);
    }
    for (const int o : {offsets(right).first, offsets(right).second}) {
        if (right) Fill(cell, first(cx, -Reach(right, o, up, down, left)), first(cy, o), w - 1, last(cy, o), ink);
    }
    for (const int o : {offsets(up).first, offsets(up).second}) {
        if (up) Fill(cell, first(cx, o), 0, last(cx, o), last(cy, Reach(up, o, left, right, down)), ink);
    }
    for (const int o : {offsets(down).first, offsets(down).second}) {
        if (down) Fill(cell, first(cx, o), first(cy, -Reach(down, o, left, right, up)), last(cx, o), h - 1, ink);
    }
    return true;
}

}  // namespace velmora
