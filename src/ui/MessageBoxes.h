#pragma once
// What the window tells the operator: a box with one OK button over the main
// window, which never holds the line. A message may come from inside a tick
// (a log that cannot be written, a line that failed, a command the screen
// refuses); the box is shown once that tick is over and stays up without an
// event loop of its own, so the ticks after it go on receiving, showing,
// answering, pacing and logging while the operator reads it. The main window
// takes no input while a box is up, as with any box that waits for an answer.
//
// One box at a time: texts that come while one is up wait their turn, in
// order. A text that is up or waiting already is not queued a second time,
// so a board that repeats a refused command cannot pile up boxes.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <deque>
#include <string>

#include "base/Message.h"

namespace velmora {

class MessageBoxes : public QObject {
    Q_OBJECT
public:
    MessageBoxes() = default;
    ~MessageBoxes() override;

    // The window the boxes stand over, and close with.
    void StandOver(QWidget& window) { over_ = &window; }

    // `text` is told, "\r" breaking its lines: after what is up and waiting.
    void Show(const std::string& text);
    // Show, as the terminal calls it; the boxes must outlive the terminal.
    MessageFn Fn() {
        return [this](const std::string& text) { Show(text); };
    }

    // The box up now, or none.
    QMessageBox* Box() const { return box_; }
    // The text of the box up now; empty when none is.
    const std::string& Shown() const { return shown_; }
    // Texts waiting for the box before them to be answered, the one about
    // to come up included.
    size_t Waiting() const { return waiting_.size(); }
    // Whether nothing is up or waiting.
    bool Answered() const { return box_ == nullptr && waiting_.empty(); }

    // Presses OK on the box up now, as the operator does; the next waiting
    // text comes up once the events that follow are handled.
    void Answer();

    // Runs the window's events, the ticks among them, until every box is
    // answered. For what must not start before the operator has read them
    // (the connect prompt after a failed open); never from inside a tick.
    void WaitForAnswers();

signals:
    // The last box up was answered and nothing waits.
    void AllAnswered();

private:
    void ShowNext();
    void Closed();

    QPointer<QWidget> over_;
    QPointer<QMessageBox> box_;
    std::string shown_;
    std::deque<std::string> waiting_;
    // Whether the next box's showing is queued already.
    bool coming_ = false;
};

}  // namespace velmora
