#include "ui/MainWindow.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QHelpEvent>
#include <QScreen>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "base/CodePage437.h"
#include "base/Colour.h"
#include "line/PacedText.h"
#include "screen/ScreenFont.h"
#include "session/Terminal.h"
#include "ui/CommandWindow.h"
#include "ui/CursorBlock.h"
#include "ui/KeyMap.h"
#include "ui/MessageBoxes.h"
#include "ui/ScreenNote.h"
#include "ui/ScreenView.h"
#include "ui/SendNote.h"
#include "ui/TextView.h"
#include "ui/WindowFit.h"
#include "ui/TypedKey.h"
#include "ui/WidgetColours.h"

namespace velmora {

namespace {

// The client area with the screen font at `points`: the status row down to
// `screenTop`, the screen below it, no wider than the screen.
QSize ClientFor(int points, int screenTop) {
    const QSize cell = ScreenCell(points);
    return {Screen::Cols * cell.width(), screenTop + Screen::Rows * cell.height()};
}

}  // namespace

QString MessageBoxText(const std::string& text) {
    QString shown = QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

MainWindow::MainWindow(Terminal& terminal, CommandWindow& commandWindow, QWidget* parent)
    // Minimise and close, no maximise: the window's size follows the font.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      terminal_(terminal),
      commandWindow_(commandWindow) {
    askForPort_ = [this](const std::string& current, const std::vector<std::string>& choices) {
        return AskForPort(this, current, choices);
    };
    askForFileToSend_ = [this](DialogSetup& setup) { return AskForFileToSend(this, setup); };
    askForLogFile_ = [this](DialogSetup& setup) { return AskForLogFile(this, setup); };
    BuildWindow();
    // The reader thread's news of bytes reaches the pump as an event of its
    // own thread.
    terminal_.OnArrival([this] { QMetaObject::invokeMethod(this, &MainWindow::WakePump, Qt::QueuedConnection); });
    // Work handed to the pump restarts its ticks as it is handed over;
    // during a key's event, once the event is done.
    terminal_.OnWork([this] {
        if (!handlingKey_) WakePump();
    });
    // The terminal's notes (a key it dropped) over the screen, asking for nothing.
    auto* note = new ScreenNote(*screenView_, kNoteMs, this);
    terminal_.OnNote([note](const std::string& text) { note->Show(QString::fromStdString(text)); });
}

MainWindow::~MainWindow() {
    // The terminal outlives the window; its reader must not post to it.
    terminal_.OnArrival(nullptr);
    terminal_.OnWork(nullptr);
    terminal_.OnNote(nullptr);
}

void MainWindow::BuildWindow() {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(QStringLiteral("Velmora  (build: 20-August-2017)"));
    setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);

    statusRow_ = std::make_unique<StatusRow>(*this, this, straight_);

    // The screen and its layer (the bitmaps are the terminal's, already
    // blank and clear), the text view over the same place.
    screenView_ = new ScreenView(std::as_const(terminal_).Picture(), std::as_const(terminal_).Layer(), this);
    screenView_->setObjectName(QStringLiteral("screenView"));
    // Nothing else on the window says where the menu is.
    screenView_->setToolTip(QStringLiteral("Right-click or press the Menu key for the menu"));
    // On a dense display the text is drawn at the display's own pixels; the
    // screen's coordinates and cell stay as they are. Another screen may
    // also have less room: the window then takes the largest font that fits.
    connect(screenView_, &ScreenView::PixelRatioChanged, this, [this](qreal ratio) {
        terminal_.SetPixelRatio(ratio);
        int points = terminal_.Points();
        for (const int smaller : {12, 9}) {
            if (points > smaller && !FitsAvailableArea(*this, ClientFor(points, screenView_->y()))) points = smaller;
        }
        if (points != terminal_.Points()) Relayout(points);
        screenView_->update();
    });

    textView_ = new TextView(this);
    textView_->setObjectName(QStringLiteral("textView"));
    textView_->setFrameShape(QFrame::NoFrame);
    textView_->setReadOnly(true);
    textView_->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textView_->setToolTip(QStringLiteral("press ENTER to exit "));
    textView_->installEventFilter(this);
    textView_->setMouseTracking(true);
    textView_->viewport()->setMouseTracking(true);
    textView_->viewport()->installEventFilter(this);
    {
        QPalette pal = textView_->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Text, Qt::black);
        textView_->setPalette(pal);
    }

