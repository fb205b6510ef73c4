/*
 * Checks how the terminal picks DLE commands out of the received bytes, from reading numbers
 * through drawing to the size query answer. A command runs from DLE (0x10) to a carriage return;
 * one that passes yields no text and makes the next line feed vanish, while one that fails comes
 * back byte for byte as text. The tests push bytes straight into the filter, then look at the
 * returned text, the last trace line and the pixels of the graphics layer. The last two tests use
 * a pseudo-terminal instead, because there the answer leaves through the port. The skip-line-feed
 * flag outlives a command, so tests that depend on it set it first or follow it step by step.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QProcess>
#include <QTemporaryDir>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <cstring>

#include "support/Pty.h"
#include "support/Support.h"
#include "session/Terminal.h"

namespace velmora {
namespace {

class CommandFilterTest : public ::testing::Test {
protected:
    CommandFilterTest() : term(clock, bell, messages.Fn()) { term.Trace().SetVisible(true); }
    // Collects what the filter hands on for each byte; an empty result means that everything was
    // consumed. The cast keeps bytes above 0x7F from turning negative where char is signed.
    std::string Feed(std::string_view bytes) {
        std::string out;
        for (const char c : bytes) out += term.ReceivePath().Commands().CommandFilter(static_cast<uint8_t>(c));
        return out;
    }
    // Cuts the first 8 characters, a six-digit number and two spaces, so that tests need not count
    // entries. A shorter line would make substr throw.
    std::string LastTrace() const { return term.Trace().Lines().empty() ? "" : term.Trace().Lines().back().substr(8); }
    Colour At(int x, int y) const { return FromQRgb(term.Layer().Bitmap().pixel(x, y)); }

    // The clock, bell and message log must stay declared ahead of the terminal: members are built
    // in declaration order and the terminal's constructor takes all three. In the same way the
    // layer reference has to follow the terminal.
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term;
    GraphicsLayer& g = term.Layer();
};

TEST_F(CommandFilterTest, Parameters) {
    struct Row {
        const char* token;
        bool ok;
        int32_t value;
    };
    // Accepted values lose their fraction towards zero and then keep their low 32 bits: 4294967306
    // is 2^32 + 10 and gives 10, and 2147483648 wraps to INT_MIN. The limit is the 64-bit range,
    // so 9223372036854775807 gives -1 while 1e19 fails. 9007199254740993 is 2^53 + 1 and must give
    // 1; read through a double it would round to 2^53 and give 0.
    const Row rows[] = {
        {"10", true, 10},
        {"-7", true, -7},
        {"+5", true, 5},
        {"2.9", true, 2},
        {"-2.9", true, -2},
        {"1e2", true, 100},
        {"1E+2", true, 100},
        {"5.", true, 5},
        {".5", true, 0},
        {"4294967306", true, 10},
        {"2147483648", true, INT_MIN},
        {"-9223372036854775808", true, 0},
        {"1e19", false, 0},
        {"9.3e18", false, 0},
        {"x", false, 0},
        {"10x", false, 0},
        {"1.5.2", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e400", false, 0},
        {"-", false, 0},
        {"9223372036854775807", true, -1},
        {"-9223372036854775809", false, 0},
        {"9007199254740993", true, 1},
        {"4294967297.9999999", true, 1},
        {"", false, 0},
        {"\xC4", false, 0},
        {"007", true, 7},
        {"-0", true, 0},
        {"+", false, 0},
        {"999999999999999999", true, -1486618625},
        {"-999999999999999999", true, 1486618625},
        {"1000000000000000000", true, -1486618624},
        // Decimal only: no hexadecimal forms, infinities or NaNs.
        {"0x10", false, 0},
        {"0X1A", false, 0},
        {"0x1p3", false, 0},
        {"0x.8p1", false, 0},
        {"-0x10", false, 0},
        {"0x", false, 0},
        {"infinity", false, 0},
        {"-INF", false, 0},
        {"NaN", false, 0},
        {"nan(1)", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"e5", false, 0},
        {".", false, 0},
        {"-.e1", false, 0},
        {"1.e2", true, 100},
        {"-.5e1", true, -5},
        {"2e-1", true, 0},
        // The bytes next to the digits, and signs that are not one sign.
        {"1/", false, 0},
        {"/1", false, 0},
        {"1:", false, 0},
        {":", false, 0},
        {"--5", false, 0},
        {"+-5", false, 0},
        {"5-", false, 0},
        {"+007", true, 7},
        {"0", true, 0},
        {"-000000000000000001", true, -1},
        {"+0000000000000000010", true, 10},
    };
    for (const Row& r : rows) {
        // A start value that no row expects, so a parser that reports success without storing a
        // result is noticed.
        int32_t v = 12345;
        EXPECT_EQ(CommandInterpreter::ParseParam(r.token, v), r.ok) << r.token;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.token;
        }
    }
}

// LC_NUMERIC set to German, which writes decimal commas, for the life of
// the object. The system's German locale when it has one; otherwise one
// compiled from the locale sources (Debian's locales package) into a folder
// of the test's own and found through LOCPATH, so the test does not depend
// on which locales the machine has generated.
class GermanNumbers {
public:
    // Tries the installed locale first and compiles one only if that fails. Problems end up in the
    // error text instead of being thrown, so the test has to check it before relying on decimal
    // commas.
    GermanNumbers() {
        const char* old = getenv("LOCPATH");
        // Copied at once, since a later setenv may invalidate the pointer from getenv, and before
        // the first return, since the destructor restores it on every path.
        if (old != nullptr) oldLocpath_ = old;
        if (setlocale(LC_NUMERIC, kName) != nullptr) return;
        if (!dir_.isValid()) {
            error_ = "no temporary folder";
            return;
        }
        QProcess localedef;
        // Puts the tool's warnings and errors into the same stream as its output, so the message
        // built from readAll below includes them.
        localedef.setProcessChannelMode(QProcess::MergedChannels);
        localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", dir_.filePath(kName)});
        // The limit is in milliseconds, so two minutes. The result is also false when the program
        // could not be started.
        if (!localedef.waitForFinished(120000)) {
            error_ = "localedef did not run: " + localedef.errorString().toStdString();
            return;
        }
        // localedef exits 1 when it only warned; what counts is whether the
        // locale loads.
        setenv("LOCPATH", dir_.path().toLocal8Bit().constData(), 1);
        // The same name is tried again because LOCPATH now points to the folder that holds the
        // compiled locale.
        if (setlocale(LC_NUMERIC, kName) == nullptr)
            error_ = "localedef made no loadable locale (is the locales package installed?): " +
                     localedef.readAll().toStdString();
    }
    // Locale and environment belong to the whole process, so later tests would see decimal commas
    // if this were left out. The body runs before the members are destroyed, so the locale is
    // switched away before the temporary folder is deleted.
    ~GermanNumbers() {
        setlocale(LC_NUMERIC, "C");
        if (oldLocpath_) {
            setenv("LOCPATH", oldLocpath_->c_str(), 1);
        } else {
            unsetenv("LOCPATH");
        }
    }
    // A copy would restore the process-wide settings a second time, possibly while the other
    // object still needs them.
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;

    // Empty once the locale is in force.
    const std::string& Error() const { return error_; }

private:
    static constexpr const char* kName = "de_DE.UTF-8";
    QTemporaryDir dir_;
    // Empty when LOCPATH was not set at all, which the destructor must tell apart from a variable
    // set to an empty string.
    std::optional<std::string> oldLocpath_;
    std::string error_;
};

TEST_F(CommandFilterTest, ParametersIgnoreTheLocale) {
    // A locale that writes decimal commas changes nothing.
    GermanNumbers german;
    // Both assertions end the test early, because the rows below prove nothing unless a decimal
    // comma is really in force.
    ASSERT_EQ(german.Error(), "");
    ASSERT_STREQ(localeconv()->decimal_point, ",") << "the locale in force writes no decimal commas";
    struct Row {
        const char* token;
        bool ok;
        int32_t value;
    };
    // A parser that followed the locale would fail both ways here: it would stop at the point in
    // 7.9 and accept 7,9.
    const Row rows[] = {{"7.9", true, 7}, {"-2.5e1", true, -25}, {"7,9", false, 0}, {"1,5e1", false, 0}};
    for (const Row& r : rows) {
        int32_t v = 12345;
        EXPECT_EQ(CommandInterpreter::ParseParam(r.token, v), r.ok) << r.token;
        if (r.ok) {
            EXPECT_EQ(v, r.value) << r.token;
        }
    }
}

TEST_F(CommandFilterTest, CommandsPassOrComeOutAsText) {
    struct Row {
        std::string input;
        bool passes;
        std::string trace;  // the traced text after the tag
    };
    // The name may be one letter or the full word in either case, but LINES is refused. Commas,
    // semicolons, tabs and control characters separate parameters; the name itself needs a
    // separator, so P10 20 fails. Too few numbers fail, while extra ones are ignored, even x in P
    // 10 20 x. A second DLE inside a command does not start a new one. Some literals are split
    // because a hex escape would otherwise swallow a following B, C, D, E, F or digit.
    const Row rows[] = {
        {"\x10\r", false, ""},
        {"\x10l 0 0 10 10\r", true, "l 0 0 10 10"},
        {"\x10line 0 0 10 10\r", true, "line 0 0 10 10"},
        {"\x10Line,0;0 10 10\r", true, "Line,0;0 10 10"},
        {"\x10 L\t0,,;0\x01\x0b"
         "10 10 \r",
         true,
         " L\t0,,;0\x01\x0b"
         "10 10 "},
        {"\x10LINES 0 0 1 1\r", false, "LINES 0 0 1 1"},
        {"\x10"
         "B 1 2\r",
         false, "B 1 2"},
        {"\x10"
         "E\r",
         false, "E"},
        {"\x10"
         "5\r",
         false, "5"},
        {"\x10P10 20\r", false, "P10 20"},
        {"\x10P 10\r", false, "P 10"},
        {"\x10P 10 x\r", false, "P 10 x"},
        {"\x10P 10 20 x\r", true, "P 10 20 x"},
        {"\x10P 1e19 0\r", false, "P 1e19 0"},
        {"\x10P 0x10 5\r", false, "P 0x10 5"},
        {"\x10P 0X1p3 5\r", false, "P 0X1p3 5"},
        {"\x10P 5 0x.8p1\r", false, "P 5 0x.8p1"},
        {"\x10L 1 2\x10M 3 4\r", false, "L 1 2\x10M 3 4"},
        {"\x10moveto 5 5\r", true, "moveto 5 5"},
        {"\x10"
         "drawto 6 6\r",
         true, "drawto 6 6"},
        {"\x10"
         "clear 0 0 1 1\r",
         true, "clear 0 0 1 1"},
        {"\x10"
         "fill 300 300\r",
         true, "fill 300 300"},
        {"\x10"
         "scroll 0 0 5 5 1 1\r",
         true, "scroll 0 0 5 5 1 1"},
        {"\x10"
         "arc 0 0 9 9 0 90\r",
         true, "arc 0 0 9 9 0 90"},
        {"\x10"
         "ink 1 2 3 4\r",
         true, "ink 1 2 3 4"},
        {"\x10?\r", true, "?"},
        {"\x10??\r", false, "??"},
    };
    for (const Row& r : rows) {
        // Cleared for each row, so that the flag found afterwards was set by this command and not
        // by the row before.
        term.ReceivePath().Commands().SetSkipLF(false);
        EXPECT_EQ(Feed(r.input), r.passes ? "" : r.input) << r.trace;
        EXPECT_EQ(LastTrace(), std::string(r.passes ? "PASS: <DLE>" : "FAIL: <DLE>") + r.trace);
        EXPECT_EQ(term.ReceivePath().Commands().SkippingLF(), r.passes) << r.trace;
        EXPECT_FALSE(term.ReceivePath().Commands().InCommand());
        // A failure leaves a pending line-feed skip as it was.
        term.ReceivePath().Commands().SetSkipLF(true);
        // The same input runs again with the flag already set. No row contains a line feed, so
        // nothing in the input can use the flag up.
        EXPECT_EQ(Feed(r.input), r.passes ? "" : r.input) << r.trace;
        EXPECT_TRUE(term.ReceivePath().Commands().SkippingLF()) << r.trace;
    }
}

TEST_F(CommandFilterTest, CommandsDraw) {
    // Hexadecimal forms are no numbers: nothing is plotted, not at (16, 5), not at (0, 5).
    Feed("\x10P 0x10 5\r\x10P 0x1p3 5\r");
    EXPECT_EQ(test::ColoursIn(g.Bitmap(), g.Bitmap().rect()), std::set<Colour>{0});
    // Colour parts keep their low 8 bits: 256 becomes 0 and -1 becomes 255, which leaves pure
    // green. The last number is the pen width.
    Feed("\x10INK 256 -1 0 3\r");
    EXPECT_EQ(g.PenColour(), 0x00FF00u);
    EXPECT_EQ(g.PenWidth(), 3);
    // Fractions are cut, so 2.9 5.9 plots at (2, 5), and 1e2 is column 100.
    Feed("\x10I 255 255 255 1\r\x10P 2.9 5.9\r\x10p 1e2 5\r");
    EXPECT_EQ(At(2, 5), 0xFFFFFFu);
    EXPECT_EQ(At(100, 5), 0xFFFFFFu);
    Feed("\x10L 0 20 9 20\r");
    EXPECT_EQ(At(5, 20), 0xFFFFFFu);
    Feed("\x10M 0 30\r\x10"
         "D 9 30\r");
    EXPECT_EQ(At(5, 30), 0xFFFFFFu);
    // The last two numbers are the shift in x and y, here 0 and 1. The dot at (2, 5) moves along
    // with the line, to (2, 6).
    Feed("\x10S 0 0 99 99 0 1\r");
    EXPECT_EQ(At(5, 31), 0xFFFFFFu) << "the line at row 30 moved down one";
    EXPECT_EQ(At(5, 30), 0u);
    EXPECT_EQ(At(2, 6), 0xFFFFFFu);
    Feed("\x10"
         "C 0 0 100 100\r");
    EXPECT_EQ(At(5, 31), 0u);
    // A colour set before a font change stays.
    term.Relayout(12);
    EXPECT_EQ(g.PenColour(), 0xFFFFFFu);
}

// The flag stays set through plain text and through a failed command until a line feed arrives. In
// the last case that line feed sits between the two numbers of P 2 2; once it is taken the command
// reads P 22, has one number too few and fails.
TEST_F(CommandFilterTest, TheLineFeedAfterAPassingCommandIsSwallowedWhereverItComes) {
    EXPECT_EQ(Feed("\x10P 1 1\r"), "");
    EXPECT_EQ(Feed("abc"), "abc");
    EXPECT_EQ(Feed("\x10"
                   "B\r"),
              "\x10"
              "B\r");
    EXPECT_EQ(Feed("\r\n\n"), "\r\n") << "the first LF is taken, the next shown";
    // Two passes in a row swallow one LF.
    EXPECT_EQ(Feed("\x10P 1 1\r\x10P 2 2\r\n\n"), "\n");
    // Even in the middle of a later command, where it would have separated.
    EXPECT_EQ(Feed("\x10P 1 1\r\x10P 2\n2\r"), "\x10P 22\r");
}

TEST_F(CommandFilterTest, ACommandWithoutItsCarriageReturnIsBounded) {
    const std::string runaway = "\x10" + std::string(5000, 'x');
    const std::string out = Feed(runaway);
    EXPECT_EQ(out.size(), runaway.size()) << "nothing swallowed for ever";
    EXPECT_EQ(out, runaway);
    EXPECT_FALSE(term.ReceivePath().Commands().InCommand());
    // The trace shows where collecting stopped: DLE and 4095 characters, 4096 bytes in all. The
    // other 905 went through as plain text.
    EXPECT_EQ(LastTrace(), "FAIL: <DLE>" + std::string(4095, 'x'));
}

TEST_F(CommandFilterTest, ExtremeParametersFinish) {
    const char* v[] = {"-2147483648", "2147483647", "0", "-1", "4294967295", "1e18"};
    for (const char* cmd : {"L", "C", "S", "A", "P", "F", "M", "D", "I"})
        for (const char* a : v)
            for (const char* b : v) {
                // Six parameters are enough for each of the nine commands, so every line must pass
                // and return nothing. With 4294967295 wrapping to -1 and 1e18 to -1486618624, the
                // corners and offsets include huge, negative and reversed ones.
                const std::string line = std::string("\x10") + cmd + " " + a + " " + b + " " + b + " " + a + " " + a +
                                         " " + b + "\r";
                EXPECT_EQ(Feed(line), "") << line;
            }
    EXPECT_EQ(g.Bitmap().size(), term.Picture().PixelSize());
}

class SizeQueryTest : public CommandFilterTest {
protected:
    // The queued text is left unsent on purpose: it shows whether an answer went through the
    // outgoing queue or around it.
    void SetUp() override {
        term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
        ASSERT_TRUE(term.Port().Connected());
        term.Outgoing().Append("queued");
    }
    // As a member of the derived class it is created after the terminal and destroyed before it.
    test::Pty pty;
};

TEST_F(SizeQueryTest, TheSizeQueryIsWrittenAtOnce) {
    // The layer is 80 x 24 cells of 8 x 12 pixels at 9 points, and of the
    // same proportion at the larger sizes.
    struct Row {
        int points;
        const char* answer;
    };
    // Each answer is 80 cell widths by 24 cell heights: 880 / 80 = 11 and 384 / 24 = 16 at 12
    // points, 13 by 19 at 14. The return to 9 points shows that nothing is kept from the larger
    // sizes.
    const Row rows[] = {{9, "640, 288\r"}, {12, "880, 384\r"}, {14, "1040, 456\r"}, {9, "640, 288\r"}};
    for (const Row& r : rows) {
        term.Relayout(r.points);
        for (const char c : std::string("\x10?\r"))
            term.ReceivePath().Commands().CommandFilter(static_cast<uint8_t>(c));
        // Before any tick writes the outgoing text.
        EXPECT_EQ(pty.TakeAtLeast(std::strlen(r.answer), 10000), r.answer) << r.points;
        EXPECT_EQ(term.Outgoing().Text(), "queued");
    }
}

TEST_F(SizeQueryTest, TheSizeQueryIsAnsweredAheadOfQueuedText) {
    pty.Send("\x10?\r\nok");
    // The tick must find the query, however slow the kernel is to hand it
    // to the port's reader.
    for (int i = 0; i < 20000 && !term.Port().Waiting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above gives up after 20000 waits of a millisecond, so a port that never receives
    // anything fails here instead of hanging the test.
    ASSERT_TRUE(term.Port().Waiting());
    // One tick has to do both jobs: read the query and answer it, then write the queued text. The
    // 6 added to the expected length below is the length of that text.
    term.Pump().Tick();
    const std::string size = "640, 288\r";
    EXPECT_EQ(pty.TakeAtLeast(size.size() + 6, 10000), size + "queued");
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 3), "ok ") << "the LF after the query was swallowed";
    EXPECT_EQ(term.Screen().Row(), 1);
}

}  // namespace
}  // namespace velmora
