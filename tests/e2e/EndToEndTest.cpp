// The built program as a user drives it: under a private X server, clicked
// and typed into with xdotool, with the simulated board or a test's own
// pseudo-terminal on the other side of the port.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "PtyPair.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void Xdo(const std::string& args) { Shell("xdotool " + args + " 2>/dev/null"); }

// Where a window stands on the display, as xdotool sees it.
QRect WindowRect(const std::string& id) {
    const std::string shell = Shell("xdotool getwindowgeometry --shell " + id);
    const auto value = [&](const char* key) {
        const size_t at = shell.find(std::string("\n") + key + "=");
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key) + 2);
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

void Pause(int ms) { QTest::qWait(ms); }

pid_t Spawn(const std::vector<std::string>& argv, const std::string& stdoutFile = "",
            const std::string& stderrFile = "") {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, stdoutFile.empty() ? "/dev/null" : stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, stderrFile.empty() ? "/dev/null" : stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A board of the test's own: it holds the master and sees every byte. The
// line stays as the system makes it until the program opens the port and
// makes it raw itself.
struct OwnBoard : velmora::pty::PtyPair {
    OwnBoard() : PtyPair(velmora::pty::OpenPtyPair({.nonBlockingMaster = true})) {}
    ~OwnBoard() {
        close(master);
        close(slave);
    }
    std::string Take(int ms = 0) {
        std::string out;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        do {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
            else QTest::qWait(5);
        } while (Clock::now() < until);
        return out;
    }
    // Reads until `n` bytes have come, or a generous while has passed: a
    // loaded machine may be slow to hand on a key.
    std::string TakeAtLeast(size_t n, int ms = 15000) {
        std::string out;
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && Clock::now() < until) {
            char buf[4096];
            const ssize_t got = read(master, buf, sizeof buf);
            if (got > 0) out.append(buf, static_cast<size_t>(got));
            else QTest::qWait(5);
        }
        return out;
    }
    void Send(const std::string& s) {
        for (size_t done = 0; done < s.size();) {
            const ssize_t n = write(master, s.data() + done, s.size() - done);
            if (n > 0) done += static_cast<size_t>(n);
            else QTest::qWait(2);
        }
    }
    // Sends `chunk` over and over from a thread of the test's own, always
    // whole: a full line takes only part of a write, and starting the chunk
    // again from there would cut a sequence in two and leave the program
    // inside it when the flood ends.
    void Flood(const std::string& chunk, std::chrono::seconds length, const std::atomic<bool>& stop) const {
        const auto end = Clock::now() + length;
        while (!stop && Clock::now() < end)
            for (size_t done = 0; done < chunk.size();) {
                const ssize_t n = write(master, chunk.data() + done, chunk.size() - done);
                if (n > 0) done += static_cast<size_t>(n);
                else std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
    }
};

// The program, as the user sees it on the private display.
class Velmora {
public:
    // `wrapper` runs the program under another command (a resource limit,
    // another user).
    explicit Velmora(std::vector<std::string> wrapper = {}) {
        wrapper.push_back(VELMORA_BINARY);
        pid_ = Spawn(wrapper);
        window_ = Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Velmora  '");
        window_ = window_.substr(0, window_.find('\n'));
        Xdo("windowmove " + window_ + " 0 0");
        Xdo("windowfocus " + window_);
        Pause(300);
    }
    ~Velmora() {
        if (waitpid(pid_, nullptr, WNOHANG) != 0) return;  // ended already, and reaped
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool Up() const { return !window_.empty(); }
    pid_t Pid() const { return pid_; }
    // Sends `signal` and waits for the program to end; its wait status.
    int Signal(int signal) {
        kill(pid_, signal);
        int status = 0;
        for (int i = 0; i < 1000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) Pause(10);
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            return -1;
        }
        return status;
    }
    const std::string& Window() const { return window_; }
    bool Running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }
    // The most memory the program has held, in MiB (its children included,
    // for a wrapper that stays in between).
    double PeakMiB() const {
        double kib = 0;
        for (const std::string& pid :
             {std::to_string(pid_), Shell("pgrep -P " + std::to_string(pid_) + " | head -n1")}) {
            if (pid.empty()) continue;
            std::ifstream in("/proc/" + pid + "/status");
            for (std::string line; std::getline(in, line);)
                if (line.rfind("VmHWM:", 0) == 0) kib = std::max(kib, std::atof(line.c_str() + 6));
        }
        return kib / 1024.0;
    }

    QImage Grab() const {
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Opens the menu and clicks one of its six buttons (1 to 6).
    void Menu(int button) {
        Focus();
        Xdo("mousemove 300 250 click 3");
        Pause(300);
        const QImage shot = Grab();
        // The panel's dark grey: the first row that holds a long run of it
        // (text elsewhere may have a pixel or two of the same grey).
        QPoint panel(-1, -1);
        for (int y = 0; y < shot.height() && panel.x() < 0; ++y) {
            int run = 0;
            for (int x = 0; x < shot.width(); ++x) {
                run = (shot.pixel(x, y) & 0xFFFFFF) == 0x404040 ? run + 1 : 0;
                if (run == 200) {
                    panel = QPoint(x - run, y - 1);
                    break;
                }
            }
        }
        ASSERT_GE(panel.x(), 0) << "the menu panel did not open";
        const int left[] = {24, 152, 280};
        const QPoint at = panel + QPoint(qRound((left[(button - 1) % 3] + 60) * scale_),
                                         qRound(((button <= 3 ? 16 : 64) + 20) * scale_));
        if (getenv("E2E_DEBUG")) {
            shot.save("/tmp/e2e-menu.png");
            std::fprintf(stderr, "panel at %d,%d click %d,%d\n", panel.x(), panel.y(), at.x(), at.y());
        }
        Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
        Pause(400);
    }
    // The program runs at this QT_SCALE_FACTOR (its wrapper says so): the
    // panel's buttons are that much further apart on the display.
    void SetScale(double scale) { scale_ = scale; }
    void Focus() { Xdo("windowfocus " + window_); }
    void Type(const std::string& text) {
        Focus();
        Xdo("type --delay 15 '" + text + "'");
    }
    void Keys(const std::string& keys) {
        Focus();
        Xdo("key --delay 30 " + keys);
    }
    // Gives window `id` the keyboard and waits, a generous while at most,
    // until the X server says it has it: keys typed before then go to
    // whichever window had it, and a loaded machine is slow to hand it over.
    static void FocusOn(const std::string& id) {
        Xdo("windowfocus " + id);
        for (int waited = 0; waited < 5000 && Shell("xdotool getwindowfocus") != id; waited += 50) {
            Pause(50);
            Xdo("windowfocus " + id);
        }
        Pause(200);
    }
    // Answers a dialog that has `title`, typing `text` and Enter.
    static bool Answer(const std::string& title, const std::string& text) {
        const std::string id = Shell("timeout 10 xdotool search --sync --onlyvisible --name '" + title +
                                     "' | head -n1");
        if (id.empty()) return false;
        FocusOn(id);
        if (!text.empty()) Xdo("type --delay 10 '" + text + "'");
        Pause(300);
        // A completion list may take the first Enter.
        for (int i = 0; i < 3 && !Shell("xdotool search --onlyvisible --name '" + title + "'").empty(); ++i) {
            Xdo("windowfocus " + id);
            Xdo("key Return");
            Pause(400);
        }
        return true;
    }
    // Answers the dialog with `title` with `text` and exactly one Enter;
    // whether the dialog then went away.
    static bool AnswerWithOneEnter(const std::string& title, const std::string& text) {
        const std::string id = Shell("timeout 10 xdotool search --sync --onlyvisible --name '" + title +
                                     "' | head -n1");
        if (id.empty()) return false;
        FocusOn(id);
        Xdo("type --delay 10 '" + text + "'");
        Pause(300);
        Xdo("key Return");
        Pause(600);
        return Shell("xdotool search --onlyvisible --name '" + title + "'").empty();
    }
    void Connect(const std::string& answer) {
        Menu(1);
        ASSERT_TRUE(Answer("^CONNECT$", answer)) << "no connect prompt";
        Pause(300);
    }
    // The screen's characters, through the text view and the clipboard, as
    // an operator copies them.
    std::string ScreenText() {
        QGuiApplication::clipboard()->clear();
        Menu(3);
        Keys("ctrl+a ctrl+c");
        Pause(300);
        const std::string text = QGuiApplication::clipboard()->text().toStdString();
        Keys("Escape");
        Pause(200);
        return text;
    }
    // The screen's characters once they hold `needle`, looked at again
    // for a generous while: what the board sent shows when the program gets
    // round to it.
    std::string ScreenTextWith(const std::string& needle) {
        std::string text = ScreenText();
        for (int i = 0; i < 10 && text.find(needle) == std::string::npos; ++i) text = ScreenText();
        return text;
    }
    // Presses Enter on the message box that is up, once it is (a loaded
    // machine may be slow to show it), and waits for it to go.
    static void DismissMessage() {
        const std::string box = Shell("timeout 15 xdotool search --sync --onlyvisible --name '^Velmora$' | head -n1");
        Xdo("windowfocus " + box);
        Xdo("key Return");
        Pause(300);
        Messages(0);
    }
    // Cancels the connect prompt, waiting a while for it to come up; false
    // when none did.
    static bool CancelPrompt() {
        const std::string prompt = Shell(
            "timeout 15 xdotool search --sync --onlyvisible --name '^CONNECT$' | head -n1");
        if (prompt.empty()) return false;
        Xdo("windowfocus " + prompt);
        Xdo("key Escape");
        Pause(300);
        return true;
    }
    // The message boxes on the screen, by their title.
    static int Messages() {
        const std::string ids = Shell("xdotool search --onlyvisible --name '^Velmora$'");
        return ids.empty() ? 0 : static_cast<int>(std::count(ids.begin(), ids.end(), '\n')) + 1;
    }
    // The message boxes on the screen once there are `expected` of them, or
    // after a generous while: a box comes, and goes, when the program gets
    // round to it.
    static int Messages(int expected) {
        int n = Messages();
        for (int waited = 0; waited < 15000 && n != expected; waited += 100) {
            Pause(100);
            n = Messages();
        }
        return n;
    }

private:
    pid_t pid_ = 0;
    std::string window_;
    double scale_ = 1;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(app.Up()) << "the window did not appear"; }
    Velmora app;
    QTemporaryDir dir;
};

