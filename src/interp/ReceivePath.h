#pragma once
// The receive path: every byte the device sends goes through the escape
// interpreter, then the graphics command interpreter, then character output,
// in that order. This class owns the three stages and the fast paths that
// let plain text and whole sequences skip the byte-at-a-time walk; only it
// asks the interpreters what they are in the middle of.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/Receiver.h"
#include "interp/CharOutput.h"
#include "interp/CommandInterpreter.h"
#include "interp/EscInterpreter.h"

namespace velmora {

class Bell;
class GraphicsLayer;
class PortWriter;
class Screen;
class ShownTextLog;
class TraceSink;

class ReceivePath final : public Receiver {
public:
    // A graphics command can cost far more than its bytes (a fill or a clear
    // of the whole layer takes most of a millisecond), so a piece ends after
    // this many of them: the pump looks at its clock every few commands.
    static constexpr size_t kCommandsPerPiece = 2;

    // Text goes to `screen`, graphics to `layer`, every sequence and command
    // to `trace`; answers go to `port`, what is shown as text to `log`.
    ReceivePath(Screen& screen, GraphicsLayer& layer, TraceSink& trace, PortWriter& port, Bell& bell, ShownTextLog& log)
        : output_(screen, port, bell, log), esc_(screen, trace), cmd_(layer, trace, port) {}

    // Received bytes, in order. Plain text that neither interpreter would
    // hold back goes to the screen in runs.
    void Receive(std::span<const uint8_t> bytes) override;
    // Up to the start of the command after the first kCommandsPerPiece, so
    // that a piece holds the last command it starts whole whenever it can.
    size_t PieceEnd(std::span<const uint8_t> bytes) const override;

    // A character typed while no port is open: shown as it is, without
    // interpreting it.
    void ShowTyped(uint8_t key) { output_.DisplayChar(key); }

    // No sequence and no command half collected; no saved cursor, no scroll
    // region.
    void Reset() {
        esc_.Reset();
        cmd_.Reset();
    }

    // The stages themselves, for the tests and the fuzzers, which drive and
    // look at them one by one.
    const EscInterpreter& Escapes() const { return esc_; }
    EscInterpreter& Escapes() { return esc_; }
    const CommandInterpreter& Commands() const { return cmd_; }
    CommandInterpreter& Commands() { return cmd_; }
    CharOutput& Output() { return output_; }

private:
    // Takes bytes from `at` on while both interpreters are idle; returns
    // where one of them has to look at a byte alone (or `end`).
    const uint8_t* WhileIdle(const uint8_t* at, const uint8_t* end);
    // What the escape interpreter handed on, through the later stages.
    void Pass(std::string_view passed);

    CharOutput output_;
    EscInterpreter esc_;
    CommandInterpreter cmd_;
};

}  // namespace velmora
