#pragma once
// The main window: the status row, the screen with its graphics layer, the
// block cursor, the menu panel and the text view, and the routes of typed
// keys and mouse presses. The terminal itself lives in Terminal; this class
// only lays it out and hands it the operator's input.

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ScreenView;
class CommandWindow;
class Terminal;

// What a file dialog is opened with, and what it offers again next time.
struct DialogSetup {
    QString InitialDir;  // ends with "/"
    QString Filter;      // "Name (*.EXT)|*.EXT|..." pairs
    QString DefaultExt;
    QString LastFile;
    QString LastFilter;
    QString Title;
};

// A dialog filter of "Name (*.EXT)|*.EXT|..." pairs as Qt's name filters.
// Extensions match in either case, as they do on the PC the files often come
// from; "*.*" is every file.
QStringList NameFilters(const QString& filter);

// The extension a file dialog adds to a name typed without one while
// `nameFilter` ("Text Files (*.TXT *.txt)") is chosen, in the case the
// filter shows: "TXT"; none for every file ("*").
QString DefaultSuffix(const QString& nameFilter);

// Whether `folder` lies on one of the kernel's pseudo-filesystems (/proc,
// /sys, /dev and their kind), where no file dialog may open.
bool OnPseudoFileSystem(const QString& folder);

// Where a file dialog opens: the folder of the last file chosen, unless it
// is gone or on a pseudo-filesystem; otherwise InitialDir.
QString DialogStartFolder(const DialogSetup& setup);

// Runs a file dialog; the chosen path, or nothing when cancelled.
using FileDialog = std::function<std::optional<std::string>(DialogSetup& setup)>;

// An operator message as its box shows it: "\r" breaks the line.
QString MessageBoxText(const std::string& text);

// Asks for the port with `current` as the default answer and `choices` to
// pick from; nothing when the operator cancels.
using PortPrompt =
    std::function<std::optional<std::string>(const std::string& current, const std::vector<std::string>& choices)>;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 425;
    static constexpr int kPanelHeight = 145;
    static constexpr int kPanelDrop = 30;  // the panel hangs this far below the screen's top
    static constexpr int kCloseWaitMs = 200;
    // Where the pointer label stands, unless the screen is too narrow for
    // it to show its widest text there.
    static constexpr int kPointerLabelLeft = 568;

    MainWindow(Terminal& terminal, CommandWindow& commandWindow, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Rebuilds the window for a screen font of `size` points.
    void Relayout(int size);

    // A typed character, as one byte.
    void TypedCharacter(uint8_t key);
    // A mouse press on the window itself (the screen included).
    void MousePressed(Qt::MouseButton button);
    // A key going down: cursor and editing keys send their sequences.
    void KeyDown(int key);
    // A key release; `key` is Qt's key code.
    void KeyUp(int key, Qt::KeyboardModifiers modifiers);
    // The pointer moved over `sender` to (x, y) in its own coordinates.
    void PointerMoved(const QObject* sender, int x, int y);

    void ToggleConnection();
    void Blink();
    void UpdateStatusRow();
    void PumpTick();
    void ToggleLogging();
    void ShowTextView();
    void Paste();
    void SendFile();
    void ToggleCommandWindow();

    // A button's caption as the terminal writes it, "\r" between two lines.
    static QString Caption(const QPushButton* button);

    std::array<QLabel*, 10> StatusLabels{};
    // For each status label, the longest text it was sized for in a
    // fixed-pitch face; -1 in another face.
    std::array<qsizetype, 10> fitted_{};
    qsizetype& Fitted(const QLabel* label);
    QLabel *lastCharLabel, *rowLabel, *colLabel, *lastKeyLabel, *rxAgeLabel, *keyAgeLabel, *runningLabel, *loggingLabel, *queuedLabel, *pointerLabel;
    ScreenView* screenView;  // draws the text bitmap and the graphics layer over it
    QLabel* blockCursor;
    QPlainTextEdit* textView;
    QFrame* menuPanel;
    QLabel* menuCaption;
    QPushButton *connectButton, *logButton, *textViewButton, *pasteButton, *sendFileButton, *commandWindowButton;
    QTimer *blinkTimer, *statusTimer, *pumpTimer;
    DialogSetup sendFileDialog, logDialog;
    // The connect prompt and the file dialogs; tests put their answers here.
    PortPrompt askForPort;
    FileDialog askForFileToSend;
    FileDialog askForLogFile;

    int BlinkPhase = 0;
    int32_t PointerX = 0;
    int32_t PointerY = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWindow();
    QLabel* MakeStatusLabel(const char* name, int left, int width, const char* caption, bool visible,
                            const char* characters = nullptr);
    QPushButton* MakeButton(const char* name, int left, int top, const QFont& font, const QString& caption);
    void PlaceScreen();
    void FitToContents();
    void HidePanel();
    void SetCommandWindowCaption();
    void SetConnectCaption();
    void CloseTextView();
    // Asks the screen view to repaint what changed since the last call, at
    // most once an interval; returns in how many milliseconds what it held
    // back may be shown, 0 when nothing waits.
    int FlushRepaint();
    // Moves the block cursor over the cursor's cell.
    void PlaceCursor();
    // Something may have given the pump or the status row work: tick now
    // and then every interval again, if they were resting.
    void WakePump();
    // The same for the status row alone.
    void WakeStatusRow();
    // The status row's interval while the pump rests: until the next
    // moment an age it shows reads differently.
    int RestingStatusInterval() const;

    Terminal& terminal_;
    CommandWindow& commandWindow_;
    // The modifiers held when each key went down. A key acting on its
    // release uses them, so Shift+F3 or Alt+B still counts when the
    // modifier comes up a moment before the key.
    std::vector<std::pair<int, Qt::KeyboardModifiers>> pressedWith_;
    // What the status labels show, as values: a tick compares these and
    // formats text only for what changed.
    struct StatusShown {
        int64_t LastChar = -1, CurRow = -1, CurCol = -1, LastKey = -1, Queued = -1;
        int64_t PointerX = INT64_MIN, PointerY = INT64_MIN;
        std::string RxAge, KeyAge;
    } shown_;
    // The last repaint asked for, what changed since, and the command
    // window's trace as last shown.
    std::chrono::steady_clock::time_point repaintedAt_{};
    QRect heldBack_;
    uint64_t tracedRevision_ = 0;
};

}  // namespace velmora
