#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "support/Support.h"
#include "session/Terminal.h"

namespace velmora {
namespace {

class CharOutputTest : public ::testing::Test {
protected:
    CharOutputTest() : term(clock, bell, messages.Fn()) {}
    void Show(std::string_view bytes) {
        for (const char c : bytes) term.ReceivePath().Output().DisplayChar(static_cast<uint8_t>(c));
    }
    void At(int col, int row) { test::PlaceCursor(term.Screen(), col, row); }
    std::string ReadFile(const QString& path) {
        std::ifstream in(path.toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal term;
    Screen& s = term.Screen();
    const ScreenPicture& picture = term.Picture();
};

TEST_F(CharOutputTest, ControlCodesAndPrintables) {
    struct Row {
        int col, row;
        uint8_t ch;
        int wantCol, wantRow;
        bool drawn, activity;
    };
    const Row rows[] = {
        {10, 5, 'x', 11, 5, true, true},  {10, 5, 127, 11, 5, true, true},  {10, 5, 200, 11, 5, true, true},
        {10, 5, 254, 11, 5, true, true},  {10, 4, 8, 9, 4, false, true},    // BS moves left, erases nothing
        {1, 4, 8, 1, 4, false, true},                                       // BS in column 1
        {81, 4, 8, 80, 4, false, true},                                     // BS from the pending wrap
        {10, 5, 13, 1, 5, false, true},                                     // CR only
        {81, 5, 13, 1, 5, false, true},   {10, 5, 10, 10, 6, false, true},  // LF keeps the column
        {81, 5, 10, 81, 6, false, true},                                    // and the pending wrap
        {10, 5, 5, 10, 5, false, false},                                    // ENQ
        {10, 5, 7, 10, 5, false, false},                                    // BEL
        {10, 5, 27, 10, 5, false, false},                                   // ESC typed with no port open
        {10, 5, 0, 10, 5, false, false},  {10, 5, 12, 10, 5, false, false}, {10, 5, 31, 10, 5, false, false},
    };
    for (const Row& r : rows) {
        s.ClearText();
        s.EraseBlock(1, 1, 80, 24);
        for (int c = 1; c <= 80; ++c) s.PutCell(c, 4, 'w');  // something a BS might wrongly erase
        s.ClearText();
        At(r.col, r.row);
        s.TakeActivity();
        const QImage before = picture.Image();
        Show(std::string(1, static_cast<char>(r.ch)));
        EXPECT_EQ(picture.Image() == before, !r.drawn)
            << "pixels change only where a character is drawn: " << int(r.ch);
        const int code = r.ch;
        EXPECT_EQ(s.Col(), r.wantCol) << code;
        EXPECT_EQ(s.Row(), r.wantRow) << code;
        EXPECT_EQ(s.LastChar(), r.ch) << code;
        EXPECT_EQ(s.TakeActivity(), r.activity) << code;
        std::string row(80, ' ');
        if (r.drawn) row[static_cast<size_t>(r.col - 1)] = static_cast<char>(r.ch);
        EXPECT_EQ(s.RowText(r.row), row) << code;
    }
}

TEST_F(CharOutputTest, PendingWrapAtTheRightMargin) {
    for (int row : {5, 24}) {
        s.ClearText();
        s.EraseBlock(1, 1, 80, 24);
        Show("\x1B");  // nothing of it reaches the screen
        At(1, row);
        Show("top");
        At(1, row);
        const std::string line(80, '=');
        Show(line);
        EXPECT_EQ(s.Col(), 81);
        EXPECT_EQ(s.Row(), row);
        EXPECT_EQ(s.RowText(row), line);
        Show("#");
        if (row == 24) {
            // The whole screen went up one row to make room.
            EXPECT_EQ(s.RowText(23), line);
            EXPECT_EQ(s.RowText(24), "#" + std::string(79, ' '));
            EXPECT_EQ(s.Row(), 24);
        } else {
            EXPECT_EQ(s.RowText(row), line);
            EXPECT_EQ(s.RowText(row + 1), "#" + std::string(79, ' '));
            EXPECT_EQ(s.Row(), row + 1);
        }
        EXPECT_EQ(s.Col(), 2);
    }
}

TEST_F(CharOutputTest, LineFeedOnTheLastRowScrollsTheWholeScreen) {
    At(1, 1);
    Show("first");
    At(1, 24);
    Show("last\r\n");
    EXPECT_EQ(s.RowText(23).substr(0, 4), "last");
    EXPECT_EQ(s.RowText(24), std::string(80, ' '));
    EXPECT_EQ(s.RowText(1), std::string(80, ' ')) << "row 1 scrolled away";
    EXPECT_EQ(s.Col(), 1);
    EXPECT_EQ(s.Row(), 24);
}

TEST_F(CharOutputTest, TabWritesSpacesToTheNextStop) {
    struct Row {
        int from, to;
    };
    for (const Row r : {Row{1, 9}, Row{8, 9}, Row{9, 17}, Row{75, 81}, Row{81, 81}}) {
        s.ClearText();
        std::string marks(80, '.');
        for (int c = 1; c <= 80; ++c) s.PutCell(c, 3, '.');
        At(r.from, 3);
        s.SetLastChar(0);
        Show("\t");
        EXPECT_EQ(s.Col(), r.to) << r.from;
        for (int c = r.from; c < r.to && c <= 80; ++c) marks[static_cast<size_t>(c - 1)] = ' ';
        EXPECT_EQ(s.RowText(3), marks) << r.from;
        EXPECT_EQ(s.RowText(4), std::string(80, ' '));
        // The last space written, or the TAB itself where none was.
        EXPECT_EQ(s.LastChar(), r.from == 81 ? 9 : 32) << r.from;
        EXPECT_TRUE(s.TakeActivity());
    }
}

TEST_F(CharOutputTest, EnqIsAnsweredAndBellSoundsWithoutDrawing) {
    At(3, 3);
    const QImage before = picture.Image();
    Show("\x05\x07\x05");
    EXPECT_EQ(term.Outgoing().Text(), "\x06\x06");
    EXPECT_EQ((bell.beeps), (std::vector<std::pair<int, int>>{{440, 250}}));
    EXPECT_EQ(picture.Image(), before);
    EXPECT_EQ(s.Col(), 3);
}

TEST_F(CharOutputTest, LogGetsWhatIsShownAndNotBellOrEnq) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(term.Log().Open(path.toStdString()));
    Show("AB\r\n\x07\x05\t\x01"
         "\xC4");
    EXPECT_TRUE(term.Log().Logging());
    EXPECT_EQ(ReadFile(path), "") << "bytes wait in the 128-byte block";
    term.Log().Close();
    EXPECT_EQ(ReadFile(path), "AB\r\n\t\xC4");
}

// A log that cannot be written stops, and says so once with the system's
// reason; the screen goes on.
TEST_F(CharOutputTest, AFullDiskStopsLoggingAndSaysWhyOnce) {
    QTemporaryDir dir;
    test::FileSizeLimit full(0);
    const std::string path = dir.filePath(QStringLiteral("full.log")).toStdString();
    ASSERT_TRUE(term.Log().Open(path));
    const std::string text(300, 'q');
    Show(text.substr(0, 128));
    EXPECT_TRUE(term.Log().Logging()) << "nothing written yet";
    EXPECT_TRUE(messages.texts.empty());
    Show("r");
    EXPECT_FALSE(term.Log().Logging());
    EXPECT_FALSE(term.Log().IsOpen());
    EXPECT_EQ(messages.texts, std::vector<std::string>{
                                  "Logging stopped: File too large. What was written before stays in " + path + "."});
    At(1, 10);
    Show("still here" + text);
    EXPECT_EQ(s.RowText(10).substr(0, 10), "still here");
    EXPECT_EQ(messages.texts.size(), 1u) << "said once";
}

// The pump hands plain text to the screen, and the middle of a command to
// the command interpreter, in runs. Whatever the runs and wherever a fetch
// ends, the screen, the layer, the cursor, the log and the command trace
// must be what a byte at a time down the chain gives.
TEST(ReceiveInRuns, ShowsWhatAByteAtATimeShows) {
    std::string stream = "first line\r\n";
    stream += std::string(200, 'w') + "\r\n";                        // wraps twice
    stream += "\x1B[5;70Hred?\x1B[31mRED across the margin\x1B[0m";  // wrap in colour
    stream += "\x1B[7minverse\x1B[27m \xB0\xB1\xB2\xDB\x7F\t|tab";
    // Controls at every offset of a long run, behind bytes above 127.
    for (int k = 0; k < 40; ++k)
        stream += std::string(static_cast<size_t>(k), static_cast<char>('a' + k % 26)) + "\xE9\xFF" +
                  (k % 2 ? "\t" : "\b");
    stream += "\r\n";
    // Sequences just short of the length limit, at it, and with a control,
    // a second ESC or a two-character one where the final would be.
    for (const size_t digits :
         {EscInterpreter::kMaxSequence - 4, EscInterpreter::kMaxSequence - 3, EscInterpreter::kMaxSequence - 2})
        stream += "\x1B[" + std::string(digits, '1') + "m*";
    stream += "\x1B[12\r\x1B[3\x1B[1m\x1B"
              "7\x1B"
              "8\x1B\x1B[32m#\x1B[0m\r\n";
    stream += "\x10L 0 0 200 100\r\nafter a command\r\n";   // LF swallowed
    stream += "\x10P 5 5\rtext right behind it\nnext\r\n";  // still waiting for its LF
    stream += "\x1B[1;1Hhalf an escape \x1B[";              // cut in the middle
    stream += "3;3Hdone\x1B[12;80HX then the pending wrap" + std::string(79, '.') + "\r\n";
    for (int l = 0; l < 30; ++l) stream += "scrolling " + std::to_string(l) + std::string(75, '=') + "\r\n";
    // Commands collected in pieces: an escape sequence in the middle of one,
    // a swallowed LF inside the next, a second DLE, a failure, one that
    // reaches the length limit, and a line command after each.
    stream += "\x10L 10 \x1B[2J20 90 60\r\x10M 5\n 6\rnot yet\n\x10L 1 2\x10M 3 4\r\n";
    stream += "\x10" + std::string(CommandInterpreter::kMaxCommand + 10, 'q') + "\r\n";
    stream += "\x10" + std::string(CommandInterpreter::kMaxCommand - 2, ' ') + "\r\n\x10line 0,50;199 60\r\n";
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());

