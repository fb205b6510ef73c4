#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <vector>

#include "support/Support.h"
#include "base/Colour.h"
#include "screen/Screen.h"
#include "screen/ScreenFont.h"
#include "screen/ScreenPicture.h"

namespace velmora {
namespace {

using test::ColoursIn;

class ScreenTest : public ::testing::Test {
protected:
    ScreenTest() : screen(messages.Fn()) {
        picture.SetFont(MakeScreenFont(9), ScreenCell(9));
        screen.ClearText();
        screen.EraseBlock(1, 1, 80, 24);
    }
    QRect CellRect(int col, int row) const {
        const QSize c = picture.Cell();
        return {(col - 1) * c.width(), (row - 1) * c.height(), c.width(), c.height()};
    }
    // The same cell in the bitmap's own pixels.
    QRect DeviceCellRect(int col, int row) const {
        const QSize c = picture.DeviceCell();
        return {(col - 1) * c.width(), (row - 1) * c.height(), c.width(), c.height()};
    }
    std::set<Colour> Cell(int col, int row) const { return ColoursIn(picture.Image(), CellRect(col, row)); }
    // Fills every cell with a letter for its row and a colour for its row.
    static void FillRows(Screen& s) {
        for (int r = 1; r <= 24; ++r) {
            s.SetPen({.fore = r % 8});
            for (int c = 1; c <= 80; ++c) s.PutCell(c, r, static_cast<uint8_t>('A' + r - 1));
        }
        s.SetPen({});
    }
    void FillRows() { FillRows(screen); }
    std::string AllText() const {
        std::string s;
        for (int r = 1; r <= 24; ++r) s += screen.RowText(r);
        return s;
    }
    std::string Column(int col) const {
        std::string s;
        for (int r = 1; r <= 24; ++r) s.push_back(static_cast<char>(screen.CharAt(col, r)));
        return s;
    }

