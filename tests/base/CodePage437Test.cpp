/*
 * Checks the code page 437 table and the conversions both ways, byte by byte and on whole strings.
 */
#include <gtest/gtest.h>

#include "base/CodePage437.h"

namespace velmora {
namespace {

// Also shows that no two of these bytes share a character, since one of them would then encode
// back to the other.
TEST(CodePage437, EveryDrawnByteFrom127UpEncodesBackToItself) {
    for (int b = 127; b < 256; ++b) {
        EXPECT_EQ(UnicodeToCp437(kCp437ToUnicode[b]), b) << b;
    }
}

TEST(CodePage437, KnownCharacters) {
    EXPECT_EQ(kCp437ToUnicode[0x41], u'A');
    EXPECT_EQ(kCp437ToUnicode[0x7F], u'\u2302');  // house
    EXPECT_EQ(kCp437ToUnicode[0x80], u'\u00C7');  // C cedilla
    EXPECT_EQ(kCp437ToUnicode[0xB3], u'\u2502');  // light vertical
    EXPECT_EQ(kCp437ToUnicode[0xC9], u'\u2554');  // double down and right
    EXPECT_EQ(kCp437ToUnicode[0xDB], u'\u2588');  // full block
    EXPECT_EQ(kCp437ToUnicode[0xE1], u'\u00DF');
    EXPECT_EQ(kCp437ToUnicode[0xFF], u'\u00A0');
}

TEST(CodePage437, EncodesTextKeepingControlsAndMarkingTheUnknown) {
    const QString text = QStringLiteral("A\u00E9\u2500\u2588\u20AC\r\n\t\u03B2");
    // Beta encodes to 0xE1, the byte the table decodes as U+00DF, so encoding can join two
    // characters that decoding cannot tell apart.
    EXPECT_EQ(EncodeCp437(text), std::string("A\x82\xC4\xDB?\r\n\t\xE1"));
    // Characters outside the basic plane are one "?" each, not two.
    EXPECT_EQ(EncodeCp437(QString::fromUcs4(U"x\U0001F600y")), "x?y");
}

TEST(CodePage437, DecodeThenEncodeKeepsScreenBytes) {
    std::string bytes;
    // Where char is signed, bytes from 128 up are negative here, so the decoder must not index
    // with them directly.
    for (int b = 32; b < 256; ++b) bytes.push_back(static_cast<char>(b));
    EXPECT_EQ(EncodeCp437(DecodeCp437(bytes)), bytes);
}

}  // namespace
}  // namespace velmora