    QTemporaryDir dir;
    test::ManualClock clock;
    test::RecordingBell bell;
    test::MessageLog messages;
    Terminal one(clock, bell, messages.Fn());
    one.Trace().SetVisible(true);
    ASSERT_TRUE(one.Log().Open(dir.filePath(QStringLiteral("one.txt")).toStdString()));
    // The reference: each byte down the chain by hand, escape interpreter,
    // command interpreter, character output, as if there were no runs.
    for (const char b : stream) {
        for (const char e : one.ReceivePath().Escapes().EscFilter(static_cast<uint8_t>(b)))
            for (const char c : one.ReceivePath().Commands().CommandFilter(static_cast<uint8_t>(e)))
                one.ReceivePath().Output().DisplayChar(static_cast<uint8_t>(c));
    }
    one.Log().Close();

    for (const size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{64}, stream.size()}) {
        SCOPED_TRACE(piece);
        Terminal runs(clock, bell, messages.Fn());
        runs.Trace().SetVisible(true);
        const QString log = dir.filePath(QStringLiteral("runs%1.txt").arg(piece));
        ASSERT_TRUE(runs.Log().Open(log.toStdString()));
        for (size_t at = 0; at < stream.size(); at += piece)
            runs.Receive(bytes + at, std::min(piece, stream.size() - at));
        runs.Log().Close();

        for (int row = 1; row <= Screen::Rows; ++row)
            EXPECT_EQ(runs.Screen().RowText(row), one.Screen().RowText(row)) << row;
        EXPECT_EQ(runs.Picture().Image(), one.Picture().Image());
        EXPECT_EQ(runs.Layer().Bitmap(), one.Layer().Bitmap());
        EXPECT_EQ(runs.Screen().Col(), one.Screen().Col());
        EXPECT_EQ(runs.Screen().Row(), one.Screen().Row());
        EXPECT_EQ(runs.Screen().LastChar(), one.Screen().LastChar());
        EXPECT_TRUE(runs.Screen().Pen() == one.Screen().Pen());
        EXPECT_EQ(runs.Trace().Lines(), one.Trace().Lines());
        EXPECT_EQ(runs.ReceivePath().Commands().SkippingLF(), one.ReceivePath().Commands().SkippingLF());
        EXPECT_EQ(runs.Layer().PenX(), one.Layer().PenX());
        std::ifstream a(dir.filePath(QStringLiteral("one.txt")).toStdString(), std::ios::binary),
            b(log.toStdString(), std::ios::binary);
        const std::string wanted{std::istreambuf_iterator<char>(a), {}}, got{std::istreambuf_iterator<char>(b), {}};
        EXPECT_EQ(got, wanted);
        EXPECT_GT(got.size(), 2000u);
    }
    // The commands did what they were meant to: passes and failures traced,
    // the long one failed at the limit and shown, the last line drawn.
    size_t passed = 0, failed = 0;
    for (const std::string& line : one.Trace().Lines()) {
        passed += line.find("PASS: <DLE>") != std::string::npos;
        failed += line.find("FAIL: <DLE>") != std::string::npos;
    }
    EXPECT_EQ(passed, 5u);
    EXPECT_EQ(failed, 3u);
    EXPECT_NE(one.Layer().Bitmap().pixel(100, 55), QColor(Qt::black).rgb());
}

}  // namespace
}  // namespace velmora
