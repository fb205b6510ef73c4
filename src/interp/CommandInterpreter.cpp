#include "interp/CommandInterpreter.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "graphics/GraphicsLayer.h"
#include "interp/PortWriter.h"
#include "base/Bytes.h"
#include "interp/TraceSink.h"

namespace velmora {

void CommandInterpreter::Reset() {
    inCommand_ = false;
    commandText_.clear();
    skipLF_ = false;
}

namespace {

constexpr bool IsSeparator(uint8_t c) { return c <= 32 || c == ',' || c == ';'; }

// The same as a table, one look a character while a command is split.
constexpr auto kSeparators = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<size_t>(c)] = IsSeparator(static_cast<uint8_t>(c));
    return table;
}();
bool Separates(char c) { return kSeparators[static_cast<uint8_t>(c)]; }

// The "C" locale for number conversion: a board's output must not change
// meaning with the language settings of the PC.
locale_t NumericLocale() {
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

struct Command {
    char letter;
    std::string_view longForm;  // empty: the letter alone
    int params;
};

constexpr Command kCommands[] = {
    {'C', "CLEAR", 4}, {'I', "INK", 4},    {'L', "LINE", 4},   {'P', "PLOT", 2},   {'A', "ARC", 6},
    {'F', "FILL", 2},  {'M', "MOVETO", 2}, {'D', "DRAWTO", 2}, {'S', "SCROLL", 6}, {'?', {}, 0},
};

// The longest word that can name a command: a longer one names none.
constexpr size_t kLongestWord = [] {
    size_t most = 1;
    for (const Command& c : kCommands) most = std::max(most, c.longForm.size());
    return most;
}();

// A decimal number and nothing else: a sign, digits, a fraction, an
// exponent. The conversion below would also take hexadecimal ("0x10",
// "0x1p3"), infinities and NaNs, none of which a board writes as a number.
bool IsDecimalNumber(std::string_view t) {
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

}  // namespace

bool CommandInterpreter::ParseParam(std::string_view token, int32_t& value) {
    // Whole numbers of up to 18 digits, nearly every parameter a board
    // sends, are read directly, in one pass: the conversion below gives them
    // the same value, exactly, at many times the cost.
    if (!token.empty()) {
        const bool sign = token[0] == '-' || token[0] == '+';
        const size_t from = sign ? 1 : 0;
        if (token.size() > from && token.size() - from <= 18) {
            int64_t n = 0;
            size_t i = from;
            for (; i < token.size(); ++i) {
                const auto d = static_cast<unsigned>(static_cast<uint8_t>(token[i])) - unsigned{'0'};
                if (d > 9) break;
                n = n * 10 + static_cast<int64_t>(d);
            }
            if (i == token.size()) {
                if (token[0] == '-') n = -n;
                value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n)));
                return true;
            }
        }
    }
    if (!IsDecimalNumber(token)) return false;
    const std::string text(token);
    char* end = nullptr;
    // Long double holds every 64-bit integer exactly, so a count near the
    // ends of the 64-bit range keeps its low bits and its range test.
    const long double d = strtold_l(text.c_str(), &end, NumericLocale());
    if (end != text.c_str() + text.size() || !std::isfinite(d)) return false;
    const long double t = std::trunc(d);
    // Within the signed 64-bit range: -2^63 <= t < 2^63.
    if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t))));
    return true;
}

std::string_view CommandInterpreter::CommandFilter(uint8_t ch) {
    if (skipLF_ && ch == LF) {
        skipLF_ = false;
        return {};
    }
    if (ch == DLE) inCommand_ = true;
    if (!inCommand_) {
        single_ = static_cast<char>(ch);
        return {&single_, 1};
    }
    commandText_.push_back(static_cast<char>(ch));
    if (ch == CR) return Interpret();
    if (commandText_.size() >= kMaxCommand) return CommandFail();
    return {};
}

