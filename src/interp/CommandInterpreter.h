#pragma once
// The graphics command interpreter: command lines framed between DLE and CR
// in the device's output draw on the graphics layer. A command carried out
// leaves nothing on the screen; one that cannot be carried out is handed on
// whole as text. Each one is traced for the command window.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

class GraphicsLayer;
class PortWriter;
class TraceSink;

class CommandInterpreter {
public:
    static constexpr uint8_t DLE = 16, CR = 13, LF = 10;
    // A command that reaches this length without its CR fails, so that a
    // stray DLE cannot swallow the device's output for ever.
    static constexpr size_t kMaxCommand = 4096;
    static constexpr int kMaxParams = 6;

    // The size query's reply goes to `port` at once, ahead of what waits.
    CommandInterpreter(GraphicsLayer& layer, TraceSink& trace, PortWriter& port)
        : layer_(layer), trace_(trace), port_(port) {}

    // Takes one character from the escape interpreter; returns what goes on
    // to the screen. The view is valid until the next call.
    std::string_view CommandFilter(uint8_t ch);

    // The middle of a command: takes the leading bytes of `bytes` that
    // CommandFilter would only collect, one after the other, and returns how
    // many it took. It stops at a CR, at an LF that is to be swallowed and
    // where the command would grow to its limit, and takes nothing while no
    // command is being collected; the byte it stopped at goes through
    // CommandFilter.
    size_t Collect(std::span<const uint8_t> bytes);

    // A parameter as the device writes it: a decimal number, fraction and
    // exponent allowed (full stop as the decimal point, whatever the
    // locale), truncated toward zero to 64 bits and kept to its low 32.
    // False when the token is not such a number or lies beyond 64 bits.
    static bool ParseParam(std::string_view token, int32_t& value);

    // Whether a byte other than DLE passes straight through: no command is
    // being collected and no LF is to be skipped.
    bool Idle() const { return !inCommand_ && !skipLF_; }
    // Back to the start: no command, no LF to skip.
    void Reset();

    bool InCommand() const { return inCommand_; }
    size_t CollectedSize() const { return commandText_.size(); }
    // Whether an LF right after the last command is swallowed.
    bool SkippingLF() const { return skipLF_; }
    void SetSkipLF(bool skip) { skipLF_ = skip; }

private:
    std::string_view Interpret();
    std::string_view CommandPass();
    std::string_view CommandFail();
    std::string_view TracedText() const;

    GraphicsLayer& layer_;
    TraceSink& trace_;
    PortWriter& port_;
    bool inCommand_ = false;
    std::string commandText_;
    bool skipLF_ = false;
    char single_ = 0;
    std::string out_;
};

}  // namespace velmora
