// The receive path with the log on and the picture drawn as the window draws
// it. Each input is received twice: once whole, and once in pieces the way
// ticks hand it on (the log held across each piece, the repaint taken after
// it). How the bytes were split must change nothing: not the screen, not
// the layer, not a byte of the log; and the window, copying only what each
// piece marked dirty, must end up showing the same pixels as a fresh look.
// A reset closes each input, and then the picture and the window must both
// be black: a reset draws again only what it changes, so whatever was drawn
// and not reported would show there. Each input so starts from the same
// black screen, and a finding replays from its file alone.
//
// The first byte chooses the piece size, the font size and the display's
// pixel ratio (a ratio of two for one input in four: its pictures have four
// times the pixels, and most of what it finds the other ratio finds too);
// the rest is what the device sent.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "FuzzTerminal.h"

#if defined(__clang__)
#define NO_COVERAGE __attribute__((no_sanitize("coverage", "address", "undefined")))
#else
#define NO_COVERAGE
#endif

namespace velmora::fuzz {
namespace {

constexpr size_t kPieces[] = {1, 3, 16, 127, 128, 129, 512, 4096};

const QString& Folder() {
    static QTemporaryDir dir(TempFolderTemplate("logged"));
    static const QString path = [] {
        if (!dir.isValid()) std::abort();
        return dir.path();
    }();
    return path;
}

// Every byte character output logs: BS, TAB, LF, CR and the codes 32 to 255.
bool LoggedByte(uint8_t c) { return c >= 32 || c == 8 || c == 9 || c == 10 || c == 13; }

// While open, only whole blocks reach the disk; closed, the whole log.
std::string CloseLog(Terminal& t, const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || st.st_size % static_cast<off_t>(LogFile::kBlockSize) != 0) std::abort();
    if (!t.Log().Close()) std::abort();
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray bytes = f.readAll();
    if (bytes.size() < st.st_size) std::abort();
    for (const char c : bytes)
        if (!LoggedByte(static_cast<uint8_t>(c))) std::abort();
    return bytes.toStdString();
}

// The composed picture in the device pixels `device`: the layer's pixel
// where it is not black, the screen's where it is. The harness's own loops
// are left out of the coverage, which is for the terminal's code, and of
// the sanitizers' checks, which are for it too: the pictures are the
// harness's own, and a check at every pixel would cost more than the
// terminal's work.
NO_COVERAGE void Compose(const Terminal& t, QImage& into, const QRect& device) {
    const QImage& layer = t.Layer().Bitmap();
    const bool blank = t.Layer().IsBlank();
    // Plain numbers: QRect's own calls are not inlined into a function left
    // out of the checks.
    const int width = device.width(), left = device.left(), top = device.top(), bottom = device.bottom();
    const size_t bytes = static_cast<size_t>(width) * sizeof(QRgb);
    for (int y = top; y <= bottom; ++y) {
        const QRgb* text = t.Picture().ScanLine(y) + left;
        auto* out = reinterpret_cast<QRgb*>(into.scanLine(y)) + left;
        std::memcpy(out, text, bytes);
        if (blank) continue;
        const auto* drawn = reinterpret_cast<const QRgb*>(layer.constScanLine(y)) + left;
        int x = 0;
#if defined(__SSE2__)
        // Four at a time: the compiler makes a branch of each pixel's choice.
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF), zero = _mm_setzero_si128();
        for (; x + 4 <= width; x += 4) {
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drawn + x));
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + x));
            const __m128i black = _mm_cmpeq_epi32(_mm_and_si128(d, colour), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_and_si128(black, o), _mm_andnot_si128(black, d)));
        }
#endif
        for (; x < width; ++x) out[x] = (drawn[x] & 0xFFFFFFu) != 0 ? drawn[x] : out[x];
    }
}

// Whether two pictures show the same: byte for byte at once, as they are
// whenever nothing is wrong; else as Qt compares them (the colour alone).
NO_COVERAGE bool SamePicture(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return a == b;
    const size_t bytes = static_cast<size_t>(a.width()) * sizeof(QRgb);
    const int height = a.height();
    for (int y = 0; y < height; ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), bytes) != 0) return a == b;
    return true;
}

// Whether `image` shows the composed picture: compared as Compose would
// write it, without writing it.
NO_COVERAGE bool ShowsComposed(const Terminal& t, const QImage& image) {
    if (image.size() != t.Picture().DevicePixelSize() || image.format() != QImage::Format_RGB32) return false;
    const QImage& layer = t.Layer().Bitmap();
    const bool blank = t.Layer().IsBlank();
    const int width = image.width(), height = image.height();
    const size_t bytes = static_cast<size_t>(width) * sizeof(QRgb);
    for (int y = 0; y < height; ++y) {
        const QRgb* text = t.Picture().ScanLine(y);
        const auto* shown = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (blank) {
            if (std::memcmp(shown, text, bytes) != 0) return false;
            continue;
        }
        const auto* drawn = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (shown[x] != ((drawn[x] & 0xFFFFFFu) != 0 ? drawn[x] : text[x])) return false;
    }
    return true;
}

// Whether every pixel of `image` is black; and of the screen's picture.
NO_COVERAGE bool AllBlack(const QRgb* row, int width) {
    static const std::vector<QRgb> black(8192, 0xFF000000u);
    for (int x = 0; x < width; x += static_cast<int>(black.size())) {
        const size_t k = static_cast<size_t>(std::min(width - x, static_cast<int>(black.size())));
        if (std::memcmp(row + x, black.data(), k * sizeof(QRgb)) != 0) return false;
    }
    return true;
}
NO_COVERAGE bool AllBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        if (!AllBlack(reinterpret_cast<const QRgb*>(image.constScanLine(y)), image.width())) return false;
    return true;
}
NO_COVERAGE bool AllBlack(const ScreenPicture& picture) {
    const QSize size = picture.DevicePixelSize();
    for (int y = 0; y < size.height(); ++y)
        if (!AllBlack(picture.ScanLine(y), size.width())) return false;
    return true;
}

