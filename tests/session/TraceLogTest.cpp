#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "base/CodePage437.h"
#include "session/TraceLog.h"
#include "session/Terminal.h"
#include "support/Support.h"
#include "ui/CommandWindow.h"

namespace velmora {
namespace {

TEST(TraceLog, OneNumberingForAllTagsAndNothingWhileHidden) {
    TraceLog t;
    t.TraceLine(TraceLog::kPassEsc, "[2J");  // hidden: no line, no number
    EXPECT_TRUE(t.Lines().empty());
    EXPECT_EQ(t.TraceCount(), 0);
    t.SetVisible(true);
    t.TraceLine(TraceLog::kPassEsc, "[2J");
    t.TraceLine(TraceLog::kFailEsc, "[?");
    t.SetVisible(false);
    t.TraceLine(TraceLog::kPassDle, "CLEAR");
    t.TraceSeparator();  // separators go in hidden or not
    t.SetVisible(true);
    t.TraceLine(TraceLog::kPassDle, "LINE 0 0 9 9");
    t.TraceLine(TraceLog::kFailDle, "BOGUS\x1B");
    const std::vector<std::string> want = {
        "000001  PASS: <ESC>[2J",          "000002  FAIL: <ESC>[?",        "++++++++++++++++++++++++",
        "000003  PASS: <DLE>LINE 0 0 9 9", "000004  FAIL: <DLE>BOGUS\x1B",
    };
    EXPECT_EQ(t.Lines(), want);
}

TEST(TraceLog, KeepsTheLast999NumberedLinesPlusSeparators) {
    TraceLog t;
    t.TraceSeparator();
    t.SetVisible(true);
    for (int i = 1; i <= 999; ++i) t.TraceLine(TraceLog::kPassEsc, "x");
    EXPECT_EQ(t.Lines().size(), 1000u);
    EXPECT_EQ(t.Lines().front(), TraceLog::kSeparator);
    // The thousandth numbered line removes the oldest line, the separator.
    t.TraceLine(TraceLog::kPassEsc, "x");
    EXPECT_EQ(t.Lines().size(), 1000u);
    EXPECT_EQ(t.Lines().front(), "000001  PASS: <ESC>x");
    t.TraceLine(TraceLog::kPassEsc, "x");
    EXPECT_EQ(t.Lines().size(), 1000u);
    EXPECT_EQ(t.Lines().front(), "000002  PASS: <ESC>x");
    EXPECT_EQ(t.Lines().back(), "001001  PASS: <ESC>x");
    // A separator added past the cap stays until it is the oldest.
    t.TraceSeparator();
    EXPECT_EQ(t.Lines().size(), 1001u);
    for (int i = 0; i < 1000; ++i) t.TraceLine(TraceLog::kPassEsc, "y");
    EXPECT_EQ(t.Lines().front(), TraceLog::kSeparator);
    t.TraceLine(TraceLog::kPassEsc, "y");
    EXPECT_EQ(t.Lines().front(), "001002  PASS: <ESC>y");
    EXPECT_EQ(t.Lines().size(), 1001u);
}

TEST(TraceLog, TheNumberWrapsAfter999999) {
    TraceLog t;
    t.SetVisible(true);
    t.SetTraceCount(999998);
    for (const char* want : {"999999  PASS: <ESC>m", "000000  PASS: <ESC>m", "000001  PASS: <ESC>m"}) {
        t.TraceLine(TraceLog::kPassEsc, "m");
        EXPECT_EQ(t.Lines().back(), want);
        EXPECT_EQ(t.Lines().size(), 1u) << "past the cap each line replaces the oldest";
    }
    EXPECT_EQ(t.TraceCount(), 1000001);
    t.SetTraceCount(2147483647);  // no overflow past the 32-bit range
    t.TraceLine(TraceLog::kPassEsc, "m");
    EXPECT_EQ(t.Lines().back(), "483648  PASS: <ESC>m");
}

TEST(TraceLog, AHugeSequenceIsListedByItsStartAndLength) {
    TraceLog t;
    t.SetVisible(true);
    t.TraceLine(TraceLog::kFailEsc, "[" + std::string(10 << 20, '9'));
    EXPECT_EQ(t.Lines().back(), "000001  FAIL: <ESC>[" + std::string(4095, '9') + " ... (10485761 bytes)");
}

// Each line reads back as it was traced, whatever its tag and however long
// its text, across the cap and while separators make the list grow.
TEST(TraceLog, LinesReadBackAsTracedAtAnyLength) {
    const std::string otherTag = "TAG: ";  // not one of the interpreters' own
    const std::string_view tags[] = {TraceLog::kPassEsc, TraceLog::kFailDle, otherTag};
    const size_t lengths[] = {
        0, 1, 3, 4, 7, 8, 15, 16, 17, 30, 31, 36, 37, 200, TraceLog::kMaxText, TraceLog::kMaxText + 1};
    TraceLog t;
    t.SetVisible(true);
    std::vector<std::string> all;  // every line traced, oldest first
    int64_t number = 0;
    size_t most = 0;
    for (int round = 0; round < 120; ++round) {
        for (const std::string_view tag : tags) {
            for (const size_t n : lengths) {
                std::string text(n, static_cast<char>('a' + (round + n) % 26));
                if (n > 2) text[1] = '\x1B';  // bytes kept as they came, controls too
                t.TraceLine(tag, text);
                char num[8];
                std::snprintf(num, sizeof num, "%06d", static_cast<int>(++number % 1000000));
                std::string line = std::string(num) + "  " + std::string(tag) + text.substr(0, TraceLog::kMaxText);
                if (n > TraceLog::kMaxText) line += " ... (" + std::to_string(n) + " bytes)";
                all.push_back(line);
            }
        }
        // Separators, so that past the cap the list still grows and its
        // storage moves with lines in it.
        for (int i = 0; i < 10; ++i) {
            t.TraceSeparator();
            all.emplace_back(TraceLog::kSeparator);
        }
        // The oldest lines went, one for each numbered line past the cap.
        const auto drops = static_cast<std::ptrdiff_t>(std::max<int64_t>(0, number - TraceLog::kLineCap));
        const std::vector<std::string> want(all.begin() + drops, all.end());
        ASSERT_EQ(t.Lines(), want) << "round " << round;
        EXPECT_EQ(t.Removed(), static_cast<uint64_t>(drops));
        EXPECT_EQ(t.Added(), all.size());
        most = std::max(most, want.size());
        // The window's form of a line is the line with its controls named.
        for (size_t i = 0; i < t.LineCount(); i += 41) {
            std::string shown = "x";
            t.AppendVisibleLine(i, shown);
            EXPECT_EQ(shown, "x" + VisibleTraceText(want[i])) << i;
        }
    }
    EXPECT_GT(most, 2048u) << "the list grew well past the cap";
}

// Colour text as a board sends it: a colour every 10 characters, a step
// back that rewrites four of them bold, a move up and down, resets, and now
// and then a sequence the terminal rejects. With each byte stream, what the
// trace must list for it: tag and text, in order.
struct ColourTraffic {
    std::string bytes;
    std::vector<std::string> traced;
};

ColourTraffic ColourText(int lines, int first) {
    ColourTraffic t;
    const auto seq = [&t](std::string_view bytes, std::string_view traced, bool passes) {
        t.bytes += bytes;
        t.traced.push_back(std::string(passes ? TraceLog::kPassEsc : TraceLog::kFailEsc) + std::string(traced));
    };
    // Rejected ones: what is traced ends at the character that failed it;
    // what follows that is plain text.
    const std::pair<const char*, const char*> rejected[] = {{"\x1B[?25h", "[?"},
                                                            {"\x1B[5H", "[5H"},
                                                            {"\x1B"
                                                             "c",
                                                             "c"},
                                                            {"\x1B[12\x1B[H", "[12\x1B"},
                                                            {"\x1B\x1B", "\x1B"}};
    for (int l = first; l < first + lines; ++l) {
        for (int c = 0; c < 80; ++c) {
            if (c % 10 == 0) {
                const std::string colour = "[3" + std::to_string((l + c / 10) % 8) + "m";
                seq("\x1B" + colour, colour, true);
            }
            t.bytes.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
            if (c == 43) {
                seq("\x1B[4D", "[4D", true);
                const std::string bold = "[1;3" + std::to_string((l + 3) % 8) + "m";
                seq("\x1B" + bold, bold, true);
                for (int k = 40; k < 44; ++k) t.bytes.push_back(static_cast<char>(33 + (l * 7 + k) % 94));
                seq("\x1B[0m", "[0m", true);
            }
        }
        if (l % 4 == 0) {
            seq("\x1B[A", "[A", true);
            seq("\x1B[B", "[B", true);
        }
        if (l % 7 == 0) {
            const auto& [bytes, traced] = rejected[static_cast<size_t>(l / 7) % std::size(rejected)];
            seq(bytes, traced, false);
        }
        if (l % 9 == 0) {
            seq("\x1B"
                "7",
                "7", true);
            seq("\x1B"
                "8",
                "8", true);
        }
        seq("\x1B[0m", "[0m", true);
        t.bytes += "\r\n";
    }
    return t;
}

// The trace is exact whether the command window was shown after colour
// text went by hidden or is shown while it flows: while it is hidden no
// sequence leaves a line or takes a number, while it is shown every one is
// listed in order, numbered on from the last number shown. The bytes come
// in pieces of all sizes, so that sequences lie whole in a piece or are
// split across two; the screen ends as it does with the bytes taken one at
// a time.
TEST(TraceLog, ColourTextIsListedExactlyWhileShownAndNotAtAllWhileHidden) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term(clock, bell, messages.Fn());
    CommandWindow window(term.Trace());
    Terminal oneByOne(clock, bell, messages.Fn());
    const size_t pieces[] = {1, 2, 3, 5, 8, 13, 64, 700, 4096};
    size_t next = 0;
    const auto receive = [&](const std::string& bytes) {
        for (size_t at = 0; at < bytes.size(); next = (next + 1) % std::size(pieces)) {
            const size_t n = std::min(pieces[next], bytes.size() - at);
            term.Receive(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n);
            // As the main window has it do after each tick.
            if (window.isVisible()) window.Follow();
            QCoreApplication::processEvents();
            at += n;
        }
        for (const char c : bytes) {
            const auto b = static_cast<uint8_t>(c);
            oneByOne.Receive(&b, 1);
        }
    };
    const auto windowText = [&window] {
        window.Refresh();
        return window.TraceView()->toPlainText();
    };
    const auto expected = [](const std::vector<std::string>& traced) {
        std::vector<std::string> lines;
        for (const std::string& t : traced) {
            char number[8];
            std::snprintf(number, sizeof number, "%06d", static_cast<int>(lines.size() + 1));
            lines.push_back(number + std::string("  ") + t);
        }
        return lines;
    };
    const auto shownAs = [](const std::vector<std::string>& lines) {
        QStringList shown;
        for (const std::string& l : lines) shown << DecodeCp437(VisibleTraceText(l));
        return shown.join('\n');
    };