// Starts the simulated board; its path is the answer's first half.
struct SimBoard {
    pid_t pid = 0;
    std::string out, err, path;
    SimBoard(const QTemporaryDir& dir, const std::vector<std::string>& args = {}) {
        out = dir.filePath("board.out").toStdString();
        err = dir.filePath("board.err").toStdString();
        std::vector<std::string> argv = {SIMBOARD_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        pid = Spawn(argv, out, err);
        for (int i = 0; i < 100 && path.empty(); ++i) {
            Pause(20);
            const std::string s = ReadAll(out);
            if (s.find('\n') != std::string::npos) path = s.substr(0, s.find('\n'));
        }
    }
    ~SimBoard() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

TEST_F(EndToEnd, ConnectsAndShowsTheBoardsBannerAndDrawing) {
    SimBoard board(dir);
    ASSERT_FALSE(board.path.empty());
    app.Connect(board.path + ":115200");
    Pause(1500);
    const std::string text = app.ScreenText();
    EXPECT_NE(text.find("VELMORA SIMULATED BOARD"), std::string::npos) << text;
    EXPECT_NE(text.find("BASIC ready."), std::string::npos) << text;
    EXPECT_NE(text.find("\u2554\u2550\u2550"), std::string::npos) << "box drawing through the code page";
    // The board asked the layer's size and drew in it.
    EXPECT_NE(ReadAll(board.err).find("graphics layer is"), std::string::npos) << ReadAll(board.err);
    const QImage shot = app.Grab();
    int blue = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) blue += (shot.pixel(x, y) & 0xFFFFFF) == 0x00A0FF;
    EXPECT_GT(blue, 100) << "the blue ellipse of the board's picture";
    app.Type("10 PRINT \"END TO END\"");
    app.Keys("Return");
    app.Type("RUN");
    app.Keys("Return");
    Pause(800);
    EXPECT_NE(app.ScreenTextWith("\nEND TO END").find("\nEND TO END"), std::string::npos);
}

TEST_F(EndToEnd, KeysArriveOnTheWire) {
    OwnBoard board;
    app.Connect(board.path + ":9600");
    app.Type("hello");
    app.Keys("Return Up Left F5 shift+F3 Delete ctrl+c alt+b Home");
    const std::string keys = "hello\r\x1B[A\x1B[D\x1B[15~\x1B[25~\x7F\x03\x1B[1~";
    EXPECT_EQ(board.TakeAtLeast(keys.size()) + board.Take(300), keys);
}

TEST_F(EndToEnd, TheMenuWorksFromTheKeyboardAlone) {
    OwnBoard board;
    // The Menu key opens the panel with nothing marked: Enter closes it,
    // as its caption says, and asks for no port.
    app.Keys("Menu");
    Pause(300);
    app.Keys("Return");
    Pause(500);
    EXPECT_TRUE(Shell("xdotool search --onlyvisible --name '^CONNECT$'").empty()) << "Enter pressed CONNECT";
    app.Type("q");
    Pause(300);
    EXPECT_EQ(app.ScreenTextWith("q").substr(0, 1), "q") << "the panel stayed open";
    // The first arrow marks CONNECT: Enter then connects.
    app.Keys("Menu Right Return");
    ASSERT_TRUE(app.Answer("^CONNECT$", board.path + ":9600")) << "no connect prompt";
    Pause(300);
    board.Send("KEYBOARD MENU");
    Pause(300);
    // Three moves: "show as text window".
    QGuiApplication::clipboard()->clear();
    app.Keys("Menu Right Right Right Return");
    Pause(300);
    app.Keys("ctrl+a ctrl+c");
    Pause(300);
    EXPECT_NE(QGuiApplication::clipboard()->text().toStdString().find("KEYBOARD MENU"), std::string::npos)
        << "the text view did not open";
    app.Keys("Escape");
    Pause(200);
    // Tab marks the first button, then down a row and right to the end:
    // the command window's button.
    app.Keys("Menu Tab Down Right Right Return");
    Pause(500);
    EXPECT_FALSE(Shell("xdotool search --onlyvisible --name 'Commands$'").empty()) << "the command window did not open";
    EXPECT_EQ(board.Take(300), "") << "no key of the menu went to the board";
    app.Type("k");
    EXPECT_EQ(board.TakeAtLeast(1), "k") << "the keyboard is the terminal's again";
}

TEST_F(EndToEnd, AnUploadedListingArrivesWholeLineByLineAfterQuiet) {
    OwnBoard board;
    const std::string file = dir.filePath("PROG.BAS").toStdString();
    std::string want;
    {
        std::ofstream out(file, std::ios::binary);
        for (int n = 10; n <= 200; n += 10) {
            out << n << " PRINT \"LINE " << n << "\"\r\n";
            want += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) + "\"\r";
        }
    }
    app.Connect(board.path + ":115200");
    // The board echoes each byte at once, from the start; each line must
    // follow more than 60 ms after the last echo.
    std::string got;
    std::vector<double> gaps;
    std::atomic<bool> done{false};
    std::thread echo([&] {
        auto lastEcho = Clock::now();
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (got.size() < want.size() && Clock::now() < until) {
            pollfd p{board.master, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(board.master, buf, sizeof buf);
            if (n <= 0) continue;
            if (!got.empty() && got.back() == '\r')
                gaps.push_back(std::chrono::duration<double, std::milli>(Clock::now() - lastEcho).count());
            got.append(buf, static_cast<size_t>(n));
            (void)!write(board.master, buf, static_cast<size_t>(n));
            lastEcho = Clock::now();
        }
        done = true;
    });
    app.Menu(5);
    const bool dialog = Velmora::Answer("^Load a text file to send$", file);
    while (!done) Pause(20);
    echo.join();
    ASSERT_TRUE(dialog) << "no file dialog";
    EXPECT_EQ(got, want);
    ASSERT_EQ(gaps.size(), 19u);
    for (double g : gaps) EXPECT_GT(g, 60.0);
}

// Whether `bytes` have arrived from the board within `ms`, in what it has
// sent so far (`got`): a line queued for sending needs nothing but the
// pump's own ticks to get out.
bool ArrivesWithin(OwnBoard& board, std::string& got, const std::string& bytes, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (got.find(bytes) == std::string::npos && Clock::now() < until) got += board.Take();
    return got.find(bytes) != std::string::npos;
}

TEST_F(EndToEnd, ALoadedFileLeavesWithoutAKeyOrThePointerMoving) {
    OwnBoard board;
    std::string got;
    const std::string file = dir.filePath("QUIET.TXT").toStdString();
    std::ofstream(file, std::ios::binary) << "10 PRINT 1\r\n20 PRINT 2\r\n";
    app.Connect(board.path + ":115200");
    board.Take(300);
    app.Menu(5);
    const std::string id = Shell(
        "timeout 10 xdotool search --sync --onlyvisible --name '^Load a text file to send$' | head -n1");
    ASSERT_FALSE(id.empty()) << "no file dialog";
    Xdo("windowfocus " + id);
    Pause(200);
    Xdo("type --delay 10 '" + file + "'");
    Pause(300);
    // Enter held, with the keyboard's repeat off: the dialog takes it as it
    // goes down, and its release does not reach the main window until the
    // line has had its chance to leave. A completion list may take a press
    // first; that one is released into the dialog.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XAutoRepeatOff(x);
    XSync(x, False);
    bool accepted = false;
    for (int i = 0; i < 3 && !accepted; ++i) {
        Xdo("keydown Return");
        Pause(100);
        accepted = Shell("xdotool search --onlyvisible --name '^Load a text file to send$'").empty();
        if (!accepted) Xdo("keyup Return");
    }
    const bool arrived = accepted && ArrivesWithin(board, got, "10 PRINT 1\r", 2000);
    Xdo("keyup Return");
    XAutoRepeatOn(x);
    XCloseDisplay(x);
    ASSERT_TRUE(accepted) << "the dialog did not take the file";
    EXPECT_TRUE(arrived) << "the first line waited for something else to happen";
    EXPECT_TRUE(ArrivesWithin(board, got, "20 PRINT 2\r", 5000));
}

TEST_F(EndToEnd, APastedTextLeavesWithoutAKeyOrThePointerMoving) {
    OwnBoard board;
    std::string got;
    app.Connect(board.path + ":115200");
    board.Take(300);
    // This test's process holds the clipboard, so the program has to ask for
    // its text and wait for the answer.
    QGuiApplication::clipboard()->setText(QStringLiteral("PASTED 1\nPASTED 2\n"));
    Pause(200);
    app.Menu(4);
    EXPECT_TRUE(ArrivesWithin(board, got, "PASTED 1\r", 2000)) << "the first line waited for something else to happen";
    EXPECT_TRUE(ArrivesWithin(board, got, "PASTED 2\r", 5000));
}

TEST_F(EndToEnd, TheLogHoldsExactlyTheBytesShown) {
    OwnBoard board;
    const std::string log = dir.filePath("session.log").toStdString();
    app.Connect(board.path + ":115200");
    app.Menu(2);
    ASSERT_TRUE(Velmora::Answer("^Log to file$", log)) << "no save dialog";
    board.Send("plain \x1B[1;32mgreen\x1B[0m \x10LINE 0 0 50 50\r\ntab\there\x07\r\n");
    Pause(500);
    app.Menu(2);  // stop logging
    Pause(300);
    EXPECT_EQ(ReadAll(log), "plain green tab\there\r\n");
}

// A message about the port stands over the main window even while another
// program's window has the keyboard, not in the middle of the display.
TEST_F(EndToEnd, AMessageStandsOverTheMainWindowWhileAnotherWindowIsActive) {
    std::optional<OwnBoard> board(std::in_place);
    app.Connect(board->path + ":115200");
    QWidget other;
    other.setWindowTitle(QStringLiteral("another program"));
    other.setGeometry(900, 550, 300, 200);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    Xdo("windowfocus " + std::to_string(other.winId()));
    Pause(300);
    board.reset();  // the board is pulled: the port fails and says so
    for (int waited = 0; waited < 15000 && Velmora::Messages() == 0; waited += 250) Pause(250);
    ASSERT_EQ(Velmora::Messages(1), 1);
    const QRect box = WindowRect(Shell("xdotool search --onlyvisible --name '^Velmora$' | head -n1"));
    const QRect main = WindowRect(app.Window());
    EXPECT_TRUE(main.contains(box.center()))
        << "box at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << ", main window at "
        << main.x() << "," << main.y() << " " << main.width() << "x" << main.height();
    Velmora::DismissMessage();
    EXPECT_EQ(Velmora::Messages(0), 0);
    EXPECT_TRUE(app.Running());
}

TEST_F(EndToEnd, ABoardPulledMidSessionGivesOneMessageAndTheTerminalGoesOn) {
    {
        SimBoard board(dir, {"--hangup-after", "1.5"});
        app.Connect(board.path + ":115200");
        // A loaded machine may be slow to show the box; a second one would
        // follow the first at once.
        for (int waited = 0; waited < 15000 && Velmora::Messages() == 0; waited += 250) Pause(250);
        Pause(1000);
    }
    EXPECT_EQ(Velmora::Messages(1), 1);
    Velmora::DismissMessage();
    EXPECT_EQ(Velmora::Messages(0), 0);
    EXPECT_TRUE(app.Running());
    // Unconnected, typing shows on the screen; a new board connects.
    app.Keys("ctrl+j");
    app.Type("offline");
    EXPECT_NE(app.ScreenTextWith("offline").find("offline"), std::string::npos);
    SimBoard again(dir);
    app.Connect(again.path + ":115200");
    Pause(1500);
    EXPECT_NE(app.ScreenTextWith("BASIC ready.").find("BASIC ready."), std::string::npos);
}

TEST_F(EndToEnd, AKeystrokeGetsOutDuringATenSecondFlood) {
    OwnBoard board;
    app.Connect(board.path + ":115200");
    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::string chunk;
        for (int l = 0; l < 400; ++l)
            chunk += "flood line " + std::to_string(l) + " \x1B[3" + std::to_string(l % 8) + "m with colour\r\n";
        board.Flood(chunk, std::chrono::seconds(10), stop);
        flooding = false;
    });
    Pause(2000);
    app.Type("k");
    std::string got;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (got.find('k') == std::string::npos && Clock::now() < until) got += board.Take(50);
    const bool duringFlood = flooding;
    stop = true;
    flood.join();
    EXPECT_NE(got.find('k'), std::string::npos);
    EXPECT_TRUE(duringFlood) << "the key waited for the flood to end";
}

