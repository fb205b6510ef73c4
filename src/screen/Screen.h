#pragma once
// The 80 x 24 character screen as the board wrote it: the bytes each cell
// holds, the colours and style they were written in, the pen and the
// cursor, and the operations through which everything else changes them.
// Its state is its own: others read it and ask for changes. How it looks
// (font, pixels) is ScreenPicture's; nothing here needs a font, so the
// screen can be driven and read without one.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "screen/TextPen.h"
#include "base/Message.h"

namespace velmora {

class Screen {
public:
    static constexpr int Cols = 80;
    static constexpr int Rows = 24;
    // The cursor's resting column after a character was written in column 80.
    static constexpr int kPendingWrapCol = Cols + 1;

    // What a cell shows: its character, text and background palette
    // indices, and style. An erased cell is background only, which a drawn
    // space is not (it may be underlined).
    struct CellRecord {
        uint8_t ch = ' ';
        uint8_t fg = 0;
        uint8_t bg = 0;
        uint8_t style = kErased;

        bool Erased() const { return (style & kErased) != 0; }
    };
    static constexpr uint8_t kErased = 0x80;

    explicit Screen(MessageFn message);

    void PutCell(int32_t col, int32_t row, uint8_t ch);
    // PutCell for each of the characters from (col, row) on, as far as the
    // row reaches.
    void PutText(int32_t col, int32_t row, std::span<const uint8_t> text);
    void EraseBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2);
    void ScrollBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2, int32_t dir);

    // The cursor, moved only by the operations below: MoveCursor holds the
    // one clamp, Print the one wrap rule.
    int Col() const { return col_; }  // 1..80, or kPendingWrapCol while a wrap is pending
    int Row() const { return row_; }  // 1..24
    // Either coordinate -1 stays; any other value is clamped to the grid,
    // so MoveCursor never leaves the cursor in the pending-wrap column.
    // Marks activity, even when nothing moved.
    void MoveCursor(int32_t col, int32_t row);
    void CarriageReturn() { col_ = 1; }
    // Down one row; on the row `bottom` (or below it) the rows top..bottom
    // scroll up instead and the cursor stays. Up one row and scrolling down
    // for ReverseIndex, at `top`. The column stays.
    void Index(int top, int bottom) {
        if (row_ < bottom) ++row_;
        else ScrollBlock(1, top, Cols, bottom, 1);
    }
    void ReverseIndex(int top, int bottom) {
        if (row_ > top) --row_;
        else ScrollBlock(1, top, Cols, bottom, -1);
    }
    // Text output scrolls the whole screen, whatever region the escape
    // sequences keep.
    void LineFeed() { Index(1, Rows); }
    // The character at the cursor, which moves one column right. Written in
    // column 80 it leaves the cursor in kPendingWrapCol; the next character
    // printed first goes to column 1 of the next row, scrolling at the
    // bottom. A run prints as its characters one by one would, a row at a
    // time. Both are inline: they stand in the receive path, once a byte
    // or once a run, and a call more there costs what drawing a cell does.
    void Print(uint8_t ch) {
        WrapIfPending();
        PutCell(col_, row_, ch);
        ++col_;
    }
    void Print(std::span<const uint8_t> text) {
        const size_t n = text.size();
        for (size_t done = 0; done < n;) {
            WrapIfPending();
            const size_t k = std::min(n - done, static_cast<size_t>(kPendingWrapCol - col_));
            PutText(col_, row_, text.subspan(done, k));
            col_ += static_cast<int>(k);
            done += k;
        }
    }

    // What characters are drawn with, and the background of erased and
    // scrolled-in cells. Colour numbers count modulo 8; style bits other
    // than bold and underline are dropped.
    const TextPen& Pen() const { return pen_; }
    void SetPen(const TextPen& pen) {
        pen_ = pen;
        pen_.fore &= 7;
        pen_.back &= 7;
        pen_.style &= kBold | kUnderline;
        drawn_ = DrawnWith(pen_);
    }

    // The last character handed to output or drawn; the status row shows it.
    uint8_t LastChar() const { return lastChar_; }
    void SetLastChar(uint8_t ch) { lastChar_ = ch; }

    // Set by output and cursor movement; the blink takes it, so that the
    // cursor stays solid while things happen.
    void MarkActivity() { activity_ = true; }
    bool TakeActivity() {
        const bool was = activity_;
        activity_ = false;
        return was;
    }

    // Every cell a space again (the records and the picture are not
    // touched).
    void ClearText() { text_.fill(' '); }
    uint8_t CharAt(int col, int row) const { return text_[CellIndex(col, row)]; }
    // The 80 characters of one row, as stored.
    std::string RowText(int row) const;
    // What the cell shows: character, colours and style as written.
    CellRecord CellAt(int col, int row) const { return cells_[CellIndex(col, row)]; }

    // What the picture reads. Cells and characters are stored by physical
    // row, a ring: screen row 1 is physical row Origin(), so scrolling the
    // whole screen turns the ring by one row instead of moving every cell,
    // and a picture whose pixel rows follow the same ring moves no pixel
    // either. The ring's turn is kept here alone.
    int Origin() const { return origin_; }
    int PhysicalRow(int row) const {
        const int p = row - 1 + origin_;
        return p >= Rows ? p - Rows : p;
    }

    // Cells are recorded as they change and drawn only when the picture is
    // needed, so a flood that rewrites a cell many times, or scrolls it off
    // before the next repaint, pays for one draw at most. The marks are the
    // picture's bookkeeping, kept here because every write sets them, and
    // taken by the one picture that shows this screen.
    //
    // Calls draw(physicalRow, col0, record) for every cell changed since
    // the last call (col0 counts from 0), and forgets the changes.
    template <class Draw>
    void TakeChangedCells(Draw&& draw) const {
        if (!pending_) return;
        pending_ = false;
        for (int p = 0; p < Rows; ++p) {
            if (!rowChanged_[static_cast<size_t>(p)]) continue;
            rowChanged_[static_cast<size_t>(p)] = 0;
            for (int w = 0; w < kMarkWords; ++w) {
                uint64_t& word = changed_[static_cast<size_t>(p * kMarkWords + w)];
                for (uint64_t bits = word; bits != 0; bits &= bits - 1) {
                    const int c = w * 64 + std::countr_zero(bits);
                    draw(p, c, cells_[static_cast<size_t>(p * Cols + c)]);
                }
                word = 0;
            }
        }
    }
    // The screen rows changed since the last call, bit 0 for row 1: what
    // is to be shown again.
    uint32_t TakeChangedRows() const {
        const uint32_t rows = dirtyRows_;
        dirtyRows_ = 0;
        return rows;
    }
    // Every cell to be drawn and shown again, as for a picture that lost
    // its pixels.
    void MarkAllChanged() const {
        for (size_t i = 0; i < changed_.size(); ++i) {
            const int w = static_cast<int>(i % kMarkWords), bits = std::min(64, Cols - 64 * w);
            changed_[i] = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        }
        rowChanged_.fill(1);
        pending_ = true;
        dirtyRows_ = (1u << Rows) - 1;
    }

