// The pump ticking over a real line whose other end the input plays: a board
// that sends, reads slowly, stops reading, or goes away, while the operator
// types, presses special keys, pastes, cancels, breaks, logs, answers the
// boxes the terminal raised and connects again; and a log whose file fills
// up, grows too large, breaks or vanishes under it. Each input starts on a
// line of its own.
//
// The line is one end of a socket pair, taken by the port as it takes an
// opened device: the same reader's thread, reads, writes, failures and
// close, only without the device's setup (the connect target has that), so
// thousands of inputs run a second. The log is a real file in memory
// written through a stand-in for write(2) that fails on command.
//
// Each byte is a step: its high four bits say what happens, the low four
// how much. While the line stays up and the board sends no byte that the
// terminal answers (ENQ, DLE), the board must read exactly what the operator
// sent, in order: the keys the terminal took, and of each paced text what
// went before it was cancelled, or all of it. Whatever the board sends while
// the line is up is taken in, box or no box: a message raised inside a tick
// is only recorded as an open box, which a later step answers, and nothing
// of the line may wait for that. Every failure is told, once: a log that
// stops by itself says why, a line that went away says so. At the end, with
// the board reading and the clock running, everything that waits must go
// out.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FuzzTerminal.h"
#include "line/PacedText.h"

namespace velmora::fuzz {
namespace {

class ManualClock final : public TickClock {
public:
    uint32_t Now() const override { return now; }
    uint32_t now = 0;
};

// Counts what the pump hands on, so a step can wait until the board's bytes
// are through.
class Counting final : public Receiver {
public:
    explicit Counting(Terminal& t) : t_(t) {}
    void Receive(std::span<const uint8_t> bytes) override {
        count += bytes.size();
        t_.Receive(bytes);
    }
    size_t count = 0;

private:
    Terminal& t_;
};

// The board's end of the line; the other end is the port's.
class Board {
public:
    Board() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
        // Buffers about a serial driver's size: a board that stops reading
        // soon fills the line, and the terminal's writes stop short.
        const int size = 4096;
        for (const int fd : fds) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        master_ = fds[0];
        line_ = fds[1];
    }
    ~Board() {
        Hang();
        if (line_ >= 0) ::close(line_);
    }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The port's end, which the port then owns.
    int TakeLine() {
        const int fd = line_;
        line_ = -1;
        return fd;
    }
    bool Up() const { return master_ >= 0; }
    // What the line took of `bytes`.
    size_t Send(std::string_view bytes) {
        if (master_ < 0) return 0;
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Reads at most `most` bytes of what is there now.
    void Read(size_t most) {
        char buf[4096];
        while (master_ >= 0 && most > 0) {
            const ssize_t n = ::read(master_, buf, std::min(sizeof buf, most));
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            most -= static_cast<size_t>(n);
        }
    }
    // The board goes away, as a pulled adapter does.
    void Hang() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    std::string got;

private:
    int master_ = -1, line_ = -1;
};

// What the log's file does on the next writes: take them, fail with an
// error, take nothing (a full device that says nothing), or take half of
// the next one and then find the disk full.
struct LogFault {
    int error = 0;
    bool nothing = false;
    bool half = false;
    size_t written = 0;  // bytes the file took since the log opened
    size_t writes = 0;   // writes that took something, since then
};

LogFault& Fault() {
    static LogFault fault;
    return fault;
}

ssize_t FaultyWrite(int fd, const void* bytes, size_t count) {
    LogFault& f = Fault();
    if (f.error != 0) {
        errno = f.error;
        return -1;
    }
    if (f.nothing) return 0;
    if (f.half && count > 1) count /= 2;
    const ssize_t n = ::write(fd, bytes, count);
    if (f.half && n > 0) {
        f.half = false;
        f.error = ENOSPC;
    }
    if (n > 0) {
        f.written += static_cast<size_t>(n);
        ++f.writes;
    }
    return n;
}

// What the port's reader announces, for a step that waits for the board's
// bytes: the harness sleeps until the reader has them, as the window does,
// rather than spinning beside it for a core.
class Arrivals {
public:
    void Announce() {
        {
            std::lock_guard lock(mutex_);
            came_ = true;
        }
        cv_.notify_one();
    }
    // Waits until the reader has something for a tick, or a little while:
    // a few looks first, since the reader is usually that quick, then asleep.
    void Await(SerialPort& port) {
        for (int i = 0; i < 50; ++i) {
            if (port.Waiting()) return;
            std::this_thread::yield();
        }
        if (!port.ArmWake()) {
            std::this_thread::yield();
            return;
        }
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(20), [this] { return came_; });
        came_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool came_ = false;
};

struct Run {
    Run() : dir(TempFolderTemplate("pump")) {}
    ManualClock clock;
    SilentBell bell;
    Arrivals arrivals;
    std::vector<std::string> messages;
    // The boxes raised and not yet answered, oldest first.
    std::vector<std::string> boxes;
    Terminal* term = nullptr;
    QTemporaryDir dir;
    // Whatever an input asked of the file system is undone before the next.
    QString Folder() const { return dir.path() + "/logs"; }
};

Run& Shared() {
    static Run run;
    if (run.term == nullptr) {
        EnsureApplication();
        if (!run.dir.isValid()) std::abort();
        // As the program does from its start: a write to a line whose far
        // end is gone fails with EPIPE instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
        run.term = new Terminal(run.clock, run.bell, [](const std::string& text) {
            run.messages.push_back(text);
            run.boxes.push_back(text);
        });
        run.term->Log().WriteWith(FaultyWrite);
        // As the window does: the reader's thread announces arrivals, so a
        // tick never waits for bytes.
        run.term->Port().OnArrival([] { run.arrivals.Announce(); });
    }
    return run;
}

constexpr std::string_view kKeys[] = {"\x1B[A",  "\x1B[B",  "\x1B[C",   "\x1B[D",  "\x1B[H", "\x1B[F",
                                      "\x1B[2~", "\x1B[3~", "\x1B[5~",  "\x1B[6~", "\x1BOP", "\x1BOQ",
                                      "\x1BOR",  "\x1BOS",  "\x1B[15~", "\x7F"};

bool KnownMessage(const std::string& m) {
    return m.rfind("Serial I/O error: ", 0) == 0 || m.rfind("Logging stopped: ", 0) == 0 ||
           m == Terminal::kNoPortMessage || m.find(" is not a text file: ") != std::string::npos;
}

size_t Count(const std::vector<std::string>& messages, size_t from, std::string_view start) {
    size_t n = 0;
    for (size_t i = from; i < messages.size(); ++i) n += messages[i].rfind(start, 0) == 0;
    return n;
}

// Far more than any of it takes on a loaded machine; only a line that stopped
// being read waits this long.
constexpr auto kPatience = std::chrono::seconds(5);

}  // namespace
}  // namespace velmora::fuzz

