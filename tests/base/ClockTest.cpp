/*
 * Checks that elapsed milliseconds from a wrapping 32-bit tick counter come out right, from two
 * plain readings and through a clock object.
 */
#include <gtest/gtest.h>

#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "support/Support.h"

namespace velmora {
namespace {

TEST(ElapsedMs, GivesTheTrueSmallDifferenceAcrossTheWrap) {
    struct Row {
        uint32_t then, now;
        // Wider than the readings: 5 then 4 gives 4294967295, which would not fit a signed 32-bit
        // field.
        int64_t elapsed;
    };
    const Row rows[] = {
        {0, 0, 0},
        {10, 15, 5},
        {0xFFFFFFF0u, 0x00000010u, 0x20},  // counter wrapped in between
        {0xFFFFFFFFu, 0x00000000u, 1},
        {5, 4, 4294967295LL},  // never negative
        {0x80000000u, 0x7FFFFFFFu, 4294967295LL},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ElapsedBetween(r.then, r.now), r.elapsed) << r.then << " -> " << r.now;
        test::ManualClock clock;
        clock.now = r.now;
        EXPECT_EQ(ElapsedMs(clock, r.then), r.elapsed);
    }
}

TEST(SteadyTickClock, CountsMilliseconds) {
    SteadyTickClock clock;
    const uint32_t a = clock.Now();
    const uint32_t b = clock.Now();
    // Equal readings pass; a step back by one would give 4294967295 and fail.
    EXPECT_LT(ElapsedBetween(a, b), 1000);
}

}  // namespace
}  // namespace velmora
