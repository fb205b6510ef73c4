#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "line/SerialPort.h"
#include "support/Pty.h"
#include "support/Support.h"

extern char** environ;

namespace velmora {
namespace {

using test::FileText;
using test::PidText;
using test::ReadAllFrom;

std::string Settings() { return "baud=9600 parity=n data=8 stop=1"; }

// The lock file of a pty slave, in `folder`.
std::string LockOf(const std::string& folder, const test::Pty& pty) {
    return folder + "/LCK..pts_" + pty.Path().substr(pty.Path().rfind('/') + 1);
}

// A process id that names no process: a child's, once it has ended.
pid_t DeadPid() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// Waits, with a generous bound, for one byte from `fd`; 0 when none came.
char ReadByteFrom(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) return 0;
    char c = 0;
    return read(fd, &c, 1) == 1 ? c : 0;
}

// The whole of what `fd` carries until its writer closes it.
// Two copies of the program, each a process of its own taking the port's
// lock with the real code, are let go at once, round after round, at a lock
// that a program that has ended left behind. Whatever order their steps
// interleave in, one of them holds the lock, its lock file is there and
// names it, and the other is turned away. A takeover is a few system calls
// long, and the two meet within it only now and then: hence many rounds,
// with the same two processes, each let go by one write that wakes both.
TEST(PortLockRace, TwoTakersOfAStaleLockLeaveOneHolderAndItsLockFile) {
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    test::Pty pty;
    const std::string lock = LockOf(folder, pty);
    const std::string stale = PidText(DeadPid());
    constexpr int kRounds = 3000;
    constexpr char kReady = 'r', kGo = 'g', kDone = 'd', kQuit = 'q';
    using Take = PortLock::Take;
    int go[2], done[2], told[2][2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t takers[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipe(told[i]), 0);
        takers[i] = fork();
        ASSERT_GE(takers[i], 0);
        if (takers[i] == 0) {
            close(go[1]);
            close(done[1]);
            close(told[i][0]);
            PortLock taker(folder);
            for (;;) {
                char c = kReady;
                (void)!write(told[i][1], &c, 1);
                if (read(go[0], &c, 1) != 1 || c == kQuit) _exit(0);
                c = static_cast<char>(taker.Acquire(pty.Path()));
                (void)!write(told[i][1], &c, 1);
                (void)!read(done[0], &c, 1);  // held while the lock file is looked at
                taker.Release();
            }
        }
        close(told[i][1]);
    }
    close(go[0]);
    close(done[0]);
    const auto bothSay = [&] { return std::string{ReadByteFrom(told[0][0]), ReadByteFrom(told[1][0])}; };
    int wrong = 0;
    std::string firstWrong;
    for (int round = 0; round < kRounds; ++round) {
        const std::string ready = bothSay();
        ASSERT_EQ(ready, std::string(2, kReady)) << "round " << round;
        { std::ofstream(lock, std::ios::binary | std::ios::trunc) << stale; }
        const char both[2] = {kGo, kGo};
        ASSERT_EQ(write(go[1], both, 2), 2);
        const std::string takes = bothSay();
        const char held = static_cast<char>(Take::Held), busy = static_cast<char>(Take::Busy);
        const int holders = (takes[0] == held) + (takes[1] == held);
        const int refused = (takes[0] == busy) + (takes[1] == busy);
        const pid_t winner = takes[0] == held ? takers[0] : takers[1];
        const std::string lockText = FileText(lock);
        if (holders != 1 || refused != 1 || lockText != PidText(winner)) {
            if (++wrong == 1)
                firstWrong = "round " + std::to_string(round) + ": takes " + std::to_string(takes[0]) + " and " +
                             std::to_string(takes[1]) + ", lock file \"" + lockText + "\"";
        }
        const char release[2] = {kDone, kDone};
        ASSERT_EQ(write(done[1], release, 2), 2);
    }
    ASSERT_EQ(bothSay(), std::string(2, kReady));
    const char quit[2] = {kQuit, kQuit};
    ASSERT_EQ(write(go[1], quit, 2), 2);
    for (int i = 0; i < 2; ++i) {
        waitpid(takers[i], nullptr, 0);
        close(told[i][0]);
    }
    close(go[1]);
    close(done[1]);
    EXPECT_EQ(wrong, 0) << wrong << " of " << kRounds << " rounds went wrong; the first: " << firstWrong;
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the last holder's lock went with it";
    EXPECT_EQ(QDir(locks.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 0)
        << "no file of a taker is left behind";
}

// The same race through the whole connect: two copies of the program let
// go at once at the stale lock; one has the port and its lock file, which
// names it, and the other is turned away.
TEST(PortLockRace, TwoOpenersOverAStaleLockLeaveOneConnectedWithItsLockFile) {
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    test::Pty pty;
    const std::string lock = LockOf(folder, pty);
    const pid_t dead = DeadPid();
    constexpr int kRounds = 50;
    constexpr char kHolds = 'H', kNoLockFile = 'N', kRefused = 'R';
    int wrong = 0;
    std::string firstWrong;
    for (int round = 0; round < kRounds; ++round) {
        { std::ofstream(lock, std::ios::binary | std::ios::trunc) << PidText(dead); }
        int go[2], done[2], told[2][2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(done), 0);
        pid_t openers[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pipe(told[i]), 0);
            openers[i] = fork();
            ASSERT_GE(openers[i], 0);
            if (openers[i] == 0) {
                close(go[1]);
                close(done[1]);
                close(told[i][0]);
                SerialPort port(nullptr, folder);
                char c;
                (void)!read(go[0], &c, 1);
                port.OpenPort(pty.Path(), Settings());
                const char state = !port.Connected() ? kRefused : port.HoldsLockFile() ? kHolds : kNoLockFile;
                (void)!write(told[i][1], &state, 1);
                (void)!read(done[0], &c, 1);  // the port is held while the lock file is looked at
                port.Close();
                _exit(0);
            }
            close(told[i][1]);
        }
        close(go[0]);
        close(done[0]);
        close(go[1]);
        const char states[2] = {ReadByteFrom(told[0][0]), ReadByteFrom(told[1][0])};
        const int holders = (states[0] == kHolds) + (states[1] == kHolds);
        const int refused = (states[0] == kRefused) + (states[1] == kRefused);
        const pid_t winner = states[0] == kHolds ? openers[0] : openers[1];
        const std::string lockText = FileText(lock);
        if (holders != 1 || refused != 1 || lockText != PidText(winner)) {
            if (++wrong == 1)
                firstWrong = "round " + std::to_string(round) + ": " + std::string(1, states[0] ? states[0] : '?') +
                             std::string(1, states[1] ? states[1] : '?') + ", lock file \"" + lockText + "\"";
        }
        close(done[1]);
        for (int i = 0; i < 2; ++i) {
            close(told[i][0]);
            waitpid(openers[i], nullptr, 0);
        }
        ASSERT_NE(access(lock.c_str(), F_OK), 0) << "round " << round << ": the holder's lock went with its port";
    }
    EXPECT_EQ(wrong, 0) << wrong << " of " << kRounds << " rounds went wrong; the first: " << firstWrong;
}

// A program started on a link (/dev/serial/by-id/...) keeps its lock under
// the link's name. Ours is still written under the device's own name,
// where programs started on the device look.
TEST(PortLockNames, ALiveLockUnderTheTypedLinksNameIsHonoured) {
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    test::Pty pty;
    const std::string own = LockOf(folder, pty);
    const std::string byId = folder + "/usb-Board_5678-if00-port0";
    ASSERT_EQ(symlink(pty.Path().c_str(), byId.c_str()), 0);
    const std::string underLink = folder + "/LCK..usb-Board_5678-if00-port0";
    const pid_t dead = DeadPid();
    const std::string busy = "Serial I/O error: CreateFile failed\r(" + std::to_string(EBUSY) + ")  " +
                             SystemErrorText(EBUSY) + "\rThe port is busy: another program holds it.";
    struct Row {
        std::string what, typed, linkLockText;
        bool refused;
    };
    const Row rows[] = {
        {"a live lock under the link's name, typed by the link", byId, PidText(getppid()), true},
        {"a live lock under the link's name, unpadded", byId, std::to_string(getppid()) + "\n", true},
        {"a stale lock under the link's name", byId, PidText(dead), false},
        {"no lock under the link's name", byId, "", false},
        // Another program on the device itself would not look there either.
        {"a live lock under the link's name, the device typed", pty.Path(), PidText(getppid()), false},
    };
    for (const Row& r : rows) {
        test::MessageLog messages;
        SerialPort port(messages.Fn(), folder);
        unlink(underLink.c_str());
        if (!r.linkLockText.empty()) std::ofstream(underLink, std::ios::binary) << r.linkLockText;
        port.OpenPort(r.typed, Settings());
        EXPECT_EQ(FileText(underLink), r.linkLockText)
            << r.what << ": the lock under the link's name is left as it was";
        if (r.refused) {
            EXPECT_FALSE(port.Connected()) << r.what;
            EXPECT_EQ(messages.texts, std::vector<std::string>{busy}) << r.what;
            EXPECT_NE(access(own.c_str(), F_OK), 0) << r.what << ": no lock of ours was left";
            int exclusive = -1;
            ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
            EXPECT_EQ(exclusive, 0) << r.what << ": the device was not opened";
            continue;
        }
        ASSERT_TRUE(port.Connected()) << r.what << ": " << (messages.texts.empty() ? "" : messages.texts.back());
        EXPECT_TRUE(messages.texts.empty()) << r.what;
        EXPECT_EQ(FileText(own), PidText(getpid())) << r.what << ": ours is under the device's own name";
        port.Close();
    }
}

// What stands at the lock's name may name no live process and still not
// be replaceable: a folder, or (for a user who is not root) a stale lock
// of root's in the sticky lock folder. The port opens all the same, held by
// its flock and exclusive use, and the operator is told, once it is open,
// that programs going by lock files alone are not kept out.
TEST(PortLockBlocked, ALockThatCannotBeReplacedIsToldAfterTheConnect) {
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    test::Pty pty;
    const std::string lock = LockOf(folder, pty);
    ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
    // Told once the port is open: the message comes from inside OpenPort,
    // after Connected() turned true.
    SerialPort* opened = nullptr;
    bool connectedWhenTold = false;
    test::MessageLog messages;
    SerialPort watched(
        [&](const std::string& text) {
            connectedWhenTold = opened != nullptr && opened->Connected();
            messages.texts.push_back(text);
        },
        folder);
    opened = &watched;
    watched.OpenPort(pty.Path(), Settings());
    ASSERT_TRUE(watched.Connected());
    EXPECT_FALSE(watched.HoldsLockFile());
    EXPECT_TRUE(connectedWhenTold);
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{"Connected without a lock file: " + lock +
                                       " is in the way and cannot be replaced.\r(21)  Is a directory\r"
                                       "Programs that go by lock files alone may open the port too: remove it (as "
                                       "its owner, or with sudo), then connect again."});
    struct stat st {};
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the folder is left where it is";
    // Still kept from other programs.
    EXPECT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), -1);
    int exclusive = -1;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    watched.Close();
    EXPECT_EQ(QDir(locks.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QString::fromStdString(lock.substr(lock.rfind('/') + 1))})
        << "no file of ours is left behind";
}

