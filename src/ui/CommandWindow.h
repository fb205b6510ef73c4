#pragma once
// The command window: a small separate window listing what the interpreters
// made of the device's escape sequences and graphics commands.

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace velmora {

class TraceLog;

class CommandWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 241;
    static constexpr int kClientHeight = 129;

    explicit CommandWindow(TraceLog& trace, QWidget* parent = nullptr);

    // While a flood brings more than this many lines a tick, the window
    // follows at most every kFollowMs: taking in a whole new list every
    // tick would cost more than drawing the flood itself.
    static constexpr uint64_t kFewLines = 64;
    static constexpr int kFollowMs = 100;

    // Brings the list up to date with the trace now. The interpreters add
    // lines at the speed the device sends; the control takes a tick's new
    // lines in one edit.
    void Refresh();
    // Called once per tick: Refresh, or during a flood, Refresh once
    // kFollowMs have passed since the last one (a timer sees to it if no
    // tick comes).
    void Follow();

    // The trace runs while the window is shown, minimised or not.
    void setVisible(bool visible) override;

    // Shows the window beside `main` (where it covers none of it, on the
    // screen's available area, see CommandWindowPlace) until the operator
    // moves it; from then on where the operator left it. It belongs to
    // `main`: it stays above it, and keys that reach it are `main`'s.
    void ShowBeside(QWidget& main);
    // `main` changed size: shown or hidden, the window goes beside it again,
    // unless the operator has moved it.
    void KeepBeside(const QWidget& main);

    // The list of traced lines.
    QPlainTextEdit* TraceView() const { return traceView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    TraceLog& trace_;
    QPlainTextEdit* traceView_;
    // Moves the window beside `main`.
    void PlaceBeside(const QWidget& main);
    // Whether it still stands where it last placed itself: once the
    // operator moves it, it is theirs.
    bool WherePlaced() const { return placed_ && pos() == placedAt_; }

    // The window it belongs to, which takes the keys that reach this one.
    QPointer<QWidget> owner_;
    bool placed_ = false;
    bool frameKnown_ = false;
    QSize placedFrame_;  // the frame size it was placed with
    QPoint placedAt_;
    uint64_t shownRevision_ = 0;
    uint64_t shownAdded_ = 0;
    uint64_t shownRemoved_ = 0;
    QElapsedTimer sinceRefresh_;
    QTimer followTimer_;
};

}  // namespace velmora
