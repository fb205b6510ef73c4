#pragma once
// The command window: a small separate window listing what the interpreters
// made of the device's escape sequences and graphics commands.

#include <QPlainTextEdit>
#include <QWidget>
#include <cstdint>

namespace velmora {

class CommandTrace;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 241;
    static constexpr int kClientHeight = 129;

    explicit TForm2(CommandTrace& trace, QWidget* parent = nullptr);

    // Brings RichEdit1 up to date with the trace. The interpreters add lines
    // at the speed the device sends; the control follows once per tick.
    void Refresh();

    // The trace runs while the window is shown, minimised or not.
    void setVisible(bool visible) override;

    // Shows the window; the first time, beside `main` (to its right, on the
    // screen's available area), later where the operator left it.
    void ShowBeside(const QWidget& main);
    // Where a window of frame size `ownFrame` goes beside `mainFrame`.
    static QPoint BesidePosition(const QRect& mainFrame, const QSize& ownFrame, const QRect& available);

    QPlainTextEdit* RichEdit1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    CommandTrace& trace_;
    bool placed_ = false;
    uint64_t shownRevision_ = 0;
    uint64_t shownAdded_ = 0;
    uint64_t shownRemoved_ = 0;
};

}  // namespace velmora
