/*
 * Checks how text becomes the CR-ended lines that go to the board, and how a file's bytes are read
 * beforehand. NormaliseText turns breaks into CRs and drops other control bytes below 0x20, while
 * FileTextLines also closes an unfinished last line and stops at a NUL. ReadWholeFile does no such
 * conversion: it hands back the bytes as stored.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "line/PacedText.h"

namespace velmora {
namespace {

TEST(NormaliseText, LineEndsAndControls) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"10 PRINT\r\n20 GOTO 10", "10 PRINT\r20 GOTO 10"},
        {"a\nb\n", "a\rb\r"},
        {"a\r\n\nb", "a\rb"},  // CR LF LF: the blank line goes
        {"a\n\nb", "a\r\rb"},  // LF LF: two CRs
        {"a\rb\r\r", "a\rb\r\r"},
        {"\n\r", "\r\r"},
        {"x\ty\x01z\x1B[1m\x7F\x80\xFF", "xyz[1m\x7F\x80\xFF"},
        {std::string("a\0b", 3), "ab"},
        {"\t\x01\x02\x1F", ""},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(NormaliseText(r.in), r.out) << r.in;
}

TEST(FileTextLines, EveryLineEndsInOneCarriageReturn) {
    const std::string want = "10 PRINT \"HI\"\r20 GOTO 10\r\r30 END\r";
    // The last spelling has no final break, yet must still gain its closing CR.
    for (const std::string& file : {std::string("10 PRINT \"HI\"\r\n20 GOTO 10\r\n\r\n30 END\r\n"),
                                    std::string("10 PRINT \"HI\"\n20 GOTO 10\n\n30 END\n"),
                                    std::string("10 PRINT \"HI\"\r20 GOTO 10\r\r30 END\r"),
                                    std::string("10 PRINT \"HI\"\n20 GOTO 10\n\n30 END")}) {
        EXPECT_EQ(FileTextLines(file), want) << file;
    }
    EXPECT_EQ(FileTextLines("a\n\rb"), "a\r\rb\r") << "LF CR is two breaks";
    // The explicit length keeps the NUL from ending the literal early; 23 counts the 22 written
    // bytes and the terminator.
    EXPECT_EQ(FileTextLines(std::string("kept\r\nthis\0 not this\r\n", 23)), "kept\rthis\r");
    EXPECT_EQ(FileTextLines(""), "");
    EXPECT_EQ(FileTextLines(std::string("\0abc", 4)), "");
    EXPECT_EQ(FileTextLines("\t\r\n"), "\r") << "an empty line is a lone CR";
}

TEST(ReadWholeFile, ReadsBytesOrSaysNo) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("prog.bas").toStdString();
    const std::string bytes = std::string("\xC4\xC4\r\n", 4) + std::string(200000, 'z');
    {
        // The stream's scope ends before the read, so its buffer is flushed by then.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    std::string got;
    ASSERT_TRUE(ReadWholeFile(path, got));
    EXPECT_EQ(got, bytes);
    EXPECT_FALSE(ReadWholeFile(dir.filePath("missing").toStdString(), got));
    // POSIX lets a folder be opened for reading, so a successful open alone proves nothing.
    EXPECT_FALSE(ReadWholeFile(dir.path().toStdString(), got)) << "a folder is not a file to send";
}

}  // namespace
}  // namespace velmora
