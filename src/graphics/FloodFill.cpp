#include "graphics/FloodFill.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Looks along one row for the first pixel that is open (not of the border
// colour, the alpha byte aside) or the first that is not; four at a time.
class RowScan {
public:
    explicit RowScan(uint32_t border) : border_(border & 0xFFFFFFu) {
#if defined(__SSE2__)
        mask_ = _mm_set1_epi32(0x00FFFFFF);
        vborder_ = _mm_set1_epi32(static_cast<int>(border_));
#endif
    }
    bool Open(const uint32_t* line, int x) const { return (line[x] & 0xFFFFFFu) != border_; }
    // The first x in from..to that is open (wantOpen) or closed, or to + 1.
    template <bool wantOpen>
    int Forward(const uint32_t* line, int from, int to) const {
        int x = from;
#if defined(__SSE2__)
        for (; x + 3 <= to; x += 4) {
            const int closed = Closed4(line + x);
            const int hits = wantOpen ? (~closed & 0xF) : closed;
            if (hits != 0) return x + __builtin_ctz(static_cast<unsigned>(hits));
        }
#endif
        for (; x <= to; ++x)
            if (Open(line, x) == wantOpen) return x;
        return to + 1;
    }
    // The last x in to..from (going left) that is closed, or to - 1.
    int BackToClosed(const uint32_t* line, int from, int to) const {
        int x = from;
#if defined(__SSE2__)
        for (; x - 3 >= to; x -= 4) {
            const int closed = Closed4(line + x - 3);
            if (closed != 0) return x - 3 + 31 - __builtin_clz(static_cast<unsigned>(closed));
        }
#endif
        for (; x >= to; --x)
            if (!Open(line, x)) return x;
        return to - 1;
    }

private:
#if defined(__SSE2__)
    // Bit i set when pixel i of the four is of the border colour.
    int Closed4(const uint32_t* p) const {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(v, mask_), vborder_)));
    }
    __m128i mask_, vborder_;
#endif
    uint32_t border_;
};

}  // namespace

FloodFill::Painted FloodFill::Fill(const PixelRows& pixels, int x0, int y0, uint32_t colour) {
    const int w = pixels.width, h = pixels.height;
    if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h) return {};
    const RowScan scan(colour);
    if (!scan.Open(pixels.Row(y0), x0)) return {};

    // Scanline fill over whole runs: a run is found once, from the run next
    // to it, with both its ends, and painted once; of the row it was found
    // from only what lies beyond that run is looked at again. Pixels only
    // ever turn to the border colour, and always a whole run at once, so a
    // run whose first pixel is still open when its turn comes is still open
    // and whole. The stack is on the heap, never the call stack.
    stack_.clear();
    {
        const uint32_t* line = pixels.Row(y0);
        const int l = scan.BackToClosed(line, x0, 0) + 1;
        const int r = scan.Forward<false>(line, x0, w - 1) - 1;
        stack_.push_back({y0, l, r, y0, 0, -1});
    }
    int minX = x0, maxX = x0, minY = y0, maxY = y0;
    int64_t painted = 0;
    // Pushes the runs of row y that meet columns from..to.
    const auto findRuns = [&](const Span& s, int y, int from, int to) {
        const uint32_t* line = pixels.Row(y);
        int x = scan.Forward<true>(line, from, to);
        if (x > to) return;
        // A run at the start of the columns may reach further left.
        const int first = x == from ? scan.BackToClosed(line, from, 0) + 1 : x;
        int start = first;
        while (x <= to) {
            const int end = scan.Forward<false>(line, x, w - 1) - 1;
            stack_.push_back({y, start, end, s.y, s.l, s.r});
            if (end + 2 > to) return;
            x = scan.Forward<true>(line, end + 2, to);
            start = x;
        }
    };
    while (!stack_.empty()) {
        const Span s = stack_.back();
        stack_.pop_back();
        uint32_t* line = pixels.Row(s.y);
        if (!scan.Open(line, s.l)) continue;
        PixelRows::FillSpan(line + s.l, static_cast<size_t>(s.r - s.l + 1), colour);
        painted += s.r - s.l + 1;
        minX = std::min(minX, s.l);
        maxX = std::max(maxX, s.r);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
        for (const int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            if (ny != s.py || s.pl > s.pr) {
                findRuns(s, ny, s.l, s.r);
                continue;
            }
            // The run this one was found from is painted: only what lies
            // beside it can be open.
            if (s.l < s.pl) findRuns(s, ny, s.l, std::min(s.r, s.pl - 1));
            if (s.r > s.pr) findRuns(s, ny, std::max(s.l, s.pr + 1), s.r);
        }
    }
    return {QRect(QPoint(minX, minY), QPoint(maxX, maxY)), painted};
}

}  // namespace velmora