    menuPanel_ = new MenuPanel(this, this);
    connect(menuPanel_->ConnectButton(), &QPushButton::clicked, this, &MainWindow::ToggleConnection);
    connect(menuPanel_->LogButton(), &QPushButton::clicked, this, &MainWindow::ToggleLogging);
    connect(menuPanel_->TextViewButton(), &QPushButton::clicked, this, &MainWindow::ShowTextView);
    connect(menuPanel_->PasteButton(), &QPushButton::clicked, this, &MainWindow::Paste);
    connect(menuPanel_->SendFileButton(), &QPushButton::clicked, this, &MainWindow::SendFile);
    connect(menuPanel_->CommandWindowButton(), &QPushButton::clicked, this, &MainWindow::ToggleCommandWindow);

    sendFileDialog_ = SendFileDialogSetup();
    logDialog_ = LogFileDialogSetup();

    textView_->setEnabled(false);
    textView_->hide();

    // The cursor: a red block, one cell, above the screen.
    blockCursor_ = new CursorBlock(*screenView_, this);
    blockCursor_->setObjectName(QStringLiteral("blockCursor"));
    blockCursor_->installEventFilter(this);
    blockCursor_->setMouseTracking(true);

    PlaceScreen();
    blockCursor_->move(screenView_->pos());

    // Stacking from the bottom: the text view (while hidden), the screen,
    // the cursor, the panel.
    textView_->lower();
    screenView_->raise();
    blockCursor_->raise();
    menuPanel_->raise();
    sendNote_ = new SendNote(screenView_, this);

    schedule_ = new WindowSchedule(terminal_, *this, straight_, this);

    FitToContents();
}

void MainWindow::PlaceScreen() {
    const QSize cell = std::as_const(terminal_).Picture().Cell();
    const int top = statusRow_->Height() + 2;
    screenView_->setGeometry(0, top, 80 * cell.width(), 24 * cell.height());

    const int points = terminal_.Points();
    blockCursor_->setFixedSize(std::as_const(terminal_).Picture().Cell());

    textView_->setGeometry(screenView_->geometry());
    // The text view shows the screen's text in the screen's face, not bold.
    QFont textFont = MakeScreenFont(points);
    textFont.setBold(false);
    textView_->setFont(textFont);
    textView_->document()->setDocumentMargin(0);

    menuPanel_->move(screenView_->width() / 2 - MenuPanel::kWidth / 2, screenView_->y() + kPanelDrop);
}

void MainWindow::FitToContents() {
    // The client area fits what it shows: the status row and the screen.
    const QRect extent = screenView_->geometry() | statusRow_->Fit(screenView_->geometry());
    setFixedSize(extent.right() + 1, extent.bottom() + 1);
}

void MainWindow::Relayout(int size) {
    WakePump();
    // A larger font than the window's screen has room for is refused: the
    // window stays whole on the screen, at the size it has.
    // The operator is told why nothing happened in a note over the screen
    // that goes away by itself: a box would have to be dismissed before the
    // next key reaches the board, for news that needs no answer.
    // Where the platform does not say where the window stands (Wayland),
    // a grown window cannot be known to stay on the screen: refused too.
    if (size > terminal_.Points() &&
        (!WindowPlaceKnown() || !FitsAvailableArea(*this, ClientFor(size, screenView_->y())))) {
        QToolTip::showText(mapToGlobal(screenView_->geometry().center()),
                           QStringLiteral("The %1-point font does not fit on this screen.").arg(size), this, QRect(),
                           kNoteMs);
        return;
    }
    terminal_.Relayout(size);
    PlaceScreen();
    FitToContents();
    // Grown, it may reach past the screen's edge from where it stands.
    if (isVisible()) move(WithinAvailableArea(*this));
    // The command window does not stay under a grown window.
    commandWindow_.KeepBeside(*this);
    screenView_->update();
}

