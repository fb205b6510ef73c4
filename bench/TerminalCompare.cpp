// Velmora beside xterm and alacritty, under one X server, each in its own
// process, all timed the same way from outside:
//
// - Flood: MiB/s from the first byte of a stream to the terminal's answer to
//   a request sent right after it (ENQ, answered with ACK, for Velmora;
//   ESC[6n, answered with a cursor position report, for the others), so the
//   clock stops only once the terminal has taken in the whole stream. Each
//   round runs every terminal once and then a raw drain of the same stream
//   (a pty whose other end reads and discards it and answers ENQ), so every
//   figure has a pty-alone figure from the same minute beside it.
// - Key to wire: a key pressed through XTEST in the focused window, until its
//   byte arrives on the harness's side of the line.
// - Byte to pixel: one byte written to the line, until the cell it goes to
//   shows it, found by polling that cell's pixels.
// - Burst to pixel: a burst of each stream (64 KiB unless told, written in
//   pieces of 512 bytes as a serial adapter hands them on), then the
//   screen cleared and two characters at the cell, from the write of the
//   last byte until the cell shows them, polled as above.
//
// Velmora runs as `velmora_pty_bench --serve`, its window connected to a pty
// whose master the harness holds. The other terminals run a shell that puts
// their tty in raw mode and copies it to and from two FIFOs of the harness,
// which adds one copy on their side that is far cheaper than their drawing.
//
//   velmora_compare --velmora PATH --dir DIR [--mib N] [--rounds N]
//                   [--keys N] [--pixels N] [--bursts N] [--burst-kib N] [--xserver PID]
//                   [--only commands|plain|colour|graphics|drawing]
// With --rounds 0 only the latencies are measured. With --only commands only
// the colour stream runs, through Velmora with the command window hidden and
// shown (and the raw drain), for the cost of the command window alone. With
// --only plain, colour or graphics only that stream runs, through Velmora and
// the raw drain.

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "PtyPair.h"
#include "Streams.h"

namespace {

using namespace velmora::bench;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }
void SleepMs(double ms) { std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(ms * 1000))); }

struct Options {
    std::string velmora, dir;
    size_t mib = 16;
    int rounds = 3, keys = 50, pixels = 50, bursts = 30;
    size_t burstKib = 64;
    pid_t xserver = -1;
    // Empty for everything; "commands" for the command window's cost alone;
    // a stream's name for that stream through Velmora and the raw drain.
    std::string only;
};

// One terminal under test, or the raw drain: the harness writes to `out` and
// reads the terminal's answers from `in` (the same pty master for Velmora).
struct Term {
    std::string name, title;
    std::string request;
    char answerEnd = 0;
    int out = -1, in = -1;
    int keep = -1;  // the pty's other end, held so that the line stays up
    pid_t pid = -1;
    Window window = 0;
};

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env,
            const std::string& logPath) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Ends with the harness, however the harness ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

bool Alive(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

bool WriteAll(int fd, const char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        const ssize_t w = write(fd, data + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
        } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 10000) == 0) return false;  // nobody has read for 10 s
        } else {
            return false;
        }
    }
    return true;
}
bool WriteAll(int fd, const std::string& s) { return WriteAll(fd, s.data(), s.size()); }

void Drain(int fd) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(fd, buf, sizeof buf) > 0) {}
}

// Reads until the byte `end` has come, or the time is up.
bool WaitFor(int fd, char end, double timeoutMs) {
    const auto t0 = Clock::now();
    char buf[4096];
    for (;;) {
        const double left = timeoutMs - MsSince(t0);
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0 && std::memchr(buf, end, static_cast<size_t>(n))) return true;
    }
}

// Asks until the terminal answers: it is up and reading its line.
bool Ready(Term& t, double timeoutMs) {
    const auto t0 = Clock::now();
    while (MsSince(t0) < timeoutMs) {
        if (t.pid > 0 && !Alive(t.pid)) return false;
        Drain(t.in);
        if (!WriteAll(t.out, t.request)) return false;
        if (WaitFor(t.in, t.answerEnd, 500)) {
            SleepMs(100);
            Drain(t.in);
            return true;
        }
    }
    return false;
}

