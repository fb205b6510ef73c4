// A paced text is followed through the board's echo: once it is done (or
// stopped) the terminal knows which lines the board showed back whole. The
// boards here are the test's own, each answering through a real pty in
// step with the terminal's clock.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "session/Terminal.h"
#include "support/Pty.h"
#include "support/ScriptedBoard.h"
#include "support/Support.h"

namespace velmora {
namespace {

using test::ScriptedBoard;

const std::string kSettings = "baud=115200 parity=n data=8 stop=1";

// Twelve lines of a listing, the fifth one empty.
std::string Listing() {
    std::string text;
    for (int n = 1; n <= 12; ++n)
        text += n == 5 ? "\r" : std::to_string(n * 10) + " print \"line " + std::to_string(n) + "\"\r";
    return text;
}

// Echoes each byte as it comes, and a line break after each line.
std::string EchoAll(ScriptedBoard&, const std::string& got, uint32_t) {
    std::string out;
    for (const char c : got) out += c == '\r' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// Echoes each byte, then stores each line that is not empty for 100 ms in
// silence, dropping whatever arrives meanwhile, as a UART without flow
// control does; a line break says it is done.
struct StoringBoard {
    bool storing = false;
    uint32_t until = 0;
    std::string line;
    std::string operator()(ScriptedBoard&, const std::string& got, uint32_t now) {
        std::string out;
        if (storing && static_cast<int32_t>(now - until) >= 0) {
            storing = false;
            out += "\r\n";
        }
        if (storing) return out;  // all of it lost
        for (const char c : got) {
            if (c != '\r') {
                line += c;
                out += c;
            } else if (line.empty()) {
                out += "\r\n";
            } else {
                line.clear();
                storing = true;
                until = now + 100;
                break;  // what came behind the CR is lost too
            }
        }
        return out;
    }
};

struct Outcome {
    std::optional<EchoReport> report;
    std::vector<std::string> messages;
    std::string received;
};

Outcome Send(const std::string& text, ScriptedBoard::Script script) {
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    test::Pty pty;
    Terminal term(clock, bell, messages.Fn());
    term.OpenPort(pty.Path(), kSettings);
    EXPECT_TRUE(term.Port().Connected());
    EXPECT_TRUE(term.QueueForSending(text));
    ScriptedBoard board(term, clock, pty, text, std::move(script), [&] { term.Tick(); });
    Outcome run;
    for (int step = 0; step < 5000 && !run.report; ++step) {
        board.Step();
        run.report = term.TakeEchoReport();
    }
    EXPECT_FALSE(term.Echo().Listening());
    EXPECT_FALSE(term.TakeEchoReport()) << "one report for one text";
    run.messages = messages.texts;
    run.received = board.Received();
    return run;
}

std::vector<size_t> Numbers(const EchoReport& r) {
    std::vector<size_t> out;
    for (const DifferentLine& d : r.different) out.push_back(d.number);
    return out;
}

TEST(EchoSend, EachBoardsEchoIsJudgedLineByLine) {
    struct Row {
        std::string what;
        ScriptedBoard::Script board;
        std::vector<size_t> different;
        bool echoesNothing;
        std::string note;
    };
    const Row rows[] = {
        {"a board that echoes everything", EchoAll, {}, false, "Sent 12 lines; the board echoed every one."},
        {"a board that drops what comes while it stores",
         StoringBoard{},
         // 1 is echoed and stored for 100 ms; 2 goes after 60 ms of quiet and
         // 3 soon after it (the board said nothing of 2), both while 1 is
         // stored, and are lost. 4 goes 60 ms after the line break that
         // ends the storing, is echoed, and 5 and 6 are lost; so on, in
         // threes. 5 is empty and needs no check.
         {2, 3, 6, 8, 9, 11, 12},
         false,
         "Sent 12 lines; 7 came back different: lines 2, 3, 6, 8 and 3 more."},
        {"a board that echoes nothing, only a prompt",
         [](ScriptedBoard&, const std::string& got, uint32_t) {
             return got.empty() ? std::string() : std::string("\r\n> ");
         },
         {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12},
         true,
         "Sent 12 lines; the board echoes nothing, so whether it took them is not known."},
        {"a board that echoes in upper case",
         [](ScriptedBoard& b, const std::string& got, uint32_t now) {
             std::string out = EchoAll(b, got, now);
             for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return out;
         },
         {},
         false,
         "Sent 12 lines; the board echoed every one."},
        {"a board that colours each echo between prompts",
         [](ScriptedBoard&, const std::string& got, uint32_t) {
             if (got.empty()) return std::string();
             return "\x1b[32m" + got.substr(0, got.size() - 1) + "\x1b[0m\r\n\x1b[1;33mREADY\x1b[0m\r\n> ";
         },
         {},
         false,
         "Sent 12 lines; the board echoed every one."},
        {"a board that echoes each line cut short",
         [](ScriptedBoard&, const std::string& got, uint32_t) {
             return got.size() > 2 ? got.substr(0, got.size() - 2) + "\r\n" : got;
         },
         {1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12},
         false,
         "Sent 12 lines; 11 came back different: lines 1, 2, 3, 4 and 7 more."},
    };
    for (const Row& r : rows) {
        const Outcome run = Send(Listing(), r.board);
        ASSERT_TRUE(run.report) << r.what;
        EXPECT_EQ(run.received, Listing()) << r.what << ": what is sent does not change";
        EXPECT_EQ(run.report->lines, 12u) << r.what;
        EXPECT_EQ(run.report->sent, 12u) << r.what;
        EXPECT_FALSE(run.report->stopped) << r.what;
        EXPECT_EQ(Numbers(*run.report), r.different) << r.what;
        EXPECT_EQ(run.report->echoesNothing, r.echoesNothing) << r.what;
        EXPECT_EQ(EchoNote(*run.report), r.note) << r.what;
        EXPECT_TRUE(run.messages.empty()) << r.what;
    }
}

TEST(EchoSend, ADifferentLineIsListedWithItsNumberAndFirstFortyBytes) {
    const std::string long1 = "10 PRINT \"" + std::string(60, 'x') + "\"";
    const std::string text = "10 A\r" + long1 + "\r30 C\r";
    // The second line is echoed with one byte changed.
    const Outcome run = Send(text, [](ScriptedBoard& b, const std::string& got, uint32_t now) {
        std::string out = EchoAll(b, got, now);
        if (got.size() > 40) out[30] = 'y';
        return out;
    });
    ASSERT_TRUE(run.report);
    ASSERT_EQ(run.report->different.size(), 1u);
    EXPECT_EQ(run.report->different[0].number, 2u);
    EXPECT_EQ(run.report->different[0].start, long1.substr(0, 40));
    EXPECT_EQ(DifferentLinesText(*run.report), "2: " + long1.substr(0, 40) + "\n");
}

TEST(EchoSend, AStopHalfWayReportsTheLinesThatWent) {
    struct Row {
        std::string what;
        ScriptedBoard::Script board;
        std::vector<std::string> messages;
        size_t sent;
        std::vector<size_t> different;
        std::string note;
    };
    const Row rows[] = {
        {"Alt+Z while the sixth line's echo is still to come",
         [](ScriptedBoard& b, const std::string& got, uint32_t now) {
             if (b.LinesReceived() == 6 && !got.empty()) b.Cancel();
             return EchoAll(b, got, now);
         },
         {},
         6,
         {},
         "Sending stopped after 6 of 12 lines. The board echoed every one."},
        {"the board goes away as the sixth line reaches it",
         [](ScriptedBoard& b, const std::string& got, uint32_t now) {
             if (b.LinesReceived() < 6) return EchoAll(b, got, now);
             b.GoAway();
             return std::string();
         },
         {"Serial I/O error: ReadFile failed\r(5)  Input/output error\rThe device was unplugged or reset: connect "
          "again once it is back.\r6 lines of the text were not sent."},
         6,
         {6},
         "Sending stopped after 6 of 12 lines. 1 came back different: line 6."},
    };
    for (const Row& r : rows) {
        const Outcome run = Send(Listing(), r.board);
        ASSERT_TRUE(run.report) << r.what;
        EXPECT_TRUE(run.report->stopped) << r.what;
        EXPECT_EQ(run.report->lines, 12u) << r.what;
        EXPECT_EQ(run.report->sent, r.sent) << r.what;
        EXPECT_EQ(Numbers(*run.report), r.different) << r.what;
        EXPECT_EQ(EchoNote(*run.report), r.note) << r.what;
        EXPECT_EQ(run.messages, r.messages) << r.what << ": the line's message stays as it is";
    }
}

}  // namespace
}  // namespace velmora
