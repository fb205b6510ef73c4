/*
 * Drives the port prompt through real Qt dialogs and checks how wide it grows, what it answers and
 * how its list shows port notes. Two tests go through AskForPort, which blocks until the dialog
 * closes, so a helper queues the code that answers it beforehand. The last test sets up its own
 * dialog with SetUpPortPrompt and shows it without blocking, so that it can look into the list
 * step by step.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>

#include "ui/PortPrompt.h"

namespace velmora {
namespace {

const std::string kById = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0:115200";

// Runs the real prompt; `act` sees it once it is up and answers it.
std::optional<std::string> Prompt(const std::string& current, const std::vector<std::string>& choices,
                                  const std::function<void(QInputDialog&)>& act) {
    QWidget parent;
    parent.show();
    bool seen = false;
    // Queued before AskForPort blocks: the zero timer fires inside the dialog's own event loop,
    // when the prompt is the active modal widget. Since that call returns only once the dialog is
    // closed, act has to accept or reject it.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        seen = QTest::qWaitForWindowExposed(dialog);
        act(*dialog);
    });
    std::optional<std::string> answer = AskForPort(&parent, current, choices);
    EXPECT_TRUE(seen) << "the prompt never came up";
    return answer;
}

TEST(PortPrompt, ShowsTheLongestNameWholeWithinTheScreen) {
    // 425 characters with the prefix and the speed, for a name wider than the screen.
    const std::string huge = "/dev/serial/by-path/" + std::string(400, 'x') + ":9600";
    struct Row {
        std::vector<std::string> choices;
        std::string widest;
        bool fits;  // whether the screen has room for it
    };
    const Row rows[] = {
        {{"ttyS0:115200", kById}, kById, true},
        {{kById, huge}, huge, false},
    };
    for (const Row& r : rows) {
        const std::optional<std::string> answer = Prompt("ttyUSB0:9600", r.choices, [&](QInputDialog& dialog) {
            auto* combo = dialog.findChild<QComboBox*>();
            ASSERT_NE(combo, nullptr);
            const QLineEdit* edit = combo->lineEdit();
            const int needed = edit->fontMetrics().horizontalAdvance(QString::fromStdString(r.widest));
            const int room = dialog.screen()->availableGeometry().width();
            if (r.fits) {
                EXPECT_GE(edit->contentsRect().width(), needed) << r.widest;
            }
            EXPECT_LE(dialog.frameGeometry().width(), room) << r.widest;
            // A name that fits gets at least its own width, a longer one at least three quarters
            // of the screen: with 1000 pixels of room, a name of 500 asks for 500 and one of 3000
            // for 750.
            EXPECT_GE(dialog.width(), std::min(needed, room * 3 / 4)) << r.widest;
            dialog.reject();
        });
        // A rejected prompt gives no answer at all, rather than an empty string.
        EXPECT_FALSE(answer);
    }
}

TEST(PortPrompt, EnterTakesExactlyWhatIsTyped) {
    // What is typed is the start of an entry: nothing completes it.
    const std::optional<std::string> answer = Prompt("", {kById}, [](QInputDialog& dialog) {
        QLineEdit* edit = dialog.findChild<QComboBox*>()->lineEdit();
        QTest::keyClicks(edit, "/dev/serial/by-id/usb-FTDI");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_EQ(answer, "/dev/serial/by-id/usb-FTDI");
}

TEST(PortPrompt, EachPortIsNotedBesideItsNameButNeverInTheAnswer) {
    const std::string note = "FT232R USB UART, FTDI";
    // An empty string stands for a port about which nothing is known.
    const AboutPort about = [&](const std::string& answer) { return answer == kById ? note : std::string(); };
    QInputDialog dialog;
    SetUpPortPrompt(dialog, "ttyUSB0:9600", {kById, "ttyS0:9600"}, about);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* combo = dialog.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // Two choices make three entries because the current port is not among them; the choices
    // follow at 1 and 2.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1).toStdString(), kById) << "the entry is the answer alone";
    EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString().toStdString(), note);
    EXPECT_FALSE(combo->itemData(2, Qt::ToolTipRole).isValid()) << "nothing known, nothing noted";
    // The list has room for the name and its note side by side.
    const QFontMetrics metrics = combo->view()->fontMetrics();
    const int both = metrics.horizontalAdvance(QString::fromStdString(kById)) +
                     metrics.horizontalAdvance(QString::fromStdString(note));
    EXPECT_GT(combo->view()->sizeHintForColumn(0), both);
    combo->showPopup();
    // The size hint is only what the column asks for; the open popup shows the width it really
    // got.
    EXPECT_GT(combo->view()->viewport()->width(), both);
    combo->hidePopup();
    // Chosen, the entry puts its answer in the line, without the note.
    combo->setCurrentIndex(1);
    EXPECT_EQ(dialog.textValue().toStdString(), kById);
    EXPECT_EQ(combo->lineEdit()->text().toStdString(), kById);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.textValue().toStdString(), kById);
}

}  // namespace
}  // namespace velmora
