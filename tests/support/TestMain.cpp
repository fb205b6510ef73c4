#include <QApplication>
#include <QByteArray>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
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
