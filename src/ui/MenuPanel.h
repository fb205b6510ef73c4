#pragma once
// The menu panel: six buttons and a caption over the screen, opened with the
// right mouse button or the Menu key. From the keyboard the arrow
// keys and Tab move a highlight between the buttons; the window asks the
// panel to press the highlighted one.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <array>

namespace velmora {

class MenuPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 425;
    static constexpr int kHeight = 145;
    static constexpr int kButtons = 6;

    // The buttons report pointer moves to `pointerFilter`, the window's own
    // event filter, as everything over the screen does.
    MenuPanel(QWidget* parent, QObject* pointerFilter);

    // The captions of the buttons whose text follows the terminal's state.
    void SetConnectCaption(bool connected);
    void SetLogCaption(bool logging);
    void SetCommandWindowCaption(bool shown);
    // Every caption, as the panel shows them when it opens.
    void SetCaptions(bool connected, bool logging, bool commandWindowShown);

    // Shows the panel over everything else; `highlighted` is the button
    // that starts highlighted, -1 for none.
    void Open(int highlighted);
    // Hides it and drops the highlight.
    void Close();

    // While the panel is shown: an arrow key, Tab or Shift+Tab (Qt's
    // Backtab) moves the highlight; true when `key` was one of those.
    // Without a highlight, any of them highlights the first button.
    bool MoveHighlight(int key);
    // The highlighted button's index, -1 for none.
    int Highlighted() const { return highlighted_; }
    // Presses the highlighted button; false when none is highlighted.
    bool PressHighlighted();
    // The frame drawn around the highlighted button.
    const QWidget* HighlightFrame() const { return highlightFrame_; }

    // A button's caption as the terminal writes it, "\r" between two lines.
    static QString Caption(const QPushButton* button);

    // The buttons, in the order the highlight moves through them, and the
    // caption under them.
    QPushButton* ConnectButton() const { return connectButton_; }
    QPushButton* LogButton() const { return logButton_; }
    QPushButton* TextViewButton() const { return textViewButton_; }
    QPushButton* PasteButton() const { return pasteButton_; }
    QPushButton* SendFileButton() const { return sendFileButton_; }
    QPushButton* CommandWindowButton() const { return commandWindowButton_; }
    const std::array<QPushButton*, kButtons>& Buttons() const { return buttons_; }
    QLabel* MenuCaption() const { return menuCaption_; }

private:
    QPushButton* MakeButton(const char* name, int left, int top, const QFont& font, const QString& caption,
                            QObject* pointerFilter);
    void Highlight(int index);

    QPushButton *connectButton_, *logButton_, *textViewButton_, *pasteButton_, *sendFileButton_, *commandWindowButton_;
    std::array<QPushButton*, kButtons> buttons_{};
    QLabel* menuCaption_;
    QFrame* highlightFrame_;
    int highlighted_ = -1;
};

}  // namespace velmora
