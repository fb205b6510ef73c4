#pragma once
// The command window: a small separate window listing what the interpreters
// made of the device's escape sequences and graphics commands.

#include <QPlainTextEdit>
#include <QWidget>

namespace velmora {

class TForm2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 241;
    static constexpr int kClientHeight = 129;

    explicit TForm2(QWidget* parent = nullptr);

    QPlainTextEdit* RichEdit1;
};

}  // namespace velmora
