/*
 * Checks the interpreter for ESC sequences, which sits in the receive path and turns them into
 * cursor moves, pen changes, erasing and scrolling. Tests either feed it alone and look at the
 * text it hands on, or send bytes down the whole receive path when the screen contents or pixels
 * matter. A sequence that is understood yields no text; one that is refused comes out unchanged,
 * alters nothing and leaves a FAIL line in the trace. State such as pen, region, cursor and trace
 * survives from one sequence to the next, so the table loops set what they depend on before each
 * row.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include <unistd.h>

#include "support/Support.h"
#include "session/Terminal.h"

namespace velmora {
namespace {

using test::ColoursIn;

class EscFilterTest : public ::testing::Test {
protected:
    EscFilterTest() : term(clock, bell, messages.Fn()) { term.Trace().SetVisible(true); }

    // What the interpreter hands on for a whole input.
    std::string Feed(std::string_view bytes) {
        std::string out;
        for (const char c : bytes) out += term.ReceivePath().Escapes().EscFilter(static_cast<uint8_t>(c));
        return out;
    }
    // The whole receive path to the screen.
    void Receive(std::string_view bytes) {
        term.Receive(reinterpret_cast<const uint8_t*>(std::string_view(bytes).data()), std::string_view(bytes).size());
    }
    // Columns and rows count from 1. Column 81 is used too: it is the place past the last cell of
    // a full row.
    void At(int col, int row) { test::PlaceCursor(s, col, row); }
    void FillScreen(char c) {
        for (int r = 1; r <= 24; ++r)
            for (int col = 1; col <= 80; ++col) s.PutCell(col, r, static_cast<uint8_t>(c));
    }
    // Returns a copy, so the lines stay usable after a test replaces the log.
    std::vector<std::string> TraceLines() const { return term.Trace().Lines(); }
    // Turns 1-based cell numbers into pixels, so cell (1, 1) starts at (0, 0). The cell size is
    // asked for on each call because it changes with the font size.
    QRect CellRect(int col, int row) const {
        const QSize c = picture.Cell();
        return {(col - 1) * c.width(), (row - 1) * c.height(), c.width(), c.height()};
    }

    // These three come before the terminal because its constructor takes them, and the references
    // below come after it because they point into it.
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term;
    Screen& s = term.Screen();
    const ScreenPicture& picture = term.Picture();
    EscInterpreter& esc = term.ReceivePath().Escapes();
};

TEST_F(EscFilterTest, CursorSequences) {
    struct Row {
        int col, row;
        const char* input;
        int wantCol, wantRow;
        bool passes;
    };
    // Moves stop at the edges: 80 columns left from 79 ends in column 1. From column 81 both a
    // step left and a step right end in column 80, and a position saved there is restored as 80.
    // Counts up to 2147483647 are accepted, and one more makes the sequence fail. H takes no
    // parameter or two, row first, so 5H fails while ;12H means row 1, column 12.
    const Row rows[] = {
        {10, 10, "\x1B[A", 10, 9, true},
        {10, 10, "\x1B[3A", 10, 7, true},
        {10, 10, "\x1B[0A", 10, 9, true},  // 0 counts as 1
        {10, 5, "\x1B[6A", 10, 1, true},
        {10, 5, "\x1B[2147483647A", 10, 1, true},
        {10, 5, "\x1B[2147483648A", 10, 5, false},
        {10, 5, "\x1B[1;2A", 10, 5, false},
        {10, 5, "\x1B[B", 10, 6, true},
        {10, 5, "\x1B[2147483647B", 10, 24, true},
        {10, 5, "\x1B[005C", 15, 5, true},
        {79, 5, "\x1B[80D", 1, 5, true},
        {81, 5, "\x1B[1D", 80, 5, true},
        {81, 5, "\x1B[C", 80, 5, true},
        {10, 5, "\x1B[2147483647C", 80, 5, true},
        {10, 5, "\x1B[2147483647D", 1, 5, true},
        {10, 5, "\x1B[H", 1, 1, true},
        {10, 5, "\x1B[;H", 1, 1, true},
        {10, 5, "\x1B[0;0H", 1, 1, true},
        {10, 5, "\x1B[7;12H", 12, 7, true},
        {10, 5, "\x1B[7;12f", 12, 7, true},
        {10, 5, "\x1B[;12H", 12, 1, true},
        {10, 5, "\x1B[99;999H", 80, 24, true},
        {10, 5, "\x1B[2147483647;2147483647H", 80, 24, true},
        {10, 5, "\x1B[2147483648;1H", 10, 5, false},
        {10, 5, "\x1B[5H", 10, 5, false},
        {10, 5, "\x1B[0H", 10, 5, false},
        {10, 5, "\x1B[1;2;3H", 10, 5, false},
        {10, 5,
         "\x1B"
         "7\x1B[20;20H\x1B"
         "8",
         10, 5, true},
        {81, 5,
         "\x1B"
         "7\x1B"
         "8",
         80, 5, true},
    };
    for (const Row& r : rows) {
        At(r.col, r.row);
        // Reading the activity mark also clears it, so the check at the end of the loop sees only
        // what the sequence itself caused and not the placing of the cursor.
        s.TakeActivity();
        const std::string out = Feed(r.input);
        // The + 1 in the messages skips the ESC byte, which would upset the test output.
        EXPECT_EQ(s.Col(), r.wantCol) << r.input + 1;
        EXPECT_EQ(s.Row(), r.wantRow) << r.input + 1;
        EXPECT_EQ(out, r.passes ? "" : r.input) << r.input + 1;
        EXPECT_FALSE(!esc.Idle());
        if (r.passes) {
            EXPECT_TRUE(s.TakeActivity()) << r.input + 1;
        }
    }
}

TEST_F(EscFilterTest, RestoreBeforeAnySaveMovesNothing) {
    At(33, 7);
    // Restoring without a saved position still counts as understood: no text comes out and the
    // trace says PASS, but the cursor stays where it was.
    EXPECT_EQ(Feed("\x1B"
                   "8"),
              "");
    EXPECT_EQ(s.Col(), 33);
    EXPECT_EQ(s.Row(), 7);
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"000001  PASS: <ESC>8"}));
}

TEST_F(EscFilterTest, RejectedSequencesComeOutAsText) {
    struct Row {
        std::string input;
        std::string out;
        std::vector<std::string> trace;
    };
    // A sequence that reaches its bound still collecting fails there; what
    // follows is plain text.
    const std::string tooLong = "\x1B[" + std::string(EscInterpreter::kMaxSequence - 2, '1');
    // The trace ends at the byte that caused the refusal: in ESC [?25h that is the question mark,
    // and 25h follows as plain text. A second ESC inside a sequence is such a byte too and starts
    // nothing new, so the [H after it is text and only one FAIL line appears. Where the form is
    // valid but the parameters are not, as in ESC [3J, the refusal comes at the final letter.
    const Row rows[] = {
        {tooLong + "m", tooLong + "m", {"FAIL: <ESC>" + tooLong.substr(1)}},
        {"\x1B[?25h", "\x1B[?25h", {"FAIL: <ESC>[?"}},
        {"\x1B[12\x1B[H", "\x1B[12\x1B[H", {"FAIL: <ESC>[12\x1B"}},
        {"\x1B\x1B", "\x1B\x1B", {"FAIL: <ESC>\x1B"}},
        {"\x1B"
         "c",
         "\x1B"
         "c",
         {"FAIL: <ESC>c"}},
        {"\x1B(B", "\x1B(B", {"FAIL: <ESC>("}},
        {"\x1B=", "\x1B=", {"FAIL: <ESC>="}},
        {"\x1B[3J", "\x1B[3J", {"FAIL: <ESC>[3J"}},
        {"\x1B[;J", "\x1B[;J", {"FAIL: <ESC>[;J"}},
        {"\x1B[5r", "\x1B[5r", {"FAIL: <ESC>[5r"}},
        {"\x1B[1;2;3r", "\x1B[1;2;3r", {"FAIL: <ESC>[1;2;3r"}},
        {"\x1B[s\x1B[u", "\x1B[s\x1B[u", {"FAIL: <ESC>[s", "FAIL: <ESC>[u"}},
        {"\x1B[[", "\x1B[[", {"FAIL: <ESC>[["}},
        {"\x1B[ m", "\x1B[ m", {"FAIL: <ESC>[ "}},
        {"\x1B[\r", "\x1B[\r", {"FAIL: <ESC>[\r"}},
        {"\x1B[31;2147483648m", "\x1B[31;2147483648m", {"FAIL: <ESC>[31;2147483648m"}},
        {"\x1B[2147483648;1r", "\x1B[2147483648;1r", {"FAIL: <ESC>[2147483648;1r"}},
        {"plain \xC4 text", "plain \xC4 text", {}},
    };
    for (const Row& r : rows) {
        // A fresh log restarts the numbering at 000001, which the expected lines rely on. It
        // replaces the old one completely, so it has to be made visible again.
        term.Trace() = TraceLog();
        term.Trace().SetVisible(true);
        At(10, 5);
        // Colour 3 reveals partial work: in 31;2147483648 the first parameter is valid, and
        // applying it before the second is read would leave colour 1.
        s.SetPen({.fore = 3});
        EXPECT_EQ(Feed(r.input), r.out) << r.input.substr(1, 40);
        EXPECT_EQ(s.Col(), 10);
        EXPECT_EQ(s.Row(), 5);
        EXPECT_EQ(s.Pen().fore, 3) << "a failed sequence changes nothing";
        EXPECT_FALSE(!esc.Idle());
        std::vector<std::string> want;
        // The fixed five zeros leave room for one digit, so this works for up to nine trace lines
        // per row.
        for (size_t i = 0; i < r.trace.size(); ++i) want.push_back("00000" + std::to_string(i + 1) + "  " + r.trace[i]);
        EXPECT_EQ(TraceLines(), want) << r.input.substr(1, 40);
    }
}

TEST_F(EscFilterTest, RejectedSequenceIsShownOnTheScreen) {
    At(1, 3);
    Receive("\x1B[?25hok");
    // The ESC itself draws nothing; the rest is plain text.
    EXPECT_EQ(s.RowText(3).substr(0, 8), "[?25hok ");
    // Seven characters were drawn from column 1, so the cursor stands in column 8.
    EXPECT_EQ(s.Col(), 8);
}

TEST_F(EscFilterTest, Attributes) {
    struct Row {
        const char* input;
        int fore, back;
        uint8_t style;
        bool faint, inverse;
    };
    // Parameters act from left to right, and an empty one counts as 0, which resets the pen: in
    // 1;;4 the bold set first is lost and only the underline stays. Of several colours the last
    // counts, so 37;47;30;40 ends as 0 on 0. Rows that expect 5 on 6 with everything switched on
    // are those that must leave the starting pen alone.
    const Row rows[] = {
        {"\x1B[m", 7, 0, 0, false, false},
        {"\x1B[0m", 7, 0, 0, false, false},
        {"\x1B[1;;4m", 7, 0, kUnderline, false, false},
        {"\x1B[38;5;196m", 5, 6, kBold, true, true},  // understood as no-ops
        {"\x1B[0;31;42m", 1, 2, 0, false, false},
        {"\x1B[0;1m", 7, 0, kBold, false, false},
        {"\x1B[0;2m", 7, 0, 0, true, false},
        {"\x1B[0;7m", 7, 0, 0, false, true},
        {"\x1B[0;1;4;2;7;37;47;30;40m", 0, 0, kBold | kUnderline, true, true},
        {"\x1B[39;49;22;27m", 5, 6, kBold, true, true},  // nothing turns one attribute off
        {"\x1B[31;2147483648m", 5, 6, kBold, true, true},
    };
    for (const Row& r : rows) {
        // Each field starts away from its default, so both a missing reset and an unwanted one
        // show up.
        s.SetPen({.fore = 5, .back = 6, .style = kBold, .faint = true, .inverse = true});
        term.Trace() = TraceLog();
        term.Trace().SetVisible(true);
        // The one row with a number past the 32-bit limit is the one that must fail, so the
        // expected result is taken from the text instead of a table column.
        const bool passes = std::string_view(r.input).find("2147483648") == std::string_view::npos;
        EXPECT_EQ(Feed(r.input), passes ? "" : r.input) << r.input + 1;
        ASSERT_EQ(TraceLines().size(), 1u);
        EXPECT_EQ(TraceLines()[0], std::string("000001  ") + (passes ? "PASS: <ESC>" : "FAIL: <ESC>") + (r.input + 1));
        // The fields are given by position, so a change in their order inside TextPen would have
        // to be followed here.
        EXPECT_TRUE(s.Pen() == (TextPen{r.fore, r.back, r.style, r.faint, r.inverse})) << r.input + 1;
    }
}

TEST_F(EscFilterTest, ColoursReachThePixels) {
    struct Row {
        const char* input;
        Colour text, ground;
    };
    // Colours hold red in the lowest byte, so 0x0000FF is bright red and 0x800000 is dark blue.
    // Inverse swaps the two colour numbers first and picks the brightness afterwards: green on red
    // becomes bright red text on normal green, not normal red on bright green.
    const Row rows[] = {
        {"\x1B[0;31;44mA", 0x0000FF, 0x800000},      // bright foreground, normal background
        {"\x1B[0;2;33mA", 0x008080, 0x000000},       // faint uses the normal half
        {"\x1B[0;7;32;41mA", 0x0000FF, 0x008000},    // inverse: bright back as text
        {"\x1B[0;2;7;32;41mA", 0x000080, 0x008000},  // both
    };
    for (const Row& r : rows) {
        At(1, 1);
        Receive(r.input);
        // The set must match exactly, so a glyph drawn with blended edge pixels would fail as
        // well.
        EXPECT_EQ(ColoursIn(picture.Image(), CellRect(1, 1)), (std::set<Colour>{r.text, r.ground})) << r.input + 1;
    }
}

TEST_F(EscFilterTest, Erasing) {
    using Blank = std::function<bool(int col, int row)>;
    struct Row {
        int col, row;
        const char* input;
        Blank blank;
        int wantCol, wantRow;
    };
    // The cell under the cursor is erased in both directions, so K and 1K from column 10 both
    // blank column 10. From column 81 there is nothing to the right: K erases nothing and J only
    // the rows below, while 1K takes the whole row. Only 2J moves the cursor, to the top left. The
    // last row must leave rows 6 to 24 erased, because the colour check after the loop looks at
    // them.
    const Row rows[] = {
        {10, 5, "\x1B[J", [](int c, int r) { return (r == 5 && c >= 10) || r > 5; }, 10, 5},
        {10, 5, "\x1B[0J", [](int c, int r) { return (r == 5 && c >= 10) || r > 5; }, 10, 5},
        {10, 24, "\x1B[J", [](int c, int r) { return r == 24 && c >= 10; }, 10, 24},
        {10, 5, "\x1B[1J", [](int c, int r) { return r < 5 || (r == 5 && c <= 10); }, 10, 5},
        {10, 1, "\x1B[1J", [](int c, int r) { return r == 1 && c <= 10; }, 10, 1},
        {10, 5, "\x1B[2J", [](int, int) { return true; }, 1, 1},
        {10, 5, "\x1B[K", [](int c, int r) { return r == 5 && c >= 10; }, 10, 5},
        {10, 5, "\x1B[1K", [](int c, int r) { return r == 5 && c <= 10; }, 10, 5},
        {10, 5, "\x1B[2K", [](int, int r) { return r == 5; }, 10, 5},
        {81, 5, "\x1B[K", [](int, int) { return false; }, 81, 5},
        {81, 5, "\x1B[1K", [](int, int r) { return r == 5; }, 81, 5},
        {81, 5, "\x1B[J", [](int, int r) { return r > 5; }, 81, 5},
    };
    for (const Row& r : rows) {
        // The screen is filled with the default pen and the background changed only afterwards, so
        // the colour found at the end can come only from erasing.
        s.SetPen({});
        FillScreen('x');
        s.SetPen({.back = 4});
        At(r.col, r.row);
        EXPECT_EQ(Feed(r.input), "");
        for (int row = 1; row <= 24; ++row) {
            // Builds the expected row from the predicate, which gets 1-based columns, and compares
            // all 24 rows, so cells erased by mistake are caught too.
            std::string want(80, 'x');
            for (int c = 1; c <= 80; ++c)
                if (r.blank(c, row)) want[static_cast<size_t>(c - 1)] = ' ';
            ASSERT_EQ(s.RowText(row), want) << r.input + 1 << " from " << r.col << "," << r.row << " row " << row;
        }
        EXPECT_EQ(s.Col(), r.wantCol);
        EXPECT_EQ(s.Row(), r.wantRow);
    }
    // Erased cells take the background colour.
    EXPECT_EQ(ColoursIn(picture.Image(), CellRect(1, 6) | CellRect(80, 24)), std::set<Colour>{0x800000});
}

TEST_F(EscFilterTest, RegionRules) {
    constexpr int32_t none = EscInterpreter::kNoTop, open = EscInterpreter::kNoBottom;
    struct Row {
        const char* input;
        int32_t top, bottom;
        int topMargin, bottomMargin;
    };
    // A missing or zero top is stored as no top, and a bottom of 30, below the 24 rows, as no
    // bottom. If the top is not above the bottom, as in 20;5 or 5;5, both are dropped. The margins
    // are the rows really used: 30;40 still stores 30 as its top, yet its margins are 1 and 24.
    const Row rows[] = {
        {"\x1B[5;20r", 5, 20, 5, 20},     {"\x1B[0;20r", none, 20, 1, 20},   {"\x1B[;20r", none, 20, 1, 20},
        {"\x1B[5;30r", 5, open, 5, 24},   {"\x1B[20;5r", none, open, 1, 24}, {"\x1B[5;5r", none, open, 1, 24},
        {"\x1B[30;40r", 30, open, 1, 24},  // a top below the screen: treated as no region
        {"\x1B[r", none, open, 1, 24},
    };
    for (const Row& r : rows) {
        // Starts from a region that no row expects, so a sequence that is accepted but sets
        // nothing cannot pass on values left by the row before.
        esc.SetRegion(3, 4);
        At(7, 9);
        EXPECT_EQ(Feed(r.input), "") << r.input + 1;
        EXPECT_EQ(esc.RegionTop(), r.top) << r.input + 1;
        EXPECT_EQ(esc.RegionBottom(), r.bottom) << r.input + 1;
        EXPECT_EQ(esc.TopMargin(), r.topMargin) << r.input + 1;
        EXPECT_EQ(esc.BottomMargin(), r.bottomMargin) << r.input + 1;
        // Setting a region leaves the cursor in place; it does not go to the top left.
        EXPECT_EQ(s.Col(), 7);
        EXPECT_EQ(s.Row(), 9);
    }
}

TEST_F(EscFilterTest, IndexAndReverseIndex) {
    // Reads column 1 from top to bottom as one string, in which a space marks the blank row that
    // scrolling brought in.
    auto rowsAsLetters = [&] {
        std::string out;
        for (int r = 1; r <= 24; ++r) out.push_back(static_cast<char>(s.CharAt(1, r)));
        return out;
    };
    struct Row {
        const char* region;
        int col, row;
        const char* input;
        const char* screen;  // column 1 of rows 1..24 afterwards
        int wantCol, wantRow;
    };
    // Row n starts with the nth letter, A to X. With region 5 to 10, index in row 10 drops E,
    // moves F to J up and blanks row 10, while K and below stay. Reverse index in row 5 drops J
    // and blanks row 5 instead. E scrolls like D but also returns to column 1. A region of 30;40
    // behaves like the full screen.
    const Row rows[] = {
        {"\x1B[r", 5, 24,
         "\x1B"
         "D",
         "BCDEFGHIJKLMNOPQRSTUVWX ", 5, 24},
        {"\x1B[r", 5, 10,
         "\x1B"
         "D",
         "ABCDEFGHIJKLMNOPQRSTUVWX", 5, 11},
        {"\x1B[r", 5, 1, "\x1BM", " ABCDEFGHIJKLMNOPQRSTUVW", 5, 1},
        {"\x1B[r", 5, 24,
         "\x1B"
         "E",
         "BCDEFGHIJKLMNOPQRSTUVWX ", 1, 24},
        {"\x1B[5;10r", 5, 10,
         "\x1B"
         "D",
         "ABCDFGHIJ KLMNOPQRSTUVWX", 5, 10},
        {"\x1B[5;10r", 5, 15,
         "\x1B"
         "D",
         "ABCDFGHIJ KLMNOPQRSTUVWX", 5, 15},  // below: scrolls, stays
        {"\x1B[5;10r", 5, 2,
         "\x1B"
         "D",
         "ABCDEFGHIJKLMNOPQRSTUVWX", 5, 3},  // above: moves
        {"\x1B[5;10r", 5, 5, "\x1BM", "ABCD EFGHIKLMNOPQRSTUVWX", 5, 5},
        {"\x1B[5;10r", 5, 2, "\x1BM", "ABCD EFGHIKLMNOPQRSTUVWX", 5, 2},    // above: scrolls, stays
        {"\x1B[5;10r", 5, 15, "\x1BM", "ABCDEFGHIJKLMNOPQRSTUVWX", 5, 14},  // below: moves
        {"\x1B[5;10r", 5, 10,
         "\x1B"
         "E",
         "ABCDFGHIJ KLMNOPQRSTUVWX", 1, 10},
        {"\x1B[30;40r", 5, 24,
         "\x1B"
         "D",
         "BCDEFGHIJKLMNOPQRSTUVWX ", 5, 24},
        {"\x1B[30;40r", 5, 1, "\x1BM", " ABCDEFGHIJKLMNOPQRSTUVW", 5, 1},
    };
    for (const Row& r : rows) {
        for (int row = 1; row <= 24; ++row) s.PutCell(1, row, static_cast<uint8_t>('A' + row - 1));
        // The region is set before the cursor is placed, and each row sends its own because the
        // previous one would still be in force.
        Feed(r.region);
        At(r.col, r.row);
        s.TakeActivity();
        EXPECT_EQ(Feed(r.input), "");
        EXPECT_EQ(rowsAsLetters(), r.screen) << r.region + 1 << " " << r.input + 1 << " at row " << r.row;
        EXPECT_EQ(s.Col(), r.wantCol);
        EXPECT_EQ(s.Row(), r.wantRow);
        EXPECT_FALSE(s.TakeActivity()) << "index sets the cursor directly";
    }
}

TEST_F(EscFilterTest, OutputScrollsTheWholeScreenWhateverTheRegion) {
    for (int row = 1; row <= 24; ++row) s.PutCell(1, row, static_cast<uint8_t>('A' + row - 1));
    // The region is rows 5 to 10 and the line feed comes in row 24. All rows move up, so B reaches
    // row 1 and X row 23; scrolling only the region would leave A at the top.
    Receive("\x1B[5;10r\x1B[24;1H\r\n");
    EXPECT_EQ(s.CharAt(1, 1), 'B');
    EXPECT_EQ(s.CharAt(1, 23), 'X');
}

TEST_F(EscFilterTest, ParameterFunctions) {
    // The count is the number of semicolons plus one, except that an empty text has none. Any
    // character other than a digit or semicolon gives -1.
    EXPECT_EQ(EscInterpreter::CountParams(""), 0);
    EXPECT_EQ(EscInterpreter::CountParams(";"), 2);
    EXPECT_EQ(EscInterpreter::CountParams("5;"), 2);
    EXPECT_EQ(EscInterpreter::CountParams("1;2;3"), 3);
    EXPECT_EQ(EscInterpreter::CountParams("1?"), -1);
    struct P {
        const char* text;
        int32_t n;
        bool ok;
        int32_t value;
    };
    // Parameters are numbered from 1. An empty one, or one past the end, is read as 0 and still
    // succeeds. Only the parameter asked for has to fit into 32 bits: the second of
    // 99999999999999999999;1 is 1, although the first is far too large.
    for (const P& p : {P{"12;34;56", 1, true, 12}, P{"12;34;56", 2, true, 34}, P{"12;34;56", 3, true, 56},
                       P{"12;34;56", 4, true, 0}, P{";5", 1, true, 0}, P{";5", 2, true, 5}, P{"", 1, true, 0},
                       P{"007", 1, true, 7}, P{"1;2147483647", 2, true, 2147483647}, P{"1;2147483648", 2, false, 0},
                       P{"99999999999999999999;1", 2, true, 1}}) {
        // Parameters have no sign, so -5 can never be a result and a value that was not stored
        // shows up.
        int32_t v = -5;
        EXPECT_EQ(EscInterpreter::GetParam(p.text, p.n, v), p.ok) << p.text << " #" << p.n;
        if (p.ok) {
            EXPECT_EQ(v, p.value) << p.text << " #" << p.n;
        }
    }
    int32_t v = -5;
    EXPECT_TRUE(EscInterpreter::ParseCount("", v));
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(EscInterpreter::ParseCount("2147483647", v));
    EXPECT_EQ(v, 2147483647);
    EXPECT_FALSE(EscInterpreter::ParseCount("2147483648", v));
    // A single count has no separators, so the semicolon is refused here although the functions
    // above accept it.
    EXPECT_FALSE(EscInterpreter::ParseCount("1;2", v));
}

TEST_F(EscFilterTest, AHalfCollectedSequenceWaitsForMoreBytes) {
    At(10, 10);
    // No text comes out while the sequence is undecided; the bytes are held until it passes or
    // fails.
    EXPECT_EQ(Feed("\x1B[1"), "");
    EXPECT_TRUE(!esc.Idle());
    term.Relayout(12);  // nothing outside the interpreter resets it
    EXPECT_EQ(Feed("2;3H"), "");
    // The digits from both calls join up: 1 and 2 make row 12, so nothing was lost or read early
    // at the break.
    EXPECT_EQ(s.Row(), 12);
    EXPECT_EQ(s.Col(), 3);
}

TEST_F(EscFilterTest, ParametersUpToTheBoundPass) {
    // As many parameters as fit the bound are all read; the last colour
    // counts.
    std::string seq = "\x1B[";
    while (seq.size() + 6 <= EscInterpreter::kMaxSequence) seq += "31;";
    // The loop adds three characters only while six still fit, three for the parameter and three
    // for this ending, so the result cannot go past the bound.
    seq += "32m";
    ASSERT_LE(seq.size(), EscInterpreter::kMaxSequence);
    EXPECT_EQ(Feed(seq), "");
    EXPECT_EQ(s.Pen().fore, 2);
    // Exactly at the bound, the final character last.
    const std::string full = "\x1B[" + std::string(EscInterpreter::kMaxSequence - 5, '0') + "31m";
    // Two characters in front, the bound less five zeros and the three of 31m add up to the bound
    // exactly. The leading zeros do not count as overflow, so the long number is still 31.
    ASSERT_EQ(full.size(), EscInterpreter::kMaxSequence);
    EXPECT_EQ(Feed(full), "");
    // Colour 1 replaces the 2 from the first half, so this sequence must really have been carried
    // out.
    EXPECT_EQ(s.Pen().fore, 1);
}

// Resident memory of this process, in bytes.
size_t ResidentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    // 0 stands for a figure that could not be read, here and when the two numbers cannot be parsed
    // below.
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    // The file gives sizes in pages: the first number is the whole address space, the second the
    // resident part, which is then multiplied by the page size.
    const int n = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return n == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST_F(EscFilterTest, EndlessDigitsKeepMemoryFlat) {
    // ESC [ and then 64 MiB of digits down the whole receive path: the
    // collector never holds more than its bound, the process does not grow
    // by anything like the stream, and the digits reach the screen.
    constexpr size_t kChunk = 1 << 20, kTotal = 64 * kChunk;
    // One block is made before the first measurement and sent 64 times, so the test's own data
    // does not count as growth.
    const std::string digits(kChunk, '7');
    const size_t before = ResidentBytes();
    term.Receive(reinterpret_cast<const uint8_t*>("\x1B["), 2);
    size_t most = 0;
    for (size_t sent = 0; sent < kTotal; sent += kChunk) {
        term.Receive(reinterpret_cast<const uint8_t*>(digits.data()), digits.size());
        // Measured after every block and not just at the end, since the buffer could have been
        // large for a while and then released.
        most = std::max(most, esc.CollectingCapacity());
    }
    const size_t after = ResidentBytes();
    // Capacity is compared with twice the bound because a growing string may reserve more than it
    // holds.
    EXPECT_LE(most, 2 * EscInterpreter::kMaxSequence);
    EXPECT_FALSE(!esc.Idle());
    // An eighth of the stream is 8 MiB, enough room for what the process otherwise allocates but
    // far below the 64 MiB that keeping the digits would take.
    EXPECT_LT(after, before + kTotal / 8) << "grew from " << before << " to " << after << " bytes";
    EXPECT_EQ(s.RowText(s.Row()).substr(0, 10), "7777777777");
    const auto& lines = term.Trace().Lines();
    ASSERT_FALSE(lines.empty());
    // The first trace entry shows where collecting ended: ESC, the bracket and the bound less two
    // digits. The digits after that were plain text.
    EXPECT_EQ(lines.front().substr(8), "FAIL: <ESC>[" + std::string(EscInterpreter::kMaxSequence - 2, '7'));
}

}  // namespace
}  // namespace velmora
