// The boxes the operator reads messages in, the program's own, over the real
// window: a message raised inside a tick (the log that cannot be written, a
// log deleted under it, a line that failed) comes up in a box, and while the
// box waits for its answer a real board on a pty goes on talking and the
// line goes on: received, shown, answered, paced.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "line/SerialPort.h"
#include "session/Terminal.h"
#include "support/Pty.h"
#include "support/Support.h"
#include "ui/CommandWindow.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/StatusLabel.h"

namespace velmora {
namespace {

constexpr const char* kSettings = "baud=115200 parity=n data=8 stop=1";

class MessageBoxTest : public ::testing::Test {
protected:
    MessageBoxTest()
        : term(clock, bell,
               [this](const std::string& text) {
                   said.push_back(text);
                   boxes.Show(text);
               }),
          commandWindow(term.Trace()),
          window(term, commandWindow) {
        QApplication::setQuitOnLastWindowClosed(false);
        window.SetPortPrompt([](const std::string&, const std::vector<std::string>&) { return std::nullopt; });
        window.SetFileToSendDialog([](DialogSetup&) { return std::nullopt; });
        window.SetLogFileDialog([](DialogSetup&) { return std::nullopt; });
        boxes.StandOver(window);
        window.SetMessageBoxes(&boxes);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A box with an event loop of its own, opened inside a tick, would
        // hold this test inside that tick with it. Once the test's own
        // waiting has stood still for a long while under a modal box, the box
        // is closed from here and the test fails on what the line did (or
        // did not do) meanwhile.
        watchdog_.setInterval(1000);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            stillFor_ = turns_ == turnsSeen_ ? stillFor_ + 1 : 0;
            turnsSeen_ = turns_;
            if (stillFor_ < kStuckSeconds) return;
            if (QWidget* modal = QApplication::activeModalWidget()) {
                heldTheTest = true;
                modal->close();
            }
        });
        watchdog_.start();
    }

    // The window's timers run, and its clock moves on with them, until
    // `done` holds or a generous bound passes; whether it holds.
    bool WaitFor(const std::function<bool()>& done, int boundMs = 30000) {
        QElapsedTimer waited;
        waited.start();
        while (!done()) {
            if (waited.elapsed() > boundMs) return false;
            clock.now += 10;
            QTest::qWait(10);
            ++turns_;
        }
        return true;
    }
    // Waits for what the board receives to hold `wanted`.
    bool BoardGets(test::Pty& pty, const std::string& wanted) {
        return WaitFor([&] {
            received += pty.Take();
            return received.find(wanted) != std::string::npos;
        });
    }
    bool BoxUp() const { return boxes.Box() != nullptr && boxes.Box()->isVisible(); }
    bool BoxSays(const std::string& text) const {
        return BoxUp() && boxes.Shown() == text && boxes.Box()->text() == MessageBoxText(text);
    }
    bool Shows(const std::string& text) const {
        for (int row = 1; row <= Screen::Rows; ++row) {
            if (term.Screen().RowText(row).find(text) != std::string::npos) return true;
        }
        return false;
    }
    void StartLog(const std::string& path) {
        window.SetLogFileDialog([path](DialogSetup&) -> std::optional<std::string> { return path; });
        window.ToggleLogging();
        ASSERT_TRUE(term.Logging());
    }

    static constexpr int kStuckSeconds = 20;
    test::ManualClock clock;
    test::RecordingBell bell;
    MessageBoxes boxes;
    std::vector<std::string> said;
    Terminal term;
    CommandWindow commandWindow;
    MainWindow window;
    QTemporaryDir dir;
    std::string received;
    bool heldTheTest = false;

private:
    QTimer watchdog_;
    long turns_ = 0, turnsSeen_ = 0;
    int stillFor_ = 0;
};

// Each way the log stops inside a tick: its box comes up, and with it still
// up the board's later bytes are shown, its ENQ answered, a paced text goes
// out line by line; once answered the window takes keys again.
TEST_F(MessageBoxTest, WhileALogFailureIsBeingReadTheLineGoesOn) {
    struct Case {
        const char* name;
        const char* file;  // under the test's folder
        // What happens to the log once the board's first block is in it.
        std::function<void(const std::string& path)> spoil;
        std::function<std::string(const std::string& path)> message;
    };
    std::optional<test::FileSizeLimit> full;
    const std::vector<Case> cases{
        {"past the file-size limit", "limited.log", [&](const std::string&) { full.emplace(0); },
         [](const std::string& path) {
             return "Logging stopped: File too large. What was written before stays in " + path + ".";
         }},
        {"the file deleted", "deleted.log", [](const std::string& path) { ASSERT_EQ(std::remove(path.c_str()), 0); },
         [](const std::string& path) {
             return "Logging stopped: The log file was deleted. What was written to " + path + " is lost.";
         }},
        {"its folder removed", "folder/inside.log",
         [](const std::string& path) {
             ASSERT_TRUE(QFileInfo(QString::fromStdString(path)).dir().removeRecursively());
         },
         [](const std::string& path) {
             return "Logging stopped: The log file was deleted. What was written to " + path + " is lost.";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        received.clear();
        const std::string path = dir.filePath(QString::fromLatin1(c.file)).toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(path)).path()));
        test::Pty pty;
        term.OpenPort(pty.Path(), kSettings);
        ASSERT_TRUE(term.Connected());
        StartLog(path);
        pty.Send("\x1B[2J\x1B[H" + std::string(200, 'a') + "\r\n");
        ASSERT_TRUE(WaitFor([&] {
            return term.Screen().Row() == 4 && term.Screen().RowText(3).substr(0, 40) == std::string(40, 'a');
        }));
        c.spoil(path);
        pty.Send(std::string(300, 'b') + "\r\n");
        const std::string message = c.message(path);
        ASSERT_TRUE(WaitFor([&] { return BoxSays(message); }))
            << (heldTheTest ? "a box held the line until it was closed; " : "")
            << "said: " << (said.empty() ? "nothing" : said.back());
        EXPECT_FALSE(term.Logging());

        // The box stays up, unanswered, while the board goes on.
        pty.Send("\x1B[10;1Hafter the box\x05");
        EXPECT_TRUE(WaitFor([&] { return Shows("after the box"); }));
        EXPECT_TRUE(BoardGets(pty, "\x06")) << "the ENQ is answered";
        ASSERT_TRUE(term.QueueForSending("one\rtwo\r"));
        EXPECT_TRUE(BoardGets(pty, "one\rtwo\r")) << "the paced text goes out";
        EXPECT_TRUE(WaitFor([&] { return !window.StatusLabels().LoggingLabel()->isVisible(); }));
        EXPECT_TRUE(BoxSays(message)) << "still up, unanswered";
        EXPECT_FALSE(heldTheTest) << "a box held the line until it was closed";
        EXPECT_EQ(said, std::vector<std::string>{message});

        // Answered, the window is the operator's again.
        boxes.Answer();
        EXPECT_TRUE(WaitFor([&] { return boxes.Answered(); }));
        received.clear();
        QTest::keyClicks(&window, "k");
        EXPECT_TRUE(BoardGets(pty, "k"));
        full.reset();
        term.Disconnect();
    }
}

// Messages that come while a box is up wait their turn: here a log that
// fails, then the line going away under the box. Each comes up in turn,
// none is lost, and the same text is not piled up twice.
TEST_F(MessageBoxTest, MessagesInARowComeUpOneAfterTheOtherAndNoneIsLost) {
    const std::string path = dir.filePath(QStringLiteral("limited.log")).toStdString();
    test::Pty pty;
    term.OpenPort(pty.Path(), kSettings);
    StartLog(path);
    std::optional<test::FileSizeLimit> full(0);
    pty.Send(std::string(300, 'c'));
    const std::string logStopped = "Logging stopped: File too large. What was written before stays in " + path + ".";
    ASSERT_TRUE(WaitFor([&] { return BoxSays(logStopped); }));
    full.reset();

    pty.Send("gone\x05");
    ASSERT_TRUE(BoardGets(pty, "\x06"));
    pty.CloseMaster();
    ASSERT_TRUE(WaitFor([&] { return !term.Connected(); }));
    const std::string lineLost = LineLostText("ReadFile", EIO);
    EXPECT_TRUE(Shows("gone")) << "what came before the failure is shown";
    EXPECT_TRUE(BoxSays(logStopped)) << "the first box stays until answered";
    EXPECT_EQ(boxes.Waiting(), 1u);
    boxes.Show(lineLost);
    boxes.Show(logStopped);
    EXPECT_EQ(boxes.Waiting(), 1u) << "neither is queued twice";

    boxes.Answer();
    EXPECT_TRUE(WaitFor([&] { return BoxSays(lineLost); }));
    EXPECT_EQ(boxes.Waiting(), 0u);
    boxes.Show(logStopped);
    EXPECT_EQ(boxes.Waiting(), 1u) << "answered once, it may come again";
    boxes.Answer();
    EXPECT_TRUE(WaitFor([&] { return BoxSays(logStopped); }));
    boxes.Answer();
    EXPECT_TRUE(WaitFor([&] { return boxes.Answered() && !BoxUp(); }));
    EXPECT_EQ(said, (std::vector<std::string>{logStopped, lineLost}));
    EXPECT_FALSE(heldTheTest);
}

// A failed open's box is read before the connect prompt asks again: the
// prompt never stands over the reason it is asked again.
TEST_F(MessageBoxTest, TheConnectPromptAsksAgainOnlyOnceTheFailureWasRead) {
    const std::string answer = dir.filePath(QStringLiteral("no-such-port")).toStdString() + ":9600";
    int asked = 0;
    bool answeredBeforeAgain = false;
    // The operator answers each box a while after it came up.
    QTimer reader;
    reader.setInterval(100);
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (BoxUp()) boxes.Answer();
    });
    reader.start();
    window.SetPortPrompt([&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
        if (++asked == 1) return answer;
        answeredBeforeAgain = boxes.Answered();
        return std::nullopt;
    });
    window.ToggleConnection();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(answeredBeforeAgain);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("Serial I/O error: CreateFile failed\r", 0), 0u) << said[0];
    EXPECT_FALSE(term.Connected());
}

}  // namespace
}  // namespace velmora