    test::MessageLog messages;
    Screen screen;
    ScreenPicture picture{screen};
};

TEST_F(ScreenTest, EachFontSizeGivesItsCellAndAWholeGrid) {
    // The PC terminal's cell at 9 points, and the same proportion at the
    // larger sizes, whatever face draws into it.
    struct Row {
        int points;
        QSize cell;
    };
    const Row rows[] = {{9, {8, 12}}, {12, {11, 16}}, {14, {13, 19}}};
    for (const Row& r : rows) {
        const QFont font = MakeScreenFont(r.points);
        EXPECT_EQ(ScreenCell(r.points), r.cell) << r.points;
        picture.SetFont(font, ScreenCell(r.points));
        EXPECT_EQ(picture.Cell(), r.cell) << r.points;
        EXPECT_EQ(picture.PixelSize(), QSize(80 * r.cell.width(), 24 * r.cell.height())) << r.points;
        EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
        // The face's line fits the cell's height, and the text view, which
        // writes in the same font, keeps the screen's columns.
        const QFontMetricsF fm(font);
        EXPECT_LE(fm.ascent() + fm.descent(), r.cell.height() + 0.5) << r.points;
        EXPECT_NEAR(fm.horizontalAdvance(QStringLiteral("_").repeated(80)), 80 * r.cell.width(), 80 * 0.5) << r.points;
        // What the screen draws lies on the cell grid: a full block covers
        // exactly its cell.
        screen.EraseBlock(1, 1, 80, 24);
        screen.PutCell(2, 2, 0xDB);
        const QImage shown = picture.Image();
        EXPECT_EQ(ColoursIn(shown, CellRect(2, 2)), std::set<Colour>{0xFFFFFF}) << r.points;
        const QRect around = CellRect(1, 1).united(CellRect(3, 3));
        int lit = 0;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) lit += shown.pixel(x, y) == 0xFFFFFFFFu;
        EXPECT_EQ(lit, r.cell.width() * r.cell.height()) << r.points;
    }
}

TEST_F(ScreenTest, TheCellHoldsWholeGlyphs) {
    // Descenders, the underscore and accents all land inside their cell: the
    // cell is as tall as the font's lines, not just its capitals.
    for (int points : {9, 12, 14}) {
        picture.SetFont(MakeScreenFont(points), ScreenCell(points));
        screen.EraseBlock(1, 1, 80, 24);
        const char* text = "_gjpqy\x90\xDB";
        for (int i = 0; text[i]; ++i) screen.PutCell(i + 1, 1, static_cast<uint8_t>(text[i]));
        const QImage shown = picture.Image();
        const QSize c = picture.Cell();
        for (int i = 0; text[i]; ++i) {
            const QRect bottomThird(i * c.width(), c.height() * 2 / 3, c.width(), c.height() - c.height() * 2 / 3);
            EXPECT_TRUE(ColoursIn(shown, bottomThird).count(0xFFFFFF)) << points << " pt, char " << i;
        }
        // Nothing spills into the row below.
        EXPECT_EQ(ColoursIn(shown, QRect(0, c.height(), 8 * c.width(), c.height())), std::set<Colour>{0});
        // É (0x90) reaches up into its cell's top rows.
        EXPECT_TRUE(ColoursIn(shown, QRect(6 * c.width(), 0, c.width(), c.height() / 4)).count(0xFFFFFF)) << points;
    }
}

TEST_F(ScreenTest, PutCellColoursByAttributes) {
    struct Row {
        bool faint, inverse;
        int fore, back;
        Colour text, ground;
    };
    const Row rows[] = {
        {false, false, 7, 0, 0xFFFFFF, 0x000000}, {true, false, 7, 0, 0xC0C0C0, 0x000000},
        {false, true, 7, 0, 0x808080, 0xC0C0C0},  {true, true, 7, 0, 0x000000, 0xC0C0C0},
        {false, false, 1, 0, 0x0000FF, 0x000000},  // bright red, not dark red
        {false, false, 7, 4, 0xFFFFFF, 0x800000},  // background from the normal half
        {false, false, 4, 0, 0xFF8080, 0x000000},  // entry 12 is light blue
    };
    for (const Row& r : rows) {
        screen.SetPen({.fore = r.fore, .back = r.back, .faint = r.faint, .inverse = r.inverse});
        screen.PutCell(1, 1, 'A');
        // Crisp glyphs: every pixel is the text colour or the background.
        EXPECT_EQ(Cell(1, 1), (std::set<Colour>{r.text, r.ground})) << r.faint << r.inverse << r.fore << r.back;
        EXPECT_EQ(FromQRgb(picture.ScanLine(CellRect(1, 1).top())[0]), r.ground);
        EXPECT_EQ(screen.CharAt(1, 1), 'A');
        EXPECT_EQ(screen.LastChar(), 'A');
    }
}

// A run of text lands in its cells as the same characters, one cell at a
// time, would: any length, any start, any attributes, bytes above 127.
TEST_F(ScreenTest, PutTextDrawsWhatPutCellDraws) {
    Screen cellwise(messages.Fn());
    ScreenPicture cellwisePicture(cellwise);
    cellwisePicture.SetFont(MakeScreenFont(9), ScreenCell(9));
    cellwise.ClearText();
    cellwise.EraseBlock(1, 1, 80, 24);
    std::string text;
    for (int i = 0; i < 80; ++i) text.push_back(static_cast<char>(33 + i * 37 % 223));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int row = 0;
    for (const size_t length : {1, 3, 15, 16, 17, 33, 80})
        for (const int col : {1, 5, 70}) {
            ++row;
            for (Screen* s : {&screen, &cellwise}) {
                s->SetPen({.fore = row % 8,
                           .back = row / 8 % 8,
                           .style = static_cast<uint8_t>(row % 4),
                           .faint = row % 5 == 0,
                           .inverse = row % 3 == 0});
            }
            screen.PutText(col, row % 24 + 1, std::span(bytes, length));
            for (size_t i = 0; i < length && col + static_cast<int>(i) <= 80; ++i)
                cellwise.PutCell(col + static_cast<int>(i), row % 24 + 1, bytes[i]);
            ASSERT_EQ(picture.Image(), cellwisePicture.Image()) << length << " at " << col;
        }
}

TEST_F(ScreenTest, CachedGlyphsFollowByteColourAndStyle) {
    screen.PutCell(1, 2, 'A');
    screen.SetPen({.fore = 2});
    screen.PutCell(2, 2, 'A');
    screen.SetPen({});
    screen.PutCell(3, 2, 'A');
    screen.PutCell(4, 2, 'B');
    screen.SetPen({.style = kBold});
    screen.PutCell(5, 2, 'A');
    screen.SetPen({.style = kUnderline});
    screen.PutCell(6, 2, ' ');
    screen.SetPen({});
    const QImage bmp = picture.Image();
    EXPECT_TRUE(test::SamePixels(bmp, CellRect(1, 2), bmp, CellRect(3, 2)));
    EXPECT_EQ(Cell(2, 2), (std::set<Colour>{0x00FF00, 0x000000}));
    EXPECT_FALSE(test::SamePixels(bmp, CellRect(1, 2), bmp, CellRect(4, 2)));
    EXPECT_FALSE(test::SamePixels(bmp, CellRect(1, 2), bmp, CellRect(5, 2)));
    EXPECT_EQ(Cell(6, 2), (std::set<Colour>{0xFFFFFF, 0x000000})) << "an underlined space shows its line";
}

TEST_F(ScreenTest, HighBytesAreCodePage437Glyphs) {
    QImage shown;
    auto litPixels = [&](int col) {
        int n = 0;
        const QRect r = CellRect(col, 3);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += (shown.pixel(x, y) & 0xFFFFFF) != 0;
        return n;
    };
    const uint8_t bytes[] = {127, 128, 0xB3, 0xC4, 0xDB, 0xE0, 0xFE, 0xC1};
    for (size_t i = 0; i < sizeof bytes; ++i) screen.PutCell(static_cast<int>(i) + 1, 3, bytes[i]);
    shown = picture.Image();
    const int area = picture.Cell().width() * picture.Cell().height();
    for (size_t i = 0; i < sizeof bytes; ++i) EXPECT_GT(litPixels(static_cast<int>(i) + 1), 0) << int(bytes[i]);
    // The full block covers nearly its whole cell; a line covers one band.
    EXPECT_GT(litPixels(5), area * 8 / 10);
    EXPECT_LT(litPixels(4), area / 3);
    // Box lines join their neighbours: one pixel row of the horizontal line
    // is lit from the cell's left edge to its right edge.
    const QRect line = CellRect(4, 3);
    int fullRows = 0;
    for (int y = line.top(); y <= line.bottom(); ++y)
        fullRows += ColoursIn(shown, QRect(line.left(), y, line.width(), 1)) == std::set<Colour>{0xFFFFFF};
    EXPECT_GE(fullRows, 1);
}

// The lit pixels along one edge of a cell, as a pattern of 0 and 1.
std::string EdgePattern(const QImage& shown, const QRect& cell, char edge) {
    std::string out;
    const bool across = edge == 't' || edge == 'b';
    const int n = across ? cell.width() : cell.height();
    for (int i = 0; i < n; ++i) {
        const int x = across ? cell.left() + i : (edge == 'l' ? cell.left() : cell.right());
        const int y = across ? (edge == 't' ? cell.top() : cell.bottom()) : cell.top() + i;
        out.push_back((shown.pixel(x, y) & 0xFFFFFF) != 0 ? '1' : '0');
    }
    return out;
}

// Runs of lit pixels in a pattern.
int Runs(const std::string& pattern) {
    int runs = 0;
    for (size_t i = 0; i < pattern.size(); ++i) runs += pattern[i] == '1' && (i == 0 || pattern[i - 1] == '0');
    return runs;
}

TEST_F(ScreenTest, BoxLinesJoinAcrossCellsAtEverySize) {
    // At every size, and on a display of two (or one and a half) device
    // pixels per pixel, where the lines are drawn at the display's pixels.
    for (const qreal ratio : {1.0, 2.0, 1.5})
        for (int points : {9, 12, 14}) {
            picture.SetFont(MakeScreenFont(points), ScreenCell(points), ratio);
            const auto CellRect = [this](int col, int row) { return DeviceCellRect(col, row); };
            screen.EraseBlock(1, 1, 80, 24);
            // Two horizontal lines side by side: both cells are lit on the edge
            // they share, in the same rows.
            screen.PutCell(10, 10, 0xC4);
            screen.PutCell(11, 10, 0xC4);
            // Every line character and block, on a row of its own.
            for (int ch = 0xB3; ch <= 0xDF; ++ch) screen.PutCell(ch - 0xB3 + 1, 2, static_cast<uint8_t>(ch));
            const QImage shown = picture.Image();
            const std::string shared = EdgePattern(shown, CellRect(10, 10), 'r');
            EXPECT_EQ(Runs(shared), 1) << points << " pt: " << shared;
            // A line is as thick as a pixel of the screen is on the display.
            EXPECT_EQ(std::count(shared.begin(), shared.end(), '1'), qRound(ratio)) << points << " pt: " << shared;
            EXPECT_EQ(EdgePattern(shown, CellRect(11, 10), 'l'), shared) << points;

            // Along each edge a character shows nothing, a single line or a
            // double line, always at the same pixels, and the same on the
            // opposite edge: so any line leaving one cell meets the line of its
            // kind entering the next, and no line ends short of the edge.
            for (const auto& [from, to] : {std::pair{'r', 'l'}, std::pair{'b', 't'}}) {
                std::set<std::string> leaving, entering;
                for (int ch = 0xB3; ch <= 0xDA; ++ch) {
                    leaving.insert(EdgePattern(shown, CellRect(ch - 0xB3 + 1, 2), from));
                    entering.insert(EdgePattern(shown, CellRect(ch - 0xB3 + 1, 2), to));
                }
                EXPECT_EQ(leaving, entering) << points << " pt x" << ratio << ", edge " << from;
                ASSERT_EQ(leaving.size(), 3u) << points << " pt x" << ratio << ", edge " << from;
                std::multiset<int> runs;
                for (const std::string& p : leaving) runs.insert(Runs(p));
                EXPECT_EQ(runs, (std::multiset<int>{0, 1, 2})) << points << " pt x" << ratio << ", edge " << from;
            }
            // The four arms of a cross, the two lines of a double line.
            const QRect cross = CellRect(0xC5 - 0xB3 + 1, 2), twin = CellRect(0xCD - 0xB3 + 1, 2);
            for (char edge : {'l', 'r', 't', 'b'}) EXPECT_EQ(Runs(EdgePattern(shown, cross, edge)), 1) << edge;
            EXPECT_EQ(Runs(EdgePattern(shown, twin, 'l')), 2);
            EXPECT_EQ(Runs(EdgePattern(shown, twin, 't')), 0);
            // Half blocks split the cell between them exactly.
            for (const auto& [a, b] : {std::pair{0xDC, 0xDF}, std::pair{0xDD, 0xDE}}) {
                const QRect ra = CellRect(a - 0xB3 + 1, 2), rb = CellRect(b - 0xB3 + 1, 2);
                int both = 0, either = 0;
                for (int y = 0; y < ra.height(); ++y)
                    for (int x = 0; x < ra.width(); ++x) {
                        const bool la = (shown.pixel(ra.left() + x, ra.top() + y) & 0xFFFFFF) != 0;
                        const bool lb = (shown.pixel(rb.left() + x, rb.top() + y) & 0xFFFFFF) != 0;
                        both += la && lb;
                        either += la || lb;
                    }
                EXPECT_EQ(both, 0) << points << " pt, " << a;
                EXPECT_EQ(either, ra.width() * ra.height()) << points << " pt, " << a;
            }
        }
}

// A row of text on a screen of its own at `ratio` device pixels per pixel.
QImage TextRowAt(int points, qreal ratio, const std::string& text) {
    test::MessageLog messages;
    Screen screen(messages.Fn());
    ScreenPicture picture(screen);
    picture.SetFont(MakeScreenFont(points), ScreenCell(points), ratio);
    screen.EraseBlock(1, 1, 80, 24);
    screen.PutText(1, 1, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    EXPECT_EQ(picture.Cell(), ScreenCell(points)) << "the cell stays in the screen's pixels";
    EXPECT_EQ(picture.PixelSize(), QSize(80 * picture.Cell().width(), 24 * picture.Cell().height()));
    return picture.Image();
}

TEST_F(ScreenTest, GlyphsAreDrawnAtTheDisplaysPixels) {
    // Letters, digits, signs, descenders and accents of the character set.
    const std::string text = "The quick brown fox jumps over a lazy dog; 0123456789 @#$%&*{}<>/|?! gjpqy_\x80\x90\xE1";
    for (int points : {9, 12, 14}) {
        const QImage one = TextRowAt(points, 1.0, text), two = TextRowAt(points, 2.0, text);
        const QSize cell = ScreenCell(points);
        ASSERT_EQ(two.size(), one.size() * 2) << points;
        EXPECT_EQ(two.devicePixelRatio(), 2.0);
        const int cols = static_cast<int>(text.size());
        // Still crisp: every pixel is the text colour or the background.
        EXPECT_EQ(ColoursIn(two, QRect(0, 0, 2 * cols * cell.width(), 2 * cell.height())),
                  (std::set<Colour>{0xFFFFFF, 0x000000}))
            << points;
        // Compared block by block with the picture at one device pixel per
        // pixel: a picture that was merely doubled has every 2 x 2 block in
        // one colour; this one has edges inside the blocks. Brought down to
        // one pixel per block (lit where at least half of it is), it shows
        // the same shapes as the smaller picture: nearly every lit pixel of
        // either has a lit pixel of the other at most one pixel away.
        const int width = cols * cell.width();
        const auto litOne = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < width && y < cell.height() && (one.pixel(x, y) & 0xFFFFFF) != 0;
        };
        const auto litTwo = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= width || y >= cell.height()) return false;
            int lit = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) lit += (two.pixel(2 * x + dx, 2 * y + dy) & 0xFFFFFF) != 0;
            return lit >= 2;
        };
        const auto near = [](const auto& lit, int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (lit(x + dx, y + dy)) return true;
            return false;
        };
        int mixed = 0, blocks = 0, strayTwo = 0, inkTwo = 0, strayOne = 0, inkOne = 0;
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < width; ++x) {
                int lit = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) lit += (two.pixel(2 * x + dx, 2 * y + dy) & 0xFFFFFF) != 0;
                mixed += lit == 1 || lit == 2 || lit == 3;
                blocks += lit > 0;
                if (litTwo(x, y)) {
                    ++inkTwo;
                    strayTwo += !near(litOne, x, y);
                }
                if (litOne(x, y)) {
                    ++inkOne;
                    strayOne += !near(litTwo, x, y);
                }
            }
        EXPECT_GT(mixed, blocks / 4) << points << " pt: edges at the display's pixels";
        EXPECT_LT(strayTwo, inkTwo / 10) << points << " pt: the same shapes";
        EXPECT_LT(strayOne, inkOne / 10) << points << " pt: the same shapes";
        // So it is not the smaller picture doubled.
        EXPECT_NE(two, one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)) << points;
    }
}

