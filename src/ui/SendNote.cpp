#include "ui/SendNote.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/CodePage437.h"
#include "base/Colour.h"
#include "screen/ScreenFont.h"
#include "ui/WidgetColours.h"

namespace velmora {

namespace {

// A pale note, as a tooltip is, in the window's font.
constexpr Colour kNoteBackground = 0x00E1FFFF;  // $00BBGGRR: light yellow
constexpr Colour kNoteText = 0x00000000;

}  // namespace

SendNote::SendNote(QWidget* screen, QWidget* parent) : QLabel(parent), screen_(screen) {
    setObjectName(QStringLiteral("sendNote"));
    setFrameShape(QFrame::Box);
    setMargin(3);
    setTextFormat(Qt::PlainText);
    SetBackground(this, kNoteBackground);
    SetTextColour(this, kNoteText);
    // Its presses are its own, not the window's (which would open the menu
    // on a right click).
    setAttribute(Qt::WA_NoMousePropagation);
    hide();
    // It follows the screen when the font size changes.
    screen_->installEventFilter(this);
}

void SendNote::Show(const EchoReport& report) {
    report_ = report;
    setText(QString::fromLatin1(EchoNote(report)));
    setToolTip(report.different.empty() ? QString()
                                        : QStringLiteral("Click for the lines that came back different, to copy"));
    setCursor(report.different.empty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    Place();
    raise();
    show();
    // Any key or click, anywhere in the program, puts it away.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

void SendNote::Dismiss() {
    qApp->removeEventFilter(this);
    hide();
}

void SendNote::Place() {
    // A short note stays on one line; a long one wraps within the screen.
    const int room = screen_->width() - 2 * kMargin;
    const int frame = 2 * (margin() + frameWidth());
    setWordWrap(fontMetrics().horizontalAdvance(text()) + frame > room);
    setMaximumWidth(room);
    adjustSize();
    if (wordWrap()) resize(room, heightForWidth(room));
    const QRect s = screen_->geometry();
    move(s.right() + 1 - kMargin - width(), s.bottom() + 1 - kMargin - height());
}

void SendNote::ShowList() {
    if (report_.different.empty()) return;
    if (list_ == nullptr) {
        // A window of its own beside the main one: it takes no keys from the
        // terminal until the operator clicks into it, and closes alone.
        list_ = new QDialog(window());
        list_->setObjectName(QStringLiteral("differentLines"));
        list_->setAttribute(Qt::WA_DeleteOnClose);
        list_->setModal(false);
        auto* layout = new QVBoxLayout(list_);
        auto* text = new QPlainTextEdit(list_);
        text->setObjectName(QStringLiteral("differentLinesText"));
        text->setReadOnly(true);
        text->setLineWrapMode(QPlainTextEdit::NoWrap);
        text->setFont(MakeUiFont(QStringLiteral("Courier New"), 13, true));
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, list_);
        QPushButton* copy = buttons->addButton(QStringLiteral("Copy all"), QDialogButtonBox::ActionRole);
        connect(copy, &QPushButton::clicked, text,
                [text] { QGuiApplication::clipboard()->setText(text->toPlainText()); });
        connect(buttons, &QDialogButtonBox::rejected, list_, &QDialog::close);
        layout->addWidget(buttons);
        const int columns = 8 + static_cast<int>(EchoReport::kStartBytes);
        list_->resize(text->fontMetrics().horizontalAdvance(QString(columns, QLatin1Char('0'))) + 60,
                      text->fontMetrics().lineSpacing() * 16 + 60);
        // Over the middle of the window, where the operator is looking.
        list_->move(window()->geometry().center() - list_->rect().center());
    }
    list_->setWindowTitle(QString::fromLatin1(EchoNote(report_)));
    // Each line through the screen's table, so its bytes read as the screen
    // shows them; the line breaks between them stay line breaks.
    QString lines;
    const std::string text = DifferentLinesText(report_);
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        lines += DecodeCp437(std::string_view(text).substr(at, end - at)) + QLatin1Char('\n');
    }
    ListText()->setPlainText(lines);
    list_->show();
    list_->raise();
}

QPlainTextEdit* SendNote::ListText() const {
    return list_ == nullptr ? nullptr : list_->findChild<QPlainTextEdit*>(QStringLiteral("differentLinesText"));
}

bool SendNote::eventFilter(QObject* watched, QEvent* event) {
    if (watched == screen_) {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible()) Place();
        return false;
    }
    // Each event reaches the window's platform window first, then the
    // widget: the widget's is the one that counts.
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // The key still goes where it was going: to the board.
        Dismiss();
        return false;
    case QEvent::MouseButtonPress:
        if (watched == this) {
            Dismiss();
            ShowList();
            return true;
        }
        Dismiss();
        return false;
    default: return false;
    }
}

}  // namespace velmora
