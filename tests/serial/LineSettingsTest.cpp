/*
 * Runs one table of mode strings through BuildCommDCB and compares the result with what each row
 * expects. An accepted string must fill the rate, parity, data and stop bits and the four
 * switches; a refused one only has to return false. Each row parses into a LineSettings of its
 * own, so no value carries over to the next.
 */
#include <gtest/gtest.h>

#include "serial/LineSettings.h"

namespace velmora {
namespace {

TEST(BuildCommDCB, ParsesRatesAndModeWords) {
    using S = LineSettings::Switch;
    struct Row {
        const char* text;
        bool ok;
        uint32_t baud;
        char parity;
        int data, stop;
        S xon, octs, dtr, rts;
    };
    // 4294967295 is the largest rate a uint32_t holds, so 4000000000 passes while 4294967296 must
    // be refused, not wrap to 0. A switch the string leaves out stays Unset, and a missing parity
    // reads as n. A stop of 1.5 comes back as 2. The rate has no default: a string without baud is
    // refused.
    const Row rows[] = {
        {"baud=9600 parity=n data=8 stop=1", true, 9600, 'n', 8, 1, S::Unset, S::Unset, S::Unset, S::Unset},
        {"baud=250000 parity=n data=8 stop=1", true, 250000, 'n', 8, 1, S::Unset, S::Unset, S::Unset, S::Unset},
        {"baud=4000000000 parity=n data=8 stop=1", true, 4000000000u, 'n', 8, 1, S::Unset, S::Unset, S::Unset,
         S::Unset},
        // Words the operator typed after the rate reach the parser; the
        // fixed words after them win where they say the same thing.
        {"baud=115200 parity=e xon=on dtr=off rts=hs parity=n data=8 stop=1", true, 115200, 'n', 8, 1, S::On,
         S::Unset, S::Off, S::Handshake},
        {"BAUD=300 PARITY=O DATA=7 STOP=2 OCTS=ON RTS=TG", true, 300, 'o', 7, 2, S::Unset, S::On, S::Unset,
         S::Toggle},
        {"baud=1200   stop=1.5\tdata=5", true, 1200, 'n', 5, 2, S::Unset, S::Unset, S::Unset, S::Unset},
        {"baud=abc parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud= parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=0 parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=4294967296 parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=-9600 parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600:1 parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 fast parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 speed=2 parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 data=9", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 parity=x", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 stop=3", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 xon=maybe", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"baud=9600 dtr=tg", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"parity=n data=8 stop=1", false, {}, {}, {}, {}, {}, {}, {}, {}},
        {"", false, {}, {}, {}, {}, {}, {}, {}, {}},
    };
    for (const Row& r : rows) {
        LineSettings s;
        // A wrong verdict ends the whole test here, because the fields below mean nothing without
        // the right one.
        ASSERT_EQ(BuildCommDCB(r.text, s), r.ok) << r.text;
        // Refused rows carry only {} fillers, so what a failed parse leaves in s is not pinned.
        if (!r.ok) continue;
        EXPECT_EQ(s.Baud, r.baud) << r.text;
        EXPECT_EQ(s.Parity, r.parity) << r.text;
        EXPECT_EQ(s.DataBits, r.data) << r.text;
        EXPECT_EQ(s.StopBits, r.stop) << r.text;
        EXPECT_EQ(s.Xon, r.xon) << r.text;
        EXPECT_EQ(s.Octs, r.octs) << r.text;
        EXPECT_EQ(s.Dtr, r.dtr) << r.text;
        EXPECT_EQ(s.Rts, r.rts) << r.text;
    }
}

}  // namespace
}  // namespace velmora
