// End to end through a real pseudo-terminal, with the real window and its
// timers: a simulated device floods the terminal and then asks ENQ, and the
// figure is MiB/s from its first byte to the ACK coming back. Then the idle
// cost of a connected, silent line and the delay from a key to its byte on
// the wire; last, floods beside a busy process on every core, each paired
// with the same code leaving the reader's lead whole
// (VELMORA_BENCH_LOADED=only for that part alone, =0 to leave it out).
//   velmora_pty_bench [MIB [IDLE_SECONDS]]
//   velmora_pty_bench --serve PTY TITLE [--log FILE] [--commands]

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <QKeyEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <deque>
#include <optional>
#include <random>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "ui/MainWindow.h"
#include "base/Bell.h"
#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"
#include "ui/ScreenView.h"
#include "Goals.h"
#include "Streams.h"
#include "PtyPair.h"

#ifdef VELMORA_BENCH_XTEST
#include "XKeys.h"
#endif
#ifdef VELMORA_BENCH_XCB
#include <xcb/xcb.h>
#endif

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

class SilentBell final : public Bell {
public:
    void Beep(int, int) override {}
};

// The device's side of the line: raw, and waiting on its reads and writes,
// as the flood and the drain expect.
struct Board : pty::PtyPair {
    Board() : PtyPair(pty::OpenPtyPair({.raw = true})) {}
    ~Board() {
        close(master);
        close(slave);
    }
};

using bench::Kind;
using bench::Stream;

// Counts the window's repaints: Qt's repaint passes (one update of the
// display each) and which of them painted the screen or the status row,
// and the flushes painted straight past Qt's pass (the ages, the running
// mark, the cursor's blink).
class PaintCounter : public QObject {
public:
    explicit PaintCounter(MainWindow& window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    struct Counts {
        uint64_t screen = 0, status = 0, passes = 0, straight = 0;
    };
    Counts Now() const {
        Counts c = counts_;
        c.straight = window_.Straight().Flushes();
        return c;
    }
    // The first and the last repaint pass since Mark.
    void Mark() { firstPass_.reset(); }
    std::optional<std::pair<Clock::time_point, Clock::time_point>> PassSpan() const {
        if (!firstPass_) return std::nullopt;
        return std::make_pair(*firstPass_, lastPass_);
    }
    uint64_t ScreenPaints() const { return counts_.screen; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest && (watched == &window_ || watched == window_.windowHandle())) {
            ++pass_;
        } else if (event->type() == QEvent::Paint) {
            const auto& labels = window_.StatusLabels().Labels();
            if (watched == window_.ScreenWidget()) {
                if (screenPass_ != pass_) ++counts_.screen;
                screenPass_ = pass_;
            } else if (std::find(labels.begin(), labels.end(), watched) != labels.end()) {
                if (statusPass_ != pass_) ++counts_.status;
                statusPass_ = pass_;
            }
            if (anyPass_ != pass_) {
                ++counts_.passes;
                lastPass_ = Clock::now();
                if (!firstPass_) firstPass_ = lastPass_;
            }
            anyPass_ = pass_;
        }
        return false;
    }

private:
    MainWindow& window_;
    Counts counts_;
    uint64_t pass_ = 0, screenPass_ = ~0ull, statusPass_ = ~0ull, anyPass_ = ~0ull;
    std::optional<Clock::time_point> firstPass_;
    Clock::time_point lastPass_;
};

// Writes the whole stream, then ENQ, and returns once ACK came back: the
// reader has taken everything before it.
void SendAndAwaitAck(int master, const std::string& stream) {
    size_t done = 0;
    while (done < stream.size()) {
        const ssize_t n = write(master, stream.data() + done, stream.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
    }
    const char enq = 5;
    (void)!write(master, &enq, 1);
    char c = 0;
    while (read(master, &c, 1) == 1 && c != 6) {}
}

// Seconds of CPU of the whole process, or of the calling thread alone.
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// How often the threads of this process have gone to sleep or been put
// off the processor so far, all threads together: each sleep is one wakeup.
// Threads that ended are counted too (a thread pool may retire one while
// the line is idle).
long ContextSwitches() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

// CPU seconds of another process, all its threads, from /proc: the
// scheduler's nanoseconds of each of its threads, as the ticks of its stat
// are too coarse for a flood of a few MiB; 0 when there is none or it
// cannot be read.
double ProcessCpuSeconds(pid_t pid) {
    if (pid <= 0) return 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    double seconds = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        unsigned long long ns = 0;
        if (std::fscanf(f, "%llu", &ns) == 1) seconds += static_cast<double>(ns) / 1e9;
        std::fclose(f);
    }
    closedir(dir);
    return seconds;
}