// A raw line whose master the harness reads and writes without waiting.
velmora::pty::PtyPair RawPty() { return velmora::pty::OpenPtyPair({.raw = true, .nonBlockingMaster = true}); }

Term Velmora(const Options& o, const std::string& name, const std::vector<std::string>& extra) {
    Term t;
    t.name = name;
    t.title = "velmora-compare-" + name;
    t.request = "\x05";
    t.answerEnd = 6;
    const velmora::pty::PtyPair pty = RawPty();
    t.out = t.in = pty.master;
    t.keep = pty.slave;
    std::vector<std::string> args{o.velmora, "--serve", pty.path, t.title};
    args.insert(args.end(), extra.begin(), extra.end());
    t.pid = Spawn(args, {{"QT_QPA_PLATFORM", "xcb"}}, o.dir + "/" + name + ".log");
    return t;
}

Term Peer(const Options& o, const std::string& name) {
    Term t;
    t.name = name;
    t.title = "velmora-compare-" + name;
    t.request = "\x1B[6n";
    t.answerEnd = 'R';
    const std::string in = o.dir + "/" + name + ".in", out = o.dir + "/" + name + ".out";
    mkfifo(in.c_str(), 0600);
    mkfifo(out.c_str(), 0600);
    // Opened for reading and writing, so that neither side waits for the
    // other to open it; the harness only writes the one and reads the other.
    t.out = open(in.c_str(), O_RDWR | O_NONBLOCK);
    t.in = open(out.c_str(), O_RDWR | O_NONBLOCK);
    const std::string bridge = "stty raw -echo; cat '" + in + "' & exec cat > '" + out + "'";
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    if (name == "xterm") {
        args = {"xterm", "-title", t.title, "-geometry", "80x24", "-e", "sh", "-c", bridge};
    } else {
        args = {
            "alacritty", "--title", t.title, "-o",  "window.dimensions.columns=80", "-o", "window.dimensions.lines=24",
            "-e",        "sh",      "-c",    bridge};
        // The same footing as the others: no graphics card under this server.
        env = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
    }
    t.pid = Spawn(args, env, o.dir + "/" + name + ".log");
    return t;
}

// The other end just reads and throws away, answering ENQ with ACK.
Term RawDrain() {
    Term t;
    t.name = "pty";
    t.request = "\x05";
    t.answerEnd = 6;
    const velmora::pty::PtyPair pty = RawPty();
    t.out = t.in = pty.master;
    const int slave = pty.slave;
    t.pid = fork();
    if (t.pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(t.out);
        static char buf[1 << 16];
        for (;;) {
            const ssize_t n = read(slave, buf, sizeof buf);
            if (n <= 0) _exit(0);
            if (std::memchr(buf, 5, static_cast<size_t>(n))) (void)!write(slave, "\x06", 1);
        }
    }
    close(slave);
    return t;
}

void Stop(Term& t) {
    if (t.pid > 0) {
        kill(t.pid, SIGTERM);
        for (int i = 0; i < 100 && Alive(t.pid); ++i) SleepMs(20);
        if (Alive(t.pid)) kill(t.pid, SIGKILL);
        waitpid(t.pid, nullptr, 0);
    }
    for (int fd : {t.out, t.in == t.out ? -1 : t.in, t.keep})
        if (fd >= 0) close(fd);
    t.pid = -1;
}

// CPU seconds of a process, all its threads, from /proc.
double CpuSeconds(pid_t pid) {
    if (pid <= 0) return 0;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return 0;
    char buf[2048] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')');  // the name may hold blanks
    if (!p) return 0;
    unsigned long utime = 0, stime = 0;
    // After the name: state and ten numbers, then utime and stime.
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) return 0;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct FloodResult {
    double mibps = 0, cpuMsPerMib = 0;
};

