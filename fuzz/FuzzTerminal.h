#pragma once
// The receive path as the fuzzers and their regression test drive it: one
// terminal for the whole run, put back to its start before each input so
// that a finding replays from its file alone.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

#include "base/Bell.h"
#include "base/Clock.h"
#include "base/SteadyTickClock.h"
#include "session/Terminal.h"

namespace velmora::fuzz {

class SilentBell final : public Bell {
public:
    void Beep(int, int) override {}
};

// Fonts and images need an application; the tests that replay findings
// have one already.
inline void EnsureApplication() {
    if (QGuiApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

// Where a target's files go: a folder in memory (a tmpfs) where the system
// has one, so that a log opened, written and closed for every input costs
// no disk; else the usual temporary folder. The files are real all the same.
inline QString TempFolderTemplate(const char* target) {
    const QString shm = QStringLiteral("/dev/shm");
    const QFileInfo info(shm);
    const QString base = info.isDir() && info.isWritable() ? shm : QDir::tempPath();
    return base + "/velmora-" + target + "-fuzz-XXXXXX";
}

inline Terminal& SharedTerminal() {
    static SteadyTickClock clock;
    static SilentBell bell;
    static Terminal* term = [] {
        EnsureApplication();
        return new Terminal(clock, bell, [](const std::string&) {});
    }();
    return *term;
}

// What must hold after any bytes at all.
inline bool Sane(const Terminal& t) {
    const Screen& s = t.Screen();
    return s.Col() >= 1 && s.Col() <= Screen::kPendingWrapCol && s.Row() >= 1 && s.Row() <= Screen::Rows &&
           s.Pen().fore >= 0 && s.Pen().fore <= 7 && s.Pen().back >= 0 && s.Pen().back <= 7 &&
           t.ReceivePath().Commands().CollectedSize() < CommandInterpreter::kMaxCommand &&
           t.Layer().Bitmap().size() == t.Picture().DevicePixelSize() &&
           t.Trace().LineCount() <= static_cast<size_t>(TraceLog::kLineCap) &&
           t.Outgoing().Size() <= OutgoingText::kMaxBytes;
}

// Feeds the bytes and checks what must hold whatever they were.
inline void Feed(const uint8_t* data, size_t size) {
    Terminal& t = SharedTerminal();
    t.Reset();
    t.Trace().SetVisible(true);
    t.Receive(data, size);
    if (!Sane(t)) std::abort();
}

}  // namespace velmora::fuzz

// A target's entry: libFuzzer's in the fuzz build, a function of its own
// name where the tests replay the seeds and past findings of every target.
#if defined(VELMORA_FUZZ_REPLAY)
#define VELMORA_FUZZ_ENTRY(name) int velmora::fuzz::name##Input(const uint8_t* data, size_t size)
namespace velmora::fuzz {
int ConnectInput(const uint8_t* data, size_t size);
int LoggedInput(const uint8_t* data, size_t size);
int PumpInput(const uint8_t* data, size_t size);
}  // namespace velmora::fuzz
#else
#define VELMORA_FUZZ_ENTRY(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
