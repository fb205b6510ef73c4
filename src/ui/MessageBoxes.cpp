#include "ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <algorithm>

#include "ui/MainWindow.h"

namespace velmora {

MessageBoxes::~MessageBoxes() {
    // A box still up goes with its window; one without a window goes here.
    if (box_ != nullptr && box_->parent() == nullptr) delete box_;
}

void MessageBoxes::Show(const std::string& text) {
    if (text == shown_ && box_ != nullptr) return;
    if (std::find(waiting_.begin(), waiting_.end(), text) != waiting_.end()) return;
    waiting_.push_back(text);
    if (box_ != nullptr || coming_) return;
    // After the tick, or whatever else raised it, is over: the box is then
    // built and shown outside of it.
    coming_ = true;
    QMetaObject::invokeMethod(this, &MessageBoxes::ShowNext, Qt::QueuedConnection);
}

void MessageBoxes::ShowNext() {
    coming_ = false;
    if (box_ != nullptr || waiting_.empty()) return;
    shown_ = std::move(waiting_.front());
    waiting_.pop_front();
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Velmora"), MessageBoxText(shown_),
                                QMessageBox::Ok, over_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, &MessageBoxes::Closed);
    box_ = box;
    // Modal to the window, and shown without an event loop of its own:
    // open() returns at once, and the pump's timer goes on ticking.
    box->open();
}

void MessageBoxes::Closed() {
    box_ = nullptr;
    shown_.clear();
    if (!waiting_.empty()) {
        coming_ = true;
        QMetaObject::invokeMethod(this, &MessageBoxes::ShowNext, Qt::QueuedConnection);
        return;
    }
    emit AllAnswered();
}

void MessageBoxes::Answer() {
    if (box_ == nullptr) return;
    if (QAbstractButton* ok = box_->button(QMessageBox::Ok)) ok->click();
}

void MessageBoxes::WaitForAnswers() {
    if (Answered()) return;
    QEventLoop loop;
    connect(this, &MessageBoxes::AllAnswered, &loop, &QEventLoop::quit);
    // The window closing takes its boxes with it, answered or not.
    if (over_ != nullptr) connect(over_, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace velmora