TEST_F(ScreenTest, AnotherPixelRatioKeepsWhatTheScreenShows) {
    FillRows();
    screen.ScrollBlock(1, 1, 80, 24, 1);  // the ring turns: row 1 is not at the bitmap's top
    screen.SetPen({.style = kUnderline});
    screen.PutCell(5, 24, 0xC5);
    const QImage before = picture.Image();
    picture.SetPixelRatio(2.0);
    EXPECT_EQ(picture.PixelRatio(), 2.0);
    EXPECT_EQ(picture.Cell(), QSize(8, 12));
    EXPECT_EQ(picture.DeviceCell(), QSize(16, 24));
    EXPECT_EQ(picture.DevicePixelSize(), QSize(1280, 576));
    const QImage dense = picture.Image();
    // Every cell shows the same colours at the new ratio, row by row.
    for (int r = 1; r <= 24; ++r)
        for (int c : {1, 5, 80})
            EXPECT_EQ(ColoursIn(dense, DeviceCellRect(c, r)), ColoursIn(before, CellRect(c, r))) << c << "," << r;
    EXPECT_EQ(screen.RowText(1), std::string(80, 'B'));
    // And back: exactly the picture it was.
    picture.SetPixelRatio(1.0);
    EXPECT_EQ(picture.Image(), before);
    // A new font keeps the ratio.
    picture.SetPixelRatio(2.0);
    picture.SetFont(MakeScreenFont(12), ScreenCell(12));
    EXPECT_EQ(picture.DeviceCell(), QSize(22, 32));
    EXPECT_EQ(picture.PixelSize(), QSize(880, 384));
}

