// A simulated board on a pseudo-terminal, for trying the terminal without
// hardware and for its tests and benchmarks. It opens a pty pair, prints the
// path to give the connect prompt, and serves the other end like a small
// BASIC board: echo, a prompt after a short think, a coloured banner, a
// picture drawn with graphics command lines, now and then an ENQ whose ACK
// it checks (and speaks of only when the ACK is missing or late), and
// program lines stored, listed and run.
//
//   simboard                     the interactive board
//   simboard --flood MIB [--colour|--graphics]
//                                that much output as fast as the pty takes
//                                it, then ENQ; reports the time to the ACK
//   simboard --rate BYTES_PER_S  paces all output like a real line
//   simboard --hostile [SECONDS] malformed and extreme sequences and commands
//   simboard --hangup-after S    closes its end S seconds after connecting,
//                                in the middle of its output, as a pulled
//                                adapter does
//   simboard --slow-store [MS]   the interactive board, storing each program
//                                line in silence for MS ms (100 unless given)
//                                and dropping whatever arrives meanwhile, as
//                                a board without flow control does: a pasted
//                                listing loses lines, and the terminal's note
//                                after the upload says which
//
// It waits for the terminal to open the port (the line leaves its canonical
// mode) before it starts; everything it wants to say about itself goes to
// standard error, the path alone to standard output.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The interactive board sends ENQ this often. The terminal answers it as
// soon as it reads it, within a few milliseconds over a pty even on a busy
// machine, so an ACK slower than the bound is worth a line on standard
// error; one that has not come after the wait is reported as missing.
constexpr auto kEnqEvery = std::chrono::seconds(20);
constexpr int kAckLateAfterMs = 250;
constexpr int kAckMissingAfterMs = 1000;

struct Options {
    double floodMiB = 0;
    bool colour = false;
    bool graphics = false;
    double rate = 0;
    double hostileSeconds = -1;
    double hangupAfter = -1;
    double slowStoreMs = 0;
};

