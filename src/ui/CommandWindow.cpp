#include "ui/CommandWindow.h"

#include <QCoreApplication>
#include <QWindow>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <string>
#include <string_view>

#include "base/CodePage437.h"
#include "screen/ScreenFont.h"
#include "session/TraceLog.h"
#include "ui/CommandWindowPlace.h"

namespace velmora {

namespace {

// The lines' bytes as the control's text. A shown line holds no control
// byte (they are spelled out), so each LF is a line break.
QString DecodeLines(std::string_view bytes) {
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* to = out.data();
    for (const char c : bytes) *to++ = c == '\n' ? QChar(u'\n') : QChar(kCp437ToUnicode[static_cast<uint8_t>(c)]);
    return out;
}

}  // namespace

CommandWindow::CommandWindow(TraceLog& trace, QWidget* parent)
    // A title bar with no close, minimise or maximise box: the window is shown
    // and hidden from the main window's menu only. A tool window of the main
    // one, kept above it, so that a click on the main window cannot bury it
    // while the menu says it is shown. It never takes the keyboard, neither
    // when shown nor when clicked: what the operator types is for the board.
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowDoesNotAcceptFocus),
      trace_(trace) {
    setObjectName(QStringLiteral("CommandWindow"));
    setWindowTitle(QStringLiteral("VT and Orvane  Commands"));
    setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    // Closing the main window ends the program even while this one is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);

    traceView_ = new QPlainTextEdit(this);
    traceView_->setObjectName(QStringLiteral("traceView"));
    traceView_->setGeometry(0, 0, kClientWidth, kClientHeight);
    traceView_->setReadOnly(true);
    traceView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    traceView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    traceView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    traceView_->setUndoRedoEnabled(false);
    traceView_->setFocusPolicy(Qt::NoFocus);
    // The operator may resize it, to read a long line or the whole title.
    resize(kClientWidth, kClientHeight);

    followTimer_.setSingleShot(true);
    connect(&followTimer_, &QTimer::timeout, this, [this] {
        if (isVisible()) Refresh();
    });
}

void CommandWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    traceView_->setGeometry(rect());
}

bool CommandWindow::event(QEvent* event) {
    // A compositor that gives every window it maps the keyboard (Wayland
    // has no way to ask for a window that takes none) hands this one the
    // operator's keys: they go on to the window they are for.
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // The window manager's frame is known once it has taken the window
        // in: if it is not the one guessed, the place is worked out again
        // (a frame with a resize handle is taller than the main window's).
        if (!frameKnown_ && isVisible() && frameGeometry() != geometry()) {
            frameKnown_ = true;
            if (owner_ != nullptr && frameGeometry().size() != placedFrame_ && WherePlaced()) PlaceBeside(*owner_);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (owner_ != nullptr) {
            QCoreApplication::sendEvent(owner_, event);
            return true;
        }
        break;
    default: break;
    }
    return QWidget::event(event);
}

void CommandWindow::PlaceBeside(const QWidget& main) {
    // Its frame is not known before it is first shown: taken to be the main
    // window's, around this window's own size, until the window manager says.
    const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                         main.geometry().top() - main.frameGeometry().top(),
                         main.frameGeometry().right() - main.geometry().right(),
                         main.frameGeometry().bottom() - main.geometry().bottom());
    const QScreen* screen = main.screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), QSize(1 << 20, 1 << 20));
    placedFrame_ = frameKnown_ ? frameGeometry().size() : size().grownBy(frame);
    move(CommandWindowPlace(available, main.frameGeometry(), placedFrame_));
    placedAt_ = pos();
    placed_ = true;
}

void CommandWindow::ShowBeside(QWidget& main) {
    if (!placed_ || WherePlaced()) PlaceBeside(main);
    // Its window system window says whose it is before it is mapped: the
    // window manager or compositor then keeps it above `main`.
    owner_ = &main;
    if (windowHandle() == nullptr) create();
    if (main.windowHandle() != nullptr && windowHandle() != nullptr)
        windowHandle()->setTransientParent(main.windowHandle());
    setVisible(true);
}

void CommandWindow::KeepBeside(const QWidget& main) {
    if (WherePlaced()) PlaceBeside(main);
}

void CommandWindow::setVisible(bool visible) {
    QWidget::setVisible(visible);
    trace_.SetVisible(isVisible());
    if (trace_.Visible()) Refresh();
}

void CommandWindow::Follow() {
    if (trace_.Revision() == shownRevision_) return;
    const bool flood = trace_.Added() - shownAdded_ > kFewLines;
    const qint64 since = sinceRefresh_.isValid() ? sinceRefresh_.elapsed() : kFollowMs;
    if (!flood || since >= kFollowMs) {
        Refresh();
    } else if (!followTimer_.isActive()) {
        followTimer_.start(static_cast<int>(kFollowMs - since));
    }
}

void CommandWindow::Refresh() {
    if (trace_.Revision() == shownRevision_) return;
    followTimer_.stop();
    sinceRefresh_.start();
    const size_t kept = trace_.LineCount();
    const uint64_t added = trace_.Added() - shownAdded_;
    const uint64_t removed = trace_.Removed() - shownRemoved_;
    // The new lines, oldest first, as one text built in one buffer and
    // decoded once: the control takes them in one edit, however many there
    // are.
    const size_t fresh = static_cast<size_t>(std::min<uint64_t>(added, kept));
    std::string bytes;
    for (size_t i = kept - fresh; i < kept; ++i) {
        if (i != kept - fresh) bytes.push_back('\n');
        trace_.AppendVisibleLine(i, bytes);
    }
    const QString text = DecodeLines(bytes);
    QScrollBar* bar = traceView_->verticalScrollBar();
    const int keptPosition = bar->value();
    // One edit block: the view lays out and sizes the document once, after
    // the whole change. Replacing a full list with as many lines then leaves
    // the scroll bars' ranges as they were, and a scroll bar that does not
    // change is not repainted (drawing the two took longer than the edit).
    QTextCursor c(traceView_->document());
    c.beginEditBlock();
    if (fresh == kept) {
        // Nothing shown before is still in the trace.
        c.select(QTextCursor::Document);
        c.insertText(text);
    } else {
        if (removed > 0) {
            c.movePosition(QTextCursor::Start);
            if (!c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(removed)))
                c.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
            c.removeSelectedText();
        }
        if (fresh > 0) {
            // No line is empty, so an empty document holds no line.
            c.movePosition(QTextCursor::End);
            if (!traceView_->document()->isEmpty()) c.insertBlock();
            c.insertText(text);
        }
    }
    c.endEditBlock();
    // A numbered line brings the newest into view; separators alone leave
    // the view where the operator had it.
    bar->setValue(trace_.NumberedRevision() > shownRevision_ ? bar->maximum() : keptPosition);
    shownRevision_ = trace_.Revision();
    shownAdded_ = trace_.Added();
    shownRemoved_ = trace_.Removed();
}

}  // namespace velmora
