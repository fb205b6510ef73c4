#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
    // The program ignores SIGXFSZ and SIGPIPE in its main, so that a log
    // past the file-size limit or on a pipe without a reader fails its write
    // instead of ending the program. The tests run the log without that
    // main, and the ones that fill a file to its limit or write to a closed
    // pipe would be killed: they ignore the two signals here, as the
    // program does.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Headless unless the caller chose a display. The headless screens are a
    // desktop's, 1920 x 1080 (where windows open), and beside it a small,
    // dense one, 720 x 450 at two device pixels per pixel, instead of the
    // platform's single 800 x 600.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() || platform == "offscreen")
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" VELMORA_TEST_SCREENS);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
