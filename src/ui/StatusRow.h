#pragma once
// The status row over the screen: ten labels showing the last character
// received, the cursor's row and column, the last key, the ages of the last
// byte received and the last key, whether a port is open, whether a log is
// kept, how much of a text is still queued, and the pointer's position.

#include <QLabel>
#include <QRect>
#include <array>
#include <cstdint>
#include <string>

namespace velmora {

class StatusLabel;
class StraightPaint;
class Terminal;

class StatusRow {
public:
    static constexpr int kLabels = 10;
    // Where the pointer label stands, unless the screen is too narrow for
    // it to show its widest text there.
    static constexpr int kPointerLabelLeft = 568;

    // The labels are children of `window`; they report pointer moves to
    // `pointerFilter`, the window's event filter. The ages and the running
    // mark are repainted through `straight`: Update and Blink only queue
    // them, and the caller flushes it once for the whole wake.
    StatusRow(QWidget& window, QObject* pointerFilter, StraightPaint& straight);

    // Shows the terminal's values and the pointer at (pointerX, pointerY).
    // A value is formatted only when it differs from what its label shows.
    // Returns whether a label that Qt repaints changed (the ages and the
    // running mark wait in the StraightPaint).
    bool Update(const Terminal& terminal, int32_t pointerX, int32_t pointerY);

    // How long the row may wait before its next update while the pump is
    // idle: until the next moment an age it shows reads differently.
    static int IdleInterval(const Terminal& terminal);

    // The running label's blink: red in one phase, lime in the other.
    void Blink(bool red);
    QColor RunningColour() const;

    // The height of the row; the screen stands 2 pixels below it.
    int Height() const { return lastCharLabel_->height(); }

    // Moves the pointer label so that its widest text over `screen` fits
    // within the screen's width; returns the area the shown labels cover,
    // the pointer label at that widest text.
    QRect Fit(const QRect& screen);

    // The labels, each a child of the window, for the window's pointer
    // routing and for the checks of what they show.
    QLabel* LastCharLabel() const { return lastCharLabel_; }
    QLabel* RowLabel() const { return rowLabel_; }
    QLabel* ColLabel() const { return colLabel_; }
    QLabel* LastKeyLabel() const { return lastKeyLabel_; }
    StatusLabel* RxAgeLabel() const { return rxAgeLabel_; }
    StatusLabel* KeyAgeLabel() const { return keyAgeLabel_; }
    StatusLabel* RunningLabel() const { return runningLabel_; }
    QLabel* LoggingLabel() const { return loggingLabel_; }
    QLabel* QueuedLabel() const { return queuedLabel_; }
    QLabel* PointerLabel() const { return pointerLabel_; }
    // All ten, left to right.
    const std::array<QWidget*, kLabels>& Labels() const { return labels_; }

private:
    void Place(QWidget* label, QObject* pointerFilter, const char* name, int left, int width, bool visible);
    // Sets a label's text; see fitted_.
    bool SetText(QLabel* label, const QString& text);
    void SetText(StatusLabel* label, const QString& text);
    // Widens `label` to fit a new text of `length` characters.
    void Fit(QWidget* label, qsizetype length);

    StraightPaint& straight_;
    QLabel *lastCharLabel_, *rowLabel_, *colLabel_, *lastKeyLabel_;
    StatusLabel *rxAgeLabel_, *keyAgeLabel_, *runningLabel_;
    QLabel *loggingLabel_, *queuedLabel_, *pointerLabel_;
    std::array<QWidget*, kLabels> labels_{};

    // For each label, the longest text it was sized for in a fixed-pitch
    // face, where a text no longer than that fits too; -1 in another face,
    // where each new text is measured.
    std::array<qsizetype, kLabels> fitted_{};
    // What the key label holds while it shows a dropped key, as no code.
    static constexpr int64_t kDroppedKey = -2;
    // What the labels show, as values: an update compares these and
    // formats text only for what changed.
    struct Shown {
        int64_t lastChar = -1, curRow = -1, curCol = -1, lastKey = -1, queued = -1;
        int64_t pointerX = INT64_MIN, pointerY = INT64_MIN;
        std::string rxAge, keyAge;
    } shown_;
};

}  // namespace velmora
