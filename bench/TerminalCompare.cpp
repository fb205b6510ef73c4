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
//
// Velmora runs as `velmora_pty_bench --serve`, its window connected to a pty
// whose master the harness holds. The other terminals run a shell that puts
// their tty in raw mode and copies it to and from two FIFOs of the harness,
// which adds one copy on their side that is far cheaper than their drawing.
//
// With --wayland SOCKET the terminals are Velmora (on Qt's Wayland platform)
// and foot under the Wayland compositor at SOCKET, whose pid --compositor
// names (and --xserver the X server it shows its output on, if any): only
// the floods, the CPU of each terminal's whole process (every thread, from
// the scheduler's nanoseconds in /proc) and the compositor's share over the
// same interval, each round paired with a plain reader of a pty. Each
// terminal has the compositor to itself for its flood: it is started for the
// round, flooded, and ended, so that no window covers another.
//
//   velmora_compare --velmora PATH --dir DIR [--mib N] [--rounds N]
//                   [--keys N] [--pixels N] [--xserver PID] [--only commands|plain|colour|graphics|drawing]
//                   [--wayland SOCKET --compositor PID]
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
#include <dirent.h>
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

#include "Goals.h"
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
    int rounds = 3, keys = 50, pixels = 50;
    pid_t xserver = -1;
    // Empty for everything; "commands" for the command window's cost alone;
    // a stream's name for that stream through Velmora and the raw drain.
    std::string only;
    // The Wayland comparison: the compositor's socket and process.
    std::string wayland;
    pid_t compositor = -1;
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
    std::vector<std::pair<std::string, std::string>> env{{"QT_QPA_PLATFORM", "xcb"}};
    if (!o.wayland.empty()) env = {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", o.wayland}};
    t.pid = Spawn(args, env, o.dir + "/" + name + ".log");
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
    } else if (name == "foot") {
        args = {"foot", "--title=" + t.title, "--window-size-chars=80x24", "sh", "-c", bridge};
        // Its settings as installed, not those of whoever runs the bench.
        env = {{"WAYLAND_DISPLAY", o.wayland}, {"XDG_CONFIG_HOME", o.dir + "/no-config"}};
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

// CPU of a whole process to the nanosecond: the scheduler's time of each of
// its threads (/proc/PID/task/*/schedstat), and which threads those were. A
// thread that ends takes its time out of that sum, so across an interval in
// which the threads changed, the process's own count in clock ticks
// (/proc/PID/stat, which keeps the time of ended threads) is used instead.
struct CpuMark {
    double threads = 0, ticks = 0;
    std::vector<std::string> tids;
};

CpuMark Mark(pid_t pid) {
    CpuMark m;
    if (pid <= 0) return m;
    m.ticks = CpuSeconds(pid);
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return m;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) {
            m.threads += static_cast<double>(ns) / 1e9;
            m.tids.emplace_back(e->d_name);
        }
        std::fclose(f);
    }
    closedir(dir);
    std::sort(m.tids.begin(), m.tids.end());
    return m;
}

double Spent(const CpuMark& a, const CpuMark& b) {
    return a.tids == b.tids ? b.threads - a.threads : b.ticks - a.ticks;
}

// The most memory the process has held at once (VmHWM), in MiB.
double PeakMiB(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %lf", &kib) == 1) break;
    std::fclose(f);
    return kib / 1024;
}

struct FloodResult {
    double mibps = 0, cpuMsPerMib = 0;
};

