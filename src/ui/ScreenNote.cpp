#include "ui/ScreenNote.h"

#include <QPalette>
#include <QToolTip>

namespace velmora {

ScreenNote::ScreenNote(QWidget& over, int ms, QWidget* parent) : QLabel(parent), over_(over) {
    setObjectName(QStringLiteral("screenNote"));
    // Clicks and the pointer go to what lies under it, as if it were not
    // there: a right click still opens the menu.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(QToolTip::font());
    QPalette pal = QToolTip::palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    setPalette(pal);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMargin(4);
    hide_.setSingleShot(true);
    hide_.setInterval(ms);
    connect(&hide_, &QTimer::timeout, this, &QWidget::hide);
    hide();
}

void ScreenNote::Show(const QString& text) {
    setText(text);
    adjustSize();
    const QRect screen = over_.geometry();
    move(screen.center() - rect().center());
    raise();
    show();
    hide_.start();
}

}  // namespace velmora
