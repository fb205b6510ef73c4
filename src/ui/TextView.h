#pragma once
// The text view's control: the screen's characters as plain text to select
// and copy. What is copied is the characters as shown, so that it pastes
// back as the screen's own bytes.

#include <QPlainTextEdit>

namespace velmora {

class TextView final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

protected:
    // Qt's own copy turns every no-break space into a plain one; the screen's
    // byte 0xFF is that no-break space, and would paste back as 0x20.
    QMimeData* createMimeDataFromSelection() const override;
};

}  // namespace velmora
