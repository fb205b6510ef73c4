/*
 * Holds the text screen twice, as pixels in bitmap_ and as character codes in ScreenText, and
 * changes both together when it puts, erases or scrolls cells. Columns and rows count from 1.
 * Block operations go through CellRect, which cuts them to the grid, and changed pixels are
 * reported through Touch. SetFont has to come before drawing, since it creates the bitmap and sets
 * the cell size that all pixel positions are computed from.
 */
#include "terminal/Screen.h"

#include <algorithm>
#include <cstring>

#include "terminal/Palette.h"
#include "terminal/ScreenFont.h"

namespace velmora {

namespace {

constexpr int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

Screen::Screen(MessageFn message) : message_(std::move(message)) { ScreenText.fill(' '); }

// The glyph cache must be reset with the same cell, because PutCell copies exactly one cell's
// worth of pixels from it. The new bitmap's pixels are undefined and ScreenText is left as it was,
// so the caller has to blank the screen afterwards.
void Screen::SetFont(const QFont& font) {
    font_ = font;
    cell_ = MeasureCell(font);
    bitmap_ = QImage(cell_.width() * Cols, cell_.height() * Rows, QImage::Format_RGB32);
    glyphs_.Reset(font, cell_);
    dirty_ = bitmap_.rect();
}

// The result is Cols bytes long in every case, all blanks for a row off the grid. The bytes are
// the stored character codes, not Unicode.
std::string Screen::RowText(int row) const {
    std::string line(Cols, ' ');
    if (row < 1 || row > Rows) return line;
    for (int c = 1; c <= Cols; ++c) line[static_cast<size_t>(c - 1)] = static_cast<char>(CharAt(c, row));
    return line;
}

// The first edge may clamp to one past the grid and the last edge to 0, so a block wholly outside
// ends up reversed and gives an empty rectangle instead of sticking to the border cells. QRect
// corners are inclusive, hence the -1: with 8-pixel cells, columns 2 to 3 become x 8 to 23.
QRect Screen::CellRect(int64_t col1, int64_t row1, int64_t col2, int64_t row2) const {
    col1 = Clamp64(col1, 1, Cols + 1);
    col2 = Clamp64(col2, 0, Cols);
    row1 = Clamp64(row1, 1, Rows + 1);
    row2 = Clamp64(row2, 0, Rows);
    if (col1 > col2 || row1 > row2) return {};
    const int w = cell_.width(), h = cell_.height();
    return QRect(QPoint(static_cast<int>(col1 - 1) * w, static_cast<int>(row1 - 1) * h),
                 QPoint(static_cast<int>(col2) * w - 1, static_cast<int>(row2) * h - 1));
}

// Writes without clipping, so a non-empty r has to lie inside the bitmap, as the rectangles from
// CellRect do.
void Screen::FillRect(const QRect& r, uint32_t rgb) {
    if (r.isEmpty()) return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        auto* line = reinterpret_cast<uint32_t*>(bitmap_.scanLine(y));
        std::fill_n(line + r.left(), r.width(), rgb);
    }
    Touch(r);
}

void Screen::PutCell(int32_t col, int32_t row, uint8_t ch) {
    if (col < 1 || col > Cols || row < 1 || row > Rows || bitmap_.isNull()) return;
    // With ForeColor 7, BackColor 0 and DimText off, text is 15 on ground 0; inverse makes it 8 on
    // 7.
    const int fore = ForeColor & 7, back = BackColor & 7;
    const int bright = DimText ? 0 : 8;
    // Ordinary text uses the bright half; the cell's background always comes
    // from the normal half, also when inverse swaps the two roles.
    const int text = InverseText ? bright + back : bright + fore;
    const int ground = InverseText ? fore : back;

    const uint32_t* glyph = glyphs_.Glyph(ch, text, ground, TextStyle);
    const int w = cell_.width(), h = cell_.height();
    const int x = (col - 1) * w, y0 = (row - 1) * h;
    const size_t rowBytes = static_cast<size_t>(w) * sizeof(uint32_t);
    for (int y = 0; y < h; ++y) {
        std::memcpy(reinterpret_cast<uint32_t*>(bitmap_.scanLine(y0 + y)) + x, glyph + static_cast<size_t>(y) * w,
                    rowBytes);
    }
    Touch(QRect(x, y0, w, h));
    // ScreenText is stored column by column: column 2, row 3 is at index Rows + 2. EraseBlock and
    // ScrollBlock rely on this layout.
    ScreenText[static_cast<size_t>((col - 1) * Rows + (row - 1))] = ch;
    LastChar = ch;
}

// -1 leaves that coordinate as it is; any other value is pulled onto the grid, so 0 becomes 1.
void Screen::MoveCursor(int32_t col, int32_t row) {
    if (col != -1) CurCol = std::clamp(col, 1, Cols);
    if (row != -1) CurRow = std::clamp(row, 1, Rows);
    ActivityMark = 1;
}

void Screen::EraseBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2) {
    const QRect r = CellRect(col1, row1, col2, row2);
    if (r.isEmpty()) return;
    FillRect(r, ToQRgb(Palette[static_cast<size_t>(BackColor & 7)]));
    // Turns the clamped pixels back into cells, so the text is blanked in exactly the cells that
    // were painted: x 8 to 23 at width 8 gives columns 2 to 3.
    const int c1 = r.left() / cell_.width() + 1, c2 = (r.right() + 1) / cell_.width();
    const int r1 = r.top() / cell_.height() + 1, r2 = (r.bottom() + 1) / cell_.height();
    for (int c = c1; c <= c2; ++c) {
        std::fill_n(ScreenText.begin() + (c - 1) * Rows + (r1 - 1), r2 - r1 + 1, ' ');
    }
}