TEST_F(EndToEnd, PortsThatCannotBeOpenedSayWhyAndAskAgain) {
    OwnBoard held;
    ASSERT_EQ(flock(held.slave, LOCK_EX | LOCK_NB), 0);  // another serial program has it
    const std::string file = dir.filePath("plain-file").toStdString();
    std::ofstream(file) << "not a port";
    const std::vector<std::string> answers = {held.path + ":9600", file + ":9600", dir.path().toStdString() + ":9600",
                                              "/dev/velmora-no-such-port:9600", held.path + ":fast"};
    app.Menu(1);
    for (const std::string& answer : answers) {
        ASSERT_TRUE(Velmora::Answer("^CONNECT$", answer)) << answer;
        Pause(300);
        EXPECT_EQ(Velmora::Messages(1), 1) << answer;
        Velmora::DismissMessage();
        EXPECT_EQ(Velmora::Messages(0), 0);
        if (answer.find(":fast") != std::string::npos) flock(held.slave, LOCK_UN);
    }
    // Asked again after every failure; cancelling leaves the terminal as it was.
    ASSERT_TRUE(Velmora::CancelPrompt());
    EXPECT_TRUE(app.Running());
    app.Type("still here");
    EXPECT_NE(app.ScreenTextWith("still here").find("still here"), std::string::npos);
}

