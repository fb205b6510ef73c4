#pragma once
// The note over the screen that says what the board made of a paced text:
// small, at the screen's bottom right, where it hides little of what the
// board prints meanwhile. It asks for nothing and holds up nothing: the
// terminal goes on under it, and it stays until the operator's next key or
// click, so one who stepped away during a long upload still reads it. A
// click on the note itself opens the list of the lines that came back
// different, in a window of its own whose text can be selected and copied.

#include <QLabel>
#include <QDialog>
#include <QPointer>

#include "line/EchoReport.h"

class QPlainTextEdit;

namespace velmora {

class SendNote : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMargin = 4;  // from the screen's edges

    // Over `screen`, a child of `parent` (the window), hidden until shown.
    SendNote(QWidget* screen, QWidget* parent);

    // Shows the note of `report`; a note still up is replaced.
    void Show(const EchoReport& report);
    // The note goes; an open list stays.
    void Dismiss();

    // The report the note was last shown for.
    const EchoReport& Report() const { return report_; }
    // The list of the lines that came back different, while it is open,
    // and its text.
    QDialog* ListWindow() const { return list_; }
    QPlainTextEdit* ListText() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();
    void ShowList();

    QWidget* screen_;
    EchoReport report_;
    QPointer<QDialog> list_;
};

}  // namespace velmora