// dir 1 moves the content up and blanks the bottom row; -1 moves it down and blanks the top row. A
// block one row high moves nothing and is only blanked.
void Screen::ScrollBlock(int32_t col1, int32_t row1, int32_t col2, int32_t row2, int32_t dir) {
    if (dir != 1 && dir != -1) {
        if (message_) message_("invalid scroll value (+1,-1 required)");
        return;
    }
    // A block partly off the grid scrolls the part that is on it.
    const QRect block = CellRect(col1, row1, col2, row2);
    if (block.isEmpty()) return;
    const int w = cell_.width(), h = cell_.height();
    const int c1 = block.left() / w + 1, c2 = (block.right() + 1) / w;
    const int r1 = block.top() / h + 1, r2 = (block.bottom() + 1) / h;
    const uint32_t back = ToQRgb(Palette[static_cast<size_t>(BackColor & 7)]);

    // Pixels: every pixel row of the block but one cell row moves by one cell
    // height. Full-width blocks are contiguous in the bitmap: one move.
    const int moveRows = (r2 - r1) * h;
    if (moveRows > 0) {
        const qsizetype bpl = bitmap_.bytesPerLine();
        const int top = block.top();
        uchar* bits = bitmap_.bits();
        const size_t left = static_cast<size_t>(block.left()) * sizeof(uint32_t);
        const size_t span = static_cast<size_t>(block.width()) * sizeof(uint32_t);
        // For rows 2 to 4 with 16-pixel cells, top is 16 and 32 pixel rows move: from 32 to 16
        // going up, from 16 to 32 going down.
        const int from = dir == 1 ? top + h : top;
        const int to = dir == 1 ? top : top + h;
        if (span == static_cast<size_t>(bpl)) {
            std::memmove(bits + static_cast<qsizetype>(to) * bpl, bits + static_cast<qsizetype>(from) * bpl,
                         static_cast<size_t>(moveRows) * span);
        } else if (dir == 1) {
            for (int y = 0; y < moveRows; ++y)
                std::memmove(bits + (to + y) * bpl + left, bits + (from + y) * bpl + left, span);
        } else {
            // Source and target overlap, so moving down has to start at the bottom; from the top
            // it would overwrite rows not yet copied. Moving up needs the opposite order.
            for (int y = moveRows - 1; y >= 0; --y)
                std::memmove(bits + (to + y) * bpl + left, bits + (from + y) * bpl + left, span);
        }
    }
    const int blankRow = dir == 1 ? r2 : r1;
    FillRect(CellRect(c1, blankRow, c2, blankRow), back);
    // FillRect reported only the blanked row; the moved pixels need this.
    Touch(block);

    // Characters follow the pixels; the column-major layout makes each
    // column's part of the block one contiguous run.
    const int n = r2 - r1;
    for (int c = c1; c <= c2; ++c) {
        uint8_t* column = ScreenText.data() + (c - 1) * Rows;
        if (n > 0) {
            if (dir == 1) std::memmove(column + (r1 - 1), column + r1, static_cast<size_t>(n));
            else std::memmove(column + r1, column + (r1 - 1), static_cast<size_t>(n));
        }
        column[blankRow - 1] = ' ';
    }
}

}  // namespace velmora