// The display server the window draws on, when the caller names it
// (VELMORA_BENCH_XSERVER=pid): its CPU is the window's too, as every
// repaint costs it work.
pid_t DisplayServer() {
    const char* pid = std::getenv("VELMORA_BENCH_XSERVER");
    return pid ? static_cast<pid_t>(std::atoi(pid)) : 0;
}

// What one flood cost: the CPU of the terminal's whole process (every
// thread: the GUI thread, the line's reader, Qt's; the simulated board's
// thread, which lives in this process too, taken out), of its GUI thread
// alone and of the display server, and how often the process's threads
// slept or were put off the processor: figures that the pty's own speed,
// which varies a lot on a shared machine, does not sway much.
struct FloodCost {
    double processCpu = 0;  // seconds, every thread but the board's
    double mainCpu = 0;     // seconds of the GUI thread
    double serverCpu = 0;   // seconds of the display server, when known
    long switches = 0;      // all threads of the process
};

double Flood(Terminal& term, Board& board, const std::string& stream, FloodCost* cost = nullptr) {
    const double cpu0 = CpuSeconds(RUSAGE_THREAD), all0 = CpuSeconds(RUSAGE_SELF);
    const double server0 = ProcessCpuSeconds(DisplayServer());
    double boardCpu = 0;
    const long switches0 = ContextSwitches();
    std::atomic<bool> acked{false};
    Clock::time_point start, end;
    // The window's own event loop, sleeping while nothing happens as the
    // program's does, until the device has its answer (or the time is up).
    QEventLoop loop;
    QTimer::singleShot(300 * 1000, &loop, &QEventLoop::quit);
    std::thread device([&] {
        const double own0 = CpuSeconds(RUSAGE_THREAD);
        start = Clock::now();
        SendAndAwaitAck(board.master, stream);
        end = Clock::now();
        boardCpu = CpuSeconds(RUSAGE_THREAD) - own0;
        acked = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    device.join();
    (void)term;
    if (cost) {
        cost->mainCpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
        cost->processCpu = CpuSeconds(RUSAGE_SELF) - all0 - boardCpu;
        cost->serverCpu = ProcessCpuSeconds(DisplayServer()) - server0;
        cost->switches = ContextSwitches() - switches0;
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    return static_cast<double>(stream.size()) / (1024.0 * 1024.0) / seconds;
}

// The same flood with nothing but a reader on the other end of a pty: it
// reads in large pieces and answers ENQ at once, so it times the pty alone;
// `readerCpu` gets the CPU seconds of its thread, what taking the bytes out
// of the kernel costs at the least.
double RawDrain(const std::string& stream, double* readerCpu = nullptr) {
    Board raw;
    std::thread reader([&] {
        const double own0 = CpuSeconds(RUSAGE_THREAD);
        struct Note {
            double own0;
            double* out;
            ~Note() {
                if (out) *out = CpuSeconds(RUSAGE_THREAD) - own0;
            }
        } note{own0, readerCpu};
        std::vector<char> buf(1 << 16);
        while (true) {
            const ssize_t n = read(raw.slave, buf.data(), buf.size());
            if (n <= 0) return;
            if (std::find(buf.begin(), buf.begin() + n, '\x05') != buf.begin() + n) {
                const char ack = 6;
                (void)!write(raw.slave, &ack, 1);
                return;
            }
        }
    });
    Clock::time_point start, end;
    start = Clock::now();
    SendAndAwaitAck(raw.master, stream);
    end = Clock::now();
    reader.join();
    const double seconds = std::chrono::duration<double>(end - start).count();
    return static_cast<double>(stream.size()) / (1024.0 * 1024.0) / seconds;
}

// Rounds of each stream through the window, each paired with a raw drain.
constexpr int kRounds = 9;

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Latencies while a board floods without a pause: keys posted to the window
// from another thread, as the X server's events arrive, each timed until its
// byte is on the wire; and ENQs slipped into the stream every 25 ms, each
// timed from the write that handed it to the line until its ACK, which the
// terminal sends in the tick that interpreted it, and until the pixels of
// the first screen paint that began after the ACK came are on the display
// (a frame may hold the paint back; the ACK does not wait for it).
struct DuringFlood {
    std::vector<double> keys, answers, shown;
    bool onDisplay = false;        // the pixels timed on the display, not when painted
    std::vector<double> toWindow;  // of each key's time, until the window had its press
};

// When each paint of the screen began, and when its pixels were on the
// display: under X, once a round trip on the window's own connection,
// made after Qt sent the paint's picture, has come back, as the server
// handles a connection's requests in order; elsewhere once the paint is
// done.
class ScreenShown : public QObject {
public:
    explicit ScreenShown(MainWindow& window) : window_(window) {
#ifdef VELMORA_BENCH_XCB
        if (auto* x = qApp->nativeInterface<QNativeInterface::QX11Application>()) connection_ = x->connection();
#endif
        qApp->installEventFilter(this);
    }
    ~ScreenShown() override { qApp->removeEventFilter(this); }
    struct Paint {
        Clock::time_point began, shown;
    };
    std::vector<Paint> paints;
    bool OnDisplay() const { return connection_ != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || watched != window_.ScreenWidget()) return false;
        const auto began = Clock::now();
        // Queued: it runs once the repaint that this paint is part of has
        // been handed to the display.
        QMetaObject::invokeMethod(
            this,
            [this, began] {
#ifdef VELMORA_BENCH_XCB
                if (connection_ != nullptr)
                    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
#endif
                paints.push_back({began, Clock::now()});
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    MainWindow& window_;
#ifdef VELMORA_BENCH_XCB
    xcb_connection_t* connection_ = nullptr;
#else
    void* connection_ = nullptr;
#endif
};

// Notes when the window is handed a key press, to tell the time the key
// spent reaching the window from the time the window took to send it.
class KeySeen : public QObject {
public:
    explicit KeySeen(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~KeySeen() override { qApp->removeEventFilter(this); }
    // Steady ticks of the last press; read from any thread.
    int64_t Last() const { return at_.load(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == &window_)
            at_ = std::chrono::steady_clock::now().time_since_epoch().count();
        return false;
    }

private:
    QWidget& window_;
    std::atomic<int64_t> at_{0};
};

// Presses the A key for the window: through the X server's test extension
// when the window is on an X display, so the key comes as an operator's
// does, through the server and the window's connection to it; otherwise
// (offscreen) as an event posted to the window. Used from one thread.
class KeyPresser {
public:
    explicit KeyPresser(QWidget& window) : window_(window) {
#ifdef VELMORA_BENCH_XTEST
        if (QGuiApplication::platformName() == QLatin1String("xcb")) x_ = bench::XKeys::Open(window.winId());
#endif
    }
    QWidget& Window() const { return window_; }
    bool ThroughX() const {
#ifdef VELMORA_BENCH_XTEST
        return x_ != nullptr;
#else
        return false;
#endif
    }
    void Press() {
#ifdef VELMORA_BENCH_XTEST
        if (x_) {
            x_->PressA();
            return;
        }
#endif
        QCoreApplication::postEvent(&window_,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        QCoreApplication::postEvent(&window_,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    }

private:
    QWidget& window_;
#ifdef VELMORA_BENCH_XTEST
    std::unique_ptr<bench::XKeys> x_;
#endif
};

DuringFlood LatenciesDuringFlood(KeyPresser& presser, Board& board, const std::string& stream, double seconds) {
    DuringFlood out;
    std::mutex mutex;
    std::deque<Clock::time_point> asked;                                    // ENQs written, not yet answered
    std::vector<std::pair<Clock::time_point, Clock::time_point>> answered;  // each ENQ's write and its ACK
    ScreenShown screen(static_cast<MainWindow&>(presser.Window()));
    std::atomic<bool> stop{false}, typing{true}, done{false}, lastAsked{false};
    std::atomic<int64_t> keyAt{0};  // steady ticks of the key in flight, 0 when none
    const auto ticks = [] { return Clock::now().time_since_epoch().count(); };
    KeySeen seen(presser.Window());
    QEventLoop loop;
    std::thread reader([&] {
        char buf[4096];
        while (!done) {
            pollfd p{board.master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(board.master, buf, sizeof buf);
            if (n <= 0) continue;
            const auto now = Clock::now();
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == 6) {
                    std::lock_guard lock(mutex);
                    if (asked.empty()) continue;
                    const auto t = asked.front();
                    asked.pop_front();
                    // Done once the last question, asked after the stop, is
                    // answered: an answer that comes while the writer still
                    // finishes its line is not the last.
                    if (lastAsked && asked.empty()) {
                        done = true;
                        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                    } else {
                        out.answers.push_back(std::chrono::duration<double, std::milli>(now - t).count());
                        answered.emplace_back(t, now);
                    }
                } else if (buf[i] == 'a' && keyAt != 0) {
                    const auto t = Clock::time_point(Clock::duration(keyAt.exchange(0)));
                    const auto s = Clock::time_point(Clock::duration(seen.Last()));
                    std::lock_guard lock(mutex);
                    out.keys.push_back(std::chrono::duration<double, std::milli>(now - t).count());
                    if (s >= t && s <= now)
                        out.toWindow.push_back(std::chrono::duration<double, std::milli>(s - t).count());
                }
            }
        }
    });
    std::thread writer([&] {
        size_t at = 0;
        const auto FinishLine = [&] {
            while (at > 0 && stream[at - 1] != '\n') {
                const size_t rest = stream.find('\n', at);
                const size_t end = rest == std::string::npos ? stream.size() : rest + 1;
                const ssize_t more = write(board.master, stream.data() + at, end - at);
                if (more > 0) at = (at + static_cast<size_t>(more)) % stream.size();
            }
        };
        auto nextAsk = Clock::now() + std::chrono::milliseconds(25);
        while (!stop) {
            const size_t n = std::min<size_t>(1024, stream.size() - at);
            const ssize_t w = write(board.master, stream.data() + at, n);
            if (w > 0) at = (at + static_cast<size_t>(w)) % stream.size();
            if (Clock::now() >= nextAsk) {
                // Asked between two lines: inside a graphics command the
                // ENQ would be part of the command and never answered, and
                // every answer after it would be taken for the wrong one.
                FinishLine();
                const char enq = 5;
                std::lock_guard lock(mutex);
                if (write(board.master, &enq, 1) == 1) asked.push_back(Clock::now());
                nextAsk = Clock::now() + std::chrono::milliseconds(25);
            }
        }
        // One last question, answered once everything before it was shown.
        FinishLine();
        const char enq = 5;
        std::lock_guard lock(mutex);
        if (write(board.master, &enq, 1) == 1) asked.push_back(Clock::now());
        lastAsked = true;
    });
    std::thread keys([&] {
        std::mt19937 pick(7);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood under way
        while (typing) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + pick() % 21));
            keyAt = ticks();
            presser.Press();
            for (int i = 0; i < 2000 && keyAt != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            keyAt = 0;
        }
    });
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, [&] {
        typing = false;
        stop = true;
    });
    QTimer::singleShot(static_cast<int>(seconds * 1000) + 120000, &loop, &QEventLoop::quit);
    loop.exec();
    typing = false;
    stop = true;
    keys.join();
    writer.join();
    done = true;
    reader.join();
    QCoreApplication::processEvents();
    out.onDisplay = screen.OnDisplay();
    // Each answer's screen: the first paint that began after the ACK came
    // back, so one that began earlier never passes for it.
    for (const auto& [ask, ack] : answered) {
        const auto it = std::find_if(screen.paints.begin(), screen.paints.end(),
                                     [&](const ScreenShown::Paint& p) { return p.began >= ack; });
        if (it != screen.paints.end())
            out.shown.push_back(std::chrono::duration<double, std::milli>(it->shown - ask).count());
    }
    return out;
}

double Worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

const char* Met(bool met) { return met ? "met" : "MISSED"; }

// One busy process per core beside the window for as long as this lives,
// as on a machine others load: each spins until it is killed, here or, when
// the bench itself ends some other way, by the kernel as its parent goes.
class BusyMachine {
public:
    explicit BusyMachine(int count) {
        const pid_t parent = getpid();
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                for (;;) __asm__ __volatile__("");
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (const pid_t pid : pids_) kill(pid, SIGKILL);
        for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    size_t Count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

// The cores this process may run on.
int Cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The window on a machine with a busy process on every core: floods paired
// with the same code leaving the reader's lead at the whole store (the lead
// is there for the screen to stay close to the board, and must cost no
// throughput when the window is put off the processor now and then), then
// the drawing flood's answers, with the lead and without.
// VELMORA_BENCH_BUSY sets how many busy processes (one per core unless set).
void UnderLoad(Terminal& term, Board& board, KeyPresser& presser, size_t mib, double floodSeconds) {
    const char* busyEnv = std::getenv("VELMORA_BENCH_BUSY");
    const int busyCount = busyEnv && *busyEnv ? std::atoi(busyEnv) : Cores();
    // Many pairs: a round's speed on a loaded machine swings by half either
    // way, and only the median of many steadies the figure.
    constexpr int kPairs = 15;
    // What the lead is for, measured first on the machine as it is: the
    // answers during a drawing flood come soon after their questions.
    const std::string drawing = bench::DrawingStream(4 << 20);
    term.Pump().LeaveLeadWhole(false);
    const DuringFlood quiet = LatenciesDuringFlood(presser, board, drawing, floodSeconds);
    std::printf("%-44s %9.1f ms   (median %.1f ms of %zu, before the load; goal worst <= 25: %s)\n",
                "lead: byte to screen during drawing, worst", Worst(quiet.shown),
                quiet.shown.empty() ? 0.0 : Median(quiet.shown), quiet.shown.size(),
                Met(!quiet.shown.empty() && Worst(quiet.shown) <= 25.0));
    std::fflush(stdout);
    const BusyMachine busy(busyCount);
    std::printf("lead: %zu busy processes beside the window (%d cores), %d interleaved pairs of %zu MiB\n",
                busy.Count(), Cores(), kPairs, mib);
    const std::pair<Kind, const char*> kinds[] = {{Kind::Plain, "plain scrolling text"},
                                                  {Kind::Drawing, "drawing commands"}};
    for (const auto& [kind, name] : kinds) {
        const std::string stream = Stream(kind, mib << 20);
        std::vector<double> ratios, led, whole;
        for (int i = 0; i < kPairs; ++i) {
            // Which goes first alternates, so a machine that gets busier or
            // quieter during the pair weighs on both alike.
            double rate[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                const bool leaveWhole = (k == 1) != (i % 2 == 1);
                term.Pump().LeaveLeadWhole(leaveWhole);
                rate[leaveWhole ? 1 : 0] = Flood(term, board, stream);
            }
            led.push_back(rate[0]);
            whole.push_back(rate[1]);
            ratios.push_back(rate[0] / rate[1]);
        }
        term.Pump().LeaveLeadWhole(false);
        const double ratio = Median(ratios);
        std::printf("%-44s %12.2f   (MiB/s with the lead %.1f, left whole %.1f, medians; rounds %.2f-%.2f; "
                    "goal >= 0.95: %s)\n",
                    (std::string("  ") + name + ", of the whole lead's").c_str(), ratio, Median(led), Median(whole),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    Met(ratio >= 0.95));
        bench::RecordGoal(std::string("loaded-pace-") + bench::KindName(kind),
                          std::string("throughput with a busy process a core over the lead left whole, ") +
                              bench::KindName(kind) + " (median of " + std::to_string(kPairs) + " pairs)",
                          bench::Figure(ratio), ">= 0.95", ratio >= 0.95);
        std::fflush(stdout);
    }
    double worst[2] = {0, 0}, median[2] = {0, 0};
    size_t count[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        term.Pump().LeaveLeadWhole(k == 1);
        const DuringFlood d = LatenciesDuringFlood(presser, board, drawing, floodSeconds);
        worst[k] = Worst(d.shown);
        median[k] = d.shown.empty() ? 0.0 : Median(d.shown);
        count[k] = d.shown.size();
    }
    term.Pump().LeaveLeadWhole(false);
    // The busy processes put off the window itself, lead or none: the
    // figure without the lead is printed beside it for that reason.
    std::printf("%-44s %9.1f ms   (median %.1f ms of %zu; the lead left whole: worst %.1f, median %.1f)\n",
                "  byte to screen during drawing, worst", worst[0], median[0], count[0], worst[1], median[1]);
    bench::RecordGoal("loaded-drawing", "drawing flood's byte to screen, worst, with a busy process a core",
                      bench::Figure(worst[0], " ms"), "<= 25 ms", count[0] > 0 && worst[0] <= 25.0);
    std::fflush(stdout);
}

// The process-wide settings the program makes in its main before the
// application starts (src/app/main.cpp), so the window measured here runs
// as it does there: repaints over the X connection, not through shared
// memory, Qt's own event loop, and a log that fails its write instead of
// ending the process.
void ActAsTheProgram() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
}

}  // namespace

// The window alone, connected to a pty that another program holds, until
// that program ends it: the comparison with other terminals drives it from
// outside, as it drives them. "--log FILE" starts logging to FILE and
// "--commands" shows the command window, as their buttons do.
int Serve(int argc, char** argv) {
    ActAsTheProgram();
    QApplication app(argc, argv);
    const std::string pty = argv[2];
    const QString title = QString::fromLocal8Bit(argv[3]);
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, [](const std::string& m) { std::fprintf(stderr, "message: %s\n", m.c_str()); });
    CommandWindow commandWindow(term.Trace());
    MainWindow window(term, commandWindow);
    window.setWindowTitle(title);
    window.show();
    window.setFocus();
    term.OpenPort(pty, "baud=115200 parity=n data=8 stop=1");
    if (!term.Port().Connected()) return 1;
    // For the comparison's note of the windows' sizes: the screen's pixels.
    QTimer::singleShot(0, &window, [&window] {
        std::fprintf(stderr, "screen %dx%d pixels, 80x24 cells\n", window.ScreenWidget()->width(),
                     window.ScreenWidget()->height());
    });
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--log" && i + 1 < argc) {
            const std::string path = argv[++i];
            window.SetLogFileDialog([path](DialogSetup&) { return std::optional<std::string>(path); });
            window.ToggleLogging();
            if (!term.Log().Logging()) return 1;
        } else if (arg == "--commands") {
            window.ToggleCommandWindow();
            commandWindow.setWindowTitle(title + QStringLiteral(" commands"));
        }
    }
    return QApplication::exec();
}

int main(int argc, char** argv) {
    if (argc > 3 && std::string(argv[1]) == "--serve") return Serve(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ActAsTheProgram();
    QApplication app(argc, argv);
    const size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 16;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    // VELMORA_BENCH_FLOOD_SECONDS: how long each flood of the latencies runs.
    const double floodSeconds = std::getenv("VELMORA_BENCH_FLOOD_SECONDS")
                                    ? std::atof(std::getenv("VELMORA_BENCH_FLOOD_SECONDS"))
                                    : 4.0;

    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, [](const std::string& m) { std::fprintf(stderr, "message: %s\n", m.c_str()); });
    CommandWindow commandWindow(term.Trace());
    MainWindow window(term, commandWindow);
    window.show();
    Board board;
    term.OpenPort(board.path, "baud=115200 parity=n data=8 stop=1");
    if (!term.Port().Connected()) return 1;

    // VELMORA_BENCH_LOADED=only measures the window under load alone; =0
    // leaves that part out.
    const char* loadedEnv = std::getenv("VELMORA_BENCH_LOADED");
    const std::string loaded = loadedEnv ? loadedEnv : "";
    if (loaded == "only") {
        KeyPresser presser(window);
        UnderLoad(term, board, presser, mib, floodSeconds);
        return 0;
    }

    PaintCounter paints(window);
    std::printf("%-44s %12s\n", "end to end through a pty", "MiB/s");
    const std::pair<Kind, const char*> kinds[] = {
        {Kind::Plain, "plain scrolling text"},
        {Kind::Colour, "colour and cursor escapes"},
        {Kind::Graphics, "graphics commands"},
        {Kind::Drawing, "drawing commands"},
    };
    for (const auto& [kind, name] : kinds) {
        // VELMORA_BENCH_STREAM=0, 1, 2 or 3 floods with one stream only, for a profile.
        const char* only = std::getenv("VELMORA_BENCH_STREAM");
        if (only && std::atoi(only) != static_cast<int>(kind)) continue;
        const std::string stream = Stream(kind, mib << 20);
        // Rounds interleaved with a raw drain of the same stream, so a
        // busy machine weighs on both alike. A pty's own speed swings by a
        // fifth from one second to the next here, even with nothing but a
        // reader on it, so the ratio is that of each round to the drain
        // right after it, the median of enough rounds.
        std::vector<double> runs, raws, ratios, cpus, mainCpus, serverCpus, readerCpus, cpuRatios, switches,
            screenRates, statusRates, updateRates, wholeRates;
        for (int i = 0; i < kRounds; ++i) {
            FloodCost cost;
            const PaintCounter::Counts p0 = paints.Now();
            paints.Mark();
            const auto t0 = Clock::now();
            runs.push_back(Flood(term, board, stream, &cost));
            const PaintCounter::Counts p1 = paints.Now();
            // A flood's first byte, after the pause before it, is painted
            // at once, and then one paint a frame: a flood of a tenth of a
            // second has 7 paints six frames apart, 64 a second over its
            // length. So the paints are counted over the time from the
            // flood's first repaint to its last, each but the first after a
            // stretch of its own: whether they come once a frame.
            const auto span = paints.PassSpan();
            const double s = span && span->second > span->first
                                 ? std::chrono::duration<double>(span->second - span->first).count()
                                 : std::chrono::duration<double>(Clock::now() - t0).count();
            const double after = span && span->second > span->first ? 1.0 : 0.0;
            const auto rate = [&](uint64_t n) { return std::max(static_cast<double>(n) - after, 0.0) / s; };
            const uint64_t straight = p1.straight - p0.straight;
            screenRates.push_back(rate(p1.screen - p0.screen));
            statusRates.push_back(rate(p1.status - p0.status + straight));
            updateRates.push_back(rate(p1.passes - p0.passes + straight));
            wholeRates.push_back(static_cast<double>(p1.passes - p0.passes + straight) /
                                 std::chrono::duration<double>(Clock::now() - t0).count());
            cpus.push_back(cost.processCpu * 1000.0 / static_cast<double>(mib));
            mainCpus.push_back(cost.mainCpu * 1000.0 / static_cast<double>(mib));
            serverCpus.push_back(cost.serverCpu * 1000.0 / static_cast<double>(mib));
            switches.push_back(static_cast<double>(cost.switches) / static_cast<double>(mib));
            double readerCpu = 0;
            raws.push_back(RawDrain(stream, &readerCpu));
            readerCpus.push_back(readerCpu * 1000.0 / static_cast<double>(mib));
            cpuRatios.push_back(readerCpu > 0 ? cost.processCpu / readerCpu : 0.0);
            ratios.push_back(runs.back() / raws.back());
        }
        // The goals: drawing and colour at the line's speed or near it, and
        // the window painted at most once a display frame.
        const double ratio = Median(ratios);
        const double least = kind == Kind::Colour ? 0.95 : kind == Kind::Drawing ? 0.9 : 0.0;
        std::string goal;
        if (least > 0) {
            goal = "; goal ratio >= " + std::to_string(least).substr(0, 4) + ": " + Met(ratio >= least);
            bench::RecordGoal(std::string("pace-") + bench::KindName(kind),
                              std::string("window's pace over a raw drain of the pty, ") + bench::KindName(kind) +
                                  ", paired rounds, median",
                              bench::Figure(ratio), ">= " + bench::Figure(least), ratio >= least);
        }
        std::printf("%-44s %12.1f   (median of %d, %zu MiB; the pty alone %.1f, ratio %.2f, rounds %.2f-%.2f; "
                    "%.0f wakeups per MiB%s)\n",
                    name, Median(runs), kRounds, mib, Median(raws), ratio,
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                    Median(switches), goal.c_str());
        // CPU per MiB: the terminal's whole process beside a plain reader of
        // the same pty in the same round, the ratio the median of the rounds'.
        const double cpuGoal = kind == Kind::Plain ? 1.5 : kind == Kind::Colour ? 1.6 : 0.0;
        const double cpuRatio = Median(cpuRatios);
        std::string cpuGoalText;
        if (cpuGoal > 0) {
            cpuGoalText = "; goal <= " + std::to_string(cpuGoal).substr(0, 3) + " times: " + Met(cpuRatio <= cpuGoal);
            bench::RecordGoal(std::string("cpu-reader-inprocess-") + bench::KindName(kind),
                              std::string("CPU/MiB, the window's process (board's thread taken out) over a "
                                          "reader thread of the pty, ") +
                                  bench::KindName(kind) + ", " + QGuiApplication::platformName().toStdString(),
                              bench::Figure(cpuRatio, "x"), "<= " + bench::Figure(cpuGoal, "x"), cpuRatio <= cpuGoal);
        }
        std::string server = "the display server not known";
        if (DisplayServer() > 0) {
            char text[64];
            std::snprintf(text, sizeof text, "the X server %.1f more", Median(serverCpus));
            server = text;
        }
        std::printf(
            "%-44s %9.1f ms   (every thread of the window's process but the board's; the GUI thread alone %.1f; "
            "%s; a plain reader of the pty %.1f, %.2f times%s)\n",
            "  CPU per MiB", Median(cpus), Median(mainCpus), server.c_str(), Median(readerCpus), cpuRatio,
            cpuGoalText.c_str());
        const double frames = window.screen() ? window.screen()->refreshRate() : 60.0;
        std::printf("%-44s %12.0f   (a second from its first repaint to its last, %.0f over its whole length; the "
                    "screen %.0f, the status row %.0f, straight or in Qt's pass; goal at most one a display frame, "
                    "%.0f: %s)\n",
                    "  display updates", Median(updateRates), Median(wholeRates), Median(screenRates),
                    Median(statusRates), frames, Met(Median(updateRates) <= frames * 1.05));
        bench::RecordGoal(std::string("updates-") + bench::KindName(kind),
                          std::string("display updates a second during the flood, ") + bench::KindName(kind),
                          bench::Figure(Median(updateRates)),
                          "<= " + bench::Figure(frames * 1.05) + " (a frame's, +5 %)",
                          Median(updateRates) <= frames * 1.05);
    }
    std::fflush(stdout);

    // Idle: connected, the device silent, the program in its own event loop.
    // Right after the floods the two ages in the status row count tenths of
    // a second; a minute later they read ">1min" and nothing is drawn.
    const auto idle = [&](const char* name, double goalPercent) {
        const double cpu0 = CpuSeconds();
        const long switches0 = ContextSwitches();
        const auto t0 = Clock::now();
        {
            QEventLoop loop;
            QTimer::singleShot(idleSeconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double wakeups = static_cast<double>(ContextSwitches() - switches0) / wall;
        const double percent = 100.0 * (CpuSeconds() - cpu0) / wall;
        std::printf("%-44s %11.2f%%   (%.3f s CPU in %.1f s, %.1f wakeups a second; goal <= %.1f %%: %s)\n", name,
                    percent, CpuSeconds() - cpu0, wall, wakeups, goalPercent, Met(percent <= goalPercent));
        bench::RecordGoal(std::string("idle-") + (goalPercent < 0.3 ? "minute" : "after"), name,
                          bench::Figure(percent, " %"), "<= " + bench::Figure(goalPercent, " %"),
                          percent <= goalPercent);
        std::fflush(stdout);
    };
    idle("idle CPU, silent line, right after the floods", 0.5);
    // As if the line had been silent and no key pressed for a minute.
    term.Keys().at = clock.Now() - 70000;
    term.Pump().SetLastRxTime(term.Keys().at);
    QTest::qWait(1100);
    idle("idle CPU, silent line, a minute on", 0.1);

    // A byte after a pause: from its write on the board's side to the
    // screen's next paint.
    {
        std::vector<double> delays;
        for (int i = 0; i < 30; ++i) {
            QTest::qWait(150 + 7 * (i % 5));
            const uint64_t before = paints.ScreenPaints();
            const auto b0 = Clock::now();
            const char byte = static_cast<char>('a' + i % 26);
            (void)!write(board.master, &byte, 1);
            while (paints.ScreenPaints() == before && Clock::now() - b0 < std::chrono::seconds(2))
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
            delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - b0).count());
        }
        std::printf("%-44s %9.2f ms   (worst %.2f ms of 30; goal median <= 5: %s)\n",
                    "byte after a pause to its paint, median", Median(delays),
                    *std::max_element(delays.begin(), delays.end()), Met(Median(delays) <= 5.0));
        bench::RecordGoal("byte-after-pause", "byte after a pause to the window's next paint, median",
                          bench::Figure(Median(delays), " ms"), "<= 5 ms", Median(delays) <= 5.0);
        std::fflush(stdout);
    }

    // Keys and answers while the board floods: the colour text, the drawing
    // and whole-layer fills, each for a few seconds.
    KeyPresser presser(window);
    {
        std::printf("keys pressed %s\n", presser.ThroughX() ? "through the X server's test extension"
                                                            : "as events posted to the window (no X display)");
        const std::pair<std::string, const char*> floods[] = {
            {Stream(Kind::Colour, 4 << 20), "colour text"},
            {bench::DrawingStream(4 << 20), "drawing"},
            {bench::FillStream(1 << 20), "whole-layer fills"},
        };
        for (const auto& [stream, name] : floods) {
            const DuringFlood d = LatenciesDuringFlood(presser, board, stream, floodSeconds);
            const double keyMedian = d.keys.empty() ? 0.0 : Median(d.keys);
            // During the drawing the goal is the one beside the other terminals'.
            const double keyGoal = std::string(name) == "drawing" ? 1.0 : 2.0;
            std::printf("%-44s %9.1f ms   (worst %.1f ms of %zu, %.1f ms of the median until the window had it; "
                        "goal median <= %.0f, worst <= 8: %s)\n",
                        (std::string("key to wire during ") + name + ", median").c_str(), keyMedian, Worst(d.keys),
                        d.keys.size(), d.toWindow.empty() ? 0.0 : Median(d.toWindow), keyGoal,
                        Met(!d.keys.empty() && keyMedian <= keyGoal && Worst(d.keys) <= 8.0));
            const std::string how = presser.ThroughX() ? "through XTEST" : "posted to the window";
            bench::RecordGoal(std::string("key-flood-") + name, std::string("key to wire during ") + name + ", " + how,
                              bench::Figure(keyMedian, " ms") + " / " + bench::Figure(Worst(d.keys), " ms"),
                              "median <= " + bench::Figure(keyGoal, " ms") + ", worst <= 8 ms",
                              !d.keys.empty() && keyMedian <= keyGoal && Worst(d.keys) <= 8.0);
            std::printf("%-44s %9.1f ms   (median %.1f ms of %zu; to its pixels %s, by the first paint begun "
                        "after its answer; goal worst <= 25: %s)\n",
                        (std::string("byte to screen during ") + name + ", worst").c_str(), Worst(d.shown),
                        d.shown.empty() ? 0.0 : Median(d.shown), d.shown.size(),
                        d.onDisplay ? "on the display" : "painted (no display)",
                        Met(!d.shown.empty() && Worst(d.shown) <= 25.0));
            std::printf("%-44s %9.1f ms   (median %.1f ms of %zu: interpreted, its ACK sent; not yet painted)\n",
                        (std::string("byte to its answer during ") + name + ", worst").c_str(), Worst(d.answers),
                        d.answers.empty() ? 0.0 : Median(d.answers), d.answers.size());
            bench::RecordGoal(std::string("shown-flood-") + name,
                              std::string("byte slipped into the ") + name + " flood to its pixels, worst (" +
                                  (d.onDisplay ? "on the display" : "painted, no display") + ")",
                              bench::Figure(Worst(d.shown), " ms"), "<= 25 ms",
                              !d.shown.empty() && Worst(d.shown) <= 25.0);
            std::fflush(stdout);
        }
        QTest::qWait(300);
        if (loaded != "0") UnderLoad(term, board, presser, mib, floodSeconds);
    }

    // Keystroke to wire on a quiet line, pressed as during the floods.
    std::vector<double> delays;
    for (int i = 0; i < 100; ++i) {
        QTest::qWait(3 + i % 7);
        const auto k0 = Clock::now();
        presser.Press();
        bool seen = false;
        while (!seen && Clock::now() - k0 < std::chrono::seconds(2)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            pollfd p{board.master, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) {
                char c = 0;
                seen = read(board.master, &c, 1) == 1;
            }
        }
        delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - k0).count());
    }
    std::printf("%-44s %9.1f ms   (worst %.1f ms of 100, %s)\n", "key to wire on a quiet line, median", Median(delays),
                *std::max_element(delays.begin(), delays.end()),
                presser.ThroughX() ? "through the X server's test extension" : "posted to the window");
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // This process holds the board and the streams it writes (16 MiB each
    // by default) beside the window: the window's own peak is the
    // comparison's, where it runs alone in its process.
    std::printf("%-44s %9.1f MiB   (this bench's process: the window, and the board with the streams it writes; "
                "the window's alone is in the comparison)\n",
                "peak memory (RSS) after the floods", static_cast<double>(u.ru_maxrss) / 1024.0);
    return 0;
}
