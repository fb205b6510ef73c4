#pragma once
// The graphics command interpreter: command lines framed between DLE and CR
// in the device's output draw on the graphics layer. A command carried out
// leaves nothing on the screen; one that cannot be carried out is handed on
// whole as text. Each one is traced for the command window.

#include <cstdint>
#include <string>
#include <string_view>

#include "line/OutgoingText.h"

namespace velmora {

class CommandTrace;
class GraphicsLayer;
class SerialPort;

class CommandInterpreter {
public:
    static constexpr uint8_t DLE = 16, CR = 13, LF = 10;
    // A command that reaches this length without its CR fails, so that a
    // stray DLE cannot swallow the device's output for ever.
    static constexpr size_t kMaxCommand = 4096;
    static constexpr int kMaxParams = 6;

    // `txText` is the outgoing text of the pump: the size query's reply goes
    // out ahead of it.
    CommandInterpreter(GraphicsLayer& layer, CommandTrace& trace, SerialPort& port, OutgoingText& txText)
        : layer_(layer), trace_(trace), port_(port), txText_(txText) {}

    // Takes one character from the escape interpreter; returns what goes on
    // to the screen. The view is valid until the next call.
    std::string_view CommandFilter(uint8_t ch);

    // A parameter as the device writes it: a decimal number, fraction and
    // exponent allowed (full stop as the decimal point, whatever the
    // locale), truncated toward zero to 64 bits and kept to its low 32.
    // False when the token is not such a number or lies beyond 64 bits.
    static bool ParseParam(std::string_view token, int32_t& value);

    bool InCommand = false;
    std::string CommandText;
    bool SkipLF = false;

private:
    std::string_view Interpret();
    std::string_view CommandPass();
    std::string_view CommandFail();
    std::string_view TracedText() const;

    GraphicsLayer& layer_;
    CommandTrace& trace_;
    SerialPort& port_;
    OutgoingText& txText_;
    char single_ = 0;
    std::string out_;
};

}  // namespace velmora
