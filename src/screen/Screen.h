#pragma once
// The 80 x 24 character screen: the text bitmap the window shows, the bytes
// each cell holds, the pen and the cursor, and the operations through which
// everything else changes them. Its state is its own: others read it and
// ask for changes.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "screen/GlyphCache.h"
#include "screen/PixelRow.h"
#include "screen/TextPen.h"
#include "base/Message.h"

namespace velmora {

class Screen {
public:
    static constexpr int Cols = 80;
    static constexpr int Rows = 24;
    // The cursor's resting column after a character was written in column 80.
    static constexpr int kPendingWrapCol = Cols + 1;

    explicit Screen(MessageFn message);

    // Takes a new screen font and the cell it is drawn into (in pixels of
    // the screen, which the board's coordinates count), for a display with
    // `ratio` device pixels per screen pixel: the bitmap is resized to 80 x
    // 24 cells of the cell's size times the ratio (its content is undefined
    // until erased) and glyphs are rendered afresh, drawn from the face at
    // the display's own pixels. Nothing else changes. Without a ratio, the
    // one in use stays.
    void SetFont(const QFont& font, QSize cell, qreal ratio);
    void SetFont(const QFont& font, QSize cell) { SetFont(font, cell, ratio_); }
    // The screen drawn again for a display with `ratio` device pixels per
    // screen pixel, showing what it showed: text, colours and cursor stay.
    void SetPixelRatio(qreal ratio);
    qreal PixelRatio() const { return ratio_; }
    // The cell and the screen in screen pixels, whatever the display.
    QSize Cell() const { return cell_; }
    QSize PixelSize() const { return {Cols * cell_.width(), Rows * cell_.height()}; }
    // The same in the bitmap's own (device) pixels.
    QSize DeviceCell() const { return deviceCell_; }
    QSize DevicePixelSize() const { return bitmap_.size(); }
    // The device pixels that show the part `r` (screen pixels) of the screen.
    QRect DeviceRect(const QRect& r) const;
    // The part of the screen (screen pixels, fractional where the ratio is)
    // that the device pixels `r` show.
    QRectF LogicalRect(const QRect& r) const;

    // The screen as the operator sees it, as a picture of its own, in
    // device pixels with the ratio as its device pixel ratio.
    QImage Image() const;
    // Device pixel row `y` of the screen as seen (0 at the top of row 1).
    const QRgb* ScanLine(int y) const {
        Render();
        return ConstPixelRow(bitmap_, PhysicalY(y));
    }
    // Paints the part `r` of the screen (screen pixels) at the same place,
    // each device pixel of the bitmap on one of the painter's when its
    // ratio is the screen's.
    void DrawTo(QPainter& painter, const QRect& r) const;
    // Paints the device pixels `area` of the screen from `image`, which
    // holds the screen's pixel (x, y) at (x, y + dy), one band of rows at a
    // time: Qt hands a large copy to a pool of threads and waits for them,
    // and waking them costs more than the copy they share.
    void DrawDeviceRows(QPainter& painter, const QRect& area, const QImage& image, int dy) const;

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
        pen_.style &= fsBold | fsUnderline;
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

    // Every cell a space again (the bitmap is not touched).
    void ClearText() { text_.fill(' '); }
    uint8_t CharAt(int col, int row) const {
        return text_[TextIndex(col, row)];
    }
    // The 80 characters of one row, as stored.
    std::string RowText(int row) const;

    // The part of the picture changed since the last call, in pixels.
    QRect TakeDirty();
    // Draws every cell changed since the picture was last needed. Every
    // way of looking at the picture does this first.
    void Render() const;

private:
    // What a cell shows: its character, text and background palette
    // indices, and style. An erased cell is background only, which a drawn
    // space is not (it may be underlined).
    struct CellRecord {
        uint8_t ch = ' ';
        uint8_t fg = 0;
        uint8_t bg = 0;
        uint8_t style = kErased;
    };
    static constexpr uint8_t kErased = 0x80;

    // The wrap rule: a character printed while the cursor rests beyond
    // column 80 starts the next row.
    void WrapIfPending() {
        if (col_ > Cols) {
            col_ = 1;
            LineFeed();
        }
    }
    size_t TextIndex(int col, int row) const {
        return static_cast<size_t>(PhysicalRow(row) * Cols + (col - 1));
    }

    // Cells are recorded as they change and drawn only when the picture is
    // needed, so a flood that rewrites a cell many times, or scrolls it off
    // before the next repaint, pays for one draw at most.
    CellRecord& CellAt(int col, int row) { return cells_[static_cast<size_t>(PhysicalRow(row) * Cols + (col - 1))]; }
    void Mark(int col, int row) {
        const int p = PhysicalRow(row);
        changed_[static_cast<size_t>(p * Cols + (col - 1))] = 1;
        rowChanged_[static_cast<size_t>(p)] = 1;
        pending_ = true;
        dirtyRows_ |= 1u << (row - 1);
    }
    // Mark for columns col1..col2 of one row.
    void MarkRun(int col1, int col2, int row) {
        const int p = PhysicalRow(row);
        std::fill_n(changed_.begin() + p * Cols + (col1 - 1), col2 - col1 + 1, uint8_t{1});
        rowChanged_[static_cast<size_t>(p)] = 1;
        pending_ = true;
        dirtyRows_ |= 1u << (row - 1);
    }
    // The record of a drawn character in the current colours and style.
    CellRecord Drawn(uint8_t ch) const;
    void EraseCells(int col1, int col2, int row, int back);
    int PhysicalRow(int row) const {
        const int p = row - 1 + origin_;
        return p >= Rows ? p - Rows : p;
    }

    // The rows of the bitmap form a ring: screen row 1 starts at cell row
    // origin_, so scrolling the whole screen turns the ring by one row
    // instead of moving every pixel.
    int PhysicalY(int y) const {
        const int h = bitmap_.height();
        const int p = y + origin_ * deviceCell_.height();
        return p >= h ? p - h : p;
    }

    // The pixel rectangle of a block of cells, clipped to the grid; empty
    // when the block holds no cell of the grid.
    QRect CellRect(int64_t col1, int64_t row1, int64_t col2, int64_t row2) const;

    // A new bitmap and glyphs for the font, cell and ratio in use; every
    // cell is drawn again from its record.
    void Allocate();

    MessageFn message_;
    TextPen pen_;
    int col_ = 1;
    int row_ = 1;
    uint8_t lastChar_ = 0;
    bool activity_ = false;
    // The characters, stored row by row in the same ring as the cells
    // (below): a scroll of the whole screen moves no characters, and a row
    // is written or erased in one piece.
    std::array<uint8_t, Cols * Rows> text_{};
    QFont font_;
    QSize cell_;
    qreal ratio_ = 1.0;
    QSize deviceCell_;
    mutable QImage bitmap_;
    mutable uint32_t* pixels_ = nullptr;  // bitmap_'s pixels, which only this class touches
    size_t stride_ = 0;                   // pixels per bitmap row
    int origin_ = 0;
    mutable GlyphCache glyphs_;
    std::array<CellRecord, Cols * Rows> cells_{};          // by physical row
    mutable std::array<uint8_t, Cols * Rows> changed_{};
    mutable std::array<uint8_t, Rows> rowChanged_{};
    mutable bool pending_ = false;
    uint32_t dirtyRows_ = 0;  // screen rows changed since TakeDirty, bit 0 for row 1
};

}  // namespace velmora
