#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora
