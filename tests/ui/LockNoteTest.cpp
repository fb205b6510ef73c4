#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "session/Terminal.h"
#include "support/Pty.h"
#include "support/Support.h"
#include "ui/CommandWindow.h"
#include "ui/MainWindow.h"

namespace velmora {
namespace {

// A connect that could not take the port's lock file says so in a box, as
// every connect message does; the box comes from the connect, not from a
// tick, so while it waits for the operator the line goes on: the board is
// heard, shown and answered.
TEST(LockNote, TheLineGoesOnWhileTheLockNoteIsShown) {
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir locks;
    const std::string folder = locks.path().toStdString();
    test::Pty pty;
    const std::string lock = folder + "/LCK..pts_" + pty.Path().substr(pty.Path().rfind('/') + 1);
    ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);

    test::ManualClock clock;
    test::RecordingBell bell;
    QWidget* parent = nullptr;
    std::vector<std::string> shown;
    std::function<void()> whileShown;
    // The program's own box, answered by the test once it has looked.
    Terminal term(clock, bell, [&](const std::string& text) {
        shown.push_back(text);
        QMessageBox box(QMessageBox::Information, QStringLiteral("Velmora"), MessageBoxText(text), QMessageBox::Ok,
                        parent);
        QTimer::singleShot(0, &box, [&] {
            if (whileShown) whileShown();
            box.accept();
        });
        box.exec();
    });
    term.Port().SetLockFolder(folder);
    CommandWindow commandWindow(term.Trace());
    MainWindow window(term, commandWindow);
    parent = &window;
    int asked = 0;
    window.SetPortPrompt([&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
        if (asked++ > 0) return std::nullopt;
        return pty.Answer(9600);
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    bool boxUp = false;
    std::string answered, onScreen;
    whileShown = [&] {
        boxUp = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        pty.Send("board here\x05");
        for (int i = 0; i < 3000 && (answered.find('\x06') == std::string::npos ||
                                     term.Screen().RowText(1).rfind("board here", 0) != 0);
             ++i) {
            QTest::qWait(10);
            clock.now += 10;
            answered += pty.Take();
        }
        onScreen = term.Screen().RowText(1);
    };
    window.ToggleConnection();

    EXPECT_TRUE(term.Connected());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Connected without a lock file: " + lock + " is in the way and cannot be replaced.", 0),
              0u)
        << shown[0];
    EXPECT_TRUE(boxUp) << "the box was up while the board talked";
    EXPECT_NE(answered.find('\x06'), std::string::npos) << "ENQ was answered while the box was up";
    EXPECT_EQ(onScreen.rfind("board here", 0), 0u) << "what the board said was shown while the box was up";
    term.Disconnect();
}

}  // namespace
}  // namespace velmora