TEST_F(EndToEnd, TheConnectPromptTakesExactlyWhatIsTypedAtTheFirstEnter) {
    OwnBoard board;
    // A rate too long for the parser: refused, and offered again.
    app.Connect(board.path + ":96000000000");
    ASSERT_EQ(Velmora::Messages(1), 1);
    Velmora::DismissMessage();
    // What is typed is the start of the last answer: a completion would
    // make it the refused answer again.
    EXPECT_TRUE(Velmora::AnswerWithOneEnter("^CONNECT$", board.path + ":9600")) << "the prompt stayed";
    EXPECT_EQ(Velmora::Messages(0), 0) << "the answer was changed before it was used";
    app.Type("z");
    EXPECT_EQ(board.TakeAtLeast(1), "z");
}

TEST_F(EndToEnd, TheCommandWindowNeverTakesTheKeyboard) {
    OwnBoard board;
    app.Connect(board.path + ":115200");
    const auto geometry = [](const std::string& id, const char* key) {
        const std::string shell = Shell("xdotool getwindowgeometry --shell " + id);
        const size_t at = shell.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key) + 1);
    };
    constexpr int kRounds = 20;
    int reached = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Shown, clicked into (to select a line), then hidden: a key typed
        // at once, with nothing giving the main window the focus in between,
        // reaches the board each time.
        app.Menu(6);
        Xdo("type --delay 15 's'");
        reached += board.TakeAtLeast(1, 5000) == "s";
        const std::string commandWindow = Shell("xdotool search --onlyvisible --name 'Commands$' | head -n1");
        ASSERT_FALSE(commandWindow.empty()) << "round " << round;
        if (round == 0) {
            // Beside the main window, not over it, and on the screen.
            EXPECT_GE(geometry(commandWindow, "X"), geometry(app.Window(), "X") + geometry(app.Window(), "WIDTH"));
            EXPECT_LE(geometry(commandWindow, "X") + geometry(commandWindow, "WIDTH"), 1280);
        }
        Xdo("mousemove " + std::to_string(geometry(commandWindow, "X") + 60) + " " +
            std::to_string(geometry(commandWindow, "Y") + 40) + " click 1");
        Pause(200);
        Xdo("type --delay 15 'c'");
        reached += board.TakeAtLeast(1, 5000) == "c";
        app.Menu(6);
        Xdo("type --delay 15 'h'");
        reached += board.TakeAtLeast(1, 5000) == "h";
    }
    EXPECT_EQ(reached, 3 * kRounds);
}

