/*
 * Checks the two steps from an operator's connect answer to usable line settings.
 * ParseConnectAnswer splits the answer into a port name and a string of mode words, and
 * ParseLineSettings turns such a string into a LineSettings or refuses it. They are tested apart,
 * but the strings the second test expects have the form the first one feeds in. The split does not
 * judge the rate: an empty one passes there as "baud=" and is refused by the parser.
 */
#include <gtest/gtest.h>

#include "line/ConnectAnswer.h"
#include "line/LineSettings.h"
#include "line/SerialPort.h"

namespace velmora {
namespace {

TEST(LineSettingsParser, ParsesRatesAndModeWords) {
    using S = LineSettings::Switch;
    struct Row {
        const char* text;
        bool ok;
        uint32_t baud;
        char parity;
        int data, stop;
        S xon, octs, dtr, rts;
    };
    // The rate has to fit 32 bits: 4000000000 does, while 4294967296 is 2 to the 32nd and is
    // refused, not wrapped to 0. Keys and values match in either case, and parity is kept in lower
    // case. A stop of 1.5 is stored as 2, as stopBits is whole, and parity left out reads as n.
    // One bad word refuses the whole string, as does a missing baud; tg is a value for rts but not
    // for dtr.
    const Row rows[] = {
        {"baud=9600 parity=n data=8 stop=1", true, 9600, 'n', 8, 1, S::Unset, S::Unset, S::Unset, S::Unset},
        {"baud=250000 parity=n data=8 stop=1", true, 250000, 'n', 8, 1, S::Unset, S::Unset, S::Unset, S::Unset},
        {"baud=4000000000 parity=n data=8 stop=1", true, 4000000000u, 'n', 8, 1, S::Unset, S::Unset, S::Unset,
         S::Unset},
        // Words the operator typed after the rate reach the parser; the
        // fixed words after them win where they say the same thing.
        {"baud=115200 parity=e xon=on dtr=off rts=hs parity=n data=8 stop=1", true, 115200, 'n', 8, 1, S::On, S::Unset,
         S::Off, S::Handshake},
        {"BAUD=300 PARITY=O DATA=7 STOP=2 OCTS=ON RTS=TG", true, 300, 'o', 7, 2, S::Unset, S::On, S::Unset, S::Toggle},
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
        // Fresh for each row, so a switch the text leaves out shows as Unset and not as the row
        // before left it.
        LineSettings s;
        ASSERT_EQ(ParseLineSettings(r.text, s), r.ok) << r.text;
        if (!r.ok) continue;
        EXPECT_EQ(s.baud, r.baud) << r.text;
        EXPECT_EQ(s.parity, r.parity) << r.text;
        EXPECT_EQ(s.dataBits, r.data) << r.text;
        EXPECT_EQ(s.stopBits, r.stop) << r.text;
        EXPECT_EQ(s.xon, r.xon) << r.text;
        EXPECT_EQ(s.octs, r.octs) << r.text;
        EXPECT_EQ(s.dtr, r.dtr) << r.text;
        EXPECT_EQ(s.rts, r.rts) << r.text;
    }
}

TEST(ParseConnectAnswer, TheRateFollowsTheLastColon) {
    struct Row {
        std::string answer;
        bool ok;
        std::string path, settings;
    };
    // Splitting at the last colon keeps those inside a by-path name: only 57600 is cut from that
    // row. The fixed words are added after whatever was typed, so "9600 xon=on" becomes "baud=9600
    // xon=on parity=n data=8 stop=1". Without a colon there is no answer at all, but an empty port
    // or rate still gives one.
    const Row rows[] = {
        {"ttyUSB0:115200", true, "/dev/ttyUSB0", "baud=115200 parity=n data=8 stop=1"},
        {"/dev/pts/3:9600", true, "/dev/pts/3", "baud=9600 parity=n data=8 stop=1"},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:57600", true,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", "baud=57600 parity=n data=8 stop=1"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0:300", true,
         "/dev/serial/by-id/usb-FTDI_FT232R_A1B2-if00-port0", "baud=300 parity=n data=8 stop=1"},
        // Mode words typed after the rate reach the parser as they are.
        {"ttyS0:9600 xon=on", true, "/dev/ttyS0", "baud=9600 xon=on parity=n data=8 stop=1"},
        {"ttyS0:", true, "/dev/ttyS0", "baud= parity=n data=8 stop=1"},
        {":9600", true, "/dev/", "baud=9600 parity=n data=8 stop=1"},
        {"ttyS0", false, "", ""},
        {"", false, "", ""},
        // Blanks at the ends of the answer, the port or the rate are
        // dropped; those inside the rate's words stay.
        {" /dev/ttyUSB0:115200", true, "/dev/ttyUSB0", "baud=115200 parity=n data=8 stop=1"},
        {"/dev/ttyUSB0 : 115200 ", true, "/dev/ttyUSB0", "baud=115200 parity=n data=8 stop=1"},
        {"\tttyS0:\t9600 xon=on\t", true, "/dev/ttyS0", "baud=9600 xon=on parity=n data=8 stop=1"},
        {"  :  ", true, "/dev/", "baud= parity=n data=8 stop=1"},
        {" /dev/ttyUSB0 ", false, "", ""},
    };
    for (const Row& r : rows) {
        const std::optional<ConnectAnswer> got = ParseConnectAnswer(r.answer);
        ASSERT_EQ(got.has_value(), r.ok) << r.answer;
        if (!got) continue;
        // The name is compared only after DevicePath, so a row covers the split and the /dev/
        // prefix together; a name that is already a full path comes through unchanged.
        EXPECT_EQ(SerialPort::DevicePath(got->portName), r.path) << r.answer;
        EXPECT_EQ(got->settings, r.settings) << r.answer;
    }
}

}  // namespace
}  // namespace velmora
