#include "ui/MenuPanel.h"

#include <QPalette>
#include <QToolTip>
#include <Qt>

#include "base/Colour.h"
#include "screen/ScreenFont.h"
#include "ui/WidgetColours.h"

namespace velmora {

namespace {

QString ButtonText(const char* caption) {
    return QString::fromLatin1(caption).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// How far the highlight frame stands out around its button; the buttons
// are 7 pixels apart, so neighbouring frames never touch.
constexpr int kHighlightWidth = 3;

}  // namespace

MenuPanel::MenuPanel(QWidget* parent, QObject* pointerFilter) : QFrame(parent) {
    setObjectName(QStringLiteral("menuPanel"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    resize(kWidth, kHeight);
    SetBackground(this, 0x404040);
    installEventFilter(pointerFilter);
    setMouseTracking(true);

    // Below the buttons: only its edge shows around the highlighted one.
    highlightFrame_ = new QFrame(this);
    highlightFrame_->setObjectName(QStringLiteral("menuHighlight"));
    SetBackground(highlightFrame_, 0x00FFFF);  // yellow
    highlightFrame_->setAttribute(Qt::WA_TransparentForMouseEvents);
    highlightFrame_->hide();

    const QFont panelFont = parent->font();
    connectButton_ = MakeButton("connectButton", 24, 16, MakeUiFont(QStringLiteral("MS Sans Serif"), 16, false),
                                QStringLiteral("CONNECT"), pointerFilter);
    logButton_ = MakeButton("logButton", 152, 16, panelFont, QStringLiteral("#2"), pointerFilter);
    textViewButton_ = MakeButton("textViewButton", 280, 16, panelFont, QStringLiteral("#3"), pointerFilter);
    pasteButton_ = MakeButton("pasteButton", 24, 64, panelFont, QStringLiteral("#4"), pointerFilter);
    sendFileButton_ = MakeButton("sendFileButton", 152, 64, panelFont, QStringLiteral("#5"), pointerFilter);
    commandWindowButton_ = MakeButton("commandWindowButton", 280, 64, panelFont, QStringLiteral("#6"), pointerFilter);
    buttons_ = {connectButton_, logButton_, textViewButton_, pasteButton_, sendFileButton_, commandWindowButton_};

    menuCaption_ = new QLabel(QStringLiteral("ENTER or ESC: close"), this);
    menuCaption_->setObjectName(QStringLiteral("menuCaption"));
    menuCaption_->setGeometry(24, 120, 111, 13);
    menuCaption_->setFont(MakeUiFont(QStringLiteral("MS Sans Serif"), 11, false));
    SetTextColour(menuCaption_, colours::kWhite);
    menuCaption_->installEventFilter(pointerFilter);
    hide();
}

QPushButton* MenuPanel::MakeButton(const char* name, int left, int top, const QFont& font, const QString& caption,
                                   QObject* pointerFilter) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, top, 121, 41);
    b->setFont(font);
    // The keyboard stays with the window, which routes the panel's keys
    // here; Qt's own focus would let Tab leave the terminal.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setMouseTracking(true);
    b->installEventFilter(pointerFilter);
    return b;
}

void MenuPanel::SetConnectCaption(bool connected) {
    connectButton_->setText(ButtonText(connected ? "DISCONNECT" : "CONNECT"));
}

void MenuPanel::SetLogCaption(bool logging) {
    logButton_->setText(ButtonText(logging ? "STOP\rlogging" : "LOG\rto file"));
}

void MenuPanel::SetCommandWindowCaption(bool shown) {
    commandWindowButton_->setText(ButtonText(shown ? "hide command\rwindow" : "show command\rwindow"));
}

void MenuPanel::SetCaptions(bool connected, bool logging, bool commandWindowShown) {
    SetConnectCaption(connected);
    SetLogCaption(logging);
    textViewButton_->setText(ButtonText("show as text\rwindow"));
    pasteButton_->setText(ButtonText("paste from\rclipboard"));
    sendFileButton_->setText(ButtonText("load from\rtext file"));
    SetCommandWindowCaption(commandWindowShown);
}

void MenuPanel::Open(int highlighted) {
    // The screen's tip says where the menu is; with the menu open it only
    // covers it.
    QToolTip::hideText();
    Highlight(highlighted);
    show();
    raise();
}

void MenuPanel::Close() {
    Highlight(-1);
    hide();
}

bool MenuPanel::MoveHighlight(int key) {
    // The buttons stand in two rows of three: left and right step along
    // the six in reading order, up and down change rows, Tab and Shift+Tab
    // step as left and right do. Every move wraps around.
    int step = 0;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Tab: step = 1; break;
    case Qt::Key_Left:
    case Qt::Key_Backtab: step = kButtons - 1; break;
    case Qt::Key_Down:
    case Qt::Key_Up: step = kButtons / 2; break;
    default: return false;
    }
    Highlight(highlighted_ < 0 ? 0 : (highlighted_ + step) % kButtons);
    return true;
}

bool MenuPanel::PressHighlighted() {
    if (highlighted_ < 0) return false;
    // click() runs the button's action, which may open a modal dialog or
    // close this panel.
    buttons_[static_cast<size_t>(highlighted_)]->click();
    return true;
}

void MenuPanel::Highlight(int index) {
    highlighted_ = index >= 0 && index < kButtons ? index : -1;
    if (highlighted_ < 0) {
        highlightFrame_->hide();
        return;
    }
    const QPushButton* b = buttons_[static_cast<size_t>(highlighted_)];
    highlightFrame_->setGeometry(
        b->geometry().adjusted(-kHighlightWidth, -kHighlightWidth, kHighlightWidth, kHighlightWidth));
    highlightFrame_->show();
    highlightFrame_->lower();
}

QString MenuPanel::Caption(const QPushButton* button) {
    return button->text().replace(QLatin1Char('\n'), QLatin1Char('\r'));
}

}  // namespace velmora