VELMORA_FUZZ_ENTRY(Pump) {
    using namespace velmora;
    using namespace velmora::fuzz;
    Run& run = Shared();
    Terminal& t = *run.term;
    run.clock.now = 1000;
    run.messages.clear();
    run.boxes.clear();
    t.Reset();
    t.CancelSending();
    t.Log().Close();
    LogFault& fault = Fault();
    fault = LogFault{};
    const QString folder = run.Folder();
    QDir().mkpath(folder);
    const std::string logPath = (folder + "/pump.log").toStdString();
    const std::string filePath = (run.dir.path() + "/send.txt").toStdString();

    Counting counting(t);
    Pump pump(t.Port(), t.Outgoing(), t.Paced(), t.Break(), t.Log(), run.clock, counting);
    // A connect as the terminal makes one: the old line's leftovers are
    // shown first, nothing waits to be sent, then the new line is taken.
    auto board = std::make_unique<Board>();
    const auto connect = [&] {
        pump.HandOutLeftovers();
        t.CancelSending();
        t.Outgoing().Clear();
        t.Port().Adopt(board->TakeLine());
        if (!t.Port().Connected()) std::abort();
    };
    connect();

    // What the board must read, while nothing spoils the account.
    bool exact = true;
    std::string expected;
    std::string pacedText;  // the paced text being sent, while one is
    size_t boardSent = 0;
    int lineEnds = 0;  // connects and failures: each may say something
    // A board that went away while its line was up: from this message on,
    // the line's failure is to be told once the port finds it.
    bool hangUntold = false;
    size_t hangAt = 0;
    // Whether the log's file was deleted or replaced under it, by then how
    // many writes had reached it, and whether another file took its name.
    bool logVanished = false;
    size_t writesAtVanish = 0;
    bool logReplaced = false;

    const auto closePaced = [&](size_t going) {
        expected += pacedText.substr(0, going);
        pacedText.clear();
    };
    // The paced text ended by itself, whole: at its last byte's write.
    const auto followPaced = [&] {
        if (!pacedText.empty() && !t.Paced().Active()) closePaced(pacedText.size());
    };
    const auto tick = [&] {
        pump.Tick();
        followPaced();
    };
    // After every step: a log that stopped by itself met a failure the
    // input asked for (or lost its file), and said so once, by the end of
    // the tick that met it. A log whose file went is found by the first
    // write that reaches the file after it: logging stops there.
    const auto stopTold = [&](bool logging, size_t before, bool closed) {
        const size_t said = Count(run.messages, before, "Logging stopped: ");
        if (!logging || closed || t.Log().Logging()) {
            if (said != 0) std::abort();
            if (logging && !closed && logVanished && fault.writes > writesAtVanish) std::abort();
            return;
        }
        if (said != 1) std::abort();
        const bool asked = fault.error != 0 || fault.nothing || fault.half;
        if (!asked && !logVanished) std::abort();
        std::string text;
        for (size_t i = before; i < run.messages.size(); ++i)
            if (run.messages[i].rfind("Logging stopped: ", 0) == 0) text = run.messages[i];
        const int error = fault.error != 0 ? fault.error : ENOSPC;
        const std::string failed = "Logging stopped: " + SystemErrorText(error) +
                                   ". What was written before stays in " + logPath + ".";
        if (logVanished) {
            // Gone, or another file in its place: what it held is lost, and
            // the other file is left as it was. A write the input made fail
            // fails before the log can look, and says why it failed.
            if (text != "Logging stopped: The log file was deleted. What was written to " + logPath + " is lost." &&
                !(asked && text == failed))
                std::abort();
            struct stat st {};
            if (logReplaced && (stat(logPath.c_str(), &st) != 0 || st.st_size != 0)) std::abort();
            return;
        }
        if (text != failed) std::abort();
        // What the file took stays there, and nothing else reached it.
        struct stat st {};
        if (stat(logPath.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != fault.written) std::abort();
    };
    // The file holds what it took, and nothing else reached it: looked at
    // where the log closes, a system call being dearer than most steps.
    const auto fileTookIt = [&] {
        struct stat st {};
        if (t.Log().Logging() && !logVanished &&
            (stat(logPath.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) != fault.written))
            std::abort();
    };
    // After every step; the screen's state after the steps that can change
    // it (receiving, typing offline, the end).
    const auto check = [&] {
        if (t.Paced().SentBytes() > t.Paced().Size() || (!t.Port().Connected() && t.Paced().Active())) std::abort();
        if (t.Paced().Waiting() > t.Outgoing().Size()) std::abort();
        // While logging, only whole blocks reach the file.
        if (t.Log().Logging() && !logVanished && !fault.half && fault.written % LogFile::kBlockSize != 0) std::abort();
        // A line that went away is told, once the port has found it.
        if (hangUntold && !t.Port().Readable()) {
            if (Count(run.messages, hangAt, "Serial I/O error: ") == 0) std::abort();
            hangUntold = false;
        }
    };
    const auto queue = [&](std::string text, bool fromFile) {
        // The buttons do nothing while a text is being sent.
        if (t.Paced().Active()) return;
        bool queued = false;
        if (fromFile) {
            QFile f(QString::fromStdString(filePath));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
            f.write(text.data(), static_cast<qint64>(text.size()));
            f.close();
            queued = t.SendFile(filePath);
        } else {
            queued = t.ReadyToSend() && t.QueueForSending(NormaliseText(text));
        }
        if (queued) pacedText = t.Paced().Text();
    };
    const auto type = [&](std::string_view bytes) {
        if (!t.Port().Connected()) {
            for (const char c : bytes) t.ShowTyped(static_cast<uint8_t>(c));
        } else if (!t.Paced().Active() && t.Outgoing().Append(bytes)) {
            expected += bytes;
        }
    };
    // The log's file went: the first time counts, a file put at its name
    // after that is not the log's.
    const auto vanished = [&](bool replaced) {
        if (!logVanished) {
            writesAtVanish = fault.writes;
            logReplaced = replaced;
        } else if (!replaced) {
            logReplaced = false;
        }
        logVanished = true;
    };
    // Whether the step closed the log itself.
    const auto log = [&](unsigned how) {
        switch (how) {
        case 4: fault.error = ENOSPC; break;
        case 5: fault.error = EFBIG; break;
        case 6: fault.error = EIO; break;
        case 7: fault.nothing = true; break;
        case 8: fault.half = true; break;
        case 9:  // deleted while logging
            if (::unlink(logPath.c_str()) == 0) vanished(false);
            break;
        case 10:  // its folder removed with it
            if (::unlink(logPath.c_str()) == 0) vanished(false);
            QDir(folder).removeRecursively();
            break;
        case 11: {  // another file put in its place
            const std::string other = (folder + "/other.log").toStdString();
            if (FILE* f = std::fopen(other.c_str(), "w")) {
                std::fclose(f);
                if (::rename(other.c_str(), logPath.c_str()) == 0) vanished(true);
            }
            break;
        }
        default:  // logging on, or off
            if (t.Log().Logging()) {
                fileTookIt();
                t.Log().Close();
                return true;
            } else {
                fault = LogFault{};
                logVanished = false;
                logReplaced = false;
                QDir().mkpath(folder);
                if (!t.Log().Open(logPath)) std::abort();
            }
            break;
        }
        return false;
    };

    size_t at = 0;
    const auto take = [&](size_t n) {
        n = std::min(n, size - at);
        const std::string_view s(reinterpret_cast<const char*>(data) + at, n);
        at += n;
        return s;
    };
    // The reader's thread brings what the board sent, and ticks take it in.
    // Open boxes change nothing here: the line is read all the same. Sends
    // one after the other are taken in together, before the next step of
    // another kind.
    const auto takeIn = [&] {
        const bool logging = t.Log().Logging();
        const size_t before = run.messages.size();
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (counting.count < boardSent && t.Port().Readable() && std::chrono::steady_clock::now() < end) {
            if (t.Port().Waiting()) tick();
            else run.arrivals.Await(t.Port());
        }
        if (counting.count < boardSent && t.Port().Readable()) std::abort();
        stopTold(logging, before, false);
        if (!Sane(t)) std::abort();
        check();
    };
    while (at < size) {
        const uint8_t step = data[at++];
        const unsigned arg = step & 15u;
        if (step >> 4 != 0) takeIn();
        const bool logging = t.Log().Logging();
        const size_t before = run.messages.size();
        bool closed = false;
        switch (step >> 4) {
        case 0: {  // the board sends; the terminal takes it in before the next step
            const std::string_view bytes = take(arg + 1);
            if (bytes.find_first_of(std::string_view("\x05\x10", 2)) != std::string_view::npos) exact = false;
            boardSent += board->Send(bytes);
            break;
        }
        case 1: tick(); break;
        case 2: run.clock.now += (arg + 1) * 10; break;
        case 3: board->Read((arg + 1) * 16); break;  // a slow reader
        case 4: board->Read(SIZE_MAX); break;
        case 5:
            type(take(1));
            if (!Sane(t)) std::abort();
            break;
        case 6:
            type(kKeys[arg]);
            if (!Sane(t)) std::abort();
            break;
        case 7: queue(std::string(take(arg * 4)), false); break;
        case 8: {  // a line longer than the line's buffers take at once
            static const std::string letters = [] {
                std::string s(16 * 512, ' ');
                for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
                return s;
            }();
            queue(letters.substr(0, (arg + 1) * 512) + "\r", false);
            break;
        }
        case 9:  // Alt+Z: a line handed over already still goes
            if (!pacedText.empty()) closePaced(t.Paced().SentBytes() + t.Paced().Waiting());
            t.CancelSending();
            break;
        case 10:
            if (t.Port().Connected()) t.Break().Request();
            break;
        case 11:  // the board goes away
            if (board->Up()) ++lineEnds;
            if (board->Up() && t.Port().Connected() && !hangUntold) {
                hangUntold = true;
                hangAt = run.messages.size();
            }
            board->Hang();
            exact = false;
            break;
        case 12:  // connect again, to a new board; a few times show it all
            if (lineEnds > 4) break;
            {
                // A connect closes a port that has not noticed yet without
                // a word: the operator chose to go. One that found its line
                // gone tells it first.
                const bool noticed = !t.Port().Connected();
                board = std::make_unique<Board>();
                boardSent = 0;
                counting.count = 0;
                ++lineEnds;
                exact = false;
                connect();
                if (hangUntold && noticed && Count(run.messages, hangAt, "Serial I/O error: ") == 0) std::abort();
                hangUntold = false;
            }
            break;
        case 13:
            if (arg < 8) {  // the operator disconnects
                t.Port().Close();
                hangUntold = false;
                exact = false;
            } else if (!run.boxes.empty()) {  // and answers the oldest box
                run.boxes.erase(run.boxes.begin());
            }
            break;
        case 14: closed = log(arg); break;
        case 15: queue(std::string(take(arg * 4)), true); break;
        }
        stopTold(logging, before, closed);
        check();
    }

    takeIn();
    // The board reads and the clock runs: whatever waits goes out. Each
    // tick's writes are on the board's side when it returns, so the board
    // reads between ticks; only a line that stopped takes the whole bound.
    board->Read(SIZE_MAX);
    const auto waiting = [&] {
        return t.Port().Connected() && (!pump.Idle() || t.Paced().Active() || !t.Outgoing().Empty());
    };
    for (int i = 0; i < 20000 && waiting(); ++i) {
        run.clock.now += 100;
        const bool logging = t.Log().Logging();
        const size_t before = run.messages.size();
        tick();
        board->Read(SIZE_MAX);
        stopTold(logging, before, false);
        check();
    }
    if (waiting()) std::abort();
    // A board that went away is found by the reads that follow, and told.
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (hangUntold && t.Port().Readable() && std::chrono::steady_clock::now() < end) {
        const bool logging = t.Log().Logging();
        const size_t before = run.messages.size();
        if (t.Port().Waiting()) tick();
        else run.arrivals.Await(t.Port());
        stopTold(logging, before, false);
        check();
    }
    if (hangUntold) std::abort();
    if (!Sane(t)) std::abort();
    fileTookIt();
    if (exact) {
        if (!t.Port().Connected() || !pacedText.empty()) std::abort();
        board->Read(SIZE_MAX);
        if (board->got != expected) std::abort();
    }
    // To see what a finding, or a seed, raised: VELMORA_FUZZ_TRACE=1.
    static const bool trace = std::getenv("VELMORA_FUZZ_TRACE") != nullptr;
    if (trace)
        for (const std::string& m : run.messages) std::fprintf(stderr, "box: %s\n", m.c_str());
    int lineMessages = 0;
    for (const std::string& m : run.messages) {
        if (!KnownMessage(m)) std::abort();
        lineMessages += m.rfind("Serial I/O error: ", 0) == 0;
    }
    if (lineMessages > lineEnds) std::abort();
    t.Port().Close();
    t.Log().Close();
    return 0;
}
