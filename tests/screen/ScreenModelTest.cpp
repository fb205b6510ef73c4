// The screen as the board wrote it, on its own: no font, no bitmap, no
// picture. What the operations leave is read back as text and cursor.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "screen/Screen.h"

// The screen is driven and read without the means of drawing it.
#if defined(QIMAGE_H) || defined(QFONT_H) || defined(QPAINTER_H)
#error "the screen's header brings in a bitmap, a font or a painter"
#endif

namespace velmora {
namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Row `row` without the blanks at its end.
std::string Trimmed(const Screen& screen, int row) {
    std::string text = screen.RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Rows 1..n written with a letter each, as far as `text` reaches: "abc" puts
// "a" on row 1, "b" on row 2, "c" on row 3.
void Letters(Screen& s, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) s.PutText(1, static_cast<int>(i) + 1, Bytes(text.substr(i, 1)));
}

// Rows: operations on a blank screen -> every row's text (rows not named
// are blank) and the cursor.
TEST(ScreenModel, OperationsGiveTextAndCursor) {
    struct Row {
        const char* name;
        std::function<void(Screen&)> run;
        std::map<int, std::string> rows;
        int col, row;
    };
    const std::string wide(80, 'w');
    const Row rows[] = {
        {"a print moves the cursor one column", [](Screen& s) { s.Print('x'); }, {{1, "x"}}, 2, 1},
        {"a run wraps at column 80 onto the next row",
         [](Screen& s) {
             s.MoveCursor(79, 1);
             s.Print(Bytes("abcd"));
         },
         {{1, std::string(78, ' ') + "ab"}, {2, "cd"}},
         3,
         2},
        {"a character in column 80 leaves the wrap pending",
         [](Screen& s) {
             s.MoveCursor(80, 1);
             s.Print('x');
         },
         {{1, std::string(79, ' ') + "x"}},
         Screen::kPendingWrapCol,
         1},
        {"the pending wrap on the last row scrolls the whole screen",
         [](Screen& s) {
             Letters(s, "ab");
             s.MoveCursor(80, 24);
             s.Print(Bytes("yz"));
         },
         {{1, "b"}, {23, std::string(79, ' ') + "y"}, {24, "z"}},
         2,
         24},
        {"moving the cursor ends a pending wrap",
         [](Screen& s) {
             s.MoveCursor(80, 3);
             s.Print('x');
             s.MoveCursor(81, -1);
             s.Print('y');
         },
         {{3, std::string(79, ' ') + "y"}},
         Screen::kPendingWrapCol,
         3},
        {"the cursor is clamped to the grid",
         [](Screen& s) {
             s.MoveCursor(200, 0);
             s.Print('x');
             s.MoveCursor(-5, 99);
         },
         {{1, std::string(79, ' ') + "x"}},
         1,
         24},
        {"text past column 80 is cut at the row's end",
         [wide](Screen& s) { s.PutText(75, 2, Bytes(wide)); },
         {{2, std::string(74, ' ') + "wwwwww"}},
         1,
         1},
        {"writes off the grid change nothing",
         [](Screen& s) {
             s.PutCell(0, 1, 'x');
             s.PutCell(81, 1, 'x');
             s.PutText(1, 25, Bytes("x"));
             s.PutText(-3, 2, Bytes("xxxx"));
         },
         {},
         1,
         1},
        {"erasing a block blanks exactly its cells",
         [](Screen& s) {
             s.PutText(1, 3, Bytes("hello world"));
             s.PutText(1, 4, Bytes("hello world"));
             s.EraseBlock(2, 3, 5, 3);
         },
         {{3, "h     world"}, {4, "hello world"}},
         1,
         1},
        {"carriage return and line feed start the next row",
         [](Screen& s) {
             s.Print(Bytes("one"));
             s.CarriageReturn();
             s.LineFeed();
             s.Print(Bytes("two"));
         },
         {{1, "one"}, {2, "two"}},
         4,
         2},
        {"a region scrolls down and blanks its top row",
         [](Screen& s) {
             Letters(s, "abcd");
             s.ScrollBlock(1, 2, 80, 3, -1);
         },
         {{1, "a"}, {3, "b"}, {4, "d"}},
         1,
         1},
        {"an index on a region's bottom row scrolls the region only",
         [](Screen& s) {
             Letters(s, "abcd");
             s.MoveCursor(1, 3);
             s.Index(2, 3);
         },
         {{1, "a"}, {2, "c"}, {4, "d"}},
         1,
         3},
        {"a reverse index on a region's top row scrolls it down",
         [](Screen& s) {
             Letters(s, "abcd");
             s.MoveCursor(1, 2);
             s.ReverseIndex(2, 3);
         },
         {{1, "a"}, {3, "b"}, {4, "d"}},
         1,
         2},
        {"part of some rows scrolls up, the rest stays",
         [](Screen& s) {
             s.PutText(1, 1, Bytes("aaaa"));
             s.PutText(1, 2, Bytes("bbbb"));
             s.ScrollBlock(2, 1, 3, 2, 1);
         },
         {{1, "abba"}, {2, "b  b"}},
         1,
         1},
        {"the whole screen scrolled up and down again loses only its top row",
         [](Screen& s) {
             Letters(s, "abc");
             s.PutText(1, 24, Bytes("z"));
             s.ScrollBlock(1, 1, 80, 24, 1);
             s.ScrollBlock(1, 1, 80, 24, -1);
         },
         {{2, "b"}, {3, "c"}, {24, "z"}},
         1,
         1},
        {"after a turn of the ring, writes land on the rows they name",
         [](Screen& s) {
             for (int i = 0; i < 30; ++i) s.ScrollBlock(1, 1, 80, 24, 1);
             Letters(s, "abc");
             s.ScrollBlock(1, 1, 80, 24, -1);
             s.EraseBlock(1, 3, 80, 3);
         },
         {{2, "a"}, {4, "c"}},
         1,
         1},
        {"a wrong direction scrolls nothing",
         [](Screen& s) {
             Letters(s, "ab");
             s.ScrollBlock(1, 1, 80, 24, 2);
         },
         {{1, "a"}, {2, "b"}},
         1,
         1},
    };
    for (const Row& r : rows) {
        Screen screen({});
        r.run(screen);
        for (int row = 1; row <= Screen::Rows; ++row) {
            const auto want = r.rows.find(row);
            EXPECT_EQ(Trimmed(screen, row), want == r.rows.end() ? "" : want->second) << r.name << ", row " << row;
        }
        EXPECT_EQ(screen.Col(), r.col) << r.name;
        EXPECT_EQ(screen.Row(), r.row) << r.name;
    }
}

// What a cell records of the pen it was written with, and what erasing
// leaves: read from the screen itself, before anything is drawn.
TEST(ScreenModel, CellsRecordThePenTheyWereWrittenWith) {
    struct Row {
        TextPen pen;
        bool erase;
        uint8_t fg, bg, style;
    };
    const Row rows[] = {
        {{}, false, 15, 0, 0},
        {{.fore = 1, .back = 4}, false, 9, 4, 0},
        {{.fore = 2, .faint = true}, false, 2, 0, 0},
        {{.fore = 3, .back = 5, .inverse = true}, false, 13, 3, 0},
        {{.style = kBold | kUnderline | 0x40}, false, 15, 0, kBold | kUnderline},
        {{.fore = 9, .back = 12}, false, 9, 4, 0},
        {{.back = 6, .inverse = true}, true, 0, 6, Screen::kErased},
    };
    for (const Row& r : rows) {
        Screen screen({});
        screen.SetPen(r.pen);
        if (r.erase) screen.EraseBlock(2, 2, 2, 2);
        else screen.PutCell(2, 2, 'Q');
        const Screen::CellRecord cell = screen.CellAt(2, 2);
        EXPECT_EQ(cell.ch, r.erase ? ' ' : 'Q');
        EXPECT_EQ(cell.Erased(), r.erase);
        EXPECT_EQ(cell.fg, r.fg) << int(r.pen.fore) << "/" << int(r.pen.back);
        EXPECT_EQ(cell.bg, r.bg) << int(r.pen.fore) << "/" << int(r.pen.back);
        EXPECT_EQ(cell.style, r.style);
    }
}

// The changes a picture takes: each changed cell once, by the physical row
// the ring puts it on, and the screen rows to show again.
TEST(ScreenModel, ChangesAreTakenOnceWhereTheRingPutsThem) {
    Screen screen({});
    screen.ScrollBlock(1, 1, 80, 24, 1);
    screen.ScrollBlock(1, 1, 80, 24, 1);
    EXPECT_EQ(screen.Origin(), 2);
    std::vector<std::pair<int, int>> drawn;
    screen.TakeChangedCells([&](int, int, const Screen::CellRecord&) {});
    screen.TakeChangedRows();
    screen.PutText(3, 1, Bytes("ab"));
    screen.PutCell(80, 24, 'z');
    EXPECT_EQ(screen.TakeChangedRows(), 1u | 1u << 23);
    EXPECT_EQ(screen.TakeChangedRows(), 0u);
    std::string chars;
    screen.TakeChangedCells([&](int p, int c, const Screen::CellRecord& cell) {
        drawn.emplace_back(p, c);
        chars.push_back(static_cast<char>(cell.ch));
    });
    // Screen row 1 is physical row 2, screen row 24 physical row 1.
    EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{1, 79}, {2, 2}, {2, 3}}));
    EXPECT_EQ(chars, "zab");
    drawn.clear();
    screen.TakeChangedCells([&](int p, int c, const Screen::CellRecord&) { drawn.emplace_back(p, c); });
    EXPECT_TRUE(drawn.empty());
    screen.MarkAllChanged();
    int all = 0;
    screen.TakeChangedCells([&](int, int, const Screen::CellRecord&) { ++all; });
    EXPECT_EQ(all, Screen::Cols * Screen::Rows);
    EXPECT_EQ(screen.TakeChangedRows(), (1u << Screen::Rows) - 1);
}

