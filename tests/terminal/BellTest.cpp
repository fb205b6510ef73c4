#include <gtest/gtest.h>

#include <chrono>

#include "terminal/Bell.h"

namespace velmora {
namespace {

// With or without a sound device, the bell holds the terminal for the full
// length of its tone.
TEST(AlsaBell, BlocksForTheWholeTone) {
    AlsaBell bell;
    const auto start = std::chrono::steady_clock::now();
    bell.Beep(440, 250);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace velmora