std::optional<FloodResult> Flood(Term& t, const std::string& stream, pid_t xserver) {
    Drain(t.in);
    const CpuMark tm0 = Mark(t.pid), xm0 = Mark(xserver);
    const auto t0 = Clock::now();
    if (!WriteAll(t.out, stream) || !WriteAll(t.out, t.request)) return std::nullopt;
    if (!WaitFor(t.in, t.answerEnd, 300000)) return std::nullopt;
    const double seconds = MsSince(t0) / 1000;
    const double mib = static_cast<double>(stream.size()) / (1 << 20);
    const double cpu = Spent(tm0, Mark(t.pid)) + (xserver > 0 ? Spent(xm0, Mark(xserver)) : 0);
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

std::optional<Cell> FindCell(Display* dpy, Term& t, const std::string& glyph = "M") {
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
    WriteAll(t.out, "\x1B[12;10H" + glyph + "\x1B[24;79H \x1B[24;1H");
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
    // One glyph: no wider than a 20th of the window, no taller than an 8th.
    if (x1 < 0 || x1 - x0 + 1 > a.width / 20 || y1 - y0 + 1 > a.height / 8) return std::nullopt;
    Cell c;
    c.box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    c.shown = Grab(dpy, t.window, c.box);
    return c;
}

// Polls the cell until it shows what it was found showing (`want`) or no
// longer does (not `want`); false after `timeoutMs`.
bool WaitForCell(Display* dpy, const Term& t, const Cell& cell, bool want, double timeoutMs) {
    const auto t0 = Clock::now();
    while ((Grab(dpy, t.window, cell.box).px == cell.shown.px) != want) {
        if (MsSince(t0) > timeoutMs) return false;
        SleepMs(0.2);
    }
    return true;
}

Latency ByteToPixel(Display* dpy, Term& t, int count, std::mt19937& rng) {
    Latency out;
    const std::optional<Cell> cell = FindCell(dpy, t);
    if (!cell) {
        std::fprintf(stderr, "velmora_compare: %s: could not find the cell on the screen\n", t.name.c_str());
        out.lost = count;
        return out;
    }
    const auto waitUntil = [&](bool want, double timeoutMs) { return WaitForCell(dpy, t, *cell, want, timeoutMs); };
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

// A burst of a stream, then a mark that none of the streams makes (an
// inverse blank) in the cell: from the write of the burst's last byte until
// the cell shows the mark, that is until the terminal has shown all of it.
// The graphics layer is cleared before the mark, so that a drawing over the
// cell does not hide it (the other terminals print that command's text).
// The burst is 64 KiB, as a board sends a listing or a plot, written in
// pieces of 512 bytes as a serial adapter hands them on, so the terminal
// sees a line that is busy until the last piece; the bytes still in the
// kernel's buffers (and, for the others, in the FIFO and its copy) when the
// last one is written are part of the figure.
const char* const kMark = "\x1B[0m\x1B[7m \x1B[0m";
constexpr size_t kBurstBytes = 64 << 10;
constexpr size_t kBurstPiece = 512;

Latency BurstToPixel(Display* dpy, Term& t, const Cell& cell, Kind kind, int count, std::mt19937& rng) {
    Latency out;
    const std::string burst = (kind == Kind::Drawing ? DrawingStream(kBurstBytes) : Stream(kind, kBurstBytes)) +
                              "\x10"
                              "CLEAR 0 0 9999 9999\r\x1B[12;10H" +
                              kMark + "\x1B[24;79H \x1B[24;1H";
    const auto waitUntil = [&](bool want, double timeoutMs) { return WaitForCell(dpy, t, cell, want, timeoutMs); };
    for (int i = 0; i < count; ++i) {
        WriteAll(t.out, "\x1B[0m\x1B[12;10H \x1B[24;1H");
        if (!waitUntil(false, 2000)) {
            ++out.lost;
            continue;
        }
        SleepMs(20 + static_cast<double>(rng() % 40));
        Drain(t.in);
        bool written = true;
        for (size_t at = 0; written && at < burst.size(); at += kBurstPiece)
            written = WriteAll(t.out, burst.data() + at, std::min(kBurstPiece, burst.size() - at));
        if (!written) {
            ++out.lost;
            continue;
        }
        const auto t0 = Clock::now();
        if (waitUntil(true, 2000)) out.ms.push_back(MsSince(t0));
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

// ---- the Wayland comparison ------------------------------------------------

// One flood's figures: the pace, and the CPU seconds of the terminal's whole
// process, of the compositor and of the X server under it.
struct WaylandFlood {
    double mibps = 0, term = 0, compositor = 0, xserver = 0;
};

std::optional<WaylandFlood> FloodCounted(Term& t, const std::string& stream, const Options& o) {
    Drain(t.in);
    const CpuMark t0 = Mark(t.pid), c0 = Mark(o.compositor), x0 = Mark(o.xserver);
    const auto start = Clock::now();
    if (!WriteAll(t.out, stream) || !WriteAll(t.out, t.request)) return std::nullopt;
    if (!WaitFor(t.in, t.answerEnd, 300000)) return std::nullopt;
    const double seconds = MsSince(start) / 1000;
    const CpuMark t1 = Mark(t.pid), c1 = Mark(o.compositor), x1 = Mark(o.xserver);
    WaylandFlood f;
    f.mibps = static_cast<double>(stream.size()) / (1 << 20) / seconds;
    f.term = Spent(t0, t1);
    f.compositor = o.compositor > 0 ? Spent(c0, c1) : 0;
    f.xserver = o.xserver > 0 ? Spent(x0, x1) : 0;
    return f;
}

// Asks the terminal and returns what it answered, up to `count` answers
// that end in `end` (or what came in two seconds).
std::string Ask(Term& t, const std::string& question, int count, char end) {
    Drain(t.in);
    std::string got;
    if (!WriteAll(t.out, question)) return got;
    const auto t0 = Clock::now();
    while (std::count(got.begin(), got.end(), end) < count && MsSince(t0) < 2000) {
        pollfd p{t.in, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(t.in, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// What each terminal's window is: its cells and the pixels of its text.
std::string SizeNote(Term& t, const Options& o) {
    char note[128] = "size not known";
    if (t.name == "foot") {
        // Its text area in cells, then in pixels.
        const std::string a = Ask(t, "\x1B[18t\x1B[14t", 2, 't');
        int rows = 0, cols = 0, h = 0, w = 0;
        if (std::sscanf(a.c_str(), "\x1B[8;%d;%dt\x1B[4;%d;%dt", &rows, &cols, &h, &w) == 4)
            std::snprintf(note, sizeof note, "%dx%d cells, %dx%d pixels", cols, rows, w, h);
    } else {
        // The window writes its screen's size to its log when it starts.
        FILE* f = std::fopen((o.dir + "/" + t.name + ".log").c_str(), "r");
        char line[256];
        int w = 0, h = 0;
        while (f && std::fgets(line, sizeof line, f)) std::sscanf(line, "screen %dx%d", &w, &h);
        if (f) std::fclose(f);
        if (w > 0) std::snprintf(note, sizeof note, "80x24 cells, %dx%d pixels", w, h);
    }
    return note;
}

int WaylandMain(const Options& o) {
    const std::vector<std::string> names{"velmora", "foot"};
    std::map<std::string, std::string> sizes;
    std::map<std::string, double> peaks;
    std::map<std::string, bool> broken;
    Term raw = RawDrain();
    const Kind kinds[] = {Kind::Plain, Kind::Colour, Kind::Graphics, Kind::Drawing};
    // results[kind][name] = one per round; "pty" is the plain reader, its
    // process's CPU in `term`.
    std::map<Kind, std::map<std::string, std::vector<WaylandFlood>>> results;
    for (Kind kind : kinds) {
        if (!o.only.empty() && o.only != KindName(kind)) continue;
        const std::string stream = Stream(kind, o.mib << 20);
        for (int r = 0; r < o.rounds; ++r) {
            for (const std::string& name : names) {
                if (broken[name]) continue;
                Term t = name == "velmora" ? Velmora(o, name, {}) : Peer(o, name);
                if (!Ready(t, 30000)) {
                    std::fprintf(stderr,
                                 "velmora_compare: %s did not come up on the compositor (see %s/%s.log); "
                                 "left out\n",
                                 name.c_str(), o.dir.c_str(), name.c_str());
                    broken[name] = true;
                    Stop(t);
                    continue;
                }
                // The window mapped and its first frames drawn before the clock starts.
                SleepMs(700);
                if (!sizes.count(name)) sizes[name] = SizeNote(t, o);
                const std::optional<WaylandFlood> f = FloodCounted(t, stream, o);
                peaks[name] = std::max(peaks[name], PeakMiB(t.pid));
                Stop(t);
                std::fprintf(stderr, "  %-8s round %d %-8s %s MiB/s, %s ms CPU/MiB, compositor %s, its X server %s\n",
                             KindName(kind), r + 1, name.c_str(), f ? Fmt(f->mibps).c_str() : "failed",
                             f ? Fmt(1000 * f->term / static_cast<double>(o.mib)).c_str() : "-",
                             f ? Fmt(1000 * f->compositor / static_cast<double>(o.mib)).c_str() : "-",
                             f ? Fmt(1000 * f->xserver / static_cast<double>(o.mib)).c_str() : "-");
                if (f) results[kind][name].push_back(*f);
            }
            // The plain reader of the same stream, right after: the
            // compositor has nothing to do meanwhile, so only its process counts.
            Options none = o;
            none.compositor = none.xserver = -1;
            const std::optional<WaylandFlood> f = FloodCounted(raw, stream, none);
            std::fprintf(stderr, "  %-8s round %d %-8s %s MiB/s, %s ms CPU/MiB\n", KindName(kind), r + 1, "reader",
                         f ? Fmt(f->mibps).c_str() : "failed",
                         f ? Fmt(1000 * f->term / static_cast<double>(o.mib)).c_str() : "-");
            if (f) results[kind]["pty"].push_back(*f);
        }
    }
    Stop(raw);

    const double mib = static_cast<double>(o.mib);
    // ms per MiB of one part of a flood's cost, the median of the rounds.
    using Part = double (*)(const WaylandFlood&);
    const Part pace = [](const WaylandFlood& f) { return f.mibps; };
    const Part process = [](const WaylandFlood& f) { return f.term; };
    const Part compositor = [](const WaylandFlood& f) { return f.compositor; };
    const Part xserver = [](const WaylandFlood& f) { return f.xserver; };
    const Part withCompositor = [](const WaylandFlood& f) { return f.term + f.compositor; };
    const auto median = [&](Kind kind, const std::string& name, Part part) {
        std::vector<double> v;
        for (const WaylandFlood& f : results[kind][name]) v.push_back(part(f) * (part == pace ? 1 : 1000 / mib));
        return Median(v);
    };
    const auto cell = [&](Kind kind, const std::string& name, Part part) {
        return results[kind][name].empty() ? std::string("-") : Fmt(median(kind, name, part));
    };
    // Velmora's figure over another's, round by round, then the median.
    const auto paired = [&](Kind kind, const std::string& other, Part part) {
        const auto& a = results[kind]["velmora"];
        const auto& b = results[kind][other];
        std::vector<double> v;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (part(b[i]) > 0) v.push_back(part(a[i]) / part(b[i]));
        return v;
    };
    const auto ratioCell = [&](const std::vector<double>& v) { return v.empty() ? std::string("-") : Fmt(Median(v)); };
    // The least and the most of the rounds, for the goals' lines.
    const auto spread = [](std::vector<double> v) {
        if (v.empty()) return std::string();
        std::sort(v.begin(), v.end());
        return " (rounds " + Fmt(v.front()) + "-" + Fmt(v.back()) + ")";
    };
    const auto rounds = [&](Kind kind, const std::string& name, Part part) {
        std::vector<double> v;
        for (const WaylandFlood& f : results[kind][name]) v.push_back(part(f) * 1000 / mib);
        return spread(v);
    };

    const std::string vs = sizes.count("velmora") ? sizes["velmora"] : "did not run";
    const std::string fs = sizes.count("foot") ? sizes["foot"] : "did not run";
    std::printf("\nVelmora (Qt's Wayland platform) and foot under one Wayland compositor (weston, software rendering,\n"
                "its output in a window of the private X server), %zu MiB streams, %d interleaved rounds (Velmora,\n"
                "foot, then a plain reader of a pty that only reads and discards), medians. Each terminal has the\n"
                "compositor to itself during its flood. MiB/s from the first byte to the answer to a request sent\n"
                "after the stream. CPU: the terminal's whole process, every thread (the scheduler's time in /proc);\n"
                "the compositor's and its X server's over the same interval, each on its own row. foot is fed\n"
                "through a shell copying between its tty and two FIFOs (the copy not counted); it does not draw\n"
                "the graphics commands, only prints their text.\n"
                "Windows: Velmora %s; foot %s.\n\n",
                o.mib, o.rounds, vs.c_str(), fs.c_str());
    Row({"figure", "Velmora", "foot", "reader", "V/foot", "V/reader"});
    for (Kind kind : kinds) {
        if (results[kind].empty()) continue;
        const std::string k = KindName(kind);
        Row({k + ", MiB/s", cell(kind, "velmora", pace), cell(kind, "foot", pace), cell(kind, "pty", pace),
             ratioCell(paired(kind, "foot", pace)), ratioCell(paired(kind, "pty", pace))});
        Row({"  CPU, the terminal's process, ms/MiB", cell(kind, "velmora", process), cell(kind, "foot", process),
             cell(kind, "pty", process), ratioCell(paired(kind, "foot", process)),
             ratioCell(paired(kind, "pty", process))});
        Row({"  CPU, the compositor, ms/MiB", cell(kind, "velmora", compositor), cell(kind, "foot", compositor), "-",
             ratioCell(paired(kind, "foot", compositor))});
        if (o.xserver > 0)
            Row({"  CPU, the compositor's X server, ms/MiB", cell(kind, "velmora", xserver),
                 cell(kind, "foot", xserver), "-", ratioCell(paired(kind, "foot", xserver))});
        Row({"  CPU, process + compositor, ms/MiB", cell(kind, "velmora", withCompositor),
             cell(kind, "foot", withCompositor), "-", ratioCell(paired(kind, "foot", withCompositor))});
    }
    Row({"peak memory of the process (VmHWM), MiB", peaks.count("velmora") ? Fmt(peaks["velmora"]) : "-",
         peaks.count("foot") ? Fmt(peaks["foot"]) : "-", "-"});
    std::printf("\nV/foot and V/reader: Velmora's figure over the other's in the same round, median of the rounds "
                "(below 1 is\nless CPU for Velmora, above 1 a faster pace). The peak memory is the largest of the "
                "processes' runs.\n");

    // The goals: the process and the compositor at or below foot's on the
    // text streams, and the process within a bound of the plain reader's.
    for (Kind kind : {Kind::Plain, Kind::Colour, Kind::Graphics}) {
        if (results[kind]["velmora"].empty()) continue;
        const std::string k = KindName(kind);
        const double v = median(kind, "velmora", withCompositor);
        const bool haveFoot = !results[kind]["foot"].empty();
        const double f = haveFoot ? median(kind, "foot", withCompositor) : 0;
        RecordGoal("cpu-foot-" + k,
                   "CPU/MiB, whole process + compositor (weston), " + k + ", Velmora; foot's" +
                       (haveFoot ? rounds(kind, "foot", withCompositor) : std::string(" not measured")),
                   Fmt(v) + " ms" + rounds(kind, "velmora", withCompositor),
                   haveFoot ? "<= foot's " + Fmt(f) + " ms" : "<= foot's", haveFoot && v <= f);
    }
    for (const auto& [kind, bound] : {std::pair{Kind::Plain, 1.5}, std::pair{Kind::Colour, 1.6}}) {
        const std::vector<double> v = paired(kind, "pty", process);
        if (results[kind]["velmora"].empty()) continue;
        const std::string k = KindName(kind);
        RecordGoal(
            "cpu-reader-" + k,
            "CPU/MiB, Velmora's whole process (on weston) over a plain reader of a pty, " + k + ", paired rounds",
            v.empty() ? "-" : Fmt(Median(v)) + "x" + spread(v), "<= " + Fmt(bound) + "x",
            !v.empty() && Median(v) <= bound);
    }
    return results[Kind::Plain]["velmora"].empty() && o.only.empty() ? 1 : 0;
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
        else if (k == "--xserver") o.xserver = std::atoi(v.c_str());
        else if (k == "--only") o.only = v;
        else if (k == "--wayland") o.wayland = v;
        else if (k == "--compositor") o.compositor = std::atoi(v.c_str());
    }
    const bool knownOnly = o.only.empty() || o.only == "commands" || o.only == KindName(Kind::Plain) ||
                           o.only == KindName(Kind::Colour) || o.only == KindName(Kind::Graphics) ||
                           o.only == KindName(Kind::Drawing);
    if (o.velmora.empty() || o.dir.empty() || !knownOnly) {
        std::fprintf(stderr, "usage: velmora_compare --velmora PATH --dir DIR [--mib N] [--rounds N] [--keys N] "
                             "[--pixels N] [--xserver PID] [--only commands|plain|colour|graphics|drawing] "
                             "[--wayland SOCKET --compositor PID]\n");
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    if (!o.wayland.empty()) return WaylandMain(o);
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
    const int burstCount = std::max(o.pixels / 2, 5);
    for (Term* t : shown) {
        keys[t->name] = KeyToWire(dpy, *t, o.keys, rng);
        pixels[t->name] = ByteToPixel(dpy, *t, o.pixels, rng);
        std::fprintf(stderr, "  %-18s key to wire %s ms, byte to pixel %s ms\n", t->name.c_str(),
                     LatencyCell(keys[t->name]).c_str(), LatencyCell(pixels[t->name]).c_str());
        if (o.pixels <= 0) continue;
        const std::optional<Cell> mark = FindCell(dpy, *t, kMark);
        for (Kind kind : {Kind::Plain, Kind::Colour, Kind::Graphics, Kind::Drawing}) {
            if (!mark) {
                bursts[kind][t->name].lost = burstCount;
                continue;
            }
            bursts[kind][t->name] = BurstToPixel(dpy, *t, *mark, kind, burstCount, rng);
            std::fprintf(stderr, "  %-18s last byte of a %s burst to its pixels %s ms\n", t->name.c_str(),
                         KindName(kind), LatencyCell(bursts[kind][t->name]).c_str());
        }
        if (!mark) std::fprintf(stderr, "velmora_compare: %s: could not find the marked cell\n", t->name.c_str());
    }
    // Each terminal alone in its process: its peak is the window's own.
    std::map<std::string, double> peaks;
    for (Term* t : shown) peaks[t->name] = PeakMiB(t->pid);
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
                "and %d bytes. MiB/s runs from the first byte to the answer to a request sent after the stream.\n"
                "Bursts: %zu KiB of the stream, then a mark in a cell, timed from the last byte's write until\n"
                "the cell shows the mark (the screen read back), %d of each. Every window 80x24 cells.\n"
                "CPU: the terminal's whole process (every thread, the scheduler's time in /proc) and the X\n"
                "server over the same interval, together. Peak memory: after all the floods.\n\n",
                o.mib, o.rounds, o.keys, o.pixels, kBurstBytes >> 10, burstCount);
    Row({"figure", "Velmora", "xterm", "alacritty", "pty alone", "V/xterm", "V/alacritty", "V/pty"});
    Row({"key to wire, median / worst, ms", LatencyCell(keys["velmora"]), LatencyCell(keys["xterm"]),
         LatencyCell(keys["alacritty"]), "-"});
    Row({"byte to pixel, median / worst, ms", LatencyCell(pixels["velmora"]), LatencyCell(pixels["xterm"]),
         LatencyCell(pixels["alacritty"]), "-"});
    std::string burstFigures;
    bool burstsHeld = !bursts.empty();
    for (auto& [kind, of] : bursts) {
        Row({std::string("last byte of a burst to pixels, ") + KindName(kind), LatencyCell(of["velmora"]),
             LatencyCell(of["xterm"]), LatencyCell(of["alacritty"]), "-"});
        const Latency& v = of["velmora"];
        burstFigures += (burstFigures.empty() ? "" : " / ") + (v.ms.empty() ? std::string("-") : Fmt(Median(v.ms)));
        burstsHeld = burstsHeld && !v.ms.empty() && v.lost == 0 && Median(v.ms) <= 5.0;
    }
    if (!bursts.empty())
        RecordGoal("burst-pixels",
                   "last byte of a " + std::to_string(kBurstBytes >> 10) +
                       " KiB burst to its pixels under X, median, plain / colour / graphics / drawing",
                   burstFigures + " ms", "<= 5 ms each", burstsHeld);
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
    const auto peak = [&](const std::string& n) { return peaks.count(n) ? Fmt(peaks[n]) : std::string("-"); };
    Row({"peak memory of the process (VmHWM), MiB", peak("velmora"), peak("xterm"), peak("alacritty"), "-"});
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
    std::printf("\nV/xterm and V/alacritty: Velmora's figure over theirs (for CPU: theirs over Velmora's, so above 1\n"
                "is better for Velmora); V/pty: Velmora over the raw drain of the same round, median of the rounds.\n");
    return 0;
}
