#pragma once
// The receive path as the fuzzers and their regression test drive it: one
// terminal for the whole run, put back to its start before each input so
// that a finding replays from its file alone.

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

inline Terminal& SharedTerminal() {
    static SteadyTickClock clock;
    static SilentBell bell;
    static Terminal* term = [] {
        if (QGuiApplication::instance() == nullptr) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "fuzz";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
        return new Terminal(clock, bell, [](const std::string&) {});
    }();
    return *term;
}

// Feeds the bytes and checks what must hold whatever they were.
inline void Feed(const uint8_t* data, size_t size) {
    Terminal& t = SharedTerminal();
    t.Reset();
    t.trace.Visible = true;
    t.Receive(data, size);
    const Screen& s = t.screen;
    const bool sane = s.Col() >= 1 && s.Col() <= Screen::PendingWrapCol && s.Row() >= 1 && s.Row() <= Screen::Rows &&
                      s.Pen().fore >= 0 && s.Pen().fore <= 7 && s.Pen().back >= 0 && s.Pen().back <= 7 &&
                      t.Commands().CollectedSize() < CommandInterpreter::kMaxCommand &&
                      t.overlay.Bitmap().size() == s.PixelSize() &&
                      t.trace.LineCount() <= static_cast<size_t>(CommandTrace::kLineCap);
    if (!sane) std::abort();
}

}  // namespace velmora::fuzz