// The usual case on a real machine: a lock that root's program left in the
// sticky lock folder, and an operator who is not root, who may not remove
// another user's file there.
TEST(PortLockBlocked, AStaleLockOfRootsIsToldToAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a lock of root's and to become another user";
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    test::Pty pty;
    ASSERT_EQ(chmod(pty.Path().c_str(), 0666), 0);
    const std::string lock = LockOf(folder, pty);
    const std::string stale = PidText(DeadPid());
    std::ofstream(lock, std::ios::binary) << stale;
    ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
    const std::optional<std::string> report = test::AsNobody([&] {
        std::string said;
        SerialPort port([&](const std::string& text) { said += text + "\n"; }, folder);
        port.OpenPort(pty.Path(), Settings());
        const std::string got = std::string(port.Connected() ? "connected" : "refused") +
                                (port.HoldsLockFile() ? " with lock\n" : " without lock\n") + said;
        port.Close();
        return got;
    });
    ASSERT_TRUE(report) << "the child could not become another user";
    EXPECT_EQ(*report, "connected without lock\nConnected without a lock file: " + lock +
                           " is in the way and cannot be replaced.\r(1)  Operation not permitted\r"
                           "Programs that go by lock files alone may open the port too: remove it (as its owner, "
                           "or with sudo), then connect again.\n");
    EXPECT_EQ(FileText(lock), stale) << "root's lock is left as it was";
    EXPECT_EQ(QDir(locks.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1)
        << "no file of the other user's is left behind";
}

}  // namespace
}  // namespace velmora
