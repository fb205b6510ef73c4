// The connect prompt's answer as the operator types it: blanks around it or
// around its port and rate are no part of the name, and an answer without a
// rate says what to type instead of asking again without a word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/Terminal.h"
#include "support/Pty.h"
#include "support/Support.h"

namespace velmora {
namespace {

TEST(Connect, BlanksAreDroppedAndAnAnswerWithoutARateSaysWhatToType) {
    test::Pty pty;
    const std::string port = pty.Path();
    struct Row {
        std::string answer;
        uint32_t rate;  // 0: no port opens
        std::string remembered;
        std::vector<std::string> said;
    };
    const std::string advice = "No rate after the port: type <port>:<rate>, for example ";
    const Row rows[] = {
        {port + ":115200", 115200, port + ":115200", {}},
        {" " + port + ":115200", 115200, port + ":115200", {}},
        {"\t" + port + " : 9600 ", 9600, port + " : 9600", {}},
        {port + ":\t57600", 57600, port + ":\t57600", {}},
        {port, 0, port, {advice + port + ":115200."}},
        {"  " + port + "\t", 0, port, {advice + port + ":115200."}},
        {"ttyUSB0", 0, "ttyUSB0", {advice + "ttyUSB0:115200."}},
        {"", 0, "", {advice + "/dev/ttyUSB0:115200."}},
        {"   ", 0, "", {advice + "/dev/ttyUSB0:115200."}},
    };
    for (const Row& r : rows) {
        test::ManualClock clock;
        test::RecordingBell bell;
        test::MessageLog messages;
        Terminal term(clock, bell, messages.Fn());
        EXPECT_EQ(term.Connect(r.answer), r.rate != 0) << r.answer;
        EXPECT_EQ(term.PortSpec(), r.remembered) << r.answer;
        EXPECT_EQ(messages.texts, r.said) << r.answer;
        if (r.rate != 0) {
            EXPECT_EQ(pty.SlaveRate(), r.rate) << r.answer;
        }
        term.Disconnect();
    }
}

}  // namespace
}  // namespace velmora