int MainWindow::FrameInterval() const {
    // A frame of the display the window is on, rounded up, so that no two
    // frames fall within one of the display's; 60 Hz where it says nothing.
    const QScreen* display = screen();
    const qreal hz = display != nullptr && display->refreshRate() >= 1 ? display->refreshRate() : 60.0;
    return std::max(1, static_cast<int>(std::ceil(1000.0 / hz)));
}

void MainWindow::ShowScreen(const QRect& r) { screenView_->update(r); }

bool MainWindow::TraceWaits() const {
    return commandWindow_.isVisible() && terminal_.Trace().Revision() != tracedRevision_;
}

void MainWindow::FollowTrace() {
    commandWindow_.Follow();
    tracedRevision_ = terminal_.Trace().Revision();
}

void MainWindow::ShowBlink(bool lit, bool active) {
    if (blockCursor_->ChangeLit(lit || active)) straight_.Add(blockCursor_);
    statusRow_->Blink(lit);
}

void MainWindow::Ticked() {
    if (std::optional<EchoReport> report = terminal_.TakeEchoReport()) sendNote_->Show(*report);
}

void MainWindow::TypedCharacter(uint8_t key) {
    if (textView_->isVisible() || menuPanel_->isVisible()) return;
    terminal_.Type(key);
}

void MainWindow::MousePressed(Qt::MouseButton button) {
    // Any press refreshes the captions; the right button opens the panel,
    // with no button highlighted.
    menuPanel_->SetCaptions(terminal_.Connected(), terminal_.Logging(), commandWindow_.isVisible());
    if (button == Qt::RightButton) menuPanel_->Open(-1);
}

void MainWindow::OpenMenu(int highlighted) {
    menuPanel_->SetCaptions(terminal_.Connected(), terminal_.Logging(), commandWindow_.isVisible());
    menuPanel_->Open(highlighted);
}

void MainWindow::KeyDown(int key) {
    if (textView_->isVisible()) return;
    if (menuPanel_->isVisible()) {
        // On the key going down, so that a held arrow keeps moving.
        menuPanel_->MoveHighlight(key);
        return;
    }
    terminal_.PressKey(KeyDownSequence(key));
}

void MainWindow::KeyUp(int key, Qt::KeyboardModifiers modifiers) {
    const bool dismiss = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    if (textView_->isVisible()) {
        if (dismiss) CloseTextView();
        return;
    }
    if (menuPanel_->isVisible()) {
        // On the release, as the text view is closed: a button that opens
        // the text view must not see the same Enter close it again. Enter
        // without a highlighted button closes the panel.
        const bool press = key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
        if (press && menuPanel_->PressHighlighted()) return;
        if (dismiss) HidePanel();
        return;
    }
    // The Menu key opens the panel with nothing highlighted, as a right
    // click does: Enter then closes it, as its caption says, and an arrow
    // key or Tab picks a button first. Shift+F10 does not open it: it sends
    // its own sequence to the device.
    if (key == Qt::Key_Menu) {
        OpenMenu(-1);
        terminal_.PressKey({});
        return;
    }
    std::string_view sequence = FunctionKeySequence(key, modifiers & Qt::ShiftModifier);
    if (modifiers & Qt::AltModifier) {
        switch (key) {
        case Qt::Key_0: terminal_.TraceSeparator(); break;
        case Qt::Key_1: Relayout(9); break;
        case Qt::Key_2: Relayout(12); break;
        case Qt::Key_3: Relayout(14); break;
        case Qt::Key_B: terminal_.SendBreak(); break;
        case Qt::Key_C: terminal_.ClearLayer(); break;
        case Qt::Key_Z: terminal_.CancelSending(); break;
        default: break;
        }
    }
    if (key == Qt::Key_Delete) sequence = "\x7F";
    // F10 alone is an ordinary key here: there is no menu bar for it to open.
    terminal_.PressKey(sequence);
}