struct Outcome {
    std::string text;
    int col, row, fore, back;
    uint8_t style;
    bool faint, inverse;
    int64_t traced;
    std::string log;
};

// A picture of the screen's size, kept from one input to the next: a new
// one each time costs more than the rest of a small input.
void Fit(QImage& image, QSize size) {
    if (image.size() != size) image = QImage(size, QImage::Format_RGB32);
}

// One terminal for each font size and pixel ratio an input can choose, made
// once with the pictures the harness keeps for it: building a screen anew
// (a font, bitmaps, a layer) for every input that chose another would cost
// more than most inputs. `shown` is its window: what it showed when the
// last input ended, black.
struct Shape {
    Terminal* term = nullptr;
    QImage one, shown;
    // Whether the last input ended with a reset that left the terminal as
    // a reset leaves it: the next one then starts there without another.
    bool reset = false;
};

Shape& ShapeFor(int points, double ratio) {
    static SteadyTickClock clock;
    static SilentBell bell;
    static Shape shapes[4];
    Shape& s = shapes[(points == 12 ? 2 : 0) + (ratio == 2.0 ? 1 : 0)];
    if (s.term == nullptr) {
        EnsureApplication();
        s.term = new Terminal(
            clock, bell, [](const std::string&) {}, points);
        s.term->SetPixelRatio(ratio);
        // The window's first look shows it all.
        Fit(s.shown, s.term->Picture().DevicePixelSize());
        s.term->TakeDirty();
        Compose(*s.term, s.shown, s.shown.rect());
    }
    return s;
}

// What the input left; the picture composed into `picture`, where one is
// given.
Outcome Take(Terminal& t, const std::string& logPath, QImage* picture) {
    const Screen& s = t.Screen();
    Outcome o{std::string(),
              s.Col(),
              s.Row(),
              s.Pen().fore,
              s.Pen().back,
              s.Pen().style,
              s.Pen().faint,
              s.Pen().inverse,
              static_cast<int64_t>(t.Trace().LineCount()),
              {}};
    for (int r = 1; r <= Screen::Rows; ++r) o.text += s.RowText(r);
    if (picture != nullptr) {
        Fit(*picture, t.Picture().DevicePixelSize());
        Compose(t, *picture, picture->rect());
    }
    o.log = CloseLog(t, logPath);
    return o;
}

}  // namespace
}  // namespace velmora::fuzz

VELMORA_FUZZ_ENTRY(Logged) {
    using namespace velmora;
    using namespace velmora::fuzz;
    if (size == 0) return 0;
    const uint8_t how = data[0];
    const size_t piece = kPieces[how & 7];
    const int points = (how & 8) != 0 ? 12 : 9;
    const double ratio = (how & 0x30) == 0x30 ? 2.0 : 1.0;
    Shape& shape = ShapeFor(points, ratio);
    Terminal& t = *shape.term;
    if (t.Points() != points || t.Picture().PixelRatio() != ratio) std::abort();
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;
    const std::string whole = (Folder() + "/whole.log").toStdString();
    const std::string pieces = (Folder() + "/pieces.log").toStdString();
    QImage& onePicture = shape.one;
    QImage& shown = shape.shown;
    // The window copies what was marked dirty since it last looked.
    const auto repaint = [&] {
        const QRect dirty = t.TakeDirty();
        if (!dirty.isEmpty()) Compose(t, shown, t.Picture().DeviceRect(dirty));
    };

    // Whole, as one long tick.
    if (!shape.reset) t.Reset();
    shape.reset = false;
    t.Trace().SetVisible(true);
    if (!t.Log().Open(whole)) std::abort();
    t.Log().Hold();
    t.Receive(bytes, n);
    if (!t.Log().Release()) std::abort();
    if (!Sane(t)) std::abort();
    const Outcome one = Take(t, whole, &onePicture);
    // The window, from the black it showed, now shows the whole.
    repaint();
    if (!SamePicture(shown, onePicture)) std::abort();

    // In pieces, each a tick, from a reset of what the whole left: the
    // window copies what each piece marked dirty.
    t.Reset();
    t.Trace().SetVisible(true);
    if (!t.Log().Open(pieces)) std::abort();
    repaint();
    for (size_t at = 0; at < n; at += piece) {
        t.Log().Hold();
        t.Receive(bytes + at, std::min(piece, n - at));
        if (!t.Log().Release()) std::abort();
        repaint();
    }
    if (!Sane(t)) std::abort();
    const Outcome two = Take(t, pieces, nullptr);

    if (one.text != two.text || one.col != two.col || one.row != two.row || one.fore != two.fore ||
        one.back != two.back || one.style != two.style || one.faint != two.faint || one.inverse != two.inverse ||
        one.traced != two.traced)
        std::abort();
    if (one.log != two.log) std::abort();
    if (!ShowsComposed(t, onePicture)) std::abort();
    if (!SamePicture(shown, onePicture)) std::abort();

    // A reset leaves a black screen, and the window, copying what it marked,
    // shows it.
    t.Reset();
    repaint();
    if (!t.Layer().IsBlank() || !AllBlack(t.Picture()) || !AllBlack(shown)) std::abort();
    shape.reset = true;
    return 0;
}
