/*
 * Checks that composing one row of a graphics layer over a text image lets text through only where
 * the layer is black, and writes only the requested span, before and after the layer is cleared.
 */
#include <gtest/gtest.h>

#include "graphics/GraphicsLayer.h"
#include "support/Support.h"

namespace velmora {
namespace {

TEST(GraphicsLayer, BlackIsTransparentWhenComposed) {
    QImage text(4, 1, QImage::Format_RGB32);
    text.fill(ToQRgb(0xC0C0C0));
    GraphicsLayer layer;
    layer.Resize(text.size());
    EXPECT_TRUE(layer.IsBlank());
    EXPECT_EQ(test::ColoursIn(layer.Bitmap(), layer.Bitmap().rect()), std::set<TColor>{0});

    // Only exactly $000000 lets the text through; the darkest non-black does not.
    const TColor pixels[] = {0x000000, 0x010000, 0x000001, 0x00FF00};
    for (int x = 0; x < 4; ++x) layer.Bitmap().setPixel(x, 0, ToQRgb(pixels[x]));
    layer.Bitmap().setPixel(0, 0, 0x00000000u);  // black with a zero alpha byte is still black
    layer.MarkDrawn(layer.Bitmap().rect());
    EXPECT_FALSE(layer.IsBlank());

    QImage out(text.size(), QImage::Format_RGB32);
    // This filler matches neither the text nor any layer pixel, so a pixel left unwritten shows
    // up.
    out.fill(0xFF123456u);
    auto compose = [&](int x0, int x1) {
        ComposeRow(reinterpret_cast<const QRgb*>(text.constScanLine(0)),
                   reinterpret_cast<const QRgb*>(layer.Bitmap().constScanLine(0)),
                   reinterpret_cast<QRgb*>(out.scanLine(0)), x0, x1);
    };
    // Both ends are inclusive: 0 to 3 covers all four pixels.
    compose(0, 3);
    EXPECT_EQ(FromQRgb(out.pixel(0, 0)), 0xC0C0C0u);
    EXPECT_EQ(FromQRgb(out.pixel(1, 0)), 0x010000u);
    EXPECT_EQ(FromQRgb(out.pixel(2, 0)), 0x000001u);
    EXPECT_EQ(FromQRgb(out.pixel(3, 0)), 0x00FF00u);

    layer.Clear();
    EXPECT_TRUE(layer.IsBlank());
    out.fill(0xFF123456u);
    compose(1, 2);
    // TColor keeps red in the low byte, so the filler's red 12, green 34, blue 56 reads back as
    // 0x563412.
    EXPECT_EQ(FromQRgb(out.pixel(0, 0)), 0x563412u) << "outside the span nothing is written";
    EXPECT_EQ(FromQRgb(out.pixel(3, 0)), 0x563412u);
    compose(0, 3);
    EXPECT_EQ(test::ColoursIn(out, out.rect()), std::set<TColor>{0xC0C0C0});
}

}  // namespace
}  // namespace velmora
