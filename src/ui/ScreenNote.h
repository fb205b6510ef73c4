#pragma once
// A short note over the screen that asks for nothing and goes away by
// itself: news that needs no answer, such as a key the terminal dropped.
// A box would have to be dismissed before the next key reaches the board;
// a tooltip is closed by the very next key, which, for a note about keys,
// is often pressed before the note could be read. This one stays its time
// whatever is typed, takes no key and no click, and looks like a tooltip.

#include <QLabel>
#include <QTimer>

namespace velmora {

class ScreenNote : public QLabel {
    Q_OBJECT
public:
    // A note centred over `over` (a sibling under the same parent), shown
    // for `ms` each time.
    ScreenNote(QWidget& over, int ms, QWidget* parent);

    // Shows `text`, or shows it again for its full time.
    void Show(const QString& text);

private:
    QWidget& over_;
    QTimer hide_;
};

}  // namespace velmora
