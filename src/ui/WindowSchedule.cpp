#include "ui/WindowSchedule.h"

#include <QTimer>
#include <algorithm>

#include "line/Pump.h"
#include "session/Terminal.h"
#include "ui/StatusRow.h"
#include "ui/StraightPaint.h"

namespace velmora {

WindowSchedule::WindowSchedule(Terminal& terminal, ScheduledWindow& window, StraightPaint& straight, QObject* parent)
    : QObject(parent), terminal_(terminal), window_(window), straight_(straight) {
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(Pump::kInterval);
    // While idle, the row sleeps until the moment a shown age changes; a
    // coarse timer could wake it early, for nothing, and then once more.
    statusTimer_->setTimerType(Qt::PreciseTimer);
    pumpTimer_ = new QTimer(this);
    pumpTimer_->setInterval(Pump::kInterval);
    connect(statusTimer_, &QTimer::timeout, this, &WindowSchedule::StatusTick);
    connect(pumpTimer_, &QTimer::timeout, this, &WindowSchedule::PumpTick);
    statusTimer_->start();
    pumpTimer_->start();
}

void WindowSchedule::WakePump() {
    ++wakes_;
    // A key or an arrival ticks at once, idle or not; only a break keeps
    // the ticks to their interval, as its length is counted in ticks.
    if (!pumpTimer_->isActive() || (pumpTimer_->interval() != 0 && terminal_.WakeAtOnce())) pumpTimer_->start(0);
    WakeStatusRow();
}

void WindowSchedule::WakeStatusRow() {
    if (statusTimer_->interval() != Pump::kInterval) statusTimer_->start(Pump::kInterval);
}

void WindowSchedule::KeyHandled() {
    // A key goes to the wire now, not on the next turn of the event loop.
    // A break counts its length in ticks, so while one is pending the
    // ticks keep their interval.
    if (terminal_.KeysWaiting()) PumpTick();
    WakePump();
}

int WindowSchedule::PaintFrame() {
    // While data flows a tick may come for every arrival, and the status
    // row's timer comes every 10 ms besides; what they change is painted in
    // one pass a frame, the screen and the row together.
    const QRect changed = terminal_.TakeDirty();
    const uint32_t now = terminal_.Now();
    if (!changed.isEmpty()) changedAt_ = now;
    heldBack_ |= changed;
    const bool traced = window_.TraceWaits();
    const bool screenWaits = !heldBack_.isEmpty() || traced;
    const int frame = window_.FrameInterval();
    // The row alone, on a line silent for a frame, keeps its own idle
    // schedule: holding it back would only cost another wake.
    const bool flowing = screenWaits || ElapsedBetween(terminal_.LastRxTime(), now) < frame;
    if (framed_ && flowing) {
        const int64_t since = ElapsedBetween(frameAt_, now);
        // A byte after a pause shows at once, even just after the row
        // painted an age on its own.
        const bool afterPause = screenWaits && ElapsedBetween(screenShownAt_, now) >= frame;
        screenHeld_ = screenWaits;
        if (since < frame && !afterPause) {
            // A burst that has ended is shown now; bytes still to take in
            // are more of it. Bursts that follow each other closely (a
            // line that hands its bytes on in small pieces) go up at most
            // once a frame this way, the rest with the frames.
            const int64_t still = ElapsedBetween(changedAt_, now);
            const bool early = screenWaits && (!endShown_ || ElapsedBetween(endShownAt_, now) >= frame);
            if (!early || still < kStillMs || terminal_.Port().Waiting()) {
                const int64_t stillIn = early ? std::max<int64_t>(kStillMs - still, 1) : frame;
                return static_cast<int>(std::min<int64_t>(frame - since, stillIn));
            }
            endShown_ = true;
            endShownAt_ = now;
        }
    }
    screenHeld_ = false;
    bool qtPass = false;
    if (screenWaits) {
        if (!heldBack_.isEmpty()) {
            window_.ShowScreen(heldBack_);
            screenShownAt_ = now;
            qtPass = true;
        }
        heldBack_ = QRect();
        if (traced) window_.FollowTrace();
    }
    qtPass |= window_.ShowStatus();
    const bool blinked = BlinkIfDue();
    // When Qt repaints anyway, the ages and the blink go in its pass: one
    // update of the display. Painted straight, they cost an idle wake less.
    const bool straight = straight_.Pending();
    if (qtPass) straight_.HandToQt();
    else straight_.Flush();
    if (screenWaits || qtPass || blinked || straight) {
        frameAt_ = now;
        framed_ = true;
    }
    return 0;
}

void WindowSchedule::PumpTick() {
    int repaintIn = 0;
    const NextTick next = terminal_.Tick([&] { repaintIn = PaintFrame(); });
    window_.Ticked();
    switch (next.when) {
    case NextTick::When::Woken:
        // Asleep until woken, unless a held-back repaint is due.
        if (repaintIn > 0 && screenHeld_) pumpTimer_->start(repaintIn);
        else pumpTimer_->stop();
        break;
    case NextTick::When::Now:
        // Once the events that wait (a repaint, a key) are done.
        if (pumpTimer_->interval() != 0) pumpTimer_->start(0);
        break;
    case NextTick::When::After:
        if (pumpTimer_->interval() != next.ms) pumpTimer_->start(next.ms);  // after the immediate tick of a wake
        break;
    }
}

void WindowSchedule::Blink() {
    ChangeBlink();
    straight_.Flush();
}

void WindowSchedule::ChangeBlink() {
    blinkPhase_ ^= 1;
    window_.ShowBlink(blinkPhase_ == 1, terminal_.TakeActivity());
    // The blinks keep their pace even when one comes a little early or
    // late; after a stall the pace starts again from now.
    const uint32_t now = terminal_.Now();
    nextBlink_ += kBlinkInterval;
    if (static_cast<int32_t>(nextBlink_ - now) < kBlinkInterval - kBlinkSlack) nextBlink_ = now + kBlinkInterval;
}

bool WindowSchedule::BlinkIfDue() {
    // The blink rides on the row's wakes: once due, or due within the
    // slack, it is painted with the row's changes, so that an idle window
    // wakes once for both.
    if (static_cast<int32_t>(nextBlink_ - terminal_.Now()) > kBlinkSlack) return false;
    ChangeBlink();
    return true;
}

void WindowSchedule::UpdateStatusRow() {
    window_.ShowStatus();
    BlinkIfDue();
    // Painted now, outside the frames: Qt takes the labels and the block,
    // the ages and the blink go straight.
    straight_.Flush();
    ScheduleStatusRow(0);
}

void WindowSchedule::StatusTick() { ScheduleStatusRow(PaintFrame()); }

void WindowSchedule::ScheduleStatusRow(int frameIn) {
    // While the pump is idle only time moves the row on, and the blink; a
    // wake brings the usual interval back. A blink due well before the
    // next change of an age wakes the row on its own.
    int interval = Pump::kInterval;
    if (!pumpTimer_->isActive()) {
        const int blinkIn = static_cast<int32_t>(nextBlink_ - terminal_.Now());
        interval = StatusRow::IdleInterval(terminal_);
        if (blinkIn + kBlinkSlack < interval) interval = std::max(blinkIn, 0) + 1;
        // What a frame held back is shown once the frame is over.
        if (frameIn > 0) interval = std::min(interval, frameIn);
    }
    if (statusTimer_->interval() != interval) statusTimer_->start(interval);
}

}  // namespace velmora
