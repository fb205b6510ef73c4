#include "screen/Screen.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Bytes.h"

namespace velmora {

namespace {

constexpr int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

// A cell record as one word, its character in the low byte: records are
// written a word (or four) at a time, since every line of text writes a
// row of them and every scroll erases one.
template <class Record>
uint32_t Word(const Record& cell) {
    uint32_t word;
    static_assert(sizeof word == sizeof cell && offsetof(Record, ch) == 0);
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(&word, &cell, sizeof word);
    return word;
}

// `n` records, each `attributes` with the next character of `text` (or the
// character of `attributes` itself when `text` is null) in its low byte.
// The records are written as bytes, which may stand for any object's.
void FillCells(void* records, size_t n, uint32_t attributes, const uint8_t* text) {
    auto* const cells = static_cast<uint8_t*>(records);
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i attr = _mm_set1_epi32(static_cast<int>(attributes));
    if (text == nullptr) {
        for (; i + 4 <= n; i += 4) Store16(cells + i * 4, attr);
    } else {
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i bytes = Load16(text + i);
            const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
            uint8_t* const out = cells + i * 4;
            Store16(out, _mm_or_si128(_mm_unpacklo_epi16(low, zero), attr));
            Store16(out + 16, _mm_or_si128(_mm_unpackhi_epi16(low, zero), attr));
            Store16(out + 32, _mm_or_si128(_mm_unpacklo_epi16(high, zero), attr));
            Store16(out + 48, _mm_or_si128(_mm_unpackhi_epi16(high, zero), attr));
        }
        // The short runs between colour changes, four at a time.
        for (; i + 4 <= n; i += 4) {
            uint32_t four;
            std::memcpy(&four, text + i, sizeof four);
            const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(four));
            Store16(cells + i * 4, _mm_or_si128(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero), attr));
        }
    }
#endif
    for (; i < n; ++i) {
        const uint32_t word = text == nullptr ? attributes : attributes | text[i];
        std::memcpy(cells + i * 4, &word, sizeof word);
    }
}

// memcpy for the few bytes of a run between two sequences, without the
// library call: two copies of a fixed size that may overlap.
void CopyShort(uint8_t* dst, const uint8_t* src, size_t n) {
    if (n >= 16) {
        std::memcpy(dst, src, n);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, src, 8);
        std::memcpy(&b, src + n - 8, 8);
        std::memcpy(dst, &a, 8);
        std::memcpy(dst + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else {
        for (size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// The first of columns from..to of the row `cells` whose record is not
// `word`, or to + 1; four at a time, as a reset's clear of a blank screen
// looks at every cell.
template <class Record>
int FirstOther(const Record* cells, int from, int to, uint32_t word) {
#if defined(__SSE2__)
    const __m128i w = _mm_set1_epi32(static_cast<int>(word));
    while (from + 3 <= to &&
           _mm_movemask_epi8(_mm_cmpeq_epi32(Load16(reinterpret_cast<const uint8_t*>(cells + from - 1)), w)) == 0xFFFF)
        from += 4;
#endif
    while (from <= to && Word(cells[from - 1]) == word) ++from;
    return from;
}

}  // namespace

Screen::Screen(MessageFn message) : message_(std::move(message)) { text_.fill(' '); }

std::string Screen::RowText(int row) const {
    if (row < 1 || row > Rows) return std::string(Cols, ' ');
    // A row's characters lie one after the other.
    return std::string(reinterpret_cast<const char*>(&text_[CellIndex(1, row)]), Cols);
}

Screen::Block Screen::Clip(int64_t col1, int64_t row1, int64_t col2, int64_t row2) {
    return Block{static_cast<int>(Clamp64(col1, 1, Cols + 1)), static_cast<int>(Clamp64(row1, 1, Rows + 1)),
                 static_cast<int>(Clamp64(col2, 0, Cols)), static_cast<int>(Clamp64(row2, 0, Rows))};
}

void Screen::EraseCells(int col1, int col2, int row, int back) {
    if (col1 > col2) return;
    std::memset(&text_[CellIndex(col1, row)], ' ', static_cast<size_t>(col2 - col1 + 1));
    // Only the cells from the first that shows something else on change,
    // and only they are drawn and shown again: a clear of a screen that is
    // blank already, as most of one is after a reset, draws nothing.
    const uint32_t erased = Word(CellRecord{' ', 0, static_cast<uint8_t>(back), kErased});
    col1 = FirstOther(&Record(1, row), col1, col2, erased);
    if (col1 > col2) return;
    FillCells(&Record(col1, row), static_cast<size_t>(col2 - col1 + 1), erased, nullptr);
    MarkRun(col1, col2, row);
}

void Screen::PutCell(int32_t col, int32_t row, uint8_t ch) {
    if (col < 1 || col > Cols || row < 1 || row > Rows) [[unlikely]]
        return;
    Record(col, row) = Drawn(ch);
    Mark(col, row);
    text_[CellIndex(col, row)] = ch;
    lastChar_ = ch;
}

void Screen::PutText(int32_t col, int32_t row, std::span<const uint8_t> bytes) {
    const uint8_t* const text = bytes.data();
    const size_t n = bytes.size();
    if (col < 1 || col > Cols || row < 1 || row > Rows || n == 0) return;
    const int last = static_cast<int>(std::min<int64_t>(int64_t{col} + static_cast<int64_t>(n) - 1, Cols));
    const size_t count = static_cast<size_t>(last - col + 1);
    CopyShort(&text_[CellIndex(col, row)], text, count);
    FillCells(&Record(col, row), count, Word(Drawn(0)), text);
    MarkRun(col, last, row);
    lastChar_ = text[count - 1];
}

void Screen::MoveCursor(int32_t col, int32_t row) {
    if (col != -1) col_ = std::clamp(col, 1, Cols);
    if (row != -1) row_ = std::clamp(row, 1, Rows);
    activity_ = true;
}

void Screen::EraseBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
    const Block b = Clip(col1, row1, col2, row2);
    if (b.Empty()) return;
    for (int row = b.row1; row <= b.row2; ++row) EraseCells(b.col1, b.col2, row, pen_.back);
}

void Screen::ScrollBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2, int32_t dir) {
    if (dir != 1 && dir != -1) {
        if (message_) message_("invalid scroll value (+1,-1 required)");
        return;
    }
    // A block partly off the grid scrolls the part that is on it.
    const Block b = Clip(col1, row1, col2, row2);
    if (b.Empty()) return;
    const int c1 = b.col1, c2 = b.col2, r1 = b.row1, r2 = b.row2;
    const int blankRow = dir == 1 ? r2 : r1;

    if (c1 == 1 && c2 == Cols && r1 == 1 && r2 == Rows) {
        // The whole screen: the ring turns, and with it the picture's rows,
        // and row 1's cells become row 24's. Every row now shows another
        // place.
        origin_ = dir == 1 ? (origin_ + 1) % Rows : (origin_ + Rows - 1) % Rows;
        dirtyRows_ = (1u << Rows) - 1;
    } else {
        // Part of the screen: the cells move and are drawn again where they
        // land when the picture is next needed.
        auto move = [&](int from, int to) {
            for (int c = c1; c <= c2; ++c) {
                Record(c, to) = Record(c, from);
                Mark(c, to);
                text_[CellIndex(c, to)] = text_[CellIndex(c, from)];
            }
        };
        if (dir == 1) {
            for (int r = r1; r < r2; ++r) move(r + 1, r);
        } else {
            for (int r = r2; r > r1; --r) move(r - 1, r);
        }
    }
    EraseCells(c1, c2, blankRow, pen_.back);
}

}  // namespace velmora
