// Flood fills against the scanline fill as it stood before it was made
// faster, kept here whole as the model: on thousands of random pictures
// (noise, mazes of lines, open fields, the border colour with another alpha
// byte), from random starting points, the new fill must paint exactly the
// same pixels and report the same rectangle and count.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/FloodFill.h"
#include "base/PixelRows.h"

namespace velmora {
namespace {

// The fill as it was: one seed a run, every run's rows above and below
// scanned whole, a pixel at a time.
FloodFill::Painted ReferenceFill(const PixelRows& pixels, int x0, int y0, uint32_t colour) {
    struct Seed {
        int x, y;
    };
    std::vector<Seed> stack_;
    const int w = pixels.width, h = pixels.height;
    if (x0 < 0 || y0 < 0 || x0 >= w || y0 >= h) return {};
    const uint32_t border = colour & 0xFFFFFFu;
    auto open = [&](const uint32_t* line, int x) { return (line[x] & 0xFFFFFFu) != border; };
    if (!open(pixels.Row(y0), x0)) return {};
    stack_.clear();
    stack_.push_back({x0, y0});
    int minX = x0, maxX = x0, minY = y0, maxY = y0;
    int64_t painted = 0;
    while (!stack_.empty()) {
        const Seed s = stack_.back();
        stack_.pop_back();
        uint32_t* line = pixels.Row(s.y);
        if (!open(line, s.x)) continue;
        int l = s.x, r = s.x;
        while (l > 0 && open(line, l - 1)) --l;
        while (r + 1 < w && open(line, r + 1)) ++r;
        PixelRows::FillSpan(line + l, static_cast<size_t>(r - l + 1), colour);
        painted += r - l + 1;
        minX = std::min(minX, l);
        maxX = std::max(maxX, r);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
        for (const int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const uint32_t* next = pixels.Row(ny);
            for (int x = l; x <= r; ++x) {
                if (open(next, x) && (x == l || !open(next, x - 1))) stack_.push_back({x, ny});
            }
        }
    }
    return {QRect(QPoint(minX, minY), QPoint(maxX, maxY)), painted};
}

struct Lcg {
    uint64_t seed;
    int Next(int n) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return static_cast<int>((seed >> 33) % static_cast<uint64_t>(n));
    }
};

// A picture of one of several kinds, in colours among which the fill's
// colour appears both as the bitmap stores it and with another alpha byte.
QImage Picture(Lcg& rng, int w, int h, uint32_t colour) {
    QImage image(w, h, QImage::Format_RGB32);
    const uint32_t others[] = {0xFF000000u, 0xFF102030u, 0x00000000u, colour ^ 0x010000u, colour & 0x00FFFFFFu};
    image.fill(others[rng.Next(2)]);
    const PixelRows px = PixelRows::Of(image);
    const int kind = rng.Next(4);
    if (kind == 0) {
        // Noise: the border colour at a random density.
        const int density = rng.Next(70);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px.Row(y)[x] = rng.Next(100) < density ? colour : others[rng.Next(5)];
    } else {
        // Lines and boxes of the border colour over a field of one colour
        // (a maze), or nothing at all (an open field).
        QPainter p(&image);
        p.setPen(QColor::fromRgb(colour));
        for (int i = kind == 3 ? 0 : 1 + rng.Next(40); i > 0; --i) {
            const int x1 = rng.Next(w + 10) - 5, y1 = rng.Next(h + 10) - 5;
            if (rng.Next(3) == 0) p.drawRect(x1, y1, rng.Next(w), rng.Next(h));
            else p.drawLine(x1, y1, rng.Next(w + 10) - 5, rng.Next(h + 10) - 5);
        }
    }
    return image;
}

TEST(FloodFillReference, EveryFillPaintsWhatTheReferenceFillDoes) {
    Lcg rng{424242};
    FloodFill fill;  // one fill object for all, as the layer keeps it
    int64_t paintedPixels = 0;
    int cases = 0;
    for (const auto& [w, h] : {std::pair{1, 1}, std::pair{1, 37}, std::pair{37, 1}, std::pair{5, 3}, std::pair{61, 43},
                               std::pair{160, 100}, std::pair{17, 130}}) {
        for (int i = 0; i < 400; ++i, ++cases) {
            const uint32_t colour = 0xFF000000u | static_cast<uint32_t>(rng.Next(4) * 0x405060);
            const QImage before = Picture(rng, w, h, colour);
            QImage mine = before.copy(), theirs = before.copy();
            const int x = rng.Next(w + 2) - 1, y = rng.Next(h + 2) - 1;
            const FloodFill::Painted got = fill.Fill(PixelRows::Of(mine), x, y, colour);
            const FloodFill::Painted want = ReferenceFill(PixelRows::Of(theirs), x, y, colour);
            const std::string name = std::to_string(w) + "x" + std::to_string(h) + " case " + std::to_string(i) +
                                     " from " + std::to_string(x) + "," + std::to_string(y);
            ASSERT_EQ(got.area, want.area) << name;
            ASSERT_EQ(got.pixels, want.pixels) << name;
            ASSERT_TRUE(mine == theirs) << name;
            paintedPixels += want.pixels;
        }
    }
    EXPECT_GT(paintedPixels, int64_t{cases} * 50) << "the fills paint a good deal";
}

}  // namespace
}  // namespace velmora