TEST(EndToEndSignals, EachClosesLikeTheCloseBoxAndTheLogKeepsItsLastBlock) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        QTemporaryDir dir;
        OwnBoard board;
        Velmora app;
        ASSERT_TRUE(app.Up());
        const std::string log = dir.filePath("session.log").toStdString();
        app.Connect(board.path + ":115200");
        app.Menu(2);
        ASSERT_TRUE(Velmora::Answer("^Log to file$", log)) << "no save dialog";
        const std::string text = "fifty bytes of session text, all of them kept!!!\r\n";
        ASSERT_EQ(text.size(), 50u);
        board.Send(text);
        Pause(800);
        EXPECT_EQ(ReadAll(log), "") << "the bytes wait in the log's block";
        // Where the lock folder takes one, the program holds the port's lock
        // file, with its pid, for programs that keep no flock.
        const std::string lock = "/var/lock/LCK..pts_" + board.path.substr(board.path.rfind('/') + 1);
        const bool locking = access("/var/lock", W_OK) == 0;
        if (locking) {
            char pid[16];
            std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(app.Pid()));
            EXPECT_EQ(ReadAll(lock), pid) << strsignal(signal);
        }
        const int status = app.Signal(signal);
        EXPECT_TRUE(WIFEXITED(status)) << strsignal(signal) << ": ended by the signal itself";
        EXPECT_EQ(ReadAll(log), text) << strsignal(signal);
        // The port was given back: another program may take it now.
        EXPECT_EQ(flock(board.slave, LOCK_EX | LOCK_NB), 0) << strsignal(signal);
        int exclusive = -1;
        ioctl(board.slave, TIOCGEXCL, &exclusive);
        EXPECT_EQ(exclusive, 0) << strsignal(signal);
        if (locking) {
            EXPECT_NE(access(lock.c_str(), F_OK), 0) << strsignal(signal) << ": the lock file was left behind";
        }
    }
}

// The program ignores the signals a failed log write would raise from its
// start, before any log is opened: past a file-size limit (SIGXFSZ) and on
// a pipe whose reader went away (SIGPIPE) the write fails instead of ending
// the program.
TEST(EndToEndSignals, AFailedWriteCannotEndTheProgram) {
    Velmora app;
    ASSERT_TRUE(app.Up());
    std::ifstream in("/proc/" + std::to_string(app.Pid()) + "/status");
    unsigned long long ignored = 0;
    bool found = false;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigIgn:", 0) == 0) {
            ignored = std::stoull(line.substr(7), nullptr, 16);
            found = true;
        }
    ASSERT_TRUE(found) << "no SigIgn line for the program";
    for (const int signal : {SIGXFSZ, SIGPIPE})
        EXPECT_TRUE(ignored & (1ull << (signal - 1))) << strsignal(signal) << " is not ignored";
    // The signals that close the window are handled, not ignored.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT})
        EXPECT_FALSE(ignored & (1ull << (signal - 1))) << strsignal(signal) << " is ignored";
}

TEST(EndToEndHome, TheFileDialogsStoreNothing) {
    QTemporaryDir home;
    QTemporaryDir dir;
    Velmora app({"/usr/bin/env", "-u", "XDG_CONFIG_HOME", "-u", "XDG_DATA_HOME", "-u", "XDG_CACHE_HOME",
                 "HOME=" + home.path().toStdString()});
    ASSERT_TRUE(app.Up());
    // A file is offered for sending only with a port open.
    OwnBoard board;
    app.Connect(board.path + ":115200");
    const std::string log = dir.filePath("session.log").toStdString();
    app.Menu(2);
    ASSERT_TRUE(Velmora::Answer("^Log to file$", log)) << "no save dialog";
    app.Menu(2);
    const std::string file = dir.filePath("PROG.TXT").toStdString();
    std::ofstream(file) << "10 END\r\n";
    app.Menu(5);
    ASSERT_TRUE(Velmora::Answer("^Load a text file to send$", file));
    Pause(300);
    app.Signal(SIGTERM);
    EXPECT_EQ(Shell("find " + home.path().toStdString() + " -mindepth 1"), "") << "written under the home folder";
}

