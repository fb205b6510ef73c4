/*
 * Drives the main window by clicks and keys to check text sent to the board, the session log and
 * the read-only text view, then tests the file dialogs' helper functions on their own. A pty plays
 * the board: what the terminal sends is taken from it, and what a test sends into it reaches the
 * screen through the pump. Sending depends on a clock that the tests move by hand, so each one
 * advances the clock and then runs a tick. Dialog functions have to be set before the button that
 * asks for a file is pressed, and the port opened before a text can be queued.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "ui/WindowFixture.h"

namespace velmora {
namespace {

// Binary mode keeps the CR bytes as they were written. A file that cannot be opened also gives an
// empty string, so an empty result alone does not prove that the file exists.
std::string Contents(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class SendTest : public test::WindowTest {
protected:
    // The buttons sit on the panel that a right click brings up, so that click has to come before
    // the one on the button.
    void Press(QPushButton* button) {
        Click(Qt::RightButton);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A fresh folder for each test, removed with its contents when the fixture goes.
    QTemporaryDir dir;
};

TEST_F(SendTest, PastingQueuesTheClipboardTextNormalised) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    // The CR LF pair must become a single CR. The two characters outside ASCII must become one
    // byte each, 0xC4 for the box line and 0x82 for the accented e, not their UTF-8 sequences.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("10 PRINT \"\u2500\u00E9\"\r\n20 GOTO 10"));
    Press(window.Menu()->PasteButton());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_EQ(term.Paced().Text(), "10 PRINT \"\xC4\x82\"\r20 GOTO 10") << "through the screen's character table";
    EXPECT_EQ(term.Paced().Size(), term.Paced().Text().size());
    // The press only queues; sending is the work of later ticks.
    EXPECT_EQ(term.Paced().SentBytes(), 0u);
    // While it is queued both buttons do nothing and the panel stays.
    QGuiApplication::clipboard()->setText("other");
    Press(window.Menu()->PasteButton());
    EXPECT_TRUE(window.Menu()->isVisible());
    // The panel is still up from the refused paste, so the button is clicked directly, without
    // another right click.
    QTest::mouseClick(window.Menu()->SendFileButton(), Qt::LeftButton);
    EXPECT_TRUE(window.Menu()->isVisible());
    // The front of the queue is still the first text, not "other".
    EXPECT_EQ(term.Paced().Text().substr(0, 8), "10 PRINT");
    // Alt+Z drops the queued text. Were it still queued, the paste below would be ignored like the
    // one above and the check for an inactive queue would fail.
    Key(Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Z, Qt::AltModifier);
    // Controls only: nothing is queued and nothing is said.
    QGuiApplication::clipboard()->setText("\t\t\x01");
    Press(window.Menu()->PasteButton());
    EXPECT_FALSE(term.Paced().Active());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SendTest, AListingUploadedFromAFileArrivesWholeAndInOrder) {
    const QString file = dir.filePath("PROG.BAS");
    std::string listing;
    for (int n = 10; n <= 500; n += 10) listing += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) + "\"\n";
    listing += "RUN";  // no line break at the end
    {
        // The inner block closes the stream, so the whole listing is on disk before the dialog
        // hands out its name.
        std::ofstream out(file.toStdString(), std::ios::binary);
        out << listing;
    }
    int asked = 0;
    window.SetFileToSendDialog([&](DialogSetup& setup) -> std::optional<std::string> {
        ++asked;
        EXPECT_EQ(setup.initialDir, QDir::homePath() + "/");
        return file.toStdString();
    });
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    Press(window.Menu()->SendFileButton());
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(term.Paced().Active());
    // The label is brought up to date by this call, so it comes before each look at the label.
    window.UpdateStatusRow();
    EXPECT_TRUE(window.StatusLabels().QueuedLabel()->isVisible());

    // The board echoes every line; each next line waits for 60 ms of quiet.
    std::string received;
    // With 60 ms of quiet before each next line, 50 waits take at least 300 ticks of 10 ms. The
    // limit of 2000 leaves ample room and still ends the test if the queue gets stuck.
    for (int tick = 0; tick < 2000 && term.Paced().Active(); ++tick) {
        clock.now += 10;
        window.PumpTick();
        const std::string got = pty.Take();
        if (!got.empty()) {
            // The echo counts as received data and so starts the quiet time again, which is what
            // holds the next line back.
            pty.Send(got);  // the echo
            received += got;
        }
        // Never two lines within 60 ms of a received byte.
        EXPECT_LE(std::count(got.begin(), got.end(), '\r'), 1);
    }
    // The loop ends as soon as the queue is inactive, when the last bytes may not have been taken
    // from the pty yet.
    received += pty.TakeAtLeast(3, 200);
    std::string want;
    for (int n = 10; n <= 500; n += 10) want += std::to_string(n) + " PRINT \"LINE " + std::to_string(n) + "\"\r";
    // RUN has no line break in the file, yet a CR is expected after it, so that the board acts on
    // the last line too.
    want += "RUN\r";
    EXPECT_EQ(received, want);
    EXPECT_FALSE(term.Paced().Active());
    window.UpdateStatusRow();
    EXPECT_FALSE(window.StatusLabels().QueuedLabel()->isVisible());
}

TEST_F(SendTest, AFileThatCannotBeReadQueuesNothingQuietly) {
    // The port is open, so the unreadable file is the one reason left for nothing being queued.
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    window.SetFileToSendDialog(
        [&](DialogSetup&) -> std::optional<std::string> { return dir.filePath("gone.txt").toStdString(); });
    Press(window.Menu()->SendFileButton());
    EXPECT_FALSE(term.Paced().Active());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(SendTest, WithNoPortOpenNothingIsQueuedTheOperatorIsToldAndTypingShows) {
    const QString file = dir.filePath("PROG.BAS");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // any button is pressed.
    std::ofstream(file.toStdString(), std::ios::binary) << "10 PRINT\r\n20 GOTO 10\r\n";
    int asked = 0;
    window.SetFileToSendDialog([&](DialogSetup&) -> std::optional<std::string> {
        ++asked;
        return file.toStdString();
    });
    QGuiApplication::clipboard()->setText("10 PRINT\r\n20 GOTO 10");
    const std::pair<const char*, QPushButton*> buttons[] = {{"paste", window.Menu()->PasteButton()},
                                                            {"load", window.Menu()->SendFileButton()}};
    for (const auto& [what, button] : buttons) {
        // Cleared for each button, so that the second cannot pass on the message the first one
        // caused.
        messages.texts.clear();
        Press(button);
        EXPECT_FALSE(term.Paced().Active()) << what;
        EXPECT_FALSE(window.Menu()->isVisible()) << what;
        EXPECT_EQ(messages.texts, std::vector<std::string>{"No port is open: connect first, then send the text."})
            << what;
    }
    EXPECT_EQ(asked, 0) << "no file is asked for that could not be sent";
    // Nothing waits, so what is typed shows on the screen as ever.
    Type("ok");
    EXPECT_EQ(term.Screen().RowText(1).substr(0, 3), "ok ");
    // Nor does anything reach the board of the next connect.
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    // Ten ticks of 100 ms are a full second, far longer than the 60 ms pause between lines, so a
    // text left waiting would have gone out by now.
    for (int i = 0; i < 10; ++i) {
        clock.now += 100;
        window.PumpTick();
    }
    EXPECT_EQ(pty.TakeAtLeast(1, 200), "");
}

TEST_F(SendTest, AFileThatHoldsANulByteIsRefusedWithAMessage) {
    const QString file = dir.filePath("LOGO.PNG");
    // The length is given because a plain C string would end at the first NUL, leaving 8 bytes
    // with no NUL among them. The 16 are 8 of signature, 3 NULs, the CR and the 4 letters.
    std::ofstream(file.toStdString(), std::ios::binary) << std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    window.SetFileToSendDialog([&](DialogSetup&) -> std::optional<std::string> { return file.toStdString(); });
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=9600 parity=n data=8 stop=1");
    ASSERT_TRUE(term.Port().Connected());
    Press(window.Menu()->SendFileButton());
    EXPECT_FALSE(term.Paced().Active());
    EXPECT_FALSE(window.Menu()->isVisible());
    // The message names the file without its folder.
    EXPECT_EQ(messages.texts,
              std::vector<std::string>{"LOGO.PNG is not a text file: it holds a NUL byte. Nothing was sent."});
    for (int i = 0; i < 10; ++i) {
        clock.now += 100;
        window.PumpTick();
    }
    EXPECT_EQ(pty.TakeAtLeast(1, 200), "") << "not a byte of the picture";
}

TEST_F(SendTest, TheLogHoldsWhatIsShownAsText) {
    const QString path = dir.filePath("session.log");
    window.SetLogFileDialog([&](DialogSetup&) -> std::optional<std::string> { return path.toStdString(); });
    Press(window.Menu()->LogButton());
    ASSERT_TRUE(term.Log().Logging());
    EXPECT_EQ(MainWindow::Caption(window.Menu()->LogButton()), QStringLiteral("STOP\rlogging"));
    window.UpdateStatusRow();
    EXPECT_TRUE(window.StatusLabels().LoggingLabel()->isVisible());

    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    pty.Send(std::string(100, 'a'));
    // On rows of 80 columns, 100 letters fill row 1 and 20 cells of row 2, which leaves the cursor
    // at column 21.
    ASSERT_TRUE(TickUntil([&] { return term.Screen().Row() == 2 && term.Screen().Col() == 21; }));
    EXPECT_EQ(Contents(path), "") << "100 bytes wait in the block";
    // The literal is split after \x10 because the b of "bogus" is a hex digit and would otherwise
    // be read as part of the escape.
    pty.Send("\x1B[31mbb\x10LINE 0 0 9 9\r\n\x07\tc\x10"
             "bogus\rd" +
             std::string(30, 'e'));
    // The CR after "bogus" returns to column 1 of row 2, so the d and the 30 e's overwrite the
    // first 31 cells there. They come last, so once they show, everything before them has been
    // handled.
    ASSERT_TRUE(TickUntil([&] { return term.Screen().RowText(2).substr(0, 31) == "d" + std::string(30, 'e'); }));
    // The escape sequence, the graphics command with its LF, the BEL and the
    // DLE are not logged; the TAB and the failed command's text are.
    const std::string shown = std::string(100, 'a') + "bb\tcbogus\rd" + std::string(30, 'e');
    // The shown text is 100 + 11 + 30 = 141 bytes. The log writes blocks of 128, so 13 bytes are
    // still held back here.
    EXPECT_EQ(Contents(path), shown.substr(0, 128));
    // Stopping writes out the 13 bytes that were waiting.
    Press(window.Menu()->LogButton());
    EXPECT_FALSE(term.Log().Logging());
    EXPECT_EQ(MainWindow::Caption(window.Menu()->LogButton()), QStringLiteral("LOG\rto file"));
    EXPECT_EQ(Contents(path), shown);

    // Starting again with the same name leaves only the new log.
    Press(window.Menu()->LogButton());
    pty.Send("new");
    // The d and the e's take indexes 0 to 30 of the row, so the new text starts at index 31.
    ASSERT_TRUE(TickUntil([&] { return term.Screen().RowText(2).substr(31, 3) == "new"; }));
    Press(window.Menu()->LogButton());
    EXPECT_EQ(Contents(path), "new");
}

TEST_F(SendTest, AFullDiskStopsTheLogSayingWhyAndTheScreenGoesOn) {
    const std::string path = dir.filePath(QStringLiteral("full.log")).toStdString();
    // Under a limit of 0 bytes the log file can still be opened, but the first write to it fails.
    test::FileSizeLimit full(0);
    window.SetLogFileDialog([&](DialogSetup&) -> std::optional<std::string> { return path; });
    Press(window.Menu()->LogButton());
    ASSERT_TRUE(term.Log().Logging());
    // The failure comes when the first block of 128 is written, part way through the 200 letters.
    // The rest must still show: 80 + 80 + 40 puts the cursor at row 3, column 41.
    Type(std::string(200, 'f').c_str());
    EXPECT_FALSE(term.Log().Logging());
    EXPECT_EQ(term.Screen().Row(), 3);
    EXPECT_EQ(term.Screen().Col(), 41);
    EXPECT_EQ(term.Screen().RowText(3).substr(0, 40), std::string(40, 'f'));
    window.UpdateStatusRow();
    EXPECT_FALSE(window.StatusLabels().LoggingLabel()->isVisible());
    Click(Qt::RightButton);
    EXPECT_EQ(MainWindow::Caption(window.Menu()->LogButton()), QStringLiteral("LOG\rto file"));
    EXPECT_EQ(messages.texts, std::vector<std::string>{
                                  "Logging stopped: File too large. What was written before stays in " + path + "."});
}

TEST_F(SendTest, CancellingTheLogDialogLeavesLoggingOff) {
    Press(window.Menu()->LogButton());
    EXPECT_FALSE(term.Log().Logging());
    EXPECT_EQ(MainWindow::Caption(window.Menu()->LogButton()), QStringLiteral("LOG\rto file"));
    EXPECT_FALSE(window.Menu()->isVisible());
    // A name is chosen this time, but its folder does not exist, so the log cannot be opened.
    window.SetLogFileDialog([](DialogSetup&) -> std::optional<std::string> { return "/nonexistent/dir/log.txt"; });
    Press(window.Menu()->LogButton());
    EXPECT_FALSE(term.Log().Logging());
}

TEST_F(SendTest, TheTextViewShowsTheScreenAsPlainText) {
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    pty.Send("\x1B[2J");
    window.PumpTick();
    Press(window.Menu()->TextViewButton());
    ASSERT_TRUE(window.TextViewWidget()->isVisible());
    EXPECT_FALSE(window.Menu()->isVisible());
    EXPECT_TRUE(window.TextViewWidget()->isReadOnly());
    EXPECT_EQ(window.TextViewWidget()->geometry(), window.ScreenWidget()->geometry());
    QStringList blank;
    // Blank cells are kept as spaces: 24 rows of 80, with no trimming at the end of a row.
    for (int i = 0; i < 24; ++i) blank << QString(80, ' ');
    EXPECT_EQ(window.TextViewWidget()->toPlainText(), blank.join('\n'));
    QTest::keyClick(window.TextViewWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window.TextViewWidget()->isVisible());

    pty.Send("\x1B[1;31;44mRed\x1B[7m inverse \x1B[0m\xC9\xCD\xBB \x82t\xE9\r\n\x10LINE 0 0 99 99\r");
    ASSERT_TRUE(TickUntil([&] { return !term.Layer().IsBlank(); })) << "the line is drawn after the text";
    Press(window.Menu()->TextViewButton());
    const QString first = window.TextViewWidget()->toPlainText().split('\n').front();
    // Colours and inverse leave no trace in the text. The bytes above 127 become the Unicode
    // characters the screen shows for them, 0xC9 a box corner for example, and the row is padded
    // to its 80 columns.
    EXPECT_EQ(first, QString::fromUtf8("Red inverse \u2554\u2550\u2557 \u00E9t\u0398").leftJustified(80));
    // Typed keys go nowhere while it is open; received data still draws.
    Type("x");
    QTest::keyClick(&window, Qt::Key_Left);
    EXPECT_EQ(pty.Take(), "");
    pty.Send("under");
    ASSERT_TRUE(TickUntil([&] { return term.Screen().RowText(2).substr(0, 5) == "under"; }));
    EXPECT_EQ(term.Screen().RowText(2).substr(0, 5), "under");
    // Row 2 was blank when the view was opened, and the text that has reached the screen since
    // does not enter it.
    EXPECT_EQ(window.TextViewWidget()->toPlainText().split('\n').at(1), QString(80, ' ')) << "a snapshot";
    QTest::keyClick(window.TextViewWidget(), Qt::Key_Return);
    EXPECT_FALSE(window.TextViewWidget()->isVisible());
    EXPECT_EQ(pty.Take(), "") << "closing sends nothing";
}

// What an operator copies out of the text view and pastes back is the
// screen's own bytes, every one from 32 to 255, the blank-looking 0xFF too.
TEST_F(SendTest, EveryScreenByteSurvivesCopyingOutOfTheTextViewAndPastingBack) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end. The 224 bytes fill rows 1 and 2 and 64 cells of row 3.
    for (int b = 32; b < 256; ++b) term.ShowTyped(static_cast<uint8_t>(b));
    std::string screen;
    // The expected text is 24 rows of 80 with a CR between rows and none after the last, 24 * 80 +
    // 23 = 1943 bytes.
    for (int row = 1; row <= 24; ++row) screen += term.Screen().RowText(row) + (row < 24 ? "\r" : "");
    // Emptied first, so that a copy that does nothing cannot pass on what an earlier test left
    // there.
    QGuiApplication::clipboard()->clear();
    Press(window.Menu()->TextViewButton());
    ASSERT_TRUE(window.TextViewWidget()->isVisible());
    QTest::keyClick(window.TextViewWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.TextViewWidget(), Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(window.TextViewWidget(), Qt::Key_Escape);
    ASSERT_FALSE(window.TextViewWidget()->isVisible());
    // A text is queued for sending only to an open port.
    test::Pty pty;
    term.OpenPort(pty.Path(), "baud=115200 parity=n data=8 stop=1");
    Press(window.Menu()->PasteButton());
    const std::string pasted = term.Paced().Text();
    // The loop below indexes both strings by the same position, so a difference in length has to
    // end the test here.
    ASSERT_EQ(pasted.size(), screen.size());
    for (size_t i = 0; i < screen.size(); ++i) {
        // A row takes 81 bytes, its 80 cells and the CR. Index 81, for example, is reported as row
        // 2, column 1.
        EXPECT_EQ(static_cast<uint8_t>(pasted[i]), static_cast<uint8_t>(screen[i]))
            << "row " << i / 81 + 1 << ", column " << i % 81 + 1;
    }
}

// Labels and patterns alternate between the bars. Each pattern gains its lower-case twin for file
// systems that tell case apart, and *.* becomes * because it would miss names without a dot.
TEST(NameFilters, EitherCaseAndEveryFile) {
    EXPECT_EQ(NameFilters("Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*"),
              (QStringList{"Text Files (*.TXT *.txt)", "Basic Files (*.BAS *.bas)", "All Files (*)"}));
}

}  // namespace
TEST(FileDialogs, TheExtensionFollowsTheChosenFilter) {
    const QStringList filters = NameFilters(
        QStringLiteral("Text Files (*.TXT)|*.TXT|Basic Files (*.BAS)|*.BAS|All Files (*.*)|*.*"));
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(DefaultSuffix(filters[0]), QStringLiteral("TXT"));
    EXPECT_EQ(DefaultSuffix(filters[1]), QStringLiteral("BAS"));
    EXPECT_EQ(DefaultSuffix(filters[2]), QString()) << "every file: no extension is added";
    EXPECT_EQ(DefaultSuffix(QStringLiteral("Logs (*.log *.LOG)")), QStringLiteral("log")) << "the case shown first";
    EXPECT_EQ(DefaultSuffix(QStringLiteral("Anything (*.*)")), QString());
}

TEST(FileDialogs, StartAtHomeThenInTheLastFolderButNeverInTheKernels) {
    QTemporaryDir dir;
    const QString home = QDir::homePath() + "/";
    struct Row {
        QString lastFile, start;
    };
    // The last file itself need not exist, as PROG.BAS shows, but its folder must: "gone" was
    // never made, so that row falls back to home. In /dev/shm/../pts the dots lead to /dev/pts, so
    // the folder has to be judged by where it leads and not by how it is spelled.
    const Row rows[] = {
        {"", home},
        {dir.filePath("PROG.BAS"), dir.path() + "/"},
        {"/proc/kmsg", home},
        {"/proc/sys/kernel/velmora.log", home},
        {"/sys/kernel/x.TXT", home},
        {"/dev/x.TXT", home},
        {"/dev/shm/../pts/x.TXT", home},
        {dir.filePath("gone/x.TXT"), home},
    };
    for (const Row& r : rows) {
        // The values are matched by position, with the home folder first and the last file third,
        // so a change in the order of DialogSetup's members has to be followed here.
        const DialogSetup setup{home, {}, r.lastFile, {}, {}};
        EXPECT_EQ(DialogStartFolder(setup), r.start) << r.lastFile.toStdString();
    }
    EXPECT_TRUE(OnPseudoFileSystem(QStringLiteral("/proc")));
    EXPECT_FALSE(OnPseudoFileSystem(dir.path()));
}

}  // namespace velmora