class Board {
public:
    explicit Board(const Options& o) : o_(o) {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::exit(1);
        }
        // The line is left as the system made it (canonical): the terminal
        // makes it raw when it opens the port, which is how the board knows
        // it is there. Settings made on a pty's master act on its slave.
        path_ = name;
    }

    const std::string& Path() const { return path_; }

    // The terminal has the port open while the line is raw: it makes it so
    // when it opens the port, and puts it back when it closes it.
    bool TerminalHasTheLine() const {
        termios t{};
        return tcgetattr(slave_, &t) == 0 && !(t.c_lflag & ICANON);
    }

    void WaitForTerminal() {
        while (!TerminalHasTheLine()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        connected_ = Clock::now();
        std::fprintf(stderr, "simboard: the terminal is connected\n");
    }

    void Send(const std::string& s) {
        for (size_t done = 0; done < s.size();) {
            HangUpIfDue();
            size_t n = s.size() - done;
            if (o_.rate > 0) n = 1;
            const ssize_t w = write(master_, s.data() + done, n);
            if (w > 0) {
                done += static_cast<size_t>(w);
                if (o_.rate > 0) std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / o_.rate));
            } else {
                pollfd p{master_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }

    // One byte from the terminal, waiting at most `ms`; -1 when none came.
    int Receive(int ms) {
        HangUpIfDue();
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return -1;
        unsigned char c = 0;
        return read(master_, &c, 1) == 1 ? c : -1;
    }

    void Interactive();
    void Flood();
    void Hostile();

private:
    void HangUpIfDue() {
        if (o_.hangupAfter < 0 || connected_ == Clock::time_point{}) return;
        if (std::chrono::duration<double>(Clock::now() - connected_).count() < o_.hangupAfter) return;
        std::fprintf(stderr, "simboard: hanging up\n");
        close(master_);
        close(slave_);
        std::exit(0);
    }
    void Banner();
    void Picture();
    void Prompt() { Send("\r\n> "); }
    // Deaf for `ms`: what arrives meanwhile is read and lost.
    void DropFor(double ms);
    void Line(const std::string& line);
    bool WaitForAck(int ms, double& took);

    Options o_;
    int master_ = -1, slave_ = -1;
    std::string path_;
    Clock::time_point connected_{};
    std::map<int, std::string> program_;
};

void Board::Banner() {
    std::string b = "\x1B[2J\x1B[H\x1B[0m";
    b += "\x1B[1;36m\xC9" + std::string(40, '\xCD') + "\xBB\r\n";
    b += "\xBA\x1B[33m    VELMORA SIMULATED BOARD  v1.0      \x1B[36m \xBA\r\n";
    b += "\xC8" + std::string(40, '\xCD') + "\xBC\x1B[0m\r\n";
    b += "\x1B[32mBASIC ready.\x1B[0m  Colours: ";
    for (int c = 1; c <= 7; ++c) b += "\x1B[3" + std::to_string(c) + "m\xDB\xDB";
    b += "\x1B[0m\r\n";
    b += "Type \x1B[1mHELP\x1B[0m for the commands.\r\n";
    Send(b);
}

void Board::Picture() {
    // Ask the layer's size, then draw within it.
    Send("\x10?\r");
    std::string reply;
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until) {
        const int c = Receive(50);
        if (c == '\r') break;
        if (c >= 0) reply.push_back(static_cast<char>(c));
    }
    int w = 0, h = 0;
    if (std::sscanf(reply.c_str(), "%d, %d", &w, &h) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "simboard: no size reply (got \"%s\")\n", reply.c_str());
        return;
    }
    std::fprintf(stderr, "simboard: graphics layer is %d x %d\n", w, h);
    const int x0 = w * 3 / 5, y0 = h / 8, x1 = w - 10, y1 = h * 7 / 8;
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    auto cmd = [&](const std::string& s) { Send("\x10" + s + "\r\n"); };
    cmd("INK 255 255 0 1");
    cmd("LINE " + std::to_string(x0) + " " + std::to_string(y1) + " " + std::to_string(x1) + " " + std::to_string(y1));
    cmd("INK 0 160 255 2");
    cmd("ARC " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " + std::to_string(y1) +
        " 0 0");
    cmd("INK 255 64 64 1");
    const int r = (y1 - y0) / 6;
    cmd("ARC " + std::to_string(cx - r) + " " + std::to_string(cy - r) + " " + std::to_string(cx + r) + " " +
        std::to_string(cy + r) + " 0 0");
    cmd("FILL " + std::to_string(cx) + " " + std::to_string(cy));
    cmd("INK 0 255 0 1");
    cmd("MOVETO " + std::to_string(x0 + 10) + " " + std::to_string(y1 - 10));
    for (int i = 1; i <= 12; ++i) {
        const double a = i * 3.14159265 / 12;
        cmd("DRAWTO " + std::to_string(x0 + 10 + i * (x1 - x0 - 20) / 12) + " " +
            std::to_string(static_cast<int>(y1 - 10 - std::sin(a) * (y1 - y0) / 3)));
    }
}

bool Board::WaitForAck(int ms, double& took) {
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(ms)) {
        const int c = Receive(10);
        if (c == 6) {
            took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            return true;
        }
    }
    return false;
}

void Board::DropFor(double ms) {
    const auto until = Clock::now() + std::chrono::duration<double, std::milli>(ms);
    size_t lost = 0;
    for (auto now = Clock::now(); now < until; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (Receive(static_cast<int>(std::max<long long>(left, 1))) >= 0) ++lost;
    }
    if (lost > 0) std::fprintf(stderr, "simboard: %zu bytes lost while storing a line\n", lost);
}

