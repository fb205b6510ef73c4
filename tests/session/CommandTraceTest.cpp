#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "session/CommandTrace.h"

namespace velmora {
namespace {

TEST(CommandTrace, OneNumberingForAllTagsAndNothingWhileHidden) {
    CommandTrace t;
    t.TraceLine(CommandTrace::kPassEsc, "[2J");  // hidden: no line, no number
    EXPECT_TRUE(t.Lines().empty());
    EXPECT_EQ(t.TraceCount, 0);
    t.Visible = true;
    t.TraceLine(CommandTrace::kPassEsc, "[2J");
    t.TraceLine(CommandTrace::kFailEsc, "[?");
    t.Visible = false;
    t.TraceLine(CommandTrace::kPassDle, "CLEAR");
    t.TraceSeparator();  // separators go in hidden or not
    t.Visible = true;
    t.TraceLine(CommandTrace::kPassDle, "LINE 0 0 9 9");
    t.TraceLine(CommandTrace::kFailDle, "BOGUS\x1B");
    const std::vector<std::string> want = {
        "000001  PASS: <ESC>[2J",        "000002  FAIL: <ESC>[?", "++++++++++++++++++++++++",
        "000003  PASS: <DLE>LINE 0 0 9 9", "000004  FAIL: <DLE>BOGUS\x1B",
    };
    EXPECT_EQ(t.Lines(), want);
}

TEST(CommandTrace, KeepsTheLast999NumberedLinesPlusSeparators) {
    CommandTrace t;
    t.TraceSeparator();
    t.Visible = true;
    for (int i = 1; i <= 999; ++i) t.TraceLine(CommandTrace::kPassEsc, "x");
    EXPECT_EQ(t.Lines().size(), 1000u);
    EXPECT_EQ(t.Lines().front(), CommandTrace::kSeparator);
    // The thousandth numbered line removes the oldest line, the separator.
    t.TraceLine(CommandTrace::kPassEsc, "x");
    EXPECT_EQ(t.Lines().size(), 1000u);
    EXPECT_EQ(t.Lines().front(), "000001  PASS: <ESC>x");
    t.TraceLine(CommandTrace::kPassEsc, "x");
    EXPECT_EQ(t.Lines().size(), 1000u);
    EXPECT_EQ(t.Lines().front(), "000002  PASS: <ESC>x");
    EXPECT_EQ(t.Lines().back(), "001001  PASS: <ESC>x");
    // A separator added past the cap stays until it is the oldest.
    t.TraceSeparator();
    EXPECT_EQ(t.Lines().size(), 1001u);
    for (int i = 0; i < 1000; ++i) t.TraceLine(CommandTrace::kPassEsc, "y");
    EXPECT_EQ(t.Lines().front(), CommandTrace::kSeparator);
    t.TraceLine(CommandTrace::kPassEsc, "y");
    EXPECT_EQ(t.Lines().front(), "001002  PASS: <ESC>y");
    EXPECT_EQ(t.Lines().size(), 1001u);
}

TEST(CommandTrace, TheNumberWrapsAfter999999) {
    CommandTrace t;
    t.Visible = true;
    t.TraceCount = 999998;
    for (const char* want : {"999999  PASS: <ESC>m", "000000  PASS: <ESC>m", "000001  PASS: <ESC>m"}) {
        t.TraceLine(CommandTrace::kPassEsc, "m");
        EXPECT_EQ(t.Lines().back(), want);
        EXPECT_EQ(t.Lines().size(), 1u) << "past the cap each line replaces the oldest";
    }
    EXPECT_EQ(t.TraceCount, 1000001);
    t.TraceCount = 2147483647;  // no overflow past the 32-bit range
    t.TraceLine(CommandTrace::kPassEsc, "m");
    EXPECT_EQ(t.Lines().back(), "483648  PASS: <ESC>m");
}

TEST(CommandTrace, AHugeSequenceIsListedByItsStartAndLength) {
    CommandTrace t;
    t.Visible = true;
    t.TraceLine(CommandTrace::kFailEsc, "[" + std::string(10 << 20, '9'));
    EXPECT_EQ(t.Lines().back(), "000001  FAIL: <ESC>[" + std::string(4095, '9') + " ... (10485761 bytes)");
}

// Each line reads back as it was traced, whatever its tag and however long
// its text, across the cap and while separators make the list grow.
TEST(CommandTrace, LinesReadBackAsTracedAtAnyLength) {
    const std::string otherTag = "TAG: ";  // not one of the interpreters' own
    const std::string_view tags[] = {CommandTrace::kPassEsc, CommandTrace::kFailDle, otherTag};
    const size_t lengths[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 30, 31, 36, 37, 200, CommandTrace::kMaxText,
                              CommandTrace::kMaxText + 1};
    CommandTrace t;
    t.Visible = true;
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
                std::string line = std::string(num) + "  " + std::string(tag) + text.substr(0, CommandTrace::kMaxText);
                if (n > CommandTrace::kMaxText) line += " ... (" + std::to_string(n) + " bytes)";
                all.push_back(line);
            }
        }
        // Separators, so that past the cap the list still grows and its
        // storage moves with lines in it.
        for (int i = 0; i < 10; ++i) {
            t.TraceSeparator();
            all.emplace_back(CommandTrace::kSeparator);
        }
        // The oldest lines went, one for each numbered line past the cap.
        const auto drops = static_cast<std::ptrdiff_t>(std::max<int64_t>(0, number - CommandTrace::kLineCap));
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

TEST(CommandTrace, ControlBytesAreShownByName) {
    EXPECT_EQ(VisibleTraceText("000001  FAIL: <ESC>[12\x1B"), "000001  FAIL: <ESC>[12<ESC>");
    EXPECT_EQ(VisibleTraceText(std::string("a\rb\nc\td\x10" "e\x01\x1F\x7F\xC4", 13)),
              "a<CR>b<LF>c<TAB>d<DLE>e<x01><x1F>\x7F\xC4");
    EXPECT_EQ(VisibleTraceText(std::string("\0", 1)), "<x00>");
}

}  // namespace
}  // namespace velmora
