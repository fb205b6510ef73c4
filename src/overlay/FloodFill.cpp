#include "overlay/FloodFill.h"

#include <algorithm>

namespace velmora {

FloodFill::Painted FloodFill::Fill(const PixelRows& pixels, int x0, int y0, uint32_t colour) {
    const int w = pixels.width, h = pixels.height;
    if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h) return {};
    const uint32_t border = colour & 0xFFFFFFu;
    auto open = [&](const uint32_t* line, int x) { return (line[x] & 0xFFFFFFu) != border; };
    if (!open(pixels.Row(y0), x0)) return {};

    // Scanline fill: each span is painted once and its neighbours above and
    // below are scanned once, so the work follows the pixels painted; the
    // stack is on the heap, never the call stack.
    stack_.clear();
    stack_.push_back({x0, y0});
    int minX = x0, maxX = x0, minY = y0, maxY = y0;
    int64_t painted = 0;
    while (!stack_.empty()) {
        const Seed s = stack_.back();
        stack_.pop_back();
        uint32_t* line = pixels.Row(s.y);
        if (!open(line, s.x)) continue;
        int l = s.x, r = s.x;
        while (l > 0 && open(line, l - 1)) --l;
        while (r + 1 < w && open(line, r + 1)) ++r;
        PixelRows::FillSpan(line + l, static_cast<size_t>(r - l + 1), colour);
        painted += r - l + 1;
        minX = std::min(minX, l);
        maxX = std::max(maxX, r);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
        for (const int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const uint32_t* next = pixels.Row(ny);
            for (int x = l; x <= r; ++x) {
                if (open(next, x) && (x == l || !open(next, x - 1))) stack_.push_back({x, ny});
            }
        }
    }
    return {QRect(QPoint(minX, minY), QPoint(maxX, maxY)), painted};
}

}  // namespace velmora
