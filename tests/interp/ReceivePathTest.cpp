#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Support.h"
#include "interp/PortWriter.h"
#include "interp/ReceivePath.h"
#include "interp/ShownTextLog.h"
#include "interp/TraceSink.h"
#include "graphics/GraphicsLayer.h"
#include "screen/Screen.h"
#include "screen/ScreenFont.h"

namespace velmora {
namespace {

// The receive path on its own: a screen, a layer and recorders for what it
// traces, answers and shows, with no session around it and no font.
class ReceivePathTest : public ::testing::Test, private TraceSink, private PortWriter, private ShownTextLog {
protected:
    ReceivePathTest() : screen(messages.Fn()), path(screen, layer, *this, *this, bell, *this) {
        // The screen needs no font; the layer is the size of the screen at
        // 9 points, which the size query reports.
        screen.ClearText();
        const QSize cell = ScreenCell(9);
        layer.Resize({Screen::Cols * cell.width(), Screen::Rows * cell.height()}, 1.0);
    }
    void Receive(std::string_view bytes) {
        path.Receive({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    }

    test::MessageLog messages;
    test::RecordingBell bell;
    Screen screen;
    GraphicsLayer layer;
    ReceivePath path;
    std::vector<std::string> traced;
    std::string answered, shown;

private:
    void TraceLine(std::string_view tag, std::string_view text) override {
        traced.push_back(std::string(tag) + std::string(text));
    }
    void Queue(std::string_view bytes) override { answered += bytes; }
    void WriteNow(std::string_view bytes) override { answered += bytes; }
    void Shown(std::span<const uint8_t> bytes) override { shown.append(bytes.begin(), bytes.end()); }
};

// Rows: bytes in -> what is shown as text, what is traced, what is answered,
// the same whether the bytes come whole or a byte at a time.
TEST_F(ReceivePathTest, BytesInGiveTextTraceAndAnswers) {
    struct Row {
        const char* name;
        std::string in, shown;
        size_t traced;
        std::string answered;
    };
    const Row rows[] = {
        {"plain text", "Hello\r\n", "Hello\r\n", 0, ""},
        {"a colour between words", "a\x1b[31mb", "ab", 1, ""},
        {"a rejected sequence is shown, less its ESC", "\x1b[9q", "[9q", 1, ""},
        {"a graphics command leaves no text", "x\x10PLOT 1 2\r\ny", "xy", 1, ""},
        {"the size query and ENQ are answered", "\x10?\r\x05", "", 1, "640, 288\r\x06"},
        {"control codes among text, the bell and ENQ not shown",
         "ab\x07"
         "c\td\x08"
         "e\r\nf\x05"
         "g",
         "abc\td\x08"
         "e\r\nfg",
         0, "\x06"},
        {"text, sequences and codes one after another",
         "1\x1b[1m2\r\n\x1b[A3\x1b[0m\x05"
         "4",
         "12\r\n34", 3, "\x06"},
        {"a rejected sequence holding a DLE starts a command",
         "a\x1b\x10"
         "PLOT 1 2\r\nb",
         "ab", 2, ""},
        {"a sequence cut off at the end", "x\x1b[3", "x", 0, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const bool whole : {true, false}) {
            path.Reset();
            traced.clear();
            answered.clear();
            shown.clear();
            if (whole) Receive(r.in);
            else
                for (const char c : r.in) Receive(std::string_view(&c, 1));
            EXPECT_EQ(shown, r.shown) << (whole ? "whole" : "a byte at a time");
            EXPECT_EQ(traced.size(), r.traced);
            EXPECT_EQ(answered, r.answered);
        }
    }
}

// A piece ends before the command after the first few, so that the pump
// looks at its clock between costly commands; text alone is never cut.
TEST_F(ReceivePathTest, APieceEndsAfterAFewGraphicsCommands) {
    const std::string fill = "\x10"
                             "FILL 1 1\r";
    struct Row {
        const char* name;
        std::string bytes;
        size_t end;
    };
    const Row rows[] = {
        {"text alone", std::string(300, 'a'), 300},
        {"as many commands as a piece holds", "ab" + fill + fill, 2 + 2 * fill.size()},
        {"one more starts the next piece", "ab" + fill + fill + fill + "z", 2 + 2 * fill.size()},
    };
    static_assert(ReceivePath::kCommandsPerPiece == 2, "the rows count two commands a piece");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(path.PieceEnd({reinterpret_cast<const uint8_t*>(r.bytes.data()), r.bytes.size()}), r.end);
    }
}

}  // namespace
}  // namespace velmora