std::optional<FloodResult> Flood(Term& t, const std::string& stream, pid_t xserver) {
    Drain(t.in);
    const double cpu0 = CpuSeconds(t.pid) + CpuSeconds(xserver);
    const auto t0 = Clock::now();
    if (!WriteAll(t.out, stream) || !WriteAll(t.out, t.request)) return std::nullopt;
    if (!WaitFor(t.in, t.answerEnd, 300000)) return std::nullopt;
    const double seconds = MsSince(t0) / 1000;
    const double mib = static_cast<double>(stream.size()) / (1 << 20);
    const double cpu = CpuSeconds(t.pid) + CpuSeconds(xserver) - cpu0;
    return FloodResult{mib / seconds, 1000 * cpu / mib};
}

// ---- the X side ----------------------------------------------------------

std::string WindowName(Display* dpy, Window w) {
    std::string name;
    static const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    static const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (name.empty()) {
        char* n = nullptr;
        if (XFetchName(dpy, w, &n) && n) {
            name = n;
            XFree(n);
        }
    }
    return name;
}

Window FindWindow(Display* dpy, Window parent, const std::string& title, int depth) {
    Window root, par, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, parent, &root, &par, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (WindowName(dpy, children[i]) == title && XGetWindowAttributes(dpy, children[i], &a) &&
            a.map_state == IsViewable)
            found = children[i];
        else if (depth > 0) found = FindWindow(dpy, children[i], title, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

XWindowAttributes Attributes(Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    return a;
}

// Side by side, in rows, so that no window covers another: the pixels are
// read back from the screen.
void Lay(Display* dpy, std::vector<Term*> terms) {
    const int screenW = DisplayWidth(dpy, DefaultScreen(dpy)), screenH = DisplayHeight(dpy, DefaultScreen(dpy));
    int x = 0, y = 0, rowH = 0;
    for (Term* t : terms) {
        const XWindowAttributes a = Attributes(dpy, t->window);
        const int w = a.width + 2 * a.border_width, h = a.height + 2 * a.border_width;
        if (x > 0 && x + w > screenW) {
            x = 0;
            y += rowH;
            rowH = 0;
        }
        if (y + h > screenH) std::fprintf(stderr, "velmora_compare: the screen is too small for %s\n", t->name.c_str());
        XMoveWindow(dpy, t->window, x, y);
        std::fprintf(stderr, "  %-18s %dx%d at %d,%d\n", t->name.c_str(), w, h, x, y);
        x += w;
        rowH = std::max(rowH, h);
    }
    XSync(dpy, False);
    SleepMs(300);
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned long> px;
    unsigned long at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Image Grab(Display* dpy, Window win, Box b) {
    Image im;
    XImage* x = XGetImage(dpy, win, b.x, b.y, static_cast<unsigned>(b.w), static_cast<unsigned>(b.h), AllPlanes,
                          ZPixmap);
    if (!x) return im;
    im.w = b.w;
    im.h = b.h;
    im.px.resize(static_cast<size_t>(b.w) * b.h);
    for (int y = 0; y < b.h; ++y)
        for (int xx = 0; xx < b.w; ++xx) im.px[static_cast<size_t>(y) * b.w + xx] = XGetPixel(x, xx, y);
    XDestroyImage(x);
    return im;
}

void Focus(Display* dpy, const Term& t) {
    const XWindowAttributes a = Attributes(dpy, t.window);
    XRaiseWindow(dpy, t.window);
    XSetInputFocus(dpy, t.window, RevertToPointerRoot, CurrentTime);
    XTestFakeMotionEvent(dpy, -1, a.x + a.width / 2, a.y + a.height / 2, 0);
    XSync(dpy, False);
    SleepMs(300);
}

struct Latency {
    std::vector<double> ms;
    int lost = 0;
};

Latency KeyToWire(Display* dpy, Term& t, int keys, std::mt19937& rng) {
    Latency out;
    Focus(dpy, t);
    const KeyCode a = XKeysymToKeycode(dpy, XK_a);
    for (int i = -3; i < keys; ++i) {  // three presses to settle, not counted
        SleepMs(10 + static_cast<double>(rng() % 30));
        Drain(t.in);
        const auto t0 = Clock::now();
        XTestFakeKeyEvent(dpy, a, True, 0);
        XTestFakeKeyEvent(dpy, a, False, 0);
        XFlush(dpy);
        pollfd p{t.in, POLLIN, 0};
        const bool arrived = poll(&p, 1, 1000) > 0;
        const double ms = MsSince(t0);
        if (i < 0) continue;
        if (arrived) out.ms.push_back(ms);
        else ++out.lost;
    }
    SleepMs(50);
    Drain(t.in);
    return out;
}

// The cell of row 12, column 10: where its "M" differs from its blank, with
// the cursor parked elsewhere, and what it looks like then. Pixels that
// change by themselves (a blinking cursor, a status row that counts) are
// left out by taking several pictures of each state.
struct Cell {
    Box box;
    Image shown;
};

std::optional<Cell> FindCell(Display* dpy, Term& t, const std::string& text = "M") {
    const XWindowAttributes a = Attributes(dpy, t.window);
    const Box all{0, 0, a.width, a.height};
    std::vector<bool> unstable(static_cast<size_t>(a.width) * a.height, false);
    const auto pictures = [&] {
        std::vector<Image> ims;
        for (int i = 0; i < 7; ++i) {
            ims.push_back(Grab(dpy, t.window, all));
            SleepMs(160);
        }
        for (const Image& im : ims)
            for (size_t p = 0; p < im.px.size() && p < unstable.size(); ++p)
                if (im.px[p] != ims[0].px[p]) unstable[p] = true;
        return ims.back();
    };
    // Velmora's graphics layer may still hold a drawing from the floods
    // over the cell.
    if (t.request == "\x05")
        WriteAll(t.out, "\x10"
                        "CLEAR 0 0 9999 9999\r");
    // Each state ends with the same character written elsewhere, so that a
    // status row showing the last character is the same in both.
    WriteAll(t.out, "\x1B[0m\x1B[2J\x1B[24;79H \x1B[24;1H");
    SleepMs(300);
    const Image blank = pictures();
    WriteAll(t.out, "\x1B[12;10H" + text + "\x1B[24;79H \x1B[24;1H");
    SleepMs(300);
    const Image shown = pictures();
    if (blank.px.size() != unstable.size() || shown.px.size() != unstable.size()) return std::nullopt;
    int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const size_t p = static_cast<size_t>(y) * a.width + x;
            if (!unstable[p] && blank.px[p] != shown.px[p]) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
        }
    // The text's glyphs: no wider than a 20th of the window each, no taller
    // than an 8th.
    if (x1 < 0 || x1 - x0 + 1 > a.width / 20 * static_cast<int>(text.size()) || y1 - y0 + 1 > a.height / 8)
        return std::nullopt;
    Cell c;
    c.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    c.shown = Grab(dpy, t.window, c.box);
    return c;
}

Latency ByteToPixel(Display* dpy, Term& t, int count, std::mt19937& rng) {
    Latency out;
    const std::optional<Cell> cell = FindCell(dpy, t);
    if (!cell) {
        std::fprintf(stderr, "velmora_compare: %s: could not find the cell on the screen\n", t.name.c_str());
        out.lost = count;
        return out;
    }
    const auto shows = [&] { return Grab(dpy, t.window, cell->box).px == cell->shown.px; };
    const auto waitUntil = [&](bool want, double timeoutMs) {
        const auto t0 = Clock::now();
        while (shows() != want) {
            if (MsSince(t0) > timeoutMs) return false;
            SleepMs(0.2);
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        // Blank the cell again, the cursor on it, and wait until it shows.
        WriteAll(t.out, "\x1B[12;10H \x1B[12;10H");
        if (!waitUntil(false, 2000)) {
            ++out.lost;
            continue;
        }
        SleepMs(20 + static_cast<double>(rng() % 40));
        Drain(t.in);
        const auto t0 = Clock::now();
        WriteAll(t.out, "M");
        if (waitUntil(true, 1000)) out.ms.push_back(MsSince(t0));
        else ++out.lost;
    }
    return out;
}

// A burst of a stream, as a board sends a listing or a plot, ending with
// the screen cleared and "MM" written at the cell: from the write of the
// last byte until the cell shows it. The streams never put two equal
// characters side by side, so no picture from the middle of a burst passes
// for the end of it. Velmora's graphics layer is cleared first, so that no
// drawing covers the cell; another terminal prints that command as text,
// which the clear then wipes.
constexpr size_t kBurstPiece = 512;

Latency BurstToPixel(Display* dpy, Term& t, const std::optional<Cell>& cell, Kind kind, size_t bytes, int count,
                     std::mt19937& rng) {
    Latency out;
    if (!cell) {
        out.lost = count;
        return out;
    }
    const std::string stream = Stream(kind, bytes * 4);
    const auto shows = [&] { return Grab(dpy, t.window, cell->box).px == cell->shown.px; };
    const auto waitUntil = [&](bool want, double timeoutMs) {
        const auto t0 = Clock::now();
        while (shows() != want) {
            if (MsSince(t0) > timeoutMs) return false;
            SleepMs(0.2);
        }
        return true;
    };
    for (int i = 0; i < count; ++i) {
        WriteAll(t.out, "\x1B[12;10H  \x1B[12;10H");
        if (!waitUntil(false, 2000)) {
            ++out.lost;
            continue;
        }
        SleepMs(20 + static_cast<double>(rng() % 40));
        Drain(t.in);
        // A different stretch of the stream each time, from a line's start.
        size_t from = rng() % (stream.size() - bytes);
        from = stream.find('\n', from) + 1;
        const size_t to = stream.find('\n', from + bytes) + 1;
        std::string burst = stream.substr(from, to - from);
        burst += "\x10"
                 "CLEAR 0 0 9999 9999\r\x1B[0m\x1B[2J\x1B[12;10HM";
        // In pieces, as a serial adapter hands a board's bytes on.
        for (size_t at = 0; at < burst.size(); at += kBurstPiece)
            WriteAll(t.out, burst.data() + at, std::min(kBurstPiece, burst.size() - at));
        const auto t0 = Clock::now();
        WriteAll(t.out, "M");
        const bool seen = waitUntil(true, 2000);
        if (seen) out.ms.push_back(MsSince(t0));
        else ++out.lost;
    }
    return out;
}

// ---- figures ---------------------------------------------------------------

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string Fmt(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, v >= 99.5 ? "%.0f" : v >= 9.995 ? "%.1f" : "%.2f", v);
    return buf;
}

std::string LatencyCell(const Latency& l) {
    if (l.ms.empty()) return "-";
    std::string s = Fmt(Median(l.ms)) + " / " + Fmt(*std::max_element(l.ms.begin(), l.ms.end()));
    if (l.lost) s += " (" + std::to_string(l.lost) + " lost)";
    return s;
}

void Row(const std::vector<std::string>& cells) {
    const int widths[] = {44, 18, 14, 14, 11, 11, 11, 11};
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) {
        char buf[128];
        std::snprintf(buf, sizeof buf, i == 0 ? "%-*s" : " %*s", widths[std::min<size_t>(i, 7)], cells[i].c_str());
        line += buf;
    }
    std::puts(line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--velmora") o.velmora = v;
        else if (k == "--dir") o.dir = v;
        else if (k == "--mib") o.mib = static_cast<size_t>(std::atoi(v.c_str()));
        else if (k == "--rounds") o.rounds = std::atoi(v.c_str());
        else if (k == "--keys") o.keys = std::atoi(v.c_str());
        else if (k == "--pixels") o.pixels = std::atoi(v.c_str());
        else if (k == "--bursts") o.bursts = std::atoi(v.c_str());
        else if (k == "--burst-kib") o.burstKib = static_cast<size_t>(std::atoi(v.c_str()));
        else if (k == "--xserver") o.xserver = std::atoi(v.c_str());
        else if (k == "--only") o.only = v;
    }
    const bool knownOnly = o.only.empty() || o.only == "commands" || o.only == KindName(Kind::Plain) ||
                           o.only == KindName(Kind::Colour) || o.only == KindName(Kind::Graphics) ||
                           o.only == KindName(Kind::Drawing);
    if (o.velmora.empty() || o.dir.empty() || !knownOnly) {
        std::fprintf(
            stderr,
            "usage: velmora_compare --velmora PATH --dir DIR [--mib N] [--rounds N] [--keys N] "
            "[--pixels N] [--bursts N] [--burst-kib N] [--xserver PID] [--only commands|plain|colour|graphics|drawing]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "velmora_compare: no X display\n");
        return 1;
    }
    int ev, er, major, minor;
    if (!XTestQueryExtension(dpy, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "velmora_compare: the X server has no XTEST\n");
        return 1;
    }
    std::mt19937 rng(20);

    // The terminals, in the order each round runs them.
    std::vector<Term> terms;
    terms.push_back(Velmora(o, "velmora", {}));
    if (o.only.empty()) {
        terms.push_back(Peer(o, "xterm"));
        terms.push_back(Peer(o, "alacritty"));
    }
    std::vector<Term*> shown;
    for (Term& t : terms) {
        bool ok = Ready(t, 30000);
        const auto t0 = Clock::now();
        while (ok && !(t.window = FindWindow(dpy, DefaultRootWindow(dpy), t.title, 3)) && MsSince(t0) < 10000)
            SleepMs(50);
        if (!ok || !t.window) {
            std::fprintf(stderr, "velmora_compare: %s did not come up (see %s/%s.log); left out\n", t.name.c_str(),
                         o.dir.c_str(), t.name.c_str());
            Stop(t);
            continue;
        }
        shown.push_back(&t);
    }
    if (shown.empty() || shown[0]->name != "velmora") return 1;
    Term raw = RawDrain();

    // Velmora twice more, for the costs of the log and the command window;
    // not needed when there are no floods.
    const bool floods = o.rounds > 0;
    Term logged, commands;
    if (floods) {
        if (o.only.empty()) logged = Velmora(o, "velmora-log", {"--log", o.dir + "/velmora.log-file"});
        if (o.only.empty() || o.only == "commands") commands = Velmora(o, "velmora-commands", {"--commands"});
    }
    const bool haveLogged = floods && logged.out >= 0 && Ready(logged, 30000);
    const bool haveCommands = floods && commands.out >= 0 && Ready(commands, 30000);
    // Beside the others, not over them: a covered window would cost the X
    // server less to draw.
    std::vector<Term*> all(shown);
    Term commandWindow;  // the command window, laid out, never flooded
    commandWindow.name = "velmora-commands-window";
    for (Term* t : {&logged, &commands}) {
        if (t->pid <= 0) continue;
        const auto t0 = Clock::now();
        while (Alive(t->pid) && !(t->window = FindWindow(dpy, DefaultRootWindow(dpy), t->title, 3)) &&
               MsSince(t0) < 10000)
            SleepMs(50);
        if (t->window) all.push_back(t);
    }
    if (haveCommands) {
        const auto t0 = Clock::now();
        while (!(commandWindow.window = FindWindow(dpy, DefaultRootWindow(dpy), commands.title + " commands", 3)) &&
               MsSince(t0) < 5000)
            SleepMs(50);
        if (commandWindow.window) all.push_back(&commandWindow);
    }
    Lay(dpy, all);

    const Kind kinds[] = {Kind::Plain, Kind::Colour, Kind::Graphics, Kind::Drawing};
    // figure[kind][terminal name] = one result per round
    std::map<Kind, std::map<std::string, std::vector<FloodResult>>> figure;
    for (Kind kind : kinds) {
        if (!floods) break;
        if (o.only == "commands" && kind != Kind::Colour) continue;
        if (!o.only.empty() && o.only != "commands" && o.only != KindName(kind)) continue;
        const std::string stream = Stream(kind, o.mib << 20);
        std::vector<Term*> order(shown);
        order.push_back(&raw);
        if (kind == Kind::Plain && haveLogged) order.push_back(&logged);
        if (kind == Kind::Colour && haveCommands) order.push_back(&commands);
        for (int r = 0; r < o.rounds; ++r)
            for (Term* t : order) {
                // The X server draws for xterm; its time counts with the terminal's.
                const std::optional<FloodResult> f = Flood(*t, stream, t == &raw ? -1 : o.xserver);
                std::fprintf(stderr, "  %-8s round %d %-18s %s MiB/s, %s ms CPU/MiB\n", KindName(kind), r + 1,
                             t->name.c_str(), f ? Fmt(f->mibps).c_str() : "failed",
                             f ? Fmt(f->cpuMsPerMib).c_str() : "-");
                if (f) figure[kind][t->name].push_back(*f);
            }
    }
    Stop(logged);
    Stop(commands);
    Lay(dpy, shown);

    std::map<std::string, Latency> keys, pixels;
    std::map<Kind, std::map<std::string, Latency>> bursts;
    for (Term* t : shown) {
        keys[t->name] = KeyToWire(dpy, *t, o.keys, rng);
        pixels[t->name] = ByteToPixel(dpy, *t, o.pixels, rng);
        std::fprintf(stderr, "  %-18s key to wire %s ms, byte to pixel %s ms\n", t->name.c_str(),
                     LatencyCell(keys[t->name]).c_str(), LatencyCell(pixels[t->name]).c_str());
        std::optional<Cell> cell;
        for (int attempt = 0; attempt < 3 && o.bursts > 0 && !cell; ++attempt) cell = FindCell(dpy, *t, "MM");
        if (o.bursts > 0 && !cell)
            std::fprintf(stderr, "velmora_compare: %s: could not find the burst's cell on the screen\n",
                         t->name.c_str());
        for (Kind kind : kinds) {
            if (o.bursts <= 0) break;
            bursts[kind][t->name] = BurstToPixel(dpy, *t, cell, kind, o.burstKib << 10, o.bursts, rng);
            std::fprintf(stderr, "  %-18s last byte of a %s burst to its pixels %s ms\n", t->name.c_str(),
                         KindName(kind), LatencyCell(bursts[kind][t->name]).c_str());
        }
    }
    for (Term& t : terms) Stop(t);
    Stop(raw);
    XCloseDisplay(dpy);

    const auto median = [&](Kind kind, const std::string& name, bool cpu = false) {
        std::vector<double> v;
        for (const FloodResult& f : figure[kind][name]) v.push_back(cpu ? f.cpuMsPerMib : f.mibps);
        return Median(v);
    };
    // Velmora's share of the pty's speed, round by round, then the median.
    const auto ofRaw = [&](Kind kind, const std::string& name) {
        const auto& a = figure[kind][name];
        const auto& b = figure[kind]["pty"];
        std::vector<double> v;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) v.push_back(a[i].mibps / b[i].mibps);
        return Median(v);
    };
    const auto cell = [&](Kind kind, const std::string& name) {
        return figure[kind].count(name) ? Fmt(median(kind, name)) : std::string("-");
    };
    const auto ratio = [&](double a, double b) { return a > 0 && b > 0 ? Fmt(a / b) : std::string("-"); };

    std::printf("\nEvery terminal in its own window under one X server (software rendering), %zu MiB streams,\n"
                "%d interleaved rounds (Velmora, xterm, alacritty, pty alone), medians; latencies over %d keys\n"
                "and %d bytes. MiB/s runs from the first byte to the answer to a request sent after the stream.\n\n",
                o.mib, o.rounds, o.keys, o.pixels);
    Row({"figure", "Velmora", "xterm", "alacritty", "pty alone", "V/xterm", "V/alacritty", "V/pty"});
    Row({"key to wire, median / worst, ms", LatencyCell(keys["velmora"]), LatencyCell(keys["xterm"]),
         LatencyCell(keys["alacritty"]), "-"});
    Row({"byte to pixel, median / worst, ms", LatencyCell(pixels["velmora"]), LatencyCell(pixels["xterm"]),
         LatencyCell(pixels["alacritty"]), "-"});
    // The goal: at most 5 ms, the median, and ahead of xterm's where it ran.
    std::string burstGoals;
    for (Kind kind : kinds) {
        if (bursts[kind].empty()) continue;
        auto& b = bursts[kind];
        Row({std::string("last byte of a burst to pixels, ") + KindName(kind) + ", ms", LatencyCell(b["velmora"]),
             LatencyCell(b["xterm"]), LatencyCell(b["alacritty"]), "-"});
        const double v = Median(b["velmora"].ms), x = Median(b["xterm"].ms);
        const bool met = !b["velmora"].ms.empty() && v <= 5.0 && (b["xterm"].ms.empty() || v < x);
        burstGoals += std::string("  ") + KindName(kind) + " " + Fmt(v) + (met ? " met" : " MISSED");
    }

    const std::pair<Kind, const char*> names[] = {{Kind::Plain, "plain text, MiB/s"},
                                                  {Kind::Colour, "colour and cursor text, MiB/s"},
                                                  {Kind::Graphics, "graphics commands mixed with text, MiB/s"},
                                                  {Kind::Drawing, "bursts of lines, plots and arcs, MiB/s"}};
    for (const auto& [kind, name] : names) {
        if (!floods || figure[kind].empty()) continue;
        const double v = median(kind, "velmora");
        Row({name, cell(kind, "velmora"), cell(kind, "xterm"), cell(kind, "alacritty"), cell(kind, "pty"),
             ratio(v, median(kind, "xterm")), ratio(v, median(kind, "alacritty")),
             figure[kind].count("pty") ? Fmt(ofRaw(kind, "velmora")) : "-"});
    }
    for (const auto& [kind, name] : names) {
        if (!floods || figure[kind].empty()) continue;
        const std::string label = std::string("  CPU, terminal + X server, ms/MiB, ") + KindName(kind);
        const auto cpu = [&](const std::string& n) {
            return figure[kind].count(n) ? Fmt(median(kind, n, true)) : std::string("-");
        };
        Row({label, cpu("velmora"), cpu("xterm"), cpu("alacritty"), "-",
             ratio(median(kind, "xterm", true), median(kind, "velmora", true)),
             ratio(median(kind, "alacritty", true), median(kind, "velmora", true))});
    }
    if (figure[Kind::Plain].count("velmora-log"))
        Row({"plain text with the log on, MiB/s",
             cell(Kind::Plain, "velmora-log") + " (off " + cell(Kind::Plain, "velmora") + ")", "-", "-",
             cell(Kind::Plain, "pty"), "-", "-", Fmt(ofRaw(Kind::Plain, "velmora-log"))});
    if (figure[Kind::Colour].count("velmora-commands"))
        Row({"colour text, command window shown, MiB/s",
             cell(Kind::Colour, "velmora-commands") + " (hid " + cell(Kind::Colour, "velmora") + ")", "-", "-",
             cell(Kind::Colour, "pty"), "-", "-", Fmt(ofRaw(Kind::Colour, "velmora-commands"))});
    if (figure[Kind::Colour].count("velmora-commands")) {
        // Shown over hidden, round by round: the two ran within a minute of
        // each other, so the pty's changing speed cancels out of each ratio.
        const auto& a = figure[Kind::Colour]["velmora-commands"];
        const auto& b = figure[Kind::Colour]["velmora"];
        std::vector<double> v, cpu;
        std::string rounds;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            v.push_back(a[i].mibps / b[i].mibps);
            cpu.push_back(a[i].cpuMsPerMib / b[i].cpuMsPerMib);
            rounds += (rounds.empty() ? "" : " ") + Fmt(v.back());
        }
        if (!v.empty())
            std::printf("\ncommand window shown over hidden, colour text: %s (rounds: %s); CPU shown over hidden %s\n",
                        Fmt(Median(v)).c_str(), rounds.c_str(), Fmt(Median(cpu)).c_str());
    }
    if (!burstGoals.empty())
        std::printf(
            "\nlast byte of a %zu KiB burst to its pixels, Velmora's median; goal <= 5 ms and below xterm's:%s\n",
            o.burstKib, burstGoals.c_str());
    std::printf("\nV/xterm and V/alacritty: Velmora's figure over theirs (for CPU: theirs over Velmora's, so above 1\n"
                "is better for Velmora); V/pty: Velmora over the raw drain of the same round, median of the rounds.\n");
    return 0;
}
