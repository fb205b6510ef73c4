// The pump ticking over a real line whose other end the input plays: a board
// on a pty's master side that sends, reads slowly, stops reading, or goes
// away, while the operator types, presses special keys, pastes, cancels,
// breaks, logs and connects again. Each input starts on a line of its own.
//
// Each byte is a step: its high four bits say what happens, the low four
// how much. While the line stays up and the board sends no byte that the
// terminal answers (ENQ, DLE), the board must read exactly what the operator
// sent, in order: the keys the terminal took, and of each paced text what
// went before it was cancelled, or all of it. At the end, with the board
// reading and the clock running, everything that waits must go out.
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <string_view>
#include <termios.h>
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

// The board's end of the line.
class Board {
public:
    Board() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
        path_ = name;
        termios t{};
        tcgetattr(master_, &t);
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The slave stays open only while the terminal holds it: the board
        // going away must look like a pulled adapter.
        ::close(slave_);
        slave_ = -1;
    }
    ~Board() { Hang(); }
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    const std::string& Path() const { return path_; }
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
    // Reads until `total` bytes came in all, or a while passed.
    void ReadUntil(size_t total) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (master_ >= 0 && got.size() < total && std::chrono::steady_clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, 5);
            Read(SIZE_MAX);
        }
    }
    // While `fn` runs, a thread of the board's reads everything that comes:
    // a write that would wait for room finds it at once.
    template <typename Fn>
    void Reading(Fn fn) {
        std::atomic<bool> stop{false};
        std::string more;
        std::thread reader([&] {
            char buf[4096];
            while (!stop.load() && master_ >= 0) {
                pollfd p{master_, POLLIN, 0};
                if (::poll(&p, 1, 1) <= 0) continue;
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) more.append(buf, static_cast<size_t>(n));
                else if (n == 0 || errno != EAGAIN) break;
            }
        });
        fn();
        stop = true;
        reader.join();
        got += more;
    }
    void Hang() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    std::string got;

private:
    int master_ = -1, slave_ = -1;
    std::string path_;
};

struct Run {
    ManualClock clock;
    SilentBell bell;
    std::vector<std::string> messages;
    Terminal* term = nullptr;
    QTemporaryDir dir;
};

Run& Shared() {
    static Run run;
    if (run.term == nullptr) {
        EnsureApplication();
        if (!run.dir.isValid()) std::abort();
        run.term = new Terminal(run.clock, run.bell, [](const std::string& text) { run.messages.push_back(text); });
        run.term->Port().SetLockFolder(run.dir.path().toStdString());
        // As the window does: the reader's thread announces arrivals, so a
        // tick never waits for bytes.
        run.term->Port().OnArrival([] {});
    }
    return run;
}

constexpr const char* kSettings = "baud=115200 parity=n data=8 stop=1";
constexpr std::string_view kKeys[] = {"\x1B[A", "\x1B[B", "\x1B[C", "\x1B[D", "\x1B[H", "\x1B[F",  "\x1B[2~", "\x1B[3~",
                                      "\x1B[5~", "\x1B[6~", "\x1BOP", "\x1BOQ", "\x1BOR", "\x1BOS", "\x1B[15~", "\x7F"};

bool KnownMessage(const std::string& m) {
    return m.rfind("Serial I/O error: ", 0) == 0 || m.rfind("Logging stopped: ", 0) == 0 ||
           m == Terminal::kNoPortMessage || m.find(" is not a text file: ") != std::string::npos;
}

}  // namespace
}  // namespace velmora::fuzz