    // Hidden from the start: nothing is listed or counted.
    const ColourTraffic before = ColourText(300, 0);
    receive(before.bytes);
    EXPECT_EQ(term.Trace().TraceCount(), 0);
    EXPECT_EQ(term.Trace().LineCount(), 0u);
    window.show();
    ASSERT_TRUE(term.Trace().Visible());
    EXPECT_EQ(windowText(), QString());

    // Shown while it flows: every sequence, from 000001 on.
    const ColourTraffic shown = ColourText(30, 300);
    receive(shown.bytes);
    std::vector<std::string> want = expected(shown.traced);
    EXPECT_EQ(term.Trace().Lines(), want);
    EXPECT_EQ(windowText(), shownAs(want));

    // Hidden again: no line and no gap in the numbers.
    window.hide();
    ASSERT_FALSE(term.Trace().Visible());
    const ColourTraffic hidden = ColourText(300, 330);
    receive(hidden.bytes);
    EXPECT_EQ(term.Trace().TraceCount(), static_cast<int64_t>(want.size()));
    window.show();
    EXPECT_EQ(windowText(), shownAs(want)) << "what was listed stays";

    const ColourTraffic again = ColourText(30, 630);
    receive(again.bytes);
    std::vector<std::string> traced = shown.traced;
    traced.insert(traced.end(), again.traced.begin(), again.traced.end());
    want = expected(traced);
    ASSERT_LT(want.size(), static_cast<size_t>(TraceLog::kLineCap)) << "every line is still kept";
    EXPECT_EQ(term.Trace().Lines(), want);
    EXPECT_EQ(windowText(), shownAs(want));

    // The screen is what the bytes make of it, however they came.
    EXPECT_EQ(term.Picture().Image(), oneByOne.Picture().Image());
    EXPECT_EQ(term.Screen().Col(), oneByOne.Screen().Col());
    EXPECT_EQ(term.Screen().Row(), oneByOne.Screen().Row());
    for (int row = 1; row <= Screen::Rows; ++row)
        EXPECT_EQ(term.Screen().RowText(row), oneByOne.Screen().RowText(row)) << row;
}

TEST(TraceLog, ControlBytesAreShownByName) {
    EXPECT_EQ(VisibleTraceText("000001  FAIL: <ESC>[12\x1B"), "000001  FAIL: <ESC>[12<ESC>");
    EXPECT_EQ(VisibleTraceText(std::string("a\rb\nc\td\x10"
                                           "e\x01\x1F\x7F\xC4",
                                           13)),
              "a<CR>b<LF>c<TAB>d<DLE>e<x01><x1F>\x7F\xC4");
    EXPECT_EQ(VisibleTraceText(std::string("\0", 1)), "<x00>");
}

}  // namespace
}  // namespace velmora