// The ring's turn is the screen's: a new font draws every row where the
// screen has it, with its own text and colours.
TEST_F(ScreenTest, ANewFontShowsEveryRowWhereItWas) {
    FillRows();
    for (int i = 0; i < 5; ++i) screen.ScrollBlock(1, 1, 80, 24, 1);
    picture.SetFont(MakeScreenFont(12), ScreenCell(12));
    // The same, with the font taken first.
    Screen first(messages.Fn());
    ScreenPicture firstPicture(first);
    firstPicture.SetFont(MakeScreenFont(12), ScreenCell(12));
    first.EraseBlock(1, 1, 80, 24);
    FillRows(first);
    for (int i = 0; i < 5; ++i) first.ScrollBlock(1, 1, 80, 24, 1);
    EXPECT_EQ(screen.RowText(1), std::string(80, 'F'));
    EXPECT_EQ(screen.RowText(19), std::string(80, 'X'));
    EXPECT_EQ(screen.RowText(20), std::string(80, ' '));
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(screen.RowText(r), first.RowText(r)) << r;
    EXPECT_EQ(picture.Image(), firstPicture.Image());
}

TEST_F(ScreenTest, MoveCursorClampsAndMinusOneKeeps) {
    struct Row {
        int col, row, wantCol, wantRow;
    };
    const Row rows[] = {
        {0, 0, 1, 1},     {100, 30, 80, 24},         {-1, 5, 40, 5},   {-1, -1, 40, 12}, {-2, 3, 1, 3},
        {80, 24, 80, 24}, {INT_MIN, INT_MAX, 1, 24}, {81, -1, 80, 12},
    };
    for (const Row& r : rows) {
        screen.MoveCursor(40, 12);
        screen.TakeActivity();
        screen.MoveCursor(r.col, r.row);
        EXPECT_EQ(screen.Col(), r.wantCol) << r.col << "," << r.row;
        EXPECT_EQ(screen.Row(), r.wantRow) << r.col << "," << r.row;
        EXPECT_TRUE(screen.TakeActivity());
    }
}

