#pragma once
// The pseudo-terminal pair every stand-in board starts from: the tests, the
// end-to-end cases and the benchmarks open it here, each with the settings
// its board needs. Plain POSIX, so a program that drives the terminal from
// outside can use it without linking any of the terminal.

#include <string>

namespace velmora::pty {

struct PtyMode {
    // The line starts raw, so bytes pass unchanged before the terminal opens
    // the port (and whoever reads the slave itself gets them whole). Left
    // false, the line is as the system makes it, canonical with echo, until
    // the terminal makes it raw: a board can tell the terminal has it.
    bool raw = false;
    // Reads and writes on the master return at once instead of waiting.
    bool nonBlockingMaster = false;
};

// The two ends; whoever opened them closes them.
struct PtyPair {
    int master = -1;
    int slave = -1;
    std::string path;  // the slave's, the port the terminal opens
};

// Throws std::runtime_error naming the step that failed and why; nothing is
// left open then.
PtyPair OpenPtyPair(PtyMode mode);

}  // namespace velmora::pty
