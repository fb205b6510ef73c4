// The built program's command line: --help and --version answer and end,
// anything else is refused with a word on where to connect; none of them
// needs a display or opens a window.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace velmora {
namespace {

struct Ran {
    bool ended = false;
    int status = -1;
    std::string out, err;
};

std::string Drain(int fd) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
}

// Runs the program with `args` in this environment less the display
// variables, plus `extra`; waits for it to end (a window would keep it
// running: it is then killed and reported as not ended).
Ran RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v = *e;
        if (v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") || v.starts_with("QT_QPA_PLATFORM="))
            continue;
        env.emplace_back(v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp, argv{const_cast<char*>(VELMORA_BINARY)};
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Files rather than pipes: the program is never held up by a reader.
    char outName[] = "/tmp/velmora-args-out-XXXXXX", errName[] = "/tmp/velmora-args-err-XXXXXX";
    const int outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
    posix_spawn_file_actions_adddup2(&fa, errFd, 2);
    pid_t pid = 0;
    Ran run;
    if (posix_spawn(&pid, VELMORA_BINARY, &fa, nullptr, argv.data(), envp.data()) == 0) {
        // A generous bound: on a loaded machine the start alone may take a
        // while, and an answer needs nothing but the start.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool reaped = false;
        while (!(reaped = ::waitpid(pid, &status, WNOHANG) == pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!reaped) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else {
            run.ended = WIFEXITED(status);
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    posix_spawn_file_actions_destroy(&fa);
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    run.out = Drain(outFd);
    run.err = Drain(errFd);
    ::close(outFd);
    ::close(errFd);
    ::unlink(outName);
    ::unlink(errName);
    return run;
}

TEST(Arguments, HelpAndVersionAnswerAnyOtherArgumentIsRefusedAndNoWindowOpens) {
    const std::string pointer = "To connect, right-click the window (or press the Menu key), choose CONNECT\n"
                                "and answer <port>:<rate>, for example /dev/ttyUSB0:115200.\n"
                                "The manual: man velmora (in the source tree: man -l data/velmora.1).\n";
    const std::string help = "velmora: a terminal for a small board that runs BASIC behind a serial port.\n"
                             "It takes no arguments: everything is chosen from its menu while it runs.\n" +
                             pointer;
    struct Row {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    const Row rows[] = {
        {{"--help"}, 0, help, ""},
        {{"--version"}, 0, "velmora " VELMORA_VERSION "\n", ""},
        {{"/dev/ttyUSB0"}, 2, "", "velmora: takes no arguments (was given \"/dev/ttyUSB0\").\n" + pointer},
        {{"ttyUSB0:115200"}, 2, "", "velmora: takes no arguments (was given \"ttyUSB0:115200\").\n" + pointer},
        {{"-h"}, 2, "", "velmora: takes no arguments (was given \"-h\").\n" + pointer},
        {{"--port", "ttyUSB0"}, 2, "", "velmora: takes no arguments (was given \"--port\").\n" + pointer},
        {{"/dev/ttyUSB0", "--help"}, 2, "", "velmora: takes no arguments (was given \"/dev/ttyUSB0\").\n" + pointer},
        // Qt's own choice of window system is Qt's, and the answer still
        // comes before any window.
        {{"-platform", "offscreen", "--version"}, 0, "velmora " VELMORA_VERSION "\n", ""},
    };
    // Without any display, and with one where a window could open.
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"QT_QPA_PLATFORM=offscreen"}}) {
        for (const Row& r : rows) {
            const std::string what = r.args[0] + (env.empty() ? " without a display" : " offscreen");
            const Ran run = RunProgram(r.args, env);
            ASSERT_TRUE(run.ended) << what << ": still running, with a window open";
            EXPECT_EQ(run.status, r.status) << what;
            EXPECT_EQ(run.out, r.out) << what;
            EXPECT_EQ(run.err, r.err) << what;
        }
    }
}

}  // namespace
}  // namespace velmora
