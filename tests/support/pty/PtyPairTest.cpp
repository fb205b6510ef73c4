// The pair each stand-in board opens: the line raw or as the system makes
// it, the master waiting or not, as that board asked, and each end a real
// end of the one line.

#include <gtest/gtest.h>

#include "PtyPair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using velmora::pty::OpenPtyPair;
using velmora::pty::PtyMode;
using velmora::pty::PtyPair;

struct Closed {
    PtyPair& pair;
    ~Closed() {
        close(pair.master);
        close(pair.slave);
    }
};

// What arrives on `fd` within a short while, `want` bytes at most.
std::string Arrived(int fd, size_t want) {
    std::string out;
    while (out.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

TEST(PtyPair, OpensTheLineAsEachBoardAsks) {
    for (const PtyMode mode : {PtyMode{}, PtyMode{.raw = true}, PtyMode{.nonBlockingMaster = true},
                               PtyMode{.raw = true, .nonBlockingMaster = true}}) {
        SCOPED_TRACE(testing::Message() << "raw " << mode.raw << ", non-blocking master " << mode.nonBlockingMaster);
        PtyPair pair = OpenPtyPair(mode);
        Closed closed{pair};
        ASSERT_GE(pair.master, 0);
        ASSERT_GE(pair.slave, 0);
        EXPECT_EQ(pair.path, ttyname(pair.slave));

        termios t{};
        ASSERT_EQ(tcgetattr(pair.slave, &t), 0);
        EXPECT_EQ((t.c_lflag & (ICANON | ECHO)) == 0, mode.raw);
        // Asserted: a master that waits would hold up the read below for good.
        ASSERT_EQ((fcntl(pair.master, F_GETFL) & O_NONBLOCK) != 0, mode.nonBlockingMaster);
        EXPECT_EQ(fcntl(pair.slave, F_GETFL) & O_NONBLOCK, 0) << "the slave always waits";

        // A line the system made echoes what the board sends and turns its
        // CR into LF; a raw one hands the bytes over as they are.
        ASSERT_EQ(write(pair.master, "ab\r", 3), 3);
        EXPECT_EQ(Arrived(pair.slave, 3), mode.raw ? "ab\r" : "ab\n");
        if (!mode.raw) {
            EXPECT_EQ(Arrived(pair.master, 4), "ab\r\n");
        }

        // Nothing more is waiting on the master: a non-blocking one says so
        // at once.
        if (mode.nonBlockingMaster) {
            char c = 0;
            EXPECT_EQ(read(pair.master, &c, 1), -1);
            EXPECT_EQ(errno, EAGAIN);
        }
    }
}

}  // namespace