size_t CommandInterpreter::Collect(std::span<const uint8_t> bytes) {
    if (!inCommand_ || commandText_.size() + 1 >= kMaxCommand) return 0;
    // The byte that would reach the limit ends the command there: it is
    // left for CommandFilter, like the CR and a swallowed LF.
    const size_t room = kMaxCommand - 1 - commandText_.size();
    size_t n = 0;
    const size_t most = std::min(bytes.size(), room);
    while (n < most) {
        const uint8_t c = bytes[n];
        if (c == CR || (c == LF && skipLF_)) break;
        ++n;
    }
    commandText_.append(AsText(bytes.first(n)));
    return n;
}

std::string_view CommandInterpreter::TracedText() const {
    // Without the DLE, and without the CR that ends a complete command.
    std::string_view t = std::string_view(commandText_).substr(1);
    if (!t.empty() && static_cast<uint8_t>(t.back()) == CR) t.remove_suffix(1);
    return t;
}

std::string_view CommandInterpreter::CommandPass() {
    trace_.TraceLine(TraceSink::kPassDle, TracedText());
    commandText_.clear();
    inCommand_ = false;
    skipLF_ = true;
    return {};
}

std::string_view CommandInterpreter::CommandFail() {
    trace_.TraceLine(TraceSink::kFailDle, TracedText());
    out_.swap(commandText_);
    commandText_.clear();
    inCommand_ = false;
    return out_;
}

std::string_view CommandInterpreter::Interpret() {
    // Tokens: the runs of characters that are not separators; the word and
    // as many parameters as any command takes, no more.
    // Where each starts and ends, left uninitialised: only the first `count`
    // are read, and clearing them would cost more than splitting the command.
    struct Token {
        const char* begin;
        const char* end;
    };
    Token found[kMaxParams + 1];
    size_t count = 0;
    const char* at = commandText_.data();
    const char* const end = at + commandText_.size();
    while (at < end && count <= kMaxParams) {
        while (at < end && Separates(*at)) ++at;
        const char* const start = at;
        while (at < end && !Separates(*at)) ++at;
        if (at > start) found[count++] = {start, at};
    }
    const auto token = [&](size_t k) {
        return std::string_view(found[k].begin, static_cast<size_t>(found[k].end - found[k].begin));
    };
    if (count == 0) return CommandFail();

    // The word in capitals; none longer than the longest long form matches.
    const std::string_view raw = token(0);
    char upper[kLongestWord];
    if (raw.size() > sizeof upper) return CommandFail();
    for (size_t k = 0; k < raw.size(); ++k) {
        const char c = raw[k];
        upper[k] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view word(upper, raw.size());
    const Command* command = nullptr;
    for (const Command& c : kCommands) {
        if ((word.size() == 1 && word[0] == c.letter) || (!c.longForm.empty() && word == c.longForm)) command = &c;
    }
    if (command == nullptr) return CommandFail();

    int32_t p[kMaxParams] = {};
    if (static_cast<int>(count) - 1 < command->params) return CommandFail();
    for (int k = 0; k < command->params; ++k) {
        if (!ParseParam(token(static_cast<size_t>(k) + 1), p[k])) return CommandFail();
    }

    GraphicsLayer& g = layer_;
    switch (command->letter) {
    case 'C': g.DrawClear(p[0], p[1], p[2], p[3]); break;
    case 'I':
        g.DrawInk(static_cast<uint8_t>(p[0]), static_cast<uint8_t>(p[1]), static_cast<uint8_t>(p[2]), p[3]);
        break;
    case 'L': g.DrawLine(p[0], p[1], p[2], p[3]); break;
    case 'P': g.DrawPlot(p[0], p[1]); break;
    case 'A': g.DrawArc(p[0], p[1], p[2], p[3], static_cast<float>(p[4]), static_cast<float>(p[5])); break;
    case 'F': g.DrawFill(p[0], p[1]); break;
    case 'M': g.DrawMoveTo(p[0], p[1]); break;
    case 'D': g.DrawLineTo(p[0], p[1]); break;
    case 'S': g.DrawScroll(p[0], p[1], p[2], p[3], p[4], p[5]); break;
    case '?': {
        // Written at once, so the answer goes out ahead of whatever waits.
        port_.WriteNow(std::to_string(g.DrawWidth()) + ", " + std::to_string(g.DrawHeight()) + "\r");
        break;
    }
    default: break;
    }
    return CommandPass();
}

}  // namespace velmora