// An erase changes only the cells from the first that showed something else
// to the end of the block: only those are drawn again, and only their rows
// shown again. A clear of a blank screen, as a reset makes, takes
// nothing; a scroll of the whole screen shows every row again all the same.
TEST(ScreenModel, AnEraseTakesOnlyTheCellsItChanges) {
    struct Case {
        const char* name;
        std::function<void(Screen&)> before, erase;
        int first, last;  // the cells taken, counted 0..1919 by screen row and column
        size_t count;
        uint32_t rows;
    };
    constexpr uint32_t kAll = (1u << Screen::Rows) - 1;
    const auto clear = [](Screen& s) { s.EraseBlock(1, 1, 80, 24); };
    const std::vector<Case> cases = {
        {"blank cleared", [](Screen&) {}, clear, -1, -1, 0, 0},
        {"blank cleared in blue", [](Screen&) {},
         [](Screen& s) {
             s.SetPen({.back = 4});
             s.EraseBlock(1, 1, 80, 24);
         },
         0, 1919, 1920, kAll},
        {"a row from its first mark on",
         [](Screen& s) {
             s.PutText(3, 5, Bytes("ab"));
             s.PutCell(70, 5, 'z');
         },
         [](Screen& s) { s.EraseBlock(1, 5, 60, 5); }, 4 * 80 + 2, 4 * 80 + 59, 58, 1u << 4},
        {"one row of a cleared screen", [](Screen& s) { s.PutText(3, 5, Bytes("ab")); }, clear, 4 * 80 + 2, 4 * 80 + 79,
         78, 1u << 4},
        {"a drawn space is not a blank", [](Screen& s) { s.PutCell(80, 24, ' '); }, clear, 1919, 1919, 1, 1u << 23},
        {"a blank screen scrolled", [](Screen&) {}, [](Screen& s) { s.ScrollBlock(1, 1, 80, 24, 1); }, -1, -1, 0, kAll},
    };
    for (const Case& c : cases) {
        Screen screen({});
        c.before(screen);
        screen.TakeChangedCells([](int, int, const Screen::CellRecord&) {});
        screen.TakeChangedRows();
        c.erase(screen);
        int first = -1, last = -1;
        size_t count = 0;
        screen.TakeChangedCells([&](int p, int col, const Screen::CellRecord&) {
            // Physical rows, counted from the ring's turn back to screen rows.
            const int row = (p - screen.Origin() + Screen::Rows) % Screen::Rows;
            const int at = row * Screen::Cols + col;
            if (first < 0 || at < first) first = at;
            last = std::max(last, at);
            ++count;
        });
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        EXPECT_EQ(screen.TakeChangedRows(), c.rows) << c.name;
    }
}

