// Bytes per second of character output onto the screen bitmap, against the
// naive way of drawing each cell with the font engine, on the same streams.

#include <benchmark/benchmark.h>

#include <cstdio>

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/Bell.h"
#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "base/CodePage437.h"
#include "base/Colour.h"
#include "screen/ScreenFont.h"
#include "session/Terminal.h"
#include "graphics/GraphicsLayer.h"
#include "ui/CommandWindow.h"
#include "Goals.h"
#include "Streams.h"

namespace {

using namespace velmora;

class SilentBell final : public Bell {
public:
    void Beep(int, int) override {}
};

// 2400 lines of 80 printable characters, each ending in CR LF: every line
// scrolls the screen once the cursor has reached the bottom. About 200 KB: a
// pump tick's worth at 20 MB/s, so the one picture drawn per iteration costs
// what a repaint per tick costs.
std::string Lines() {
    std::string s;
    for (int l = 0; l < 2400; ++l) {
        for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
        s += "\r\n";
    }
    return s;
}

// The colour stream changes the text colour every 8 characters, as a colour
// escape would; only the shown bytes are counted.
constexpr bool ColourAt(size_t i) { return i % 8 == 0; }

void RunOurs(benchmark::State& state, bool colour) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    const std::string text = Lines();
    int colourNo = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (colour && ColourAt(i)) term.Screen().SetPen({.fore = (++colourNo) & 7});
            term.ReceivePath().Output().DisplayChar(static_cast<uint8_t>(text[i]));
        }
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// What a terminal without a glyph cache does: the font engine draws every
// cell, background included. Scrolling is the same block move as ours, so
// the difference is the cost of drawing text.
void RunNaive(benchmark::State& state, bool colour) {
    const QFont font = MakeScreenFont(static_cast<int>(state.range(0)));
    const QSize cell = ScreenCell(static_cast<int>(state.range(0)));
    const int ascent = QFontMetrics(font).ascent();
    QImage bitmap(cell.width() * 80, cell.height() * 24, QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    const std::string text = Lines();
    int col = 1, row = 1, colourNo = 0;
    Colour fore = kPalette[15];
    for (auto _ : state) {
        QPainter p(&bitmap);
        p.setFont(font);
        for (size_t i = 0; i < text.size(); ++i) {
            if (colour && ColourAt(i)) fore = kPalette[8 + ((++colourNo) & 7)];
            const auto ch = static_cast<uint8_t>(text[i]);
            if (ch == '\r') {
                col = 1;
            } else if (ch == '\n') {
                if (++row > 24) {
                    row = 24;
                    const qsizetype bpl = bitmap.bytesPerLine();
                    std::memmove(bitmap.bits(), bitmap.bits() + bpl * cell.height(),
                                 static_cast<size_t>(bpl) * cell.height() * 23);
                    p.fillRect(0, 23 * cell.height(), bitmap.width(), cell.height(), Qt::black);
                }
            } else {
                const QRect r((col - 1) * cell.width(), (row - 1) * cell.height(), cell.width(), cell.height());
                p.fillRect(r, Qt::black);
                p.setPen(ToQColor(fore));
                p.drawText(QPoint(r.left(), r.top() + ascent), QString(QChar(kCp437ToUnicode[ch])));
                if (++col > 80) col = 80;
            }
        }
        p.end();
        benchmark::DoNotOptimize(bitmap.constBits());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The whole receive path, as the pump hands it the bytes, on scrolling text.
void BM_Receive_Lines(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    const std::string text = Lines();
    for (auto _ : state) {
        term.Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// 2400 lines of 80 characters with a colour change every 10 of them.
std::string ColourEscapeLines() {
    std::string text;
    for (int l = 0; l < 2400; ++l) {
        for (int c = 0; c < 80; ++c) {
            if (c % 10 == 0) text += "\x1B[3" + std::to_string((l + c / 10) % 8) + "m";
            text.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
        }
        text += "\r\n";
    }
    return text;
}

// The receive path from the escape interpreter on: text with a colour
// sequence every 10 characters, every byte counted. The second argument says
// whether the command window is visible, so that each sequence is traced.
void BM_Receive_ColourEscapes(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    term.Trace().SetVisible(state.range(1) != 0);
    const std::string text = ColourEscapeLines();
    for (auto _ : state) {
        term.Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Scrolling text as the pump hands it over, one tick per iteration, with the
// log off (0) or on (1). On, the tick holds the log as the pump does, so its
// full blocks go to the file together.
void BM_Receive_LinesLogged(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    const bool logged = state.range(1) != 0;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("bench.log")).toStdString();
    if (logged && !term.Log().Open(path)) state.SkipWithError("cannot open the log");
    const std::string text = Lines();
    int64_t ticks = 0;
    for (auto _ : state) {
        term.Log().Hold();
        term.Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (!term.Log().Release()) term.Log().Close();
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
        // Start the file again now and then, so the run does not fill the disk.
        if (logged && ++ticks % 512 == 0) {
            state.PauseTiming();
            term.Log().Open(path);
            state.ResumeTiming();
        }
    }
    if (logged && !term.Log().Logging()) state.SkipWithError("the log stopped");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Colour text with a sequence every 10 characters, handed over a tick's worth
// (the second argument, in KiB) at a time, with the command window hidden (0)
// or shown (1). Shown, every sequence is traced and after each tick the
// window follows the trace and paints, as the main window has it do; shown
// (2) refreshes the window after every tick, however many lines came.
void BM_Receive_ColourCommandWindow(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, 9);
    const size_t tick = static_cast<size_t>(state.range(0)) * 1024;
    const bool shown = state.range(1) != 0;
    CommandWindow window(term.Trace());
    if (shown) window.show();
    QCoreApplication::processEvents();
    const std::string text = ColourEscapeLines();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += tick) {
            term.Receive(bytes + at, std::min(tick, text.size() - at));
            if (state.range(1) == 2) window.Refresh();
            else if (window.isVisible()) window.Follow();
            QCoreApplication::processEvents();
        }
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// Text with a graphics command every third line: lines, plots, arcs, a fill
// of a small closed figure and clears, through the whole receive path.
void BM_Receive_GraphicsMix(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    std::string text;
    for (int l = 0; l < 2400; ++l) {
        for (int c = 0; c < 80; ++c) text.push_back(static_cast<char>(33 + (l * 7 + c) % 94));
        text += "\r\n";
        const int x = (l * 37) % 500, y = (l * 23) % 250;
        if (l % 3 != 0) continue;
        switch (l / 3 % 6) {
        case 0:
            text += "\x10L " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 60) + " 10\r\n";
            break;
        case 1: text += "\x10P " + std::to_string(x) + " " + std::to_string(y) + "\r\n"; break;
        case 2:
            text += "\x10"
                    "A " +
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 40) + " " +
                    std::to_string(y + 30) + " 0 270\r\n";
            break;
        case 3:
            text += "\x10I 255 255 0 1\r\x10M 300 100\r\x10"
                    "D 320 100\r\x10"
                    "D 320 120\r\x10"
                    "D 300 120\r\x10"
                    "D 300 100\r"
                    "\x10"
                    "F 310 110\r\n";
            break;
        case 4:
            text += "\x10"
                    "C 0 0 200 100\r\n";
            break;
        default: text += "\x10I " + std::to_string(l % 256) + " 128 255 1\r\n"; break;
        }
    }
    for (auto _ : state) {
        term.Receive(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        benchmark::DoNotOptimize(term.Layer().Bitmap().constBits());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The streams the end-to-end benchmarks flood with (0 plain, 1 colour, 2
// graphics, 3 drawing), 1 MiB of each through the whole receive path in the pump's
// pieces: what the GUI thread spends on the bytes alone, without repaints,
// however fast the pty happens to be.
void BM_Receive_Stream(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, 9);
    const std::string text = bench::Stream(static_cast<bench::Kind>(state.range(0)), size_t{1} << 20);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += Pump::kReceiveChunk)
            term.Receive(bytes + at, std::min(Pump::kReceiveChunk, text.size() - at));
        benchmark::DoNotOptimize(term.Layer().Bitmap().constBits());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.SetLabel(bench::KindName(static_cast<bench::Kind>(state.range(0))));
}

// One repaint's composition of the layer over the whole screen.
void BM_ComposeScreen(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    term.Layer().DrawLine(0, 0, 300, 200);
    const QSize size = term.Picture().PixelSize();
    QImage frame(size, QImage::Format_RGB32);
    const QImage& layer = term.Layer().Bitmap();
    for (auto _ : state) {
        for (int y = 0; y < size.height(); ++y)
            ComposeRow(term.Picture().ScanLine(y), reinterpret_cast<const QRgb*>(layer.constScanLine(y)),
                       reinterpret_cast<QRgb*>(frame.scanLine(y)), 0, size.width() - 1);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Shapes as the drawing stream sends them (random corners partly off the
// 640 x 288 layer, random bearings), drawn straight on the layer, so each
// figure is the cost of its pixels alone: every run reports its painted
// pixels as items, and the reporter below gives nanoseconds a pixel.
enum class ShapeKind { Line, Arc, WholeArc, QuarterArc };
struct Shape {
    int32_t x1, y1, x2, y2;
    float b1, b2;
};
std::vector<Shape> Shapes(ShapeKind kind, int n) {
    // The corners from one sequence and the bearings from another, so
    // every kind has the same rectangles.
    uint64_t seeds[2] = {0x9E3779B97F4A7C15u, 0x2545F4914F6CDD1Du};
    const auto draw = [&](int which, int m) {
        seeds[which] = seeds[which] * 6364136223846793005u + 1442695040888963407u;
        return static_cast<int>((seeds[which] >> 33) % static_cast<uint64_t>(m));
    };
    const auto next = [&](int m) { return draw(0, m); };
    const auto bearing = [&](int m) { return draw(1, m); };
    std::vector<Shape> shapes;
    for (int i = 0; i < n; ++i) {
        Shape s{next(760) - 60, next(400) - 56, next(760) - 60, next(400) - 56, 0, 0};
        if (kind == ShapeKind::Arc) {
            s.b1 = static_cast<float>(bearing(720) - 360);
            s.b2 = static_cast<float>(bearing(720) - 360);
        } else if (kind == ShapeKind::QuarterArc) {
            s.b1 = static_cast<float>(90 * bearing(4));
            s.b2 = s.b1 + 90;
        }
        shapes.push_back(s);
    }
    return shapes;
}
void DrawShape(GraphicsLayer& layer, ShapeKind kind, const Shape& s) {
    if (kind == ShapeKind::Line) layer.DrawLine(s.x1, s.y1, s.x2, s.y2);
    else layer.DrawArc(s.x1, s.y1, s.x2, s.y2, s.b1, s.b2);
}
// The pixels each shape paints, drawn alone on a black layer.
int64_t PaintedPixels(ShapeKind kind, const std::vector<Shape>& shapes) {
    GraphicsLayer layer;
    layer.Resize(QSize(640, 288));
    layer.DrawInk(255, 255, 255, 1);
    int64_t pixels = 0;
    for (const Shape& s : shapes) {
        layer.Clear();
        layer.TakeDirty();
        DrawShape(layer, kind, s);
        const QRect r = layer.TakeDirty();
        const QImage& image = layer.Bitmap();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) pixels += (image.pixel(x, y) & 0xFFFFFFu) != 0;
    }
    return pixels;
}
void BM_Shape(benchmark::State& state) {
    const auto kind = static_cast<ShapeKind>(state.range(0));
    const std::vector<Shape> shapes = Shapes(kind, 2000);
    const int64_t pixels = PaintedPixels(kind, shapes);
    GraphicsLayer layer;
    layer.Resize(QSize(640, 288));
    int ink = 0;
    for (auto _ : state) {
        for (const Shape& s : shapes) {
            layer.DrawInk(static_cast<uint8_t>(++ink), 200, 100, 1);
            DrawShape(layer, kind, s);
        }
        benchmark::DoNotOptimize(layer.Bitmap().constBits());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
    static const char* const names[] = {"lines", "arcs", "whole ellipses", "quarter arcs"};
    state.SetLabel(names[state.range(0)]);
}

// A fill of the whole 640 x 288 layer that has to look at its pixels (a dot
// of the last colour on it, so the layer is not known to be of one colour),
// against writing the layer's bytes with memset.
void BM_FillWholeLayer(benchmark::State& state) {
    GraphicsLayer layer;
    layer.Resize(QSize(640, 288));
    int ink = 0;
    for (auto _ : state) {
        layer.DrawInk(static_cast<uint8_t>(ink), 90, 40, 1);
        layer.DrawPlot(5, 5);
        layer.DrawInk(static_cast<uint8_t>(++ink), 90, 40, 1);
        layer.DrawFill(320, 144);
        benchmark::DoNotOptimize(layer.Bitmap().constBits());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 640 * 288);
}
void BM_MemsetLayer(benchmark::State& state) {
    GraphicsLayer layer;
    layer.Resize(QSize(640, 288));
    QImage& image = layer.Bitmap();
    int value = 0;
    for (auto _ : state) {
        std::memset(image.bits(), ++value & 0xFF, static_cast<size_t>(image.sizeInBytes()));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 640 * 288);
}
// A fill of the black between 30 random lines of the pen's colour, the
// layer put back before each fill: many runs of every length, most rows
// crossed by a line or two. Items are the pixels painted.
void BM_FillBetweenLines(benchmark::State& state) {
    GraphicsLayer layer;
    layer.Resize(QSize(640, 288));
    layer.DrawInk(200, 200, 0, 1);
    for (const Shape& s : Shapes(ShapeKind::Line, 30)) layer.DrawLine(s.x1, s.y1, s.x2, s.y2);
    const QImage before = layer.Bitmap().copy();
    int64_t pixels = 0;
    {
        layer.DrawFill(320, 144);
        const QImage& after = layer.Bitmap();
        for (int y = 0; y < 288; ++y)
            for (int x = 0; x < 640; ++x) pixels += after.pixel(x, y) != before.pixel(x, y);
    }
    for (auto _ : state) {
        state.PauseTiming();
        layer.Bitmap() = before.copy();
        layer.MarkDrawn(QRect(0, 0, 640, 288));
        state.ResumeTiming();
        layer.DrawFill(320, 144);
        benchmark::DoNotOptimize(layer.Bitmap().constBits());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
}

void BM_DisplayChar_Lines(benchmark::State& s) { RunOurs(s, false); }

// The same characters written over one row again and again (CR, no LF):
// the cost of drawing cells alone, without scrolling.
void BM_DisplayChar_Overwrite(benchmark::State& state) {
    SteadyTickClock clock;
    SilentBell bell;
    Terminal term(clock, bell, {}, static_cast<int>(state.range(0)));
    std::string text = Lines();
    for (char& c : text)
        if (c == '\n') c = '\r';
    for (auto _ : state) {
        for (const char c : text) term.ReceivePath().Output().DisplayChar(static_cast<uint8_t>(c));
        benchmark::DoNotOptimize(term.Picture().ScanLine(0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_DisplayChar_ColourLines(benchmark::State& s) { RunOurs(s, true); }
void BM_NaiveDrawText_Lines(benchmark::State& s) { RunNaive(s, false); }
void BM_NaiveDrawText_ColourLines(benchmark::State& s) { RunNaive(s, true); }

// The argument is the font size in points.
BENCHMARK(BM_DisplayChar_Lines)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayChar_Overwrite)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DisplayChar_ColourLines)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Receive_Lines)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Receive_ColourEscapes)
    ->ArgsProduct({{9, 14}, {0, 1}})
    ->ArgNames({"points", "traced"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Receive_LinesLogged)
    ->ArgsProduct({{9}, {0, 1}})
    ->ArgNames({"points", "logged"})
    ->Unit(benchmark::kMicrosecond);
// Wall time: the window paints in the event loop.
BENCHMARK(BM_Receive_ColourCommandWindow)
    ->ArgsProduct({{32, 256}, {0, 1, 2}})
    ->ArgNames({"tickKiB", "shown"})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
// Wall time, like the command window figures above.
BENCHMARK(BM_Receive_GraphicsMix)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Receive_Stream)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shape)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillWholeLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemsetLayer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FillBetweenLines)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComposeScreen)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveDrawText_Lines)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NaiveDrawText_ColourLines)->Arg(9)->Arg(14)->Unit(benchmark::kMicrosecond);

// The console's table, then each figure that has a goal, with the goal and
// whether it held.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    static constexpr double kColourGoal = 250.0;  // MiB/s
    static constexpr double kArcGoal = 2.0;       // times a line's cost a painted pixel
    static constexpr double kQuarterGoal = 0.35;  // of the whole ellipse's time
    static constexpr double kFillGoal = 10.0;     // times a memset of the layer
    // Coloured on a terminal only, as the library's own table is.
    GoalReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string name = run.benchmark_name();
            const auto items = run.counters.find("items_per_second");
            const double perItem = items != run.counters.end() && items->second.value > 0 ? 1e9 / items->second.value
                                                                                          : 0;
            const double perRun = run.GetAdjustedCPUTime() * 1e9 /
                                  benchmark::GetTimeUnitMultiplier(run.time_unit);  // ns
            const auto rate = run.counters.find("bytes_per_second");
            if (name == "BM_Receive_Stream/1" && rate != run.counters.end())
                colour_ = rate->second.value / (1024.0 * 1024.0);
            if (name == "BM_Shape/0") line_ = perItem;
            if (name == "BM_Shape/1") arc_ = perItem;
            if (name == "BM_Shape/2") whole_ = perItem, wholeTime_ = perRun;
            if (name == "BM_Shape/3") quarter_ = perItem, quarterTime_ = perRun;
            if (name == "BM_FillWholeLayer") fill_ = perRun;
            if (name == "BM_MemsetLayer") memset_ = perRun;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n");
        if (colour_ > 0)
            std::printf("colour stream through the receive path, in process: %.0f MiB/s (goal >= %.0f: %s)\n", colour_,
                        kColourGoal, Met(colour_ >= kColourGoal));
        if (line_ > 0 && arc_ > 0)
            std::printf("thin arc a painted pixel: %.2f ns, a thin line's %.2f ns: %.1f times (goal <= %.0f: %s); "
                        "a whole ellipse's %.2f ns (%.1f times)\n",
                        arc_, line_, arc_ / line_, kArcGoal, Met(arc_ <= kArcGoal * line_), whole_, whole_ / line_);
        if (wholeTime_ > 0 && quarterTime_ > 0)
            std::printf("quarter arcs: %.2f of the time of their whole ellipses, %.2f ns a kept pixel (goal <= %.2f, "
                        "a quarter's walk: %s)\n",
                        quarterTime_ / wholeTime_, quarter_, kQuarterGoal,
                        Met(quarterTime_ <= kQuarterGoal * wholeTime_));
        if (fill_ > 0 && memset_ > 0)
            std::printf("whole-layer fill: %.1f us, a memset of the layer %.1f us: %.1f times (goal <= %.0f: %s)\n",
                        fill_ / 1e3, memset_ / 1e3, fill_ / memset_, kFillGoal, Met(fill_ <= kFillGoal * memset_));
        using bench::Figure;
        using bench::RecordGoal;
        if (colour_ > 0)
            RecordGoal("receive-colour", "colour stream through the receive path, in process, MiB/s", Figure(colour_),
                       ">= " + Figure(kColourGoal), colour_ >= kColourGoal);
        if (line_ > 0 && arc_ > 0)
            RecordGoal("arc-pixel", "thin arc's cost a painted pixel over a thin line's, in process",
                       Figure(arc_ / line_, "x"), "<= " + Figure(kArcGoal, "x"), arc_ <= kArcGoal * line_);
        if (wholeTime_ > 0 && quarterTime_ > 0)
            RecordGoal("quarter-arc", "quarter arcs' time over their whole ellipses', in process",
                       Figure(quarterTime_ / wholeTime_), "<= " + Figure(kQuarterGoal),
                       quarterTime_ <= kQuarterGoal * wholeTime_);
        if (fill_ > 0 && memset_ > 0)
            RecordGoal("fill-layer", "whole-layer fill over a memset of the layer, in process",
                       Figure(fill_ / memset_, "x"), "<= " + Figure(kFillGoal, "x"), fill_ <= kFillGoal * memset_);
    }

private:
    static const char* Met(bool met) { return met ? "met" : "MISSED"; }
    double colour_ = 0, line_ = 0, arc_ = 0, whole_ = 0, quarter_ = 0, wholeTime_ = 0, quarterTime_ = 0, fill_ = 0,
           memset_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the program's main does: the logged stream's log fails its write
    // at a file-size limit instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Widgets, for the command window.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
