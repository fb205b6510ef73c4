#pragma once
// The main window: the status row, the screen with its graphics layer, the
// block cursor, the menu panel and the text view, the routes of typed keys
// and mouse presses, and the blink, status and pump timers. The terminal
// itself lives in Terminal; this class only lays it out and hands it the
// operator's input.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ui/FileDialogs.h"
#include "ui/MenuPanel.h"
#include "ui/PortPrompt.h"
#include "ui/StatusRow.h"
#include "ui/StraightPaint.h"
#include "ui/WindowSchedule.h"

namespace velmora {

class ScreenView;
class CommandWindow;
class MessageBoxes;
class CursorBlock;
class SendNote;
class Terminal;

// An operator message as its box shows it: "\r" breaks the line.
QString MessageBoxText(const std::string& text);

class MainWindow : public QWidget, private ScheduledWindow {
    Q_OBJECT
public:
    static constexpr int kPanelDrop = 30;  // the panel hangs this far below the screen's top
    static constexpr int kCloseWaitMs = 200;
    static constexpr int kNoteMs = 4000;  // how long a short note stays over the window

    MainWindow(Terminal& terminal, CommandWindow& commandWindow, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Rebuilds the window for a screen font of `size` points.
    void Relayout(int size);

    // The pointer moved over `sender` to (x, y) in its own coordinates.
    void PointerMoved(const QObject* sender, int x, int y);

    // The menu's six actions.
    void ToggleConnection();
    void ToggleLogging();
    void ShowTextView();
    void Paste();
    void SendFile();
    void ToggleCommandWindow();

    static constexpr int kBlinkInterval = WindowSchedule::kBlinkInterval;
    // While data flows the screen and the status row are repainted
    // together, in one pass, at most once a display frame (the screen's
    // refresh rate, in whole milliseconds of the terminal's clock), so that
    // the time goes to taking the bytes in. A change after the screen stood
    // still for a frame shows at once.
    int FrameInterval() const override;

    // The schedule's work, at once: the cursor's blink, the status row,
    // the pump. Blink and UpdateStatusRow show what they change at once.
    void Blink() { schedule_->Blink(); }
    void UpdateStatusRow() { schedule_->UpdateStatusRow(); }
    void PumpTick() { schedule_->PumpTick(); }

    // The repaints painted straight into the backing store, past Qt's pass.
    const StraightPaint& Straight() const { return straight_; }

    // A button's caption as the terminal writes it, "\r" between two lines.
    static QString Caption(const QPushButton* button) { return MenuPanel::Caption(button); }

    // The window's parts, for the checks and the benchmarks that look at
    // what it shows; the window itself is driven through the operations
    // above.
    const StatusRow& StatusLabels() const { return *statusRow_; }
    ScreenView* ScreenWidget() const { return screenView_; }
    CursorBlock* BlockCursor() const { return blockCursor_; }
    QPlainTextEdit* TextViewWidget() const { return textView_; }
    MenuPanel* Menu() const { return menuPanel_; }
    SendNote* SendNoteWidget() const { return sendNote_; }
    const QTimer* StatusTimer() const { return schedule_->StatusTimer(); }
    const QTimer* PumpTimer() const { return schedule_->PumpTimer(); }
    const DialogSetup& SendFileDialog() const { return sendFileDialog_; }
    const DialogSetup& LogDialog() const { return logDialog_; }
    // 1 in the blink's lit half, 0 in the other.
    int BlinkPhase() const { return schedule_->BlinkPhase(); }
    const WindowSchedule& Schedule() const { return *schedule_; }
    // Where the pointer last was, as the status row shows it.
    QPoint Pointer() const { return {pointerX_, pointerY_}; }

    // The connect prompt and the file dialogs: tests and benchmarks put
    // their answers here instead of a dialog.
    void SetPortPrompt(PortPrompt prompt) { askForPort_ = std::move(prompt); }
    void SetFileToSendDialog(FileDialog dialog) { askForFileToSend_ = std::move(dialog); }
    void SetLogFileDialog(FileDialog dialog) { askForLogFile_ = std::move(dialog); }
    // The boxes the terminal's messages come up in: the connect prompt
    // waits for them to be answered before it asks again after a failed
    // open, so that it never stands over the reason.
    void SetMessageBoxes(MessageBoxes* boxes) { boxes_ = boxes; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    void PlaceScreen();
    void FitToContents();
    // Refreshes the panel's captions and shows it; `highlighted` as for
    // MenuPanel::Open.
    void OpenMenu(int highlighted);
    void HidePanel();
    void CloseTextView();
    // The operator's input, as the events hand it over; none of them wakes
    // the pump: the event that brought it does, once, when it is done.
    // A typed character, as one byte.
    void TypedCharacter(uint8_t key);
    // A mouse press on the window itself (the screen included).
    void MousePressed(Qt::MouseButton button);
    // A key going down: cursor and editing keys send their sequences; in
    // the menu panel, the arrow keys and Tab move between its buttons.
    void KeyDown(int key);
    // A key release; `key` is Qt's key code.
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);
    // What the schedule asks of the window.
    void ShowScreen(const QRect& r) override;
    bool TraceWaits() const override;
    void FollowTrace() override;
    bool ShowStatus() override;
    void ShowBlink(bool lit, bool active) override;
    void Ticked() override;
    // Moves the block cursor over the cursor's cell; whether it moved.
    bool PlaceCursor();
    void WakePump() { schedule_->WakePump(); }

    Terminal& terminal_;
    CommandWindow& commandWindow_;
    std::unique_ptr<StatusRow> statusRow_;
    ScreenView* screenView_;  // draws the text bitmap and the graphics layer over it
    CursorBlock* blockCursor_;
    QPlainTextEdit* textView_;
    MenuPanel* menuPanel_;
    SendNote* sendNote_;  // what the board made of the last text sent
    DialogSetup sendFileDialog_, logDialog_;
    PortPrompt askForPort_;
    FileDialog askForFileToSend_;
    FileDialog askForLogFile_;
    MessageBoxes* boxes_ = nullptr;
    int32_t pointerX_ = 0;
    int32_t pointerY_ = 0;
    StraightPaint straight_{*this};
    WindowSchedule* schedule_ = nullptr;
    // While a key event is handled, the work it hands the pump waits for
    // the one wake at its end.
    bool handlingKey_ = false;
    // The modifiers held when each key went down. A key acting on its
    // release uses them, so Shift+F3 or Alt+B still counts when the
    // modifier comes up a moment before the key.
    std::vector<std::pair<int, Qt::KeyboardModifiers>> pressedWith_;
    // The command window's trace as last shown.
    uint64_t tracedRevision_ = 0;
};

}  // namespace velmora
