#include "ui/CommandWindow.h"

#include "terminal/ScreenFont.h"

namespace velmora {

TForm2::TForm2(QWidget* parent)
    // A title bar with no close, minimise or maximise box: the window is shown
    // and hidden from the main window's menu only.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("VT and Orvane  Commands"));
    setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    // Closing the main window ends the program even while this one is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setGeometry(0, 0, kClientWidth, kClientHeight);
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFixedSize(kClientWidth, kClientHeight);
}

}  // namespace velmora