TEST(EndToEndUser, PermissionDeniedForAnUnprivilegedUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start the program as another user";
    if (system("runuser -u nobody -- test -x " VELMORA_BINARY) != 0)
        GTEST_SKIP() << "the build folder is not open to other users here";
    // The pty belongs to root with the usual mode; "nobody" may not open it.
    OwnBoard board;
    Velmora app({"/usr/sbin/runuser", "-u", "nobody", "--", "env", "HOME=/tmp", "XDG_RUNTIME_DIR=/tmp"});
    ASSERT_TRUE(app.Up());
    app.Connect(board.path + ":9600");
    EXPECT_EQ(Velmora::Messages(1), 1);
    Velmora::DismissMessage();
    EXPECT_TRUE(Velmora::CancelPrompt()) << "asked again";
    EXPECT_TRUE(app.Running());
}

TEST(EndToEndLimits, ALogPastTheFileSizeLimitStopsAndTheProgramGoesOn) {
    QTemporaryDir dir;
    OwnBoard board;
    // Past the limit the kernel would kill the program; it must stop
    // logging, say so, and go on.
    Velmora app({"/usr/bin/prlimit", "--fsize=1024"});
    ASSERT_TRUE(app.Up());
    const std::string log = dir.filePath("big.log").toStdString();
    app.Connect(board.path + ":115200");
    app.Menu(2);
    ASSERT_TRUE(Velmora::Answer("^Log to file$", log));
    std::string text;
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + " of a long session\r\n";
    board.Send(text);
    Pause(1500);
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(ReadAll(log), text.substr(0, 1024));
    // One box says why logging stopped; dismissed, the terminal goes on.
    for (int waited = 0; waited < 10000 && Velmora::Messages() == 0; waited += 250) Pause(250);
    EXPECT_EQ(Velmora::Messages(1), 1);
    Velmora::DismissMessage();
    EXPECT_EQ(Velmora::Messages(0), 0);
    board.Send("\x1B[2J\x1B[Hstill drawing");
    Pause(500);
    EXPECT_NE(app.ScreenTextWith("still drawing").find("still drawing"), std::string::npos);
}

// The bounding box of every run of at least `run` pixels of exactly `colour`
// along a row of `shot`: a window's plain areas, found in a picture of the
// display where no X window stands for them (a compositor's).
QRect RunsOf(const QImage& shot, QRgb colour, int run) {
    QRect box;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        int length = 0;
        for (int x = 0; x <= shot.width(); ++x) {
            if (x < shot.width() && (row[x] & 0xFFFFFF) == (colour & 0xFFFFFF)) {
                ++length;
                continue;
            }
            if (length >= run) box |= QRect(x - length, y, length, 1);
            length = 0;
        }
    }
    return box;
}

QImage Screenshot() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes pictures of the display until `ready` says one shows what it waits
// for, for up to `ms`; whether one did.
template <class Ready>
bool ShowsWithin(int ms, Ready ready) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    do {
        if (ready(Screenshot())) return true;
        Pause(100);
    } while (Clock::now() < until);
    return false;
}

// Whether `bytes` reach the board within `ms`, with whatever came before.
bool Reaches(OwnBoard& board, const std::string& bytes, int ms = 5000) {
    std::string got;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (got.find(bytes) == std::string::npos && Clock::now() < until) got += board.Take(50);
    return got.find(bytes) != std::string::npos;
}

// A window manager on the test's own X server, for as long as it lives.
class WindowManager {
public:
    WindowManager() {
        pid_ = Spawn({"/usr/bin/openbox", "--sm-disable"});
        display_ = XOpenDisplay(nullptr);
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        for (int waited = 0; waited < 20000 && !running_; waited += 50) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data) == Success &&
                data != nullptr) {
                running_ = items > 0;
                XFree(data);
            }
            if (!running_) Pause(50);
        }
    }
    ~WindowManager() {
        XCloseDisplay(display_);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return running_; }
    // A client window's place on the display, without and with the frame the
    // window manager put around it.
    QRect Client(const std::string& id) const {
        const Window w = std::stoul(id);
        XWindowAttributes a{};
        XGetWindowAttributes(display_, w, &a);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        return {x, y, a.width, a.height};
    }
    QRect Frame(const std::string& id) const {
        const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        QMargins m;
        if (XGetWindowProperty(display_, std::stoul(id), extents, 0, 4, False, AnyPropertyType, &type, &format, &items,
                               &after, &data) == Success &&
            data != nullptr) {
            if (items == 4) {
                const auto* e = reinterpret_cast<const long*>(data);
                m = QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]),
                             static_cast<int>(e[3]));
            }
            XFree(data);
        }
        return Client(id).marginsAdded(m);
    }
    // The window a dialog or tool window says it belongs to; 0 for none.
    unsigned long TransientFor(const std::string& id) const {
        Window owner = 0;
        return XGetTransientForHint(display_, std::stoul(id), &owner) ? owner : 0;
    }

private:
    pid_t pid_ = 0;
    Display* display_ = nullptr;
    bool running_ = false;
};

// Under a window manager, at each scale, on a 1280 x 800 display: the
// command window opens where it covers none of the main window (to its right
// at scale 1, below it at 1.5), or where there is no such place (scale 2)
// in a lower corner, clear of the main window's title bar. It belongs to the
// main window, so a click on the main window leaves it on top, and it never
// takes the keyboard.
TEST(EndToEndWindowManager, TheCommandWindowCoversNoneOfTheMainWindowWhereItCanAndStaysOnTop) {
    WindowManager wm;
    ASSERT_TRUE(wm.Running()) << "openbox did not start";
    const QRect display(0, 0, 1280, 800);
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        OwnBoard board;
        Velmora app({"/usr/bin/env", std::string("QT_SCALE_FACTOR=") + scale});
        ASSERT_TRUE(app.Up());
        app.SetScale(std::atof(scale));
        app.Connect(board.path + ":115200");
        app.Menu(6);
        const std::string commands = Shell(
            "timeout 10 xdotool search --sync --onlyvisible --name 'Commands$' | head -n1");
        ASSERT_FALSE(commands.empty()) << "the command window did not open";
        EXPECT_EQ(wm.TransientFor(commands), std::stoul(app.Window())) << "it belongs to no window";
        const QRect own = wm.Frame(commands), main = wm.Frame(app.Window()), mainClient = wm.Client(app.Window());
        const auto where = [&] {
            return "command window at " + std::to_string(own.x()) + "," + std::to_string(own.y()) + " " +
                   std::to_string(own.width()) + "x" + std::to_string(own.height()) + ", main window at " +
                   std::to_string(main.x()) + "," + std::to_string(main.y()) + " " + std::to_string(main.width()) +
                   "x" + std::to_string(main.height());
        };
        EXPECT_TRUE(display.contains(own)) << where();
        if (std::string(scale) != "2") {
            EXPECT_FALSE(own.intersects(main)) << where();
        } else {
            // No room beside, below or above: over the screen's lower part.
            EXPECT_GE(own.top(), mainClient.top() + mainClient.height() / 2) << where();
        }
        Xdo("type --delay 15 's'");
        EXPECT_TRUE(Reaches(board, "s")) << "the command window took the keyboard";
        // A click on the main window, away from the command window: the main
        // window comes up, and the command window with it, above it.
        const QPoint click(mainClient.left() + 20, mainClient.bottom() - 20);
        ASSERT_FALSE(own.contains(click));
        Xdo("mousemove " + std::to_string(click.x()) + " " + std::to_string(click.y()) + " click 1");
        Xdo("type --delay 15 'c'");
        EXPECT_TRUE(Reaches(board, "c"));
        const QRect ownClient = wm.Client(commands);
        const QPoint inList = ownClient.topLeft() + QPoint(ownClient.width() / 3, ownClient.height() / 3);
        EXPECT_EQ(Screenshot().pixel(inList) & 0xFFFFFF, 0xFFFFFFu) << "buried by the main window; " << where();
        if (getenv("E2E_DEBUG")) Screenshot().save(QString::fromLatin1("/tmp/e2e-wm-%1.png").arg(QLatin1String(scale)));
    }
}