VELMORA_FUZZ_ENTRY(Pump) {
    using namespace velmora;
    using namespace velmora::fuzz;
    Run& run = Shared();
    Terminal& t = *run.term;
    run.clock.now = 1000;
    run.messages.clear();
    t.Reset();
    t.CancelSending();
    t.Log().Close();

    auto board = std::make_unique<Board>();
    t.OpenPort(board->Path(), kSettings);
    if (!t.Port().Connected()) std::abort();
    Counting counting(t);
    Pump pump(t.Port(), t.Outgoing(), t.Paced(), t.Break(), t.Log(), run.clock, counting);
    const std::string logPath = (run.dir.path() + "/pump.log").toStdString();
    const std::string filePath = (run.dir.path() + "/send.txt").toStdString();

    // What the board must read, while nothing spoils the account.
    bool exact = true;
    std::string expected;
    std::string pacedText;  // the paced text being sent, while one is
    size_t boardSent = 0;
    int fullTicks = 0;
    int lineEnds = 0;  // connects and failures: each may say something

    const auto closePaced = [&](size_t going) {
        expected += pacedText.substr(0, going);
        pacedText.clear();
    };
    // The paced text ended by itself, whole: at its last byte's write.
    const auto followPaced = [&] {
        if (!pacedText.empty() && !t.Paced().Active()) closePaced(pacedText.size());
    };
    const auto tick = [&] {
        // A full line makes each tick wait for it: two such ticks show
        // it; more would only slow the run down, so after it the board reads
        // while the tick writes.
        if (fullTicks > 1) board->Reading([&] { pump.Tick(); });
        else pump.Tick();
        if (t.Port().Connected() && !t.Outgoing().Empty()) ++fullTicks;
        followPaced();
    };
    const auto check = [&] {
        if (!Sane(t) || t.Paced().SentBytes() > t.Paced().Size() || (!t.Port().Connected() && t.Paced().Active())) std::abort();
        if (t.Paced().Waiting() > t.Outgoing().Size()) std::abort();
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

    size_t at = 0;
    const auto take = [&](size_t n) {
        n = std::min(n, size - at);
        const std::string_view s(reinterpret_cast<const char*>(data) + at, n);
        at += n;
        return s;
    };
    while (at < size) {
        const uint8_t step = data[at++];
        const unsigned arg = step & 15u;
        switch (step >> 4) {
        case 0: {  // the board sends, and the terminal takes it in
            const std::string_view bytes = take(arg + 1);
            if (bytes.find_first_of(std::string_view("\x05\x10", 2)) != std::string_view::npos) exact = false;
            const size_t sent = board->Send(bytes);
            boardSent += sent;
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (counting.count < boardSent && t.Port().Readable() && std::chrono::steady_clock::now() < end) {
                if (t.Port().Waiting()) tick();
                else std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            break;
        }
        case 1: tick(); break;
        case 2: run.clock.now += (arg + 1) * 10; break;
        case 3: board->Read((arg + 1) * 16); break;  // a slow reader
        case 4: board->Read(SIZE_MAX); break;
        case 5: type(take(1)); break;
        case 6: type(kKeys[arg]); break;
        case 7: queue(std::string(take(arg * 4)), false); break;
        case 8: {  // a line too long for the line's buffers
            std::string line;
            for (size_t i = 0; line.size() < (arg + 1) * 4096; ++i) line += static_cast<char>('a' + i % 26);
            queue(line + "\r", false);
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
            board->Hang();
            exact = false;
            break;
        case 12:  // connect again, to a new board; a few times show it all
            if (lineEnds > 4) break;
            board = std::make_unique<Board>();
            boardSent = 0;
            counting.count = 0;
            ++lineEnds;
            exact = false;
            t.OpenPort(board->Path(), kSettings);
            if (!t.Port().Connected()) std::abort();
            break;
        case 13:
            t.Port().Close();
            exact = false;
            break;
        case 14:
            if (t.Log().Logging()) t.Log().Close();
            else if (!t.Log().Open(logPath)) std::abort();
            break;
        case 15: queue(std::string(take(arg * 4)), true); break;
        }
        check();
    }

    // The board reads and the clock runs: whatever waits goes out.
    // The board reads on a thread of its own, so on a loaded machine the
    // ticks can outrun it: past the first few hundred, each tick also gives
    // it real time, for up to about ten seconds in all.
    board->Read(SIZE_MAX);
    const auto waiting = [&] { return t.Port().Connected() && (!pump.Idle() || t.Paced().Active() || !t.Outgoing().Empty()); };
    if (waiting()) board->Reading([&] {
        for (int i = 0; i < 10400 && waiting(); ++i) {
            if (i >= 400) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            run.clock.now += 100;
            pump.Tick();
            followPaced();
            check();
        }
    });
    if (waiting()) std::abort();
    if (exact) {
        if (!t.Port().Connected() || !pacedText.empty()) std::abort();
        board->ReadUntil(expected.size());
        board->Read(SIZE_MAX);
        if (board->got != expected) std::abort();
    }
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