void MainWindow::PointerMoved(const QObject* sender, int x, int y) {
    // Only the status row shows the pointer; the pump may stay idle.
    schedule_->WakeStatusRow();
    int dx = 0, dy = 0;
    if (sender == textView_->viewport()) sender = textView_;
    const auto* w = qobject_cast<const QWidget*>(sender);
    if (w != nullptr && w != this) {
        if (w->parentWidget() == menuPanel_ && qobject_cast<const QPushButton*>(w) != nullptr) {
            dx = menuPanel_->x() + w->x();
            dy = menuPanel_->y() + w->y();
        } else if (w->parentWidget() == this) {
            dx = w->x();
            dy = w->y();
        }
    }
    pointerX_ = x + dx;
    pointerY_ = y + dy;
}

bool MainWindow::ShowStatus() {
    const bool changed = statusRow_->Update(terminal_, pointerX_, pointerY_);
    return PlaceCursor() || changed;
}

bool MainWindow::PlaceCursor() {
    const Screen& s = std::as_const(terminal_).Screen();
    // In the pending-wrap column the block stands over column 80. It is
    // put there, not left where it was: a burst can reach column 81 within
    // one tick, and the tick before may have seen the cursor anywhere.
    if (s.Col() >= 1 && s.Col() <= Screen::kPendingWrapCol && s.Row() >= 1 && s.Row() <= Screen::Rows) {
        const int col = std::min(s.Col(), Screen::Cols);
        const QPoint at(screenView_->x() + blockCursor_->width() * (col - 1),
                        screenView_->y() + blockCursor_->height() * (s.Row() - 1));
        if (blockCursor_->pos() != at) {
            blockCursor_->move(at);
            return true;
        }
    }
    return false;
}

void MainWindow::HidePanel() {
    menuPanel_->Close();
    setFocus(Qt::OtherFocusReason);
}

void MainWindow::CloseTextView() {
    textView_->clear();
    textView_->setEnabled(false);
    textView_->hide();
    textView_->lower();
    setFocus(Qt::OtherFocusReason);
}

void MainWindow::ToggleConnection() {
    WakePump();
    if (terminal_.Connected()) {
        terminal_.Disconnect();
    } else {
        // The menu is done with once the prompt opens: left open behind it,
        // its edge shows around the prompt as a stray strip.
        HidePanel();
        // Asked again after a failed open or an answer without a colon,
        // until a port opens or the operator cancels.
        while (true) {
            const std::optional<std::string> answer = askForPort_(terminal_.PortSpec(),
                                                                  DetectedPorts(terminal_.PortSpec()));
            if (!answer || terminal_.Connect(*answer)) break;
            // The failed open's box is read before the prompt comes again.
            if (boxes_ != nullptr) boxes_->WaitForAnswers();
        }
    }
    menuPanel_->SetConnectCaption(terminal_.Connected());
    HidePanel();
}

void MainWindow::ToggleLogging() {
    WakePump();
    if (terminal_.Logging()) {
        terminal_.StopLog();
    } else if (const std::optional<std::string> path = askForLogFile_(logDialog_)) {
        // A file that cannot be created leaves logging off, without a word.
        terminal_.StartLog(*path);
    }
    menuPanel_->SetLogCaption(terminal_.Logging());
    HidePanel();
}

