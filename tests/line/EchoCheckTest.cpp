/*
 * Takes EchoCheck through a text's life on a hand-set clock: the text queued, a line released by
 * its offset, shown bytes fed in, the end of sending, then a poll after which a report may be
 * taken. Three tests check what counts as a line come back whole, how much is held meanwhile and
 * how long the last line is waited for. The last one fills EchoReport values by hand and compares
 * the note EchoNote makes of them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/EchoCheck.h"
#include "line/EchoReport.h"
#include "support/Support.h"

namespace velmora {
namespace {

// The span points into the string, so the string must outlive the call that reads it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// One line released, then `shown` in the pieces given, then the text done;
// whether the line came back whole.
bool CameBack(const std::string& line, const std::vector<std::string>& shown) {
    test::ManualClock clock;
    EchoCheck echo(clock);
    echo.Queued(line + "\r");
    echo.Released(0, line);
    for (const std::string& piece : shown) echo.Shown(Bytes(piece));
    echo.Sent();
    echo.Poll(clock.now, false);
    const std::optional<EchoReport> r = echo.TakeReport();
    // A missing report is recorded as a failure but does not leave the function, so the return
    // still has to test r before reading it.
    EXPECT_TRUE(r);
    return r && r->different.empty();
}

TEST(EchoCheck, ALineIsWholeWhenItsBytesAppearAsOneRunLettersInEitherCase) {
    struct Row {
        const char* what;
        std::string line;
        std::vector<std::string> shown;
        bool whole;
    };
    // Only the letters A to Z fold: [ and { lie 32 apart like a letter's two cases, as do bytes E9
    // and C9, yet neither pair matches. A mismatch must keep a start that overlaps it: in
    // abcabcabd the sixth byte breaks abcabd after five matches, but the abc just shown already
    // begins the run that completes it.
    const Row rows[] = {
        {"as sent", "10 PRINT", {"10 PRINT"}, true},
        {"split over many pieces", "10 PRINT", {"1", "0 P", "RI", "NT\r\n"}, true},
        {"within a prompt and a line break", "10 PRINT", {"> 10 PRINT\r\nREADY"}, true},
        {"in upper case", "10 print \"hi\"", {"10 PRINT \"HI\""}, true},
        {"in lower case", "10 PRINT", {"10 print"}, true},
        {"a byte above 127 only as itself", "A\xE9", {"a\xC9"}, false},
        {"a byte above 127 as itself", "A\xE9", {"a\xE9"}, true},
        {"a non-letter folded is not a match", "[x]", {"{x}"}, false},
        {"cut short", "10 PRINT", {"10 PRIN"}, false},
        {"broken by a line break", "10 PRINT", {"10 PR\r\nINT"}, false},
        {"one byte dropped", "10 PRINT", {"10 PRNT"}, false},
        {"after a false start that overlaps it", "aab", {"aaab"}, true},
        {"after a false start in pieces", "abcabd", {"abcab", "cabd"}, true},
        {"nothing shown", "10 PRINT", {}, false},
        {"an empty line needs nothing", "", {}, true},
    };
    for (const Row& r : rows) EXPECT_EQ(CameBack(r.line, r.shown), r.whole) << r.what;
}

TEST(EchoCheck, WhatItHoldsForALineIsAFewTimesTheLineWhateverTheBoardSends) {
    test::ManualClock clock;
    EchoCheck echo(clock);
    const std::string line(200, 'a');
    echo.Queued(line + "\r" + "b\r");
    echo.Released(0, line);
    // The board sends a megabyte of almost the line, never the whole of it.
    std::string almost = line;
    // Each pass matches 199 bytes and breaks on the last, so the line stays awaited while the
    // bound of 1200 bytes below is tested.
    almost.back() = 'c';
    for (int i = 0; i < 50; ++i) echo.Shown(Bytes(almost));
    EXPECT_LE(echo.HeldBytes(), 6 * line.size());
    // The offset counts the carriage return: 200 bytes and one more put the second line at 201.
    echo.Released(line.size() + 1, "b");
    EXPECT_LE(echo.HeldBytes(), 2 * EchoCheck::kSmallLine) << "a short line after a long one holds little";
}

TEST(EchoCheck, TheLastLineWaitsForTheBoardsQuietOrTwoSecondsAtMost) {
    struct Row {
        const char* what;
        int quietFor;  // ms the board has been quiet at the poll
        int sinceEnd;  // ms since the text's last byte went
        bool seen;     // whether the line came back already
        bool reported;
    };
    // Quiet from before the text's last byte does not count: after 5000 ms of silence a line sent
    // kQuietMs ago still waits, and one millisecond more ends the wait. At kLastLineMs even a
    // board that keeps sending is waited for no longer, and a line already seen whole needs no
    // wait.
    const Row rows[] = {
        {"just sent", 5000, 0, false, false},
        {"the echo window not yet over", 5000, EchoCheck::kQuietMs, false, false},
        {"quiet since it went", 5000, EchoCheck::kQuietMs + 1, false, true},
        {"the board still answering", 10, 1000, false, false},
        {"the board never quiet", 0, EchoCheck::kLastLineMs, false, true},
        {"seen whole already", 0, 0, true, true},
    };
    for (const Row& r : rows) {
        test::ManualClock clock;
        EchoCheck echo(clock);
        echo.Queued("10 A\r");
        echo.Released(0, "10 A");
        if (r.seen) echo.Shown(Bytes("10 A"));
        echo.Sent();
        ASSERT_TRUE(echo.Ending()) << r.what;
        clock.now += static_cast<uint32_t>(r.sinceEnd);
        echo.Poll(clock.now - static_cast<uint32_t>(r.quietFor), true);
        EXPECT_EQ(echo.TakeReport().has_value(), r.reported) << r.what;
        EXPECT_EQ(echo.Listening(), !r.reported) << r.what;
    }
}

TEST(EchoCheck, TheNoteSaysWhatTheBoardMadeOfTheText) {
    const auto report = [](size_t lines, size_t sent, bool stopped, bool nothing, std::vector<size_t> numbers) {
        EchoReport r;
        r.lines = lines;
        r.sent = sent;
        r.stopped = stopped;
        r.echoesNothing = nothing;
        for (const size_t n : numbers) r.different.push_back({n, "x"});
        return r;
    };
    struct Row {
        EchoReport report;
        std::string note;
    };
    // At most four numbers are named, so twelve lines give four and 8 more. With echoesNothing
    // set, lines listed as different go unmentioned. A stopped text is judged on the lines sent,
    // and with none sent the note says nothing of the echo.
    const Row rows[] = {
        {report(480, 480, false, false, {}), "Sent 480 lines; the board echoed every one."},
        {report(1, 1, false, false, {}), "Sent 1 line; the board echoed it."},
        {report(480, 480, false, false, {14, 15, 97, 98, 100, 101, 102, 103, 104, 105, 106, 107}),
         "Sent 480 lines; 12 came back different: lines 14, 15, 97, 98 and 8 more."},
        {report(480, 480, false, false, {14}), "Sent 480 lines; 1 came back different: line 14."},
        {report(480, 480, false, false, {14, 15}), "Sent 480 lines; 2 came back different: lines 14 and 15."},
        {report(480, 480, false, false, {14, 15, 97, 98}),
         "Sent 480 lines; 4 came back different: lines 14, 15, 97 and 98."},
        {report(480, 480, false, false, {1, 2, 3, 4, 5}),
         "Sent 480 lines; 5 came back different: lines 1, 2, 3, 4 and 1 more."},
        {report(480, 480, false, true, {1, 2}),
         "Sent 480 lines; the board echoes nothing, so whether it took them is not known."},
        {report(480, 120, true, false, {}), "Sending stopped after 120 of 480 lines. The board echoed every one."},
        {report(480, 120, true, false, {7, 120}),
         "Sending stopped after 120 of 480 lines. 2 came back different: lines 7 and 120."},
        {report(480, 120, true, true, {}),
         "Sending stopped after 120 of 480 lines. The board echoes nothing, so whether it took them is not known."},
        {report(480, 0, true, false, {}), "Sending stopped after 0 of 480 lines."},
    };
    for (const Row& r : rows) EXPECT_EQ(EchoNote(r.report), r.note);
}

}  // namespace
}  // namespace velmora