TEST_F(ScreenTest, EraseBlockBlanksExactlyTheBlock) {
    FillRows();
    screen.SetPen({.back = 4, .inverse = true});  // inverse plays no part in erasing
    screen.EraseBlock(5, 2, 10, 3);
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const bool inside = c >= 5 && c <= 10 && r >= 2 && r <= 3;
            EXPECT_EQ(screen.CharAt(c, r), inside ? ' ' : 'A' + r - 1) << c << "," << r;
            if (inside) EXPECT_EQ(Cell(c, r), std::set<Colour>{0x800000});
            else EXPECT_FALSE(Cell(c, r).count(0x800000));
        }
    }
    // A block reaching the pending-wrap column ends at column 80.
    screen.EraseBlock(1, 7, 81, 7);
    EXPECT_EQ(screen.RowText(7), std::string(80, ' '));
    EXPECT_EQ(ColoursIn(picture.Image(), CellRect(1, 7) | CellRect(80, 7)), std::set<Colour>{0x800000});
    EXPECT_EQ(screen.RowText(8), std::string(80, 'H'));
    // One past the last column: an empty block.
    const QImage before = picture.Image();
    const std::string text = AllText();
    screen.EraseBlock(81, 9, 80, 9);
    EXPECT_EQ(AllText(), text);
    EXPECT_EQ(picture.Image(), before);
}