void Board::Line(const std::string& raw) {
    std::string line;
    for (char c : raw) line.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    const bool programLine = !line.empty() && std::isdigit(static_cast<unsigned char>(line[0]));
    if (programLine && o_.slowStoreMs > 0) DropFor(o_.slowStoreMs);   // stores it, deaf meanwhile
    else std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the board thinks
    if (programLine) {
        const int number = std::atoi(line.c_str());
        const size_t body = raw.find_first_not_of("0123456789");
        const std::string text = body == std::string::npos ? std::string() : raw.substr(body);
        if (text.empty() || text.find_first_not_of(' ') == std::string::npos) program_.erase(number);
        else program_[number] = text;
        Send("\r\n");  // a stored line gets no prompt, as on a real board
        return;
    }
    if (line == "LIST") {
        Send("\r\n");
        for (const auto& [n, text] : program_) Send(std::to_string(n) + text + "\r\n");
        Send("Ready.");
    } else if (line == "RUN") {
        Send("\r\n");
        for (const auto& [n, text] : program_) {
            const size_t q = text.find('"');
            if (text.find("PRINT") != std::string::npos && q != std::string::npos) {
                const size_t e = text.find('"', q + 1);
                Send(text.substr(q + 1, e == std::string::npos ? std::string::npos : e - q - 1) + "\r\n");
            }
        }
        Send("Ready.");
    } else if (line == "NEW") {
        program_.clear();
        Send("\r\nReady.");
    } else if (line == "CLS") {
        Send("\x1B[2J\x1B[H");
    } else if (line == "DRAW") {
        Picture();
        Send("\r\nReady.");
    } else if (line == "CLEAR") {
        Send("\x10"
             "CLEAR 0 0 10000 10000\r\n");
    } else if (line == "BANNER") {
        Banner();
    } else if (line == "BELL") {
        Send("\x07\r\nDing.");
    } else if (line == "HELP") {
        Send("\r\n\x1B[1mCommands:\x1B[0m LIST RUN NEW CLS DRAW CLEAR BANNER BELL HELP,"
             "\r\nand numbered program lines (10 PRINT \"HI\").");
    } else if (!line.empty()) {
        Send("\r\n\x1B[31m?SYNTAX ERROR\x1B[0m");
    }
    Prompt();
}

void Board::Interactive() {
    WaitForTerminal();
    Banner();
    Picture();
    Prompt();
    std::string line;
    auto lastEnq = Clock::now();
    while (true) {
        const int c = Receive(100);
        // A terminal that closed the port cannot answer; that is no fault.
        if (Clock::now() - lastEnq > kEnqEvery && TerminalHasTheLine()) {
            lastEnq = Clock::now();
            Send("\x05");
            double took = 0;
            if (!WaitForAck(kAckMissingAfterMs, took))
                std::fprintf(stderr, "simboard: ENQ not answered within %d ms\n", kAckMissingAfterMs);
            else if (took > kAckLateAfterMs)
                std::fprintf(stderr, "simboard: ENQ answered late, in %.1f ms (more than %d ms)\n", took,
                             kAckLateAfterMs);
        }
        if (c < 0 || c == 6) continue;
        if (c == 27) {
            // A key sequence from the terminal: named, not echoed.
            std::string seq;
            for (int k = Receive(50); k >= 0; k = Receive(20)) {
                seq.push_back(static_cast<char>(k));
                if (seq.size() > 1 && !std::isdigit(k) && k != ';') break;
            }
            Send("<ESC" + seq + ">");
            continue;
        }
        if (c == '\r') {
            Line(line);
            line.clear();
        } else if (c == 8 || c == 127) {
            if (!line.empty()) {
                line.pop_back();
                Send("\b \b");
            }
        } else if (c == 3) {
            line.clear();
            Send("^C\r\nBreak.");
            Prompt();
        } else if (c >= 32) {
            line.push_back(static_cast<char>(c));
            Send(std::string(1, static_cast<char>(c)));
        }
    }
}

