#include "PtyPair.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velmora::pty {

namespace {

[[noreturn]] void Fail(const char* step, PtyPair& pair) {
    const int error = errno;
    if (pair.master >= 0) close(pair.master);
    if (pair.slave >= 0) close(pair.slave);
    throw std::runtime_error(std::string(step) + " failed: " + std::strerror(error));
}

}  // namespace

PtyPair OpenPtyPair(PtyMode mode) {
    PtyPair pair;
    char name[256] = {};
    if (openpty(&pair.master, &pair.slave, name, nullptr, nullptr) != 0) Fail("openpty", pair);
    pair.path = name;
    if (mode.raw) {
        // Set on the slave: that is the line the settings belong to (the
        // same settings a call on the master would reach).
        termios t{};
        if (tcgetattr(pair.slave, &t) != 0) Fail("tcgetattr", pair);
        cfmakeraw(&t);
        if (tcsetattr(pair.slave, TCSANOW, &t) != 0) Fail("tcsetattr", pair);
    }
    if (mode.nonBlockingMaster) {
        const int flags = fcntl(pair.master, F_GETFL);
        if (flags < 0 || fcntl(pair.master, F_SETFL, flags | O_NONBLOCK) != 0) Fail("fcntl", pair);
    }
    return pair;
}

}  // namespace velmora::pty
