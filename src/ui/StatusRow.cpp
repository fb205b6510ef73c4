#include "ui/StatusRow.h"

#include <QFontInfo>
#include <QPalette>
#include <algorithm>
#include <limits>

#include "base/Colour.h"
#include "screen/ScreenFont.h"
#include "session/Terminal.h"
#include "ui/ElapsedText.h"
#include "ui/StatusLabel.h"
#include "ui/StraightPaint.h"
#include "ui/WidgetColours.h"

namespace velmora {

namespace {

constexpr int64_t kTenth = 100;

// What the two ages are written with: "123ms", "12.3s", ">1min".
constexpr char kAgeCharacters[] = "0123456789.ms>in";

bool SetShown(QWidget* label, bool shown) {
    if (label->isVisibleTo(label->parentWidget()) == shown) return false;
    label->setVisible(shown);
    return true;
}

}  // namespace

StatusRow::StatusRow(QWidget& window, QObject* pointerFilter, StraightPaint& straight) : straight_(straight) {
    const auto plain = [&](const char* name, int left, int width, const char* caption, bool visible) {
        auto* label = new QLabel(QString::fromLatin1(caption), &window);
        label->setIndent(0);
        Place(label, pointerFilter, name, left, width, visible);
        return label;
    };
    // The ages change ten times a second for a minute after each byte or
    // key, and the running mark blinks; these draw from kept glyphs and
    // paint straight.
    const auto changing = [&](const char* name, int left, int width, const char* caption, bool visible,
                              const char* characters) {
        auto* label = new StatusLabel(QString::fromLatin1(caption), QString::fromLatin1(characters), &window);
        Place(label, pointerFilter, name, left, width, visible);
        return label;
    };
    lastCharLabel_ = plain("lastCharLabel", 0, 21, "000", true);
    rowLabel_ = plain("rowLabel", 32, 42, "row=01", true);
    colLabel_ = plain("colLabel", 88, 42, "col=01", true);
    lastKeyLabel_ = plain("lastKeyLabel", 144, 49, "key=000", true);
    rxAgeLabel_ = changing("rxAgeLabel", 216, 35, "00000", false, kAgeCharacters);
    keyAgeLabel_ = changing("keyAgeLabel", 264, 35, "00000", true, kAgeCharacters);
    runningLabel_ = changing("runningLabel", 320, 77, "  running  ", false, " runig");
    loggingLabel_ = plain("loggingLabel", 408, 77, "  logging  ", false);
    queuedLabel_ = plain("queuedLabel", 504, 49, "[00000]", false);
    pointerLabel_ = plain("pointerLabel", kPointerLabelLeft, 35, "(1,1)", true);
    labels_ = {lastCharLabel_, rowLabel_,     colLabel_,     lastKeyLabel_, rxAgeLabel_,
               keyAgeLabel_,   runningLabel_, loggingLabel_, queuedLabel_,  pointerLabel_};
    // Each label was sized for its caption.
    const auto length = [](QWidget* label) {
        if (const auto* plainLabel = qobject_cast<QLabel*>(label)) return plainLabel->text().size();
        return static_cast<StatusLabel*>(label)->text().size();
    };
    for (size_t i = 0; i < labels_.size(); ++i)
        fitted_[i] = QFontInfo(labels_[i]->font()).fixedPitch() ? length(labels_[i]) : -1;
    SetBackground(runningLabel_, colours::kGreen);
    SetBackground(loggingLabel_, 0x0080FF);  // orange
}

void StatusRow::Place(QWidget* label, QObject* pointerFilter, const char* name, int left, int width, bool visible) {
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(MakeUiFont(QStringLiteral("Courier New"), 11, true));
    label->setContentsMargins(0, 0, 0, 0);
    // The design width, or the text's own where the face in use is wider.
    label->setGeometry(left, 0, std::max(width, label->sizeHint().width()), 14);
    // Filled with the window's own colour, the label looks the same but is
    // opaque: a new text repaints the label alone, not the window under it.
    label->setAutoFillBackground(true);
    label->setVisible(visible);
    label->setMouseTracking(true);
    label->installEventFilter(pointerFilter);
}

void StatusRow::Fit(QWidget* label, qsizetype length) {
    // Labels fit their text; measuring lays the text out, which costs more
    // than the repaint, so in a fixed-pitch face it is done only when the
    // text is longer than any before.
    qsizetype& fitted =
        fitted_[static_cast<size_t>(std::find(labels_.begin(), labels_.end(), label) - labels_.begin())];
    if (fitted >= length) return;
    label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    if (fitted >= 0) fitted = length;
}

bool StatusRow::SetText(QLabel* label, const QString& text) {
    // Only a real change costs a repaint.
    if (label->text() == text) return false;
    label->setText(text);
    Fit(label, text.size());
    return true;
}

void StatusRow::SetText(StatusLabel* label, const QString& text) {
    if (!label->Change(text)) return;
    Fit(label, text.size());
    straight_.Add(label);
}

bool StatusRow::Update(const Terminal& t, int32_t pointerX, int32_t pointerY) {
    const StatusSnapshot s = t.Status();
    // This runs once a frame while data flows, and mostly nothing has
    // changed.
    Shown& was = shown_;
    bool changed = false;
    const auto number = [this, &changed](QLabel* label, int64_t& shown, int64_t now, const char* format) {
        if (shown == now) return;
        shown = now;
        changed |= SetText(label, QString::asprintf(format, static_cast<int>(now)));
    };
    number(lastCharLabel_, was.lastChar, s.lastChar, "%.3d");
    number(rowLabel_, was.curRow, s.row, "row=%.2d");
    number(colLabel_, was.curCol, s.col, "col=%.2d");
    // A key dropped while a text is being sent never reached the board:
    // its code is not shown as if it had.
    if (s.keyDropped) {
        if (was.lastKey != kDroppedKey) {
            was.lastKey = kDroppedKey;
            changed |= SetText(lastKeyLabel_, QStringLiteral("key=---"));
        }
    } else {
        number(lastKeyLabel_, was.lastKey, s.lastKey, "key=%.3d");
    }
    std::string age = ElapsedText(ElapsedMs(t.Clock(), s.lastRxTime));
    if (was.rxAge != age) SetText(rxAgeLabel_, QString::fromStdString(was.rxAge = std::move(age)));
    changed |= SetShown(rxAgeLabel_, s.connected);
    age = ElapsedText(ElapsedMs(t.Clock(), s.lastKeyTime));
    if (was.keyAge != age) SetText(keyAgeLabel_, QString::fromStdString(was.keyAge = std::move(age)));
    changed |= SetShown(runningLabel_, s.connected);
    changed |= SetShown(loggingLabel_, s.logging);
    // The count shows the bytes after the next one to send.
    const int64_t queued = std::min<int64_t>(999999, s.sending ? static_cast<int64_t>(s.remaining) - 1 : 0);
    number(queuedLabel_, was.queued, queued, "[%.6d]");
    changed |= SetShown(queuedLabel_, s.sending);
    if (was.pointerX != pointerX || was.pointerY != pointerY) {
        was.pointerX = pointerX;
        was.pointerY = pointerY;
        changed |= SetText(pointerLabel_, QStringLiteral("(%1,%2)").arg(pointerX).arg(pointerY));
    }
    return changed;
}

int StatusRow::IdleInterval(const Terminal& t) {
    const auto changesIn = [&t](uint32_t since) {
        const int64_t age = ElapsedMs(t.Clock(), since);
        const int64_t in = ElapsedTextChangesIn(age);
        // ">1min" stays until the 32-bit counter has gone all the way
        // round: then the age reads small again.
        return in == INT64_MAX ? (int64_t{1} << 32) - age : in;
    };
    const StatusSnapshot s = t.Status();
    int64_t first = changesIn(s.lastRxTime);
    int64_t second = changesIn(s.lastKeyTime);
    if (second < first) std::swap(first, second);
    // Below a second the ages count milliseconds, shown every interval as
    // while busy.
    if (first <= 1) return Pump::kInterval;
    // Past a second the ages read in tenths, each changing every 100 ms
    // at its own phase. The row shows both in one repaint at the later
    // change, so the earlier one is shown less than its last digit late:
    // half the repaints of waking for each.
    const int64_t next = second - first < kTenth ? second : first;
    // The row wakes a millisecond after the change, so that the
    // millisecond counter has surely moved on. Once both read
    // ">1min" nothing shown changes for weeks, and the row sleeps as long
    // as a timer can (any key or byte wakes it sooner).
    return static_cast<int>(std::min<int64_t>(next, std::numeric_limits<int>::max() - 1) + 1);
}

void StatusRow::Blink(bool red) {
    if (runningLabel_->ChangeFill(ToQColor(red ? colours::kRed : colours::kLime))) straight_.Add(runningLabel_);
}

QColor StatusRow::RunningColour() const { return runningLabel_->Fill(); }

QRect StatusRow::Fit(const QRect& screen) {
    // The pointer label is measured at its widest over the window, so that
    // the window does not change size as the pointer moves, and it stays
    // within the screen's width, so that no strip stands beside the screen.
    const auto zeros = [](int largest) { return QString(QString::number(largest).size(), QLatin1Char('0')); };
    const QString widest = QStringLiteral("(%1,%2)").arg(zeros(screen.width() - 1), zeros(screen.bottom()));
    const int pointerWidth = pointerLabel_->fontMetrics().horizontalAdvance(widest);
    pointerLabel_->move(std::min(kPointerLabelLeft, screen.width() - pointerWidth), pointerLabel_->y());
    QRect extent;
    for (QWidget* label : labels_) {
        if (!label->isHidden()) extent |= label->geometry();
    }
    return extent | QRect(pointerLabel_->x(), pointerLabel_->y(), pointerWidth, pointerLabel_->height());
}

}  // namespace velmora
