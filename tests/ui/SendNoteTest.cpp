// The note that says what the board made of a paced text, in the real
// window: where it stands, how long it stays, and the list behind it.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include "support/ScriptedBoard.h"
#include "ui/SendNote.h"
#include "ui/WindowFixture.h"

namespace velmora {
namespace {

using test::ScriptedBoard;

class SendNoteTest : public test::WindowTest {
protected:
    // Sends `text` to a board that plays `script`, the window running the
    // ticks, until the note is up.
    void SendTo(const std::string& text, ScriptedBoard::Script script) {
        term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
        ASSERT_TRUE(term.Port().Connected());
        ASSERT_TRUE(term.QueueForSending(text));
        ScriptedBoard board(term, clock, pty, text, std::move(script), [&] { window.PumpTick(); });
        for (int step = 0; step < 5000 && !Note()->isVisible(); ++step) board.Step();
        ASSERT_TRUE(Note()->isVisible());
        received = board.Received();
    }
    SendNote* Note() const { return window.SendNoteWidget(); }

    test::Pty pty;
    std::string received;
};

// Echoes the lines it is sent, all but those that start with "2".
std::string EchoAllBut2(ScriptedBoard&, const std::string& got, uint32_t) {
    return got.empty() || got[0] == '2' ? std::string() : got + "\n";
}

std::string Listing() {
    std::string text;
    for (int n = 1; n <= 30; ++n)
        text += std::to_string(n) + " PRINT \"" + std::string(static_cast<size_t>(n) + 30, 'x') + "\"\r";
    return text;
}

TEST_F(SendNoteTest, TheNoteStaysAtTheScreensEdgeUntilAKeyAndTheKeyStillGoes) {
    SendTo(Listing(), EchoAllBut2);
    EXPECT_EQ(received, Listing()) << "what is sent does not change";
    EXPECT_EQ(Note()->text(), QStringLiteral("Sent 30 lines; 11 came back different: lines 2, 20, 21, 22 and 7 more."));
    // Small, over the screen, at its bottom right, clear of the status row.
    const QRect screen = window.ScreenWidget()->geometry();
    const QRect note = Note()->geometry();
    EXPECT_TRUE(screen.contains(note));
    EXPECT_EQ(note.right(), screen.right() - SendNote::kMargin);
    EXPECT_EQ(note.bottom(), screen.bottom() - SendNote::kMargin);
    EXPECT_LE(note.height(), 2 * Cell().height());
    EXPECT_LT(note.width(), screen.width());
    EXPECT_FALSE(Note()->toolTip().isEmpty()) << "it says a click lists the lines";
    // It stays while the terminal goes on, however long nobody looks.
    pty.Send("more from the board\r\n");
    for (int i = 0; i < 20; ++i) {
        clock.now += 60000;
        window.PumpTick();
        window.UpdateStatusRow();
    }
    EXPECT_TRUE(Note()->isVisible());
    EXPECT_EQ(term.Screen().RowText(term.Screen().Row() - 1).substr(0, 19), "more from the board");
    // The next key puts it away and goes to the board as ever.
    Type("k");
    EXPECT_FALSE(Note()->isVisible());
    EXPECT_EQ(BoardReceives(pty, 1), "k");
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SendNoteTest, AClickOnTheNoteListsTheLinesThatCameBackDifferentToCopy) {
    SendTo(Listing(), EchoAllBut2);
    QTest::mouseClick(Note(), Qt::LeftButton);
    EXPECT_FALSE(Note()->isVisible()) << "the click puts the note away";
    EXPECT_FALSE(window.Menu()->isVisible()) << "and opens no menu";
    QDialog* list = Note()->ListWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(list->isModal());
    std::string want;
    for (int n : {2, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
        const std::string line = std::to_string(n) + " PRINT \"" + std::string(static_cast<size_t>(n) + 30, 'x') + "\"";
        want += std::to_string(n) + ": " + line.substr(0, 40) + "\n";
    }
    EXPECT_EQ(Note()->ListText()->toPlainText().toStdString(), want);
    EXPECT_TRUE(Note()->ListText()->isReadOnly());
    QPushButton* copy = nullptr;
    for (QPushButton* b : list->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Copy all")) copy = b;
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), want);
    list->close();
}

TEST_F(SendNoteTest, AfterTheLastLineTheWindowsOwnTicksBringTheNoteOnceTheBoardIsQuiet) {
    const std::string text = "10 A\r20 B\r";
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    ASSERT_TRUE(term.QueueForSending(text));
    // A board that says nothing: the text goes, then nothing arrives that
    // would wake the pump.
    ScriptedBoard board(
        term, clock, pty, text, [](ScriptedBoard&, const std::string&, uint32_t) { return std::string(); },
        [&] { window.PumpTick(); });
    for (int step = 0; step < 1000 && term.Paced().Active(); ++step) board.Step();
    ASSERT_FALSE(term.Paced().Active());
    EXPECT_FALSE(Note()->isVisible()) << "the last line's answer is still awaited";
    for (int i = 0; i < 1000 && !Note()->isVisible(); ++i) Pass(10);
    ASSERT_TRUE(Note()->isVisible());
    EXPECT_EQ(Note()->text(),
              QStringLiteral("Sent 2 lines; the board echoes nothing, so whether it took them is not known."));
}

TEST_F(SendNoteTest, AltZHalfWayAndAClickElsewhere) {
    SendTo(Listing(), [this](ScriptedBoard& b, const std::string& got, uint32_t) {
        if (b.LinesReceived() == 10 && !got.empty()) b.Cancel([&] { Key(Qt::Key_Z, Qt::AltModifier); });
        return got.empty() ? std::string() : got + "\n";
    });
    EXPECT_EQ(Note()->text(), QStringLiteral("Sending stopped after 10 of 30 lines. The board echoed every one."));
    EXPECT_TRUE(Note()->toolTip().isEmpty()) << "nothing to list";
    Click(Qt::LeftButton);
    EXPECT_FALSE(Note()->isVisible());
}

}  // namespace
}  // namespace velmora