// Rows: one write on a screen whose changes were all taken -> the cells it
// marks to be drawn again, as a block of columns and rows. The marks are
// kept a bit a cell in words of 64 columns: the blocks start, end and
// cross the words' edge.
TEST(ScreenModel, EachWriteMarksExactlyItsCells) {
    struct Row {
        const char* name;
        std::function<void(Screen&)> write;
        int col1, row1, col2, row2;
    };
    const Row rows[] = {
        {"a run across the edge", [](Screen& s) { s.PutText(60, 3, Bytes("0123456789")); }, 60, 3, 69, 3},
        {"a run ending at the edge", [](Screen& s) { s.PutText(61, 4, Bytes("abcd")); }, 61, 4, 64, 4},
        {"a run starting past it", [](Screen& s) { s.PutText(65, 5, Bytes("abcd")); }, 65, 5, 68, 5},
        {"a run cut at the margin", [](Screen& s) { s.PutText(78, 6, Bytes("abcdef")); }, 78, 6, 80, 6},
        {"a whole row", [](Screen& s) { s.PutText(1, 7, Bytes(std::string(80, 'w'))); }, 1, 7, 80, 7},
        {"one cell at the edge", [](Screen& s) { s.PutCell(64, 8, 'x'); }, 64, 8, 64, 8},
        {"one cell past it", [](Screen& s) { s.PutCell(65, 9, 'x'); }, 65, 9, 65, 9},
        {"the last cell", [](Screen& s) { s.PutCell(80, 24, 'x'); }, 80, 24, 80, 24},
        {"an erased block",
         [](Screen& s) {
             s.SetPen({.back = 4});  // a blank screen erased in its own colour changes nothing
             s.EraseBlock(63, 10, 66, 12);
         },
         63, 10, 66, 12},
        {"a scrolled block",
         [](Screen& s) {
             s.SetPen({.back = 4});  // the row it opens is erased in a colour, so it changes too
             s.ScrollBlock(62, 2, 67, 5, 1);
         },
         62, 2, 67, 5},
    };
    for (const Row& r : rows) {
        Screen screen({});
        screen.ScrollBlock(1, 1, 80, 24, 1);  // the ring turned: row 1 is not physical row 0
        screen.TakeChangedCells([](int, int, const Screen::CellRecord&) {});
        std::vector<std::pair<int, int>> marked, expected;
        r.write(screen);
        screen.TakeChangedCells([&](int p, int c, const Screen::CellRecord&) { marked.emplace_back(p, c); });
        for (int row = r.row1; row <= r.row2; ++row)
            for (int col = r.col1; col <= r.col2; ++col) expected.emplace_back(screen.PhysicalRow(row), col - 1);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(marked, expected) << r.name;
        marked.clear();
        screen.TakeChangedCells([&](int p, int c, const Screen::CellRecord&) { marked.emplace_back(p, c); });
        EXPECT_TRUE(marked.empty()) << r.name;
    }
}

}  // namespace
}  // namespace velmora
