#include <QApplication>
#include <QMessageBox>

#include "app/MainWindow.h"
#include "terminal/Bell.h"
#include "terminal/Clock.h"
#include "terminal/Terminal.h"
#include "ui/CommandWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));

    velmora::SteadyTickClock clock;
    velmora::AlsaBell bell;
    velmora::Terminal terminal(clock, bell, [](const std::string& text) {
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Velmora"), velmora::MessageBoxText(text));
    });
    velmora::TForm2 form2(terminal.trace);
    velmora::TForm1 form1(terminal, form2);
    form1.show();
    form1.setFocus();
    return QApplication::exec();
}