void Board::Flood() {
    WaitForTerminal();
    const size_t bytes = static_cast<size_t>(o_.floodMiB * 1024 * 1024);
    std::string chunk;
    for (int l = 0; chunk.size() < (1 << 20); ++l) {
        for (int c = 0; c < 80; ++c) {
            if (o_.colour && c % 10 == 0) chunk += "\x1B[3" + std::to_string((l + c) % 8) + "m";
            if (o_.graphics && c == 40)
                chunk += "\x10L " + std::to_string(l % 500) + " 0 " + std::to_string(c) + " 200\r";
            chunk.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
        }
        chunk += "\r\n";
    }
    const auto start = Clock::now();
    size_t sent = 0;
    while (sent < bytes) {
        const std::string part = chunk.substr(0, std::min(chunk.size(), bytes - sent));
        Send(part);
        sent += part.size();
    }
    Send("\x05");
    double took = 0;
    const bool acked = WaitForAck(60000, took);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("flood %zu bytes in %.3f s: %.1f MiB/s%s\n", sent, seconds, sent / 1048576.0 / seconds,
                acked ? "" : " (no ACK)");
    std::fflush(stdout);
}

void Board::Hostile() {
    WaitForTerminal();
    std::mt19937 rng(1234);
    auto num = [&]() -> std::string {
        static const char* extremes[] = {"2147483647", "-2147483648", "2147483648", "99999999999999999999",
                                         "0",          "-1",          "1e19",       "1e308",
                                         "nan",        "-0.5",        "4294967306"};
        return rng() % 3 ? std::to_string(static_cast<int>(rng() % 2000) - 500) : extremes[rng() % 11];
    };
    const auto until = Clock::now() + std::chrono::duration<double>(o_.hostileSeconds);
    while (o_.hostileSeconds == 0 || Clock::now() < until) {
        std::string s;
        switch (rng() % 12) {
        case 0: s = "\x1B[" + num() + ";" + num() + "H"; break;
        case 1: s = "\x1B[" + num() + std::string(1, "ABCDJKmr"[rng() % 8]); break;
        case 2: s = "\x1B[" + std::string(rng() % 300, ';') + "m"; break;
        case 3: s = "\x1B" + std::string(1, static_cast<char>(rng() % 256)); break;
        case 4: s = "\x1B[?" + num() + "h"; break;
        case 5: s = "\x10L " + num() + " " + num() + " " + num() + " " + num() + "\r"; break;
        case 6:
            s = "\x10"
                "A " +
                num() + " " + num() + " " + num() + " " + num() + " " + num() + " " + num() + "\r";
            break;
        case 7:
            s = "\x10S " + num() + " " + num() + " " + num() + " " + num() + " " + num() + " " + num() + "\r";
            break;
        case 8:
            s = "\x10I " + num() + " " + num() + " " + num() + " " + num() +
                "\r\x10"
                "F " +
                num() + " " + num() + "\r";
            break;
        case 9: s = "\x10" + std::string(rng() % 5000, 'x'); break;
        case 10: s = "\x1B[" + std::string(rng() % 5000, '9'); break;
        default:
            for (int i = 0; i < 64; ++i) s.push_back(static_cast<char>(rng() % 256));
            break;
        }
        Send(s);
    }
    std::fprintf(stderr, "simboard: hostile stream done\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&](double fallback) {
            return i + 1 < argc && argv[i + 1][0] != '-' ? std::atof(argv[++i]) : fallback;
        };
        if (a == "--flood") o.floodMiB = next(16);
        else if (a == "--colour") o.colour = true;
        else if (a == "--graphics") o.graphics = true;
        else if (a == "--rate") o.rate = next(11520);
        else if (a == "--hostile") o.hostileSeconds = next(0);
        else if (a == "--hangup-after") o.hangupAfter = next(5);
        else if (a == "--slow-store") o.slowStoreMs = next(100);
        else {
            std::fprintf(stderr, "usage: simboard [--flood MIB [--colour|--graphics]] [--rate BYTES_PER_S] "
                                 "[--hostile [SECONDS]] [--hangup-after S] [--slow-store [MS]]\n");
            return 2;
        }
    }
    Board board(o);
    std::printf("%s\n", board.Path().c_str());
    std::fflush(stdout);
    if (o.floodMiB > 0) board.Flood();
    else if (o.hostileSeconds >= 0) board.Hostile();
    else if (o.hangupAfter >= 0) {
        board.WaitForTerminal();
        for (int i = 0;; ++i) board.Send("line " + std::to_string(i) + " of a board that is about to go away\r\n");
    } else board.Interactive();
    return 0;
}