// Erases draw only the cells they change, so what was drawn before must be
// exactly what the records say: after every step the picture is the one a
// new picture of the same screen draws from scratch, and a window that
// copied only the rows each step marked shows it too.
TEST_F(ScreenTest, AfterEveryEraseThePictureIsWhatAFreshOneDraws) {
    const auto text = [](Screen& s, int col, int row, const char* t) {
        s.PutText(col, row, std::span(reinterpret_cast<const uint8_t*>(t), std::strlen(t)));
    };
    const std::vector<std::pair<const char*, std::function<void(Screen&)>>> steps = {
        {"text",
         [&](Screen& s) {
             text(s, 3, 5, "ab");
             text(s, 70, 5, "z");
             text(s, 1, 24, "bottom");
         }},
        {"a reset's clear", [](Screen& s) { s.EraseBlock(1, 1, 80, 24); }},
        {"the clear again", [](Screen& s) { s.EraseBlock(1, 1, 80, 24); }},
        {"a clear in blue",
         [](Screen& s) {
             s.SetPen({.back = 4});
             s.EraseBlock(1, 1, 80, 24);
         }},
        {"black again, over part",
         [](Screen& s) {
             s.SetPen({});
             s.EraseBlock(10, 3, 60, 20);
         }},
        {"underlined spaces and text",
         [&](Screen& s) {
             s.SetPen({.style = kUnderline});
             text(s, 20, 10, "    ");
             s.SetPen({.fore = 2, .back = 1});
             text(s, 30, 10, "text");
             s.SetPen({});
         }},
        {"a row from its first mark on", [](Screen& s) { s.EraseBlock(1, 10, 80, 10); }},
        {"the ring turns over blank rows", [](Screen& s) { s.ScrollBlock(1, 1, 80, 24, 1); }},
        {"and back", [](Screen& s) { s.ScrollBlock(1, 1, 80, 24, -1); }},
        {"part of the screen scrolls",
         [&](Screen& s) {
             text(s, 15, 12, "moved");
             s.ScrollBlock(10, 8, 40, 16, -1);
         }},
        {"everything cleared", [](Screen& s) { s.EraseBlock(1, 1, 80, 24); }},
    };
    QImage window = picture.Image();
    picture.TakeDirty();
    int step = 0;
    for (const auto& [name, change] : steps) {
        change(screen);
        const QRect dirty = picture.DeviceRect(picture.TakeDirty());
        const QImage now = picture.Image();
        for (int y = dirty.top(); !dirty.isEmpty() && y <= dirty.bottom(); ++y)
            std::memcpy(window.scanLine(y), now.constScanLine(y), static_cast<size_t>(now.bytesPerLine()));
        Screen copy = screen;
        ScreenPicture fresh{copy};
        fresh.SetFont(MakeScreenFont(9), ScreenCell(9));
        EXPECT_EQ(now, fresh.Image()) << name;
        EXPECT_EQ(window, fresh.Image()) << name;
        // And the records are what the steps wrote: the top left corner is
        // blue from the blue clear until a scroll down brings a black row.
        const bool blue = ++step >= 4 && step <= 8;
        EXPECT_EQ(Cell(1, 1), std::set<Colour>{blue ? 0x800000u : 0u}) << name;
    }
}