// Weston in a window of the test's own X server: its windows are drawn
// there, and xdotool's keys and clicks reach it.
class Weston {
public:
    Weston() {
        if (access("/usr/bin/weston", X_OK) != 0) {
            why_ = "weston is not installed (scripts/setup test installs it)";
            return;
        }
        QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        socket_ = "velmora-e2e-" + std::to_string(getpid());
        const std::string config = runtime_.filePath("weston.ini").toStdString();
        // A plain grey desktop, no panel, nothing that moves.
        std::ofstream(config) << "[core]\nidle-time=0\n[shell]\nbackground-color=0xff606060\npanel-position=none\n"
                                 "animation=none\nstartup-animation=none\nclose-animation=none\nfocus-animation=none\n";
        log_ = runtime_.filePath("weston.log").toStdString();
        pid_ = Spawn({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime_.path().toStdString(), "/usr/bin/weston",
                      "--backend=x11-backend.so", "--use-pixman", "--width=1280", "--height=800", "--socket=" + socket_,
                      "--config=" + config},
                     "", log_);
        const std::string socketPath = runtime_.filePath(QString::fromStdString(socket_)).toStdString();
        const bool up = ShowsWithin(20000, [&](const QImage& shot) {
            return access(socketPath.c_str(), F_OK) == 0 && RunsOf(shot, 0x606060, 1000).height() >= 700;
        });
        if (!up) why_ = "weston did not start: " + ReadAll(log_).substr(0, 2000);
    }
    ~Weston() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Why it could not start; empty when it runs.
    const std::string& Why() const { return why_; }
    // The program on it, at `scale`.
    std::vector<std::string> Program(const std::string& scale) const {
        return {"/usr/bin/env",
                "QT_QPA_PLATFORM=wayland",
                "WAYLAND_DISPLAY=" + socket_,
                "XDG_RUNTIME_DIR=" + runtime_.path().toStdString(),
                "QT_SCALE_FACTOR=" + scale,
                VELMORA_BINARY};
    }
    // Weston takes the X pointer's moves as moves of its own pointer, by as
    // much: from the display's corner, where both stop, a move goes where it
    // says.
    static void PointAt(QPoint at) {
        Xdo("mousemove 1279 799");
        Xdo("mousemove 0 0");
        Xdo("mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()));
        Pause(100);
    }
    static void Click(QPoint at, int button) {
        PointAt(at);
        Xdo("click " + std::to_string(button));
    }

private:
    QTemporaryDir runtime_;
    std::string socket_, log_, why_;
    pid_t pid_ = 0;
};

// On Wayland (weston), at scales 1 and 2: the command window takes no key
// from the main window and a click on the main window does not bury it; the
// connect prompt closes the menu; a larger font, whose place on the screen
// cannot be known there, is refused with the note a small screen gives.
TEST(EndToEndWayland, TheCommandWindowTakesNoKeysAndStaysOnTopAndNoFontLeavesTheScreen) {
    Weston weston;
    if (!weston.Why().empty()) GTEST_SKIP() << weston.Why();
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        const double s = std::atof(scale);
        OwnBoard board;
        const pid_t app = Spawn(weston.Program(scale));
        // The main window: its black screen, 288 rows of pixels at scale 1.
        QRect screen;
        ASSERT_TRUE(ShowsWithin(20000, [&](const QImage& shot) {
            screen = RunsOf(shot, 0x000000, 300);
            return screen.height() >= qRound(280 * s);
        })) << "the main window did not appear";
        QRect panel;
        const auto openMenu = [&] {
            Weston::Click(screen.center(), 3);
            return ShowsWithin(10000, [&](const QImage& shot) {
                panel = RunsOf(shot, 0x404040, 200);
                return !panel.isEmpty();
            });
        };
        const auto button = [&](int left, int top) {
            return panel.topLeft() + QPoint(qRound((left + 60) * s), qRound((top + 20) * s));
        };
        ASSERT_TRUE(openMenu()) << "no menu";
        Weston::Click(button(24, 16), 1);
        // The prompt, with the menu closed behind it: its answer line is the
        // one long white run on the display.
        ASSERT_TRUE(ShowsWithin(10000, [&](const QImage& shot) {
            return !RunsOf(shot, 0xFFFFFF, qRound(150 * s)).isEmpty() && RunsOf(shot, 0x404040, 200).isEmpty();
        })) << "no prompt, or the menu stayed open behind it";
        Xdo("type --delay 15 '" + board.path + ":115200'");
        Xdo("key Return");
        ASSERT_TRUE(
            ShowsWithin(10000, [&](const QImage& shot) { return RunsOf(shot, 0xFFFFFF, qRound(150 * s)).isEmpty(); }));

        // The command window: its list is white.
        ASSERT_TRUE(openMenu()) << "no menu";
        Weston::Click(button(280, 64), 1);
        QRect list;
        ASSERT_TRUE(ShowsWithin(10000, [&](const QImage& shot) {
            list = RunsOf(shot, 0xFFFFFF, qRound(150 * s));
            return !list.isEmpty() && RunsOf(shot, 0x404040, 200).isEmpty();
        })) << "no command window";
        Xdo("type --delay 15 's'");
        EXPECT_TRUE(Reaches(board, "s")) << "the command window took the keyboard";

        // A click on the main window where the command window is not.
        QPoint away;
        for (const QPoint corner : {screen.bottomLeft() + QPoint(20, -20), screen.topLeft() + QPoint(20, 20),
                                    screen.bottomRight() + QPoint(-20, -20), screen.topRight() + QPoint(-20, 20)}) {
            if (!list.adjusted(-60, -60, 60, 60).contains(corner)) {
                away = corner;
                break;
            }
        }
        ASSERT_FALSE(away.isNull());
        Weston::Click(away, 1);
        Xdo("type --delay 15 'c'");
        EXPECT_TRUE(Reaches(board, "c"));
        const QImage afterClick = Screenshot();
        EXPECT_EQ(afterClick.pixel(list.center()) & 0xFFFFFF, 0xFFFFFFu) << "buried by the main window";

        // Alt+2: refused, with the note; the window keeps its size. The
        // pointer rests on the desktop, where no tip of the screen's shows.
        const QRect before = RunsOf(afterClick, 0x000000, 300);
        Weston::PointAt({1275, 795});
        Xdo("key alt+2");
        EXPECT_TRUE(ShowsWithin(5000, [&](const QImage& shot) { return !RunsOf(shot, 0xFFFFDC, 40).isEmpty(); }))
            << "no note";
        const QImage afterKey = Screenshot();
        const QRect after = RunsOf(afterKey, 0x000000, 300);
        EXPECT_EQ(after.width(), before.width()) << "the font changed";
        EXPECT_EQ(after.height(), before.height()) << "the font changed";
        if (getenv("E2E_DEBUG"))
            afterKey.save(QString::fromLatin1("/tmp/e2e-wayland-%1.png").arg(QLatin1String(scale)));
        Xdo("type --delay 15 'k'");
        EXPECT_TRUE(Reaches(board, "k")) << "the keyboard is the terminal's";
        kill(app, SIGTERM);
        waitpid(app, nullptr, 0);
    }
}

