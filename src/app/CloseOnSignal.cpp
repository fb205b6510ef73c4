#include "app/CloseOnSignal.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace {

// The write end of the pipe, for the signal handler; the handler may touch
// nothing else.
volatile sig_atomic_t signalPipe = -1;

void OnSignal(int) {
    const int saved = errno;
    const char byte = 1;
    if (signalPipe >= 0) (void)!::write(signalPipe, &byte, 1);
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

CloseOnSignal::CloseOnSignal(QWidget& window) : window_(window) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signalPipe = fds[1];
    notifier_ = new QSocketNotifier(fds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::Arrived);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int s : kSignals) sigaction(s, &sa, nullptr);
}

CloseOnSignal::~CloseOnSignal() {
    if (!notifier_) return;
    for (const int s : kSignals) std::signal(s, SIG_DFL);
    const int writeEnd = signalPipe;
    signalPipe = -1;
    ::close(writeEnd);
    notifier_->setEnabled(false);
    ::close(static_cast<int>(notifier_->socket()));
}

void CloseOnSignal::Arrived() {
    char buf[64];
    while (::read(static_cast<int>(notifier_->socket()), buf, sizeof buf) > 0) {}
    // As the close box does it: the window's close event releases the port and
    // writes out the log. A prompt or message box may be open, each with an
    // event loop of its own; leaving them all ends the program even then.
    window_.close();
    QCoreApplication::exit(0);
}

}  // namespace velmora
