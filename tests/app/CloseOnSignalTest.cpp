#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <cstring>

#include "app/CloseOnSignal.h"

namespace velmora {
namespace {

// Each of the three signals, raised while the event loop runs, closes the
// window as its close box does and ends the loop with status 0; afterwards
// the signal is the default one again.
TEST(CloseOnSignal, EachSignalClosesTheWindowAndEndsTheEventLoop) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        QWidget window;
        window.show();
        int closed = 0;
        {
            CloseOnSignal closeOnSignal(window);
            QTimer::singleShot(0, [signal] { std::raise(signal); });
            // Only so that a broken handler fails the test instead of
            // hanging it; the signal ends the loop long before.
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
            guard.start(30000);
            closed = QApplication::exec();
        }
        EXPECT_EQ(closed, 0);
        EXPECT_FALSE(window.isVisible());
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL);
    }
}

}  // namespace
}  // namespace velmora
