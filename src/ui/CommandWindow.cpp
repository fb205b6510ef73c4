#include "ui/CommandWindow.h"

#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>

#include "terminal/CodePage437.h"
#include "terminal/ScreenFont.h"
#include "ui/CommandTrace.h"

#include <algorithm>

namespace velmora {

namespace {

// Past this many new lines since the last refresh, rebuilding the whole list
// is cheaper than following it line by line.
constexpr uint64_t kRebuildAfter = 64;

QString Shown(const std::string& line) { return DecodeCp437(VisibleTraceText(line)); }

}  // namespace

TForm2::TForm2(CommandTrace& trace, QWidget* parent)
    // A title bar with no close, minimise or maximise box: the window is shown
    // and hidden from the main window's menu only. It never takes the
    // keyboard, neither when shown nor when clicked: what the operator types
    // is for the board.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowDoesNotAcceptFocus),
      trace_(trace) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("VT and Orvane  Commands"));
    setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    // Closing the main window ends the program even while this one is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setGeometry(0, 0, kClientWidth, kClientHeight);
    RichEdit1->setReadOnly(true);
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setUndoRedoEnabled(false);
    RichEdit1->setFocusPolicy(Qt::NoFocus);
    // The operator may resize it, to read a long line or the whole title.
    resize(kClientWidth, kClientHeight);
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RichEdit1->setGeometry(rect());
}

QPoint TForm2::BesidePosition(const QRect& mainFrame, const QSize& ownFrame, const QRect& available) {
    // To the right of the main window, level with its top; pushed back onto
    // the screen where it would leave it, the left and top edges winning.
    QPoint at(mainFrame.right() + 1, mainFrame.top());
    at.setX(std::min(at.x(), available.right() + 1 - ownFrame.width()));
    at.setY(std::min(at.y(), available.bottom() + 1 - ownFrame.height()));
    at.setX(std::max(at.x(), available.left()));
    at.setY(std::max(at.y(), available.top()));
    return at;
}

void TForm2::ShowBeside(const QWidget& main) {
    if (!placed_) {
        // Its frame is not known before it is first shown: taken to be the
        // main window's, around this window's own size.
        const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                             main.geometry().top() - main.frameGeometry().top(),
                             main.frameGeometry().right() - main.geometry().right(),
                             main.frameGeometry().bottom() - main.geometry().bottom());
        const QScreen* screen = main.screen();
        const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 20, 1 << 20));
        move(BesidePosition(main.frameGeometry(), size().grownBy(frame), available));
        placed_ = true;
    }
    setVisible(true);
}

void TForm2::setVisible(bool visible) {
    QWidget::setVisible(visible);
    trace_.Visible = isVisible();
    if (trace_.Visible) Refresh();
}

void TForm2::Refresh() {
    if (trace_.Revision() == shownRevision_) return;
    const auto& lines = trace_.Lines();
    const uint64_t added = trace_.Added() - shownAdded_;
    const uint64_t removed = trace_.Removed() - shownRemoved_;
    QScrollBar* bar = RichEdit1->verticalScrollBar();
    const int keptPosition = bar->value();
    RichEdit1->setUpdatesEnabled(false);
    if (added > kRebuildAfter || added > lines.size()) {
        QStringList all;
        all.reserve(static_cast<qsizetype>(lines.size()));
        for (const std::string& line : lines) all << Shown(line);
        RichEdit1->setPlainText(all.join(QLatin1Char('\n')));
    } else {
        if (removed > 0) {
            QTextCursor c(RichEdit1->document());
            c.movePosition(QTextCursor::Start);
            if (!c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(removed)))
                c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        for (size_t i = lines.size() - static_cast<size_t>(added); i < lines.size(); ++i) {
            if (RichEdit1->document()->isEmpty()) RichEdit1->setPlainText(Shown(lines[i]));
            else RichEdit1->appendPlainText(Shown(lines[i]));
        }
    }
    // A numbered line brings the newest into view; separators alone leave
    // the view where the operator had it.
    bar->setValue(trace_.NumberedRevision() > shownRevision_ ? bar->maximum() : keptPosition);
    RichEdit1->setUpdatesEnabled(true);
    shownRevision_ = trace_.Revision();
    shownAdded_ = trace_.Added();
    shownRemoved_ = trace_.Removed();
}

}  // namespace velmora
