#include <QApplication>
#include <QMessageBox>
#include <QSettings>

#include "ui/CloseOnSignal.h"
#include "ui/MainWindow.h"
#include "base/AlsaBell.h"
#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"
#include "ui/DisplayUpload.h"
#include "ui/ProgramIcon.h"

int main(int argc, char** argv) {
    velmora::SendRepaintsOverTheConnection();
    QApplication app(argc, argv);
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
    velmora::Terminal terminal(clock, bell, [](const std::string& text) {
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Velmora"), velmora::MessageBoxText(text));
    });
    velmora::CommandWindow commandWindow(terminal.trace);
    velmora::MainWindow window(terminal, commandWindow);
    velmora::CloseOnSignal closeOnSignal(window);
    window.show();
    window.setFocus();
    return QApplication::exec();
}
