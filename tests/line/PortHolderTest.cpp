#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "line/SerialPort.h"
#include "support/Pty.h"
#include "support/Support.h"

extern char** environ;

namespace velmora {
namespace {

std::string Settings() { return "baud=9600 parity=n data=8 stop=1"; }

// Nothing of the test's own ptys reaches a program it starts but what it
// hands over on purpose.
void KeepToOurselves(const test::Pty& pty) {
    fcntl(pty.Master(), F_SETFD, FD_CLOEXEC);
    fcntl(pty.Slave(), F_SETFD, FD_CLOEXEC);
}

// A program left running on a port: `program` with `input` as its standard
// input and, when given, `output` as its standard output (else /dev/null).
class Program {
public:
    Program(const char* program, int input, int output = -1) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, input, 0);
        if (output >= 0) posix_spawn_file_actions_adddup2(&fa, output, 1);
        else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const std::string path = std::string("/bin/") + program;
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        std::string longWait = "100000";
        if (std::string(program) == "sleep") argv.push_back(longWait.data());
        argv.push_back(nullptr);
        // The child is running the program by the time this returns.
        if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Program() { End(); }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    pid_t Pid() const { return pid_; }
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

std::string OpenIn(const std::string& program, pid_t pid) {
    return "Serial I/O error: CreateFile failed\r(" + std::to_string(EBUSY) + ")  " + SystemErrorText(EBUSY) +
           "\rThe port is open in " + program + " (pid " + std::to_string(pid) + ").";
}

// A program that takes neither a lock file nor a flock (a screen session,
// a cat left running) would split the board's bytes with us: it is found
// by its open descriptors and named, and the port is not opened. A program
// that made the pty and holds its master is the board's side, not such a
// program; one on another port is no business of ours.
TEST(PortHolders, AProgramThatHasThePortOpenIsNamedAndThePortIsLeftAlone) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    test::Pty pty, other;
    KeepToOurselves(pty);
    KeepToOurselves(other);
    const std::string link = folder + "/usb-Board_9abc-if00-port0";
    ASSERT_EQ(symlink(pty.Path().c_str(), link.c_str()), 0);
    struct Row {
        std::string what;
        const char* program;
        int input, output;
        std::string typed;
        bool refused;
    };
    const Row rows[] = {
        {"sleep holds it as its input", "sleep", pty.Slave(), -1, pty.Path(), true},
        {"cat reads from it", "cat", pty.Slave(), -1, pty.Path(), true},
        {"sleep holds it, the port named by a link", "sleep", pty.Slave(), -1, link, true},
        {"sleep holds another port", "sleep", other.Slave(), -1, pty.Path(), false},
        {"the board's own program holds both ends", "sleep", pty.Slave(), pty.Master(), pty.Path(), false},
    };
    for (const Row& r : rows) {
        test::MessageLog messages;
        SerialPort port(messages.Fn(), folder);
        Program holder(r.program, r.input, r.output);
        ASSERT_GT(holder.Pid(), 0) << r.what;
        port.OpenPort(r.typed, Settings());
        if (!r.refused) {
            EXPECT_TRUE(port.Connected()) << r.what << ": " << (messages.texts.empty() ? "" : messages.texts.back());
            EXPECT_TRUE(messages.texts.empty()) << r.what;
            port.Close();
            continue;
        }
        EXPECT_FALSE(port.Connected()) << r.what;
        EXPECT_EQ(messages.texts, std::vector<std::string>{OpenIn(r.program, holder.Pid())}) << r.what;
        EXPECT_FALSE(port.HoldsLockFile()) << r.what;
        int exclusive = -1;
        ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0) << r.what << ": the device was not taken";
        // Once the program is gone the port is free.
        holder.End();
        messages.texts.clear();
        port.OpenPort(r.typed, Settings());
        EXPECT_TRUE(port.Connected()) << r.what << ": " << (messages.texts.empty() ? "" : messages.texts.back());
        port.Close();
    }
}

// A user sees only their own processes' descriptors; another user's
// program on the port cannot be seen and is passed over without a word.
TEST(PortHolders, AnotherUsersProgramIsNotSeen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a program as one user and connect as another";
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    test::Pty pty;
    KeepToOurselves(pty);
    ASSERT_EQ(chmod(pty.Path().c_str(), 0666), 0);
    Program holder("sleep", pty.Slave());
    ASSERT_GT(holder.Pid(), 0);
    const std::optional<std::string> report = test::AsNobody([&] {
        std::string said;
        SerialPort port([&](const std::string& text) { said += text; }, folder);
        port.OpenPort(pty.Path(), Settings());
        const std::string got = (port.Connected() ? "connected" : "refused") + said;
        port.Close();
        return got;
    });
    ASSERT_TRUE(report) << "the child could not become another user";
    EXPECT_EQ(*report, "connected");
}

}  // namespace
}  // namespace velmora