private:
    // The wrap rule: a character printed while the cursor rests beyond
    // column 80 starts the next row.
    void WrapIfPending() {
        if (col_ > Cols) {
            col_ = 1;
            LineFeed();
        }
    }
    size_t CellIndex(int col, int row) const { return static_cast<size_t>(PhysicalRow(row) * Cols + (col - 1)); }
    CellRecord& Record(int col, int row) { return cells_[CellIndex(col, row)]; }
    void Mark(int col, int row) {
        const int p = PhysicalRow(row);
        changed_[static_cast<size_t>(p * kMarkWords + (col - 1) / 64)] |= uint64_t{1} << ((col - 1) % 64);
        rowChanged_[static_cast<size_t>(p)] = 1;
        pending_ = true;
        dirtyRows_ |= 1u << (row - 1);
    }
    // Mark for columns col1..col2 of one row.
    void MarkRun(int col1, int col2, int row) {
        const int p = PhysicalRow(row);
        MarkBits(p, col1 - 1, col2 - 1);
        rowChanged_[static_cast<size_t>(p)] = 1;
        pending_ = true;
        dirtyRows_ |= 1u << (row - 1);
    }
    // The change marks of columns c1..c2 (from 0) of physical row p: a
    // run of text sets them in a word or two, where a byte a cell took a
    // loop or a library call for every run.
    void MarkBits(int p, int c1, int c2) const {
        uint64_t* const words = &changed_[static_cast<size_t>(p * kMarkWords)];
        for (int w = c1 / 64; w <= c2 / 64; ++w) {
            const int lo = std::max(c1 - w * 64, 0), hi = std::min(c2 - w * 64, 63);
            words[w] |= (~uint64_t{0} >> (63 - hi)) & (~uint64_t{0} << lo);
        }
    }
    // The record of a drawn character in the current colours and style:
    // worked out when the pen changes, not for every character.
    CellRecord Drawn(uint8_t ch) const {
        CellRecord cell = drawn_;
        cell.ch = ch;
        return cell;
    }
    static CellRecord DrawnWith(const TextPen& pen) {
        const int fore = pen.fore, back = pen.back;
        const int bright = pen.faint ? 0 : 8;
        // Ordinary text uses the bright half; the cell's background always
        // comes from the normal half, also when inverse swaps the two roles.
        const int text = pen.inverse ? bright + back : bright + fore;
        const int ground = pen.inverse ? fore : back;
        return CellRecord{0, static_cast<uint8_t>(text), static_cast<uint8_t>(ground), pen.style};
    }
    void EraseCells(int col1, int col2, int row, int back);

    // A block of cells clipped to the grid, its corners included; empty
    // when the block holds no cell of the grid.
    struct Block {
        int col1 = 1, row1 = 1, col2 = 0, row2 = 0;
        bool Empty() const { return col1 > col2 || row1 > row2; }
    };
    static Block Clip(int64_t col1, int64_t row1, int64_t col2, int64_t row2);

    MessageFn message_;
    TextPen pen_;
    CellRecord drawn_ = DrawnWith(TextPen{});  // Drawn(0) for pen_
    int col_ = 1;
    int row_ = 1;
    uint8_t lastChar_ = 0;
    bool activity_ = false;
    int origin_ = 0;
    // The records, and the characters in the same ring: a scroll of the
    // whole screen moves neither, and a row is written or erased in one
    // piece. Both by physical row, each from the start of a cache line: a
    // row of records is five whole lines, so the 16-byte stores that write
    // and erase rows never straddle two. Measured side by side (make bench),
    // text shown a byte at a time ran several per cent faster so placed, and
    // runs of text no slower; the records alone so placed, or the characters
    // first, slowed runs or the traced colour stream.
    alignas(64) std::array<CellRecord, Cols * Rows> cells_{};
    alignas(64) std::array<uint8_t, Cols * Rows> text_{};
    // One bit a cell, a row in kMarkWords words.
    static constexpr int kMarkWords = (Cols + 63) / 64;
    mutable std::array<uint64_t, kMarkWords * Rows> changed_{};
    mutable std::array<uint8_t, Rows> rowChanged_{};
    mutable bool pending_ = false;
    mutable uint32_t dirtyRows_ = 0;  // screen rows changed since TakeChangedRows, bit 0 for row 1
};

}  // namespace velmora
