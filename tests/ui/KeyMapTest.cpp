#include <gtest/gtest.h>

#include "ui/ElapsedText.h"
#include "ui/KeyMap.h"

namespace velmora {
namespace {

TEST(ElapsedText, Formats) {
    struct Row {
        int64_t ms;
        const char* text;
    };
    for (const Row& r : {Row{0, "000ms"}, Row{9, "009ms"}, Row{42, "042ms"}, Row{999, "999ms"}, Row{1000, "01.0s"},
                         Row{5000, "05.0s"}, Row{12345, "12.3s"}, Row{60998, "60.9s"}, Row{60999, ">1min"},
                         Row{61000, ">1min"}, Row{4294967295LL, ">1min"}}) {
        EXPECT_EQ(ElapsedText(r.ms), r.text) << r.ms;
    }
}

// The idle status row sleeps until this moment: waking later shows an age
// late, waking earlier wastes a wake. Every age up to past the minute.
TEST(ElapsedText, ChangesExactlyWhenForetold) {
    for (int64_t ms = 0; ms <= 62000; ++ms) {
        const int64_t in = ElapsedTextChangesIn(ms);
        if (ms >= 60999) {
            EXPECT_EQ(in, INT64_MAX) << ms;
            continue;
        }
        ASSERT_GE(in, 1) << ms;
        ASSERT_EQ(ElapsedText(ms + in - 1), ElapsedText(ms)) << ms;
        ASSERT_NE(ElapsedText(ms + in), ElapsedText(ms)) << ms;
    }
}

}  // namespace
}  // namespace velmora
