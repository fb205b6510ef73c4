#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <csignal>
#include <optional>
#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "app/Arguments.h"
#include "app/CloseOnSignal.h"
#include "ui/MainWindow.h"
#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "session/Terminal.h"
#include "sound/AlsaBell.h"
#include "ui/CommandWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/ProgramIcon.h"

namespace {

// Whether the command line names the platform or the X display itself, as
// Qt lets it (-platform NAME, -display NAME).
bool ChosenOnTheCommandLine(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform" || arg == "-display" || arg == "--display") return true;
    }
    return false;
}

// What the session offers Qt to open a window on, for the one line said
// when it cannot: "DISPLAY=:0, WAYLAND_DISPLAY unset".
QByteArray WhereWindowsGo() {
    QByteArray where;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const QByteArray value = qgetenv(name);
        if (value.isEmpty() && name == std::string_view("QT_QPA_PLATFORM")) continue;
        if (!where.isEmpty()) where += ", ";
        where += name;
        where += value.isEmpty() ? QByteArray(" unset") : "=" + value;
    }
    return where;
}

// While QApplication starts, Qt's platform plugin says why it cannot open
// the display in a few warnings and then ends the program through qFatal,
// which aborts with a core dump. The handler turns that end into one line
// and exit status 1. The plugin's warnings are held back meanwhile and only
// passed on if the start succeeds, so a failed start says that one line.
struct Held {
    QtMsgType type;
    QByteArray category;
    QString message;
};
QtMessageHandler passOn = nullptr;
QList<Held> held;

void WhileStarting(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "velmora: cannot open a window (%s)\n", WhereWindowsGo().constData());
        std::fflush(stderr);
        ::_exit(1);
    }
    if (type != QtFatalMsg && context.category && std::string_view(context.category).starts_with("qt.qpa")) {
        held.append({type, context.category, message});
        return;
    }
    passOn(type, context, message);
}

void Started() {
    qInstallMessageHandler(passOn);
    for (const Held& h : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, h.category.constData());
        passOn(h.type, context, h.message);
    }
    held.clear();
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file-size limit would have the kernel kill the
    // program with SIGXFSZ, and one to a pipe whose reader went away with
    // SIGPIPE. Ignored, the write fails (EFBIG, EPIPE) instead, and the log
    // stops and says why as on any failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // --help, --version or an argument the program does not take: answered
    // before anything needs a display.
    if (const std::optional<int> status = velmora::AnswerArguments(argc, argv, stdout, stderr)) return *status;
    // Qt finds no platform to open a window on without a display: it would
    // say so at length and abort.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !ChosenOnTheCommandLine(argc, argv)) {
        std::fprintf(stderr, "velmora: needs a graphical session (no DISPLAY or WAYLAND_DISPLAY is set)\n");
        return 1;
    }
    // Under X, a repaint handed over in shared memory makes the next paint
    // of the same pixels wait for the server to answer that it has read
    // them: a round trip, and about four wakeups of two threads, for every
    // blink of the cursor. The window is small, so the changed pixels go
    // over the connection instead, which needs no answer. Read when the
    // application connects; an operator who set it keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", QByteArrayLiteral("1"));
    // While the board floods, the pump ticks back to back. Qt's own event
    // loop hands the window the keys that came during a tick as soon as the
    // tick ends; the GLib loop let them wait through the next tick as well,
    // so a Ctrl+C took three times as long to reach the board. Nothing here
    // needs GLib's loop (the file dialogs are Qt's own). Read when the
    // application starts; an operator who set it keeps their choice.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) qputenv("QT_NO_GLIB", QByteArrayLiteral("1"));
    passOn = qInstallMessageHandler(WhileStarting);
    QApplication app(argc, argv);
    Started();
    // Every window, dialogs included, shows the program's own icon.
    QApplication::setWindowIcon(velmora::ProgramIcon());
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // Nothing is kept between runs. Qt's file dialog saves its folder
    // history in the user's settings; a settings path that can hold no
    // file keeps anything from being written (or read back).
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));

    velmora::SteadyTickClock clock;
    velmora::AlsaBell bell;
    // A message stands over the main window, whichever window (of this
    // program or another) has the keyboard when it comes, and holds nothing
    // up while the operator reads it: the line goes on underneath.
    velmora::MessageBoxes boxes;
    velmora::Terminal terminal(clock, bell, boxes.Fn());
    velmora::CommandWindow commandWindow(terminal.Trace());
    velmora::MainWindow window(terminal, commandWindow);
    boxes.StandOver(window);
    window.SetMessageBoxes(&boxes);
    velmora::CloseOnSignal closeOnSignal(window);
    window.show();
    window.setFocus();
    return QApplication::exec();
}