TEST_F(ScreenTest, ScrollUpWholeScreenMovesTextAndColours) {
    FillRows();
    const QImage before = picture.Image();
    screen.SetPen({.back = 2});
    screen.MoveCursor(7, 9);
    screen.ScrollBlock(1, 1, 80, 24, 1);
    for (int r = 1; r <= 23; ++r) {
        EXPECT_EQ(screen.RowText(r), std::string(80, static_cast<char>('A' + r))) << r;
        EXPECT_TRUE(test::SamePixels(picture.Image(), CellRect(1, r) | CellRect(80, r), before,
                                     CellRect(1, r + 1) | CellRect(80, r + 1)))
            << "row " << r << " keeps the colours it was drawn in";
    }
    EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
    EXPECT_EQ(ColoursIn(picture.Image(), CellRect(1, 24) | CellRect(80, 24)), std::set<Colour>{0x008000});
    EXPECT_EQ(screen.Col(), 7);
    EXPECT_EQ(screen.Row(), 9);
}

TEST_F(ScreenTest, WholeScreenScrollsKeepEveryRowInPlace) {
    // However far the screen has scrolled, drawing, erasing and scrolling
    // part of it land on the rows they name.
    for (int scrolls : {1, 13, 23, 24, 37}) {
        screen.ClearText();
        screen.EraseBlock(1, 1, 80, 24);
        for (int i = 0; i < scrolls; ++i) screen.ScrollBlock(1, 1, 80, 24, i % 5 == 4 ? -1 : 1);
        for (int r = 1; r <= 24; ++r) {
            screen.SetPen({.back = r % 8});
            screen.PutCell(1, r, '#');
            screen.EraseBlock(2, r, 80, r);
        }
        screen.SetPen({});
        screen.ScrollBlock(1, 5, 80, 10, -1);
        screen.ScrollBlock(40, 12, 80, 20, 1);
        const QImage shown = picture.Image();
        for (int r = 1; r <= 24; ++r) {
            int source = r;
            if (r >= 6 && r <= 10) source = r - 1;
            const bool blank5 = r == 5;
            EXPECT_EQ(ColoursIn(shown, CellRect(2, r) | CellRect(39, r)),
                      std::set<Colour>{blank5 ? 0 : kPalette[static_cast<size_t>(source % 8)]})
                << scrolls << " scrolls, row " << r;
            int right = r >= 12 && r <= 19 ? r + 1 : r;
            if (r >= 6 && r <= 10) right = r - 1;
            const Colour want = (r == 5 || r == 20) ? 0 : kPalette[static_cast<size_t>(right % 8)];
            EXPECT_EQ(ColoursIn(shown, CellRect(40, r) | CellRect(80, r)), std::set<Colour>{want})
                << scrolls << " scrolls, row " << r;
        }
    }
}

TEST_F(ScreenTest, ScrollDownPartOfTheScreen) {
    FillRows();
    screen.ScrollBlock(1, 5, 80, 10, -1);
    for (int r = 1; r <= 24; ++r) {
        char want = static_cast<char>('A' + r - 1);
        if (r == 5) want = ' ';
        if (r >= 6 && r <= 10) want = static_cast<char>('A' + r - 2);
        EXPECT_EQ(screen.RowText(r), std::string(80, want)) << r;
    }
}

