#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>

#include "ui/CloseOnSignal.h"
#include "ui/MainWindow.h"
#include "base/AlsaBell.h"
#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"
#include "ui/DisplayUpload.h"

int main(int argc, char** argv) {
    velmora::SendRepaintsOverTheConnection();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    // Nothing is kept between runs. Qt's file dialog saves its folder
    // history in the user's settings; a settings path that can hold no
    // file keeps anything from being written (or read back).
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));

    velmora::SteadyTickClock clock;
    velmora::AlsaBell bell;
    // A message stands over the main window, whichever window (of this
    // program or another) has the keyboard when it comes.
    QPointer<QWidget> messageParent;
    velmora::Terminal terminal(clock, bell, [&messageParent](const std::string& text) {
        QMessageBox::information(messageParent, QStringLiteral("Velmora"), velmora::MessageBoxText(text));
    });
    velmora::CommandWindow commandWindow(terminal.trace);
    velmora::MainWindow window(terminal, commandWindow);
    messageParent = &window;
    velmora::CloseOnSignal closeOnSignal(window);
    window.show();
    window.setFocus();
    return QApplication::exec();
}