// The long runs: a minute of flood with the command window listing every
// sequence, a minute of hostile input, and sequences of ten megabytes.
TEST_F(EndToEnd, SoakFloodWithTheCommandWindowShown) {
    OwnBoard board;
    app.Connect(board.path + ":115200");
    app.Menu(6);
    // Beside the main window, not over it (no window manager places it).
    Xdo("windowmove " + Shell("xdotool search --onlyvisible --name 'Commands$' | head -n1") + " 700 0");
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        std::string chunk;
        for (int l = 0; l < 400; ++l)
            chunk += "flood " + std::to_string(l) + " \x1B[3" + std::to_string(l % 8) + "m\x1B[" +
                     std::to_string(l % 24 + 1) + ";1H\x10P " + std::to_string(l) + " 5\r\n";
        board.Flood(chunk, std::chrono::seconds(60), stop);
    });
    Pause(30000);
    app.Type("k");
    std::string got;
    for (int i = 0; i < 100 && got.find('k') == std::string::npos; ++i) got += board.Take(50);
    flood.join();
    EXPECT_NE(got.find('k'), std::string::npos) << "a key during the flood";
    EXPECT_TRUE(app.Running());
    board.Send("\x1B[0m\x1B[2J\x1B[Hafter the flood");
    std::string text;
    for (int i = 0; i < 10 && text.find("after the flood") == std::string::npos; ++i) {
        Pause(1000);
        text = app.ScreenText();
    }
    EXPECT_NE(text.find("after the flood"), std::string::npos) << text.substr(0, 200);
    std::fprintf(stderr, "peak memory after the flood: %.1f MiB\n", app.PeakMiB());
    EXPECT_LT(app.PeakMiB(), 80.0);
}

TEST_F(EndToEnd, SoakHostileBoard) {
    {
        SimBoard board(dir, {"--hostile", "60"});
        app.Connect(board.path + ":115200");
        Pause(62000);
    }
    EXPECT_TRUE(app.Running());
    EXPECT_EQ(Velmora::Messages(1), 1) << "the board going away at the end, and nothing else";
    Velmora::DismissMessage();
    app.Keys("Escape");
    std::fprintf(stderr, "peak memory after the hostile board: %.1f MiB\n", app.PeakMiB());
    EXPECT_LT(app.PeakMiB(), 80.0);
}

TEST_F(EndToEnd, SoakTenMegabyteSequences) {
    OwnBoard board;
    app.Connect(board.path + ":115200");
    // A DLE never followed by its CR: the command gives up at its bound and
    // everything reaches the screen as text.
    board.Send("\x10" + std::string(10 << 20, 'x') + "\r\n\x1B[2J\x1B[Hafter the command");
    // An ESC[ followed by endless digits: collected whole, then shown.
    board.Send("\x1B[" + std::string(10 << 20, '9') + "X\x1B[2J\x1B[Hafter the sequence");
    std::string text;
    for (int i = 0; i < 60 && text.find("after the sequence") == std::string::npos; ++i) {
        Pause(1000);
        if (i % 5 == 4) text = app.ScreenText();
    }
    EXPECT_NE(text.find("after the sequence"), std::string::npos);
    EXPECT_TRUE(app.Running());
    std::fprintf(stderr, "peak memory after the long sequences: %.1f MiB\n", app.PeakMiB());
    EXPECT_LT(app.PeakMiB(), 80.0);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The build lists the cases to register each as a test of its own; that
    // needs no X server.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    // A private X server for the program and for this test, which grabs the
    // screen and reads the clipboard like any other program on it. Each run
    // has its own (Xvfb takes the first free display), so runs can go side
    // by side.
    int fds[2];
    if (pipe(fds) != 0) return 1;
    const pid_t xvfb = Spawn(
        {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    std::string display = ":" + std::string(number, static_cast<size_t>(n));
    display.erase(display.find_last_not_of("\n") + 1);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 1;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    return rc;
}