void MainWindow::ShowTextView() {
    WakePump();
    // A snapshot of the screen's characters, line by line, through the same
    // character table the screen draws with, to select and copy.
    QStringList lines;
    for (int row = 1; row <= Screen::Rows; ++row) lines << DecodeCp437(std::as_const(terminal_).Screen().RowText(row));
    textView_->clear();
    textView_->setPlainText(lines.join(QLatin1Char('\n')));
    HidePanel();
    textView_->setEnabled(true);
    textView_->show();
    textView_->raise();
    textView_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::Paste() {
    // While a text is being sent the button does nothing and the panel stays.
    if (terminal_.Sending()) return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // With no port open the operator is told so, clipboard or not.
    if (terminal_.ReadyToSend() && data != nullptr && data->hasText()) {
        // Through the screen's table, so text copied off the screen pastes
        // back as the same bytes.
        terminal_.QueueForSending(NormaliseText(EncodeCp437(data->text())));
    }
    HidePanel();
}

void MainWindow::SendFile() {
    if (terminal_.Sending()) return;
    // With no port open there is no file to ask for. A file that cannot be
    // read, is not a regular file or is too large to hold queues nothing,
    // without a word; one that is not text is refused with a message.
    if (terminal_.ReadyToSend()) {
        if (const std::optional<std::string> path = askForFileToSend_(sendFileDialog_)) terminal_.SendFile(*path);
    }
    HidePanel();
}

void MainWindow::ToggleCommandWindow() {
    WakePump();
    if (commandWindow_.isVisible()) commandWindow_.hide();
    else commandWindow_.ShowBeside(*this);
    menuPanel_->SetCommandWindowCaption(commandWindow_.isVisible());
    HidePanel();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat()) {
        std::erase_if(pressedWith_, [&](const auto& p) { return p.first == event->key(); });
        pressedWith_.emplace_back(event->key(), event->modifiers());
    }
    handlingKey_ = true;
    KeyDown(event->key());
    for (const char c : TypedBytes(*event)) TypedCharacter(static_cast<uint8_t>(c));
    handlingKey_ = false;
    event->accept();
    schedule_->KeyHandled();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    // A held key acts once, on its real release.
    if (event->isAutoRepeat()) return;
    Qt::KeyboardModifiers modifiers = event->modifiers();
    for (auto it = pressedWith_.begin(); it != pressedWith_.end(); ++it) {
        if (it->first == event->key()) {
            modifiers |= it->second;
            pressedWith_.erase(it);
            break;
        }
    }
    handlingKey_ = true;
    KeyUp(event->key(), modifiers);
    handlingKey_ = false;
    schedule_->KeyHandled();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    WakePump();
    MousePressed(event->button());
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    PointerMoved(this, p.x(), p.y());
    event->accept();
}

bool MainWindow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // The screen lets the pointer through to the window, so its tip is
        // shown from here, over the screen alone and only while nothing
        // covers it: the status labels open no menu.
        const auto* help = static_cast<QHelpEvent*>(event);
        if (screenView_->geometry().contains(help->pos()) && !menuPanel_->isVisible() && !textView_->isVisible())
            QToolTip::showText(help->globalPos(), screenView_->toolTip(), this, screenView_->geometry());
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

bool MainWindow::focusNextPrevChild(bool) {
    // Tab is a character for the device, never a focus move.
    return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        // The logging and queued labels, the cursor block and the panel's
        // caption report no position; the rest report theirs relative to
        // the window.
        if (watched != statusRow_->LoggingLabel() && watched != statusRow_->QueuedLabel() && watched != blockCursor_ &&
            watched != menuPanel_->MenuCaption()) {
            const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
            PointerMoved(watched, p.x(), p.y());
        }
        return qobject_cast<QPushButton*>(watched) == nullptr && watched != textView_->viewport();
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        // The status labels, the cursor and the panel take their own presses:
        // a click on them opens no menu. The text view keeps its selection.
        return watched != textView_ && watched != textView_->viewport() &&
               qobject_cast<QPushButton*>(watched) == nullptr;
    case QEvent::KeyRelease:
        // The window sees key releases before the text view does, so that
        // Enter and Esc close it.
        if (watched == textView_) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat()) {
                handlingKey_ = true;
                KeyUp(key->key(), key->modifiers());
                handlingKey_ = false;
                schedule_->KeyHandled();
            }
            return true;
        }
        return false;
    default: return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Failures while closing are of no use to anyone now: ignored.
    terminal_.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(kCloseWaitMs));
    event->accept();
}

}  // namespace velmora
