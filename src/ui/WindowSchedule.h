#pragma once
// When the window does its work: the pump's ticks as each one asks, the
// frames that repaint the screen and the status row together at most once
// a display frame, the status row's own wakes while the line is idle, the
// blink that rides on them, and a key's bytes sent before the repaints it
// causes. The window owns one; what is painted is the window's business,
// asked for through ScheduledWindow.

#include <QObject>
#include <QRect>
#include <cstdint>

class QTimer;

namespace velmora {

class StraightPaint;
class Terminal;

// What the schedule asks of the window it runs for.
class ScheduledWindow {
public:
    // The part `r` of the screen (never empty) goes in Qt's next repaint.
    virtual void ShowScreen(const QRect& r) = 0;
    // Whether the command window shows an older trace than the terminal
    // holds, and brings it up to date.
    virtual bool TraceWaits() const = 0;
    virtual void FollowTrace() = 0;
    // The status row's values and the block cursor's place; whether either
    // changed something that Qt repaints.
    virtual bool ShowStatus() = 0;
    // The blink's new phase: `lit` in its lit half; `active` when something
    // was shown since the last blink, which keeps the cursor lit.
    virtual void ShowBlink(bool lit, bool active) = 0;
    // A display frame, in whole milliseconds.
    virtual int FrameInterval() const = 0;
    // After each tick of the pump, for what a tick may have finished.
    virtual void Ticked() = 0;

protected:
    ~ScheduledWindow() = default;
};

class WindowSchedule : public QObject {
public:
    // The cursor and the running mark blink every half second, on the
    // status row's wakes, up to kBlinkSlack ms early or late.
    static constexpr int kBlinkInterval = 500;
    static constexpr int kBlinkSlack = 50;
    // A change of the screen that a frame held back is shown once the
    // screen has stood still this long with nothing left to take in: the
    // end of a burst goes up at once, not a frame later, while a flood,
    // whose bytes come closer together than this, keeps to one paint a
    // frame. Two ticks of the millisecond clock are at least one whole
    // millisecond. At most one such paint a frame.
    static constexpr int kStillMs = 2;

    // Starts both timers: the first tick and the first status row come at
    // once.
    WindowSchedule(Terminal& terminal, ScheduledWindow& window, StraightPaint& straight, QObject* parent);

    // Something may have given the pump or the status row work: tick now
    // and then every interval again, if they were idle. The same for the
    // status row alone.
    void WakePump();
    void WakeStatusRow();
    // A key was handled: what it queued for the port goes to the wire now,
    // before the repaints it causes, and the pump and the row wake, once
    // for the key whatever it did.
    void KeyHandled();

    // One tick of the pump, painting what it changed as a frame allows,
    // then the timer set as the tick asks.
    void PumpTick();
    // The status row and a blink that is due, painted now, outside the
    // frames.
    void UpdateStatusRow();
    // The blink's step, painted now.
    void Blink();

    // 1 in the blink's lit half, 0 in the other.
    int BlinkPhase() const { return blinkPhase_; }
    const QTimer* StatusTimer() const { return statusTimer_; }
    const QTimer* PumpTimer() const { return pumpTimer_; }
    // How many times the pump was woken.
    uint64_t Wakes() const { return wakes_; }

private:
    // One frame: what changed on the screen since the last one, the status
    // row, the block cursor and a blink that is due, repainted together,
    // unless a frame was painted less than a frame ago, the screen did not
    // stand still that long before its change, and it has not stood still
    // kStillMs since with nothing waiting. Returns in how many milliseconds a
    // held-back change may be shown (screenHeld_ says whether the screen's
    // is among it), 0 when none waits.
    int PaintFrame();
    // The status row's timer: a frame, then its next wake.
    void StatusTick();
    // Schedules the status row's next wake; `frameIn` as PaintFrame says.
    void ScheduleStatusRow(int frameIn);
    // The blink's step, painted with whatever comes next; whether it was due.
    bool BlinkIfDue();
    void ChangeBlink();

    Terminal& terminal_;
    ScheduledWindow& window_;
    StraightPaint& straight_;
    QTimer* statusTimer_;
    QTimer* pumpTimer_;
    int blinkPhase_ = 0;
    uint32_t nextBlink_ = 0;  // on the terminal's clock
    // On the terminal's clock: when the last frame was painted, the last
    // that showed a change of the screen, and when the screen last changed;
    // what changed since.
    uint32_t frameAt_ = 0, screenShownAt_ = 0, changedAt_ = 0;
    // When the end of a burst was last shown ahead of its frame.
    uint32_t endShownAt_ = 0;
    bool endShown_ = false;
    bool framed_ = false, screenHeld_ = false;
    QRect heldBack_;
    uint64_t wakes_ = 0;
};

}  // namespace velmora