TEST_F(ScreenTest, ScrollOfSomeColumnsLeavesTheRestAlone) {
    FillRows();
    const QImage before = picture.Image();
    screen.ScrollBlock(10, 2, 20, 4, 1);
    EXPECT_EQ(Column(15), "ACD EFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(Column(9), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(Column(21), "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_TRUE(
        test::SamePixels(picture.Image(), CellRect(9, 2) | CellRect(9, 4), before, CellRect(9, 2) | CellRect(9, 4)));
    EXPECT_TRUE(test::SamePixels(picture.Image(), CellRect(10, 2), before, CellRect(10, 3)));
    screen.ScrollBlock(10, 2, 20, 4, -1);
    EXPECT_EQ(Column(15), "A CDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(ScreenTest, OneRowBlockIsBlankedInBothDirections) {
    for (int dir : {1, -1}) {
        FillRows();
        screen.ScrollBlock(3, 7, 5, 7, dir);
        EXPECT_EQ(screen.RowText(7), "GG   " + std::string(75, 'G')) << dir;
        EXPECT_EQ(screen.RowText(6), std::string(80, 'F'));
        EXPECT_EQ(screen.RowText(8), std::string(80, 'H'));
    }
}

TEST_F(ScreenTest, WrongDirectionIsReportedAndMovesNothing) {
    FillRows();
    const QImage before = picture.Image();
    const std::string text = AllText();
    for (int dir : {0, 2, -2, INT_MIN}) screen.ScrollBlock(1, 1, 80, 24, dir);
    EXPECT_EQ(messages.texts, std::vector<std::string>(4, "invalid scroll value (+1,-1 required)"));
    EXPECT_EQ(AllText(), text);
    EXPECT_EQ(picture.Image(), before);
}

TEST_F(ScreenTest, CallsOffTheGridNeverWriteOutsideIt) {
    FillRows();
    screen.SetLastChar(1);
    for (auto [c, r] : {std::pair{0, 1}, {81, 1}, {1, 0}, {1, 25}, {INT_MIN, INT_MAX}}) screen.PutCell(c, r, 'Z');
    EXPECT_EQ(screen.LastChar(), 1);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(screen.RowText(r), std::string(80, static_cast<char>('A' + r - 1)));
    // A block partly below the grid scrolls its part on the grid.
    screen.ScrollBlock(1, 22, 80, 40, 1);
    EXPECT_EQ(screen.RowText(22), std::string(80, 'W'));
    EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
    screen.ScrollBlock(1, 30, 80, 40, 1);
    screen.ScrollBlock(5, 10, 4, 12, 1);
    screen.ScrollBlock(1, 12, 80, 10, -1);
    EXPECT_EQ(screen.RowText(10), std::string(80, 'J'));
    screen.EraseBlock(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(screen.RowText(r), std::string(80, ' '));
    EXPECT_TRUE(messages.texts.empty());
}

// The picture draws only the cells changed since it was last needed: after
// writes of every kind, in colours and styles that differ from what each
// cell showed, drawn a few at a time, it is pixel for pixel the picture of
// every cell drawn afresh.
TEST_F(ScreenTest, DrawingOnlyTheChangedCellsGivesTheWholePicture) {
    FillRows();
    picture.Image();
    uint32_t seed = 12345;
    const auto next = [&](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(n));
    };
    for (int step = 0; step < 400; ++step) {
        screen.SetPen({.fore = next(8), .back = next(8), .style = static_cast<uint8_t>(next(4))});
        const int col = 1 + next(80), row = 1 + next(24);
        switch (next(5)) {
        case 0: {
            const std::string text(static_cast<size_t>(1 + next(30)), static_cast<char>('!' + next(90)));
            screen.PutText(col, row, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
            break;
        }
        case 1: screen.PutCell(col, row, static_cast<uint8_t>('!' + next(200))); break;
        case 2: screen.EraseBlock(col, row, col + next(10), row + next(3)); break;
        case 3: screen.ScrollBlock(col, row, col + next(20), row + 1 + next(5), next(2) ? 1 : -1); break;
        default: screen.ScrollBlock(1, 1, 80, 24, next(2) ? 1 : -1); break;
        }
        if (next(4) != 0) continue;
        const QImage drawn = picture.Image();
        screen.MarkAllChanged();
        ASSERT_EQ(drawn, picture.Image()) << "step " << step;
    }
}

}  // namespace
}  // namespace velmora
