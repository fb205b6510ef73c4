#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/ProgramIcon.h"

namespace velmora {
namespace {

// How many pixels of the image are drawn on (not transparent), and how many
// of those are the green of the text lines on the icon's screen.
struct Drawn {
    int opaque = 0, green = 0;
};
Drawn Count(const QImage& image) {
    Drawn d;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            if (qAlpha(p) < 128) continue;
            ++d.opaque;
            if (qGreen(p) > 150 && qRed(p) < 120 && qBlue(p) < 150) ++d.green;
        }
    return d;
}

// The icon is built in and Qt can draw it: at the sizes a window manager
// asks for, it comes out as the picture of data/velmora.svg (a monitor with
// green text lines), not empty. A build without the resource, or a machine
// without Qt's SVG plugins, fails here instead of showing Qt's own icon.
TEST(ProgramIcon, IsBuiltInAndDrawsAtTheWindowIconSizes) {
    const QIcon icon = ProgramIcon();
    ASSERT_FALSE(icon.isNull()) << "the icon resource is not built in";
    for (const int size : {16, 32, 64, 128}) {
        // In the window manager's pixels, whatever the test screens' density.
        const QPixmap pixmap = icon.pixmap(QSize(size, size), 1.0);
        ASSERT_FALSE(pixmap.isNull()) << size << ": no Qt plugin reads SVG (Debian package libqt6svg6)";
        EXPECT_EQ(pixmap.size(), QSize(size, size)) << size;
        const Drawn d = Count(pixmap.toImage());
        // The case covers most of the square; the text lines are a part.
        EXPECT_GT(d.opaque, size * size / 2) << size;
        EXPECT_GT(d.green, 0) << size;
        EXPECT_LT(d.green, d.opaque / 2) << size;
    }
}

}  // namespace
}  // namespace velmora
