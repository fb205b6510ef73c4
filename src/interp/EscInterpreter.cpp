#include "interp/EscInterpreter.h"

#include <algorithm>
#include <cstdint>

#include "screen/Screen.h"
#include "base/Bytes.h"
#include "interp/TraceSink.h"

namespace velmora {

void EscInterpreter::Reset() {
    inEscape_ = false;
    escText_.clear();
    savedCol_ = savedRow_ = -1;
    regionTop_ = kNoTop;
    regionBottom_ = kNoBottom;
}

namespace {

constexpr int64_t kMaxParam = 2147483647;

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// What a CSI sequence collects between "[" and its final character.
constexpr bool IsParameter(uint8_t c) { return IsDigit(static_cast<char>(c)) || c == ';'; }

// Calls f(value) for each ";"-separated parameter of an all-digit text, an
// empty parameter being 0. False, having stopped, when one does not fit a
// signed 32-bit number or the text holds anything but digits and ";".
template <typename F>
bool ForEachParam(std::string_view text, F&& f) {
    int64_t value = 0;
    for (const char c : text) {
        if (c == ';') {
            f(static_cast<int32_t>(value));
            value = 0;
        } else if (IsDigit(c)) {
            value = value * 10 + (c - '0');
            if (value > kMaxParam) return false;
        } else {
            return false;
        }
    }
    f(static_cast<int32_t>(value));
    return true;
}

int32_t Clamp(int64_t v, int lo, int hi) { return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi)); }

}  // namespace

int32_t EscInterpreter::CountParams(std::string_view text) {
    if (text.empty()) return 0;
    int64_t semicolons = 0;
    for (const char c : text) {
        if (c == ';') ++semicolons;
        else if (!IsDigit(c)) return -1;
    }
    // Only a sequence of gigabytes gets here; it counts as "very many".
    return static_cast<int32_t>(std::min<int64_t>(semicolons + 1, INT32_MAX));
}

bool EscInterpreter::GetParam(std::string_view text, int32_t n, int32_t& value) {
    // The n-th field between semicolons; a field that is not there is 0.
    size_t start = 0;
    for (int32_t i = 1; i < n; ++i) {
        const size_t semi = text.find(';', start);
        if (semi == std::string_view::npos) {
            value = 0;
            return true;
        }
        start = semi + 1;
    }
    // The field read as one count: digits only, empty is 0.
    return ParseCount(text.substr(start, text.find(';', start) - start), value);
}

bool EscInterpreter::ParseCount(std::string_view text, int32_t& value) {
    value = 0;
    int64_t v = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
        v = v * 10 + (c - '0');
        if (v > kMaxParam) return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

int EscInterpreter::TopMargin() const {
    const int top = std::max(1, regionTop_), bottom = std::min(Screen::Rows, regionBottom_);
    return top <= bottom ? top : 1;
}

int EscInterpreter::BottomMargin() const {
    const int top = std::max(1, regionTop_), bottom = std::min(Screen::Rows, regionBottom_);
    return top <= bottom ? bottom : Screen::Rows;
}

std::string_view EscInterpreter::EscFilter(uint8_t ch) {
    if (ch == ESC) inEscape_ = true;
    if (!inEscape_) {
        single_ = static_cast<char>(ch);
        return {&single_, 1};
    }
    escText_.push_back(static_cast<char>(ch));
    if (escText_.size() == 1) return {};
    if (escText_[1] == '[') {
        // A CSI sequence collects digits and ";" until its final character.
        if (escText_.size() == 2 || IsParameter(ch)) {
            return escText_.size() >= kMaxSequence ? EscFail(escText_) : std::string_view();
        }
        return Csi(escText_);
    }
    return TwoChar(escText_);
}

std::string_view EscInterpreter::WholeSequence(std::span<const uint8_t> bytes, size_t& taken) {
    taken = 0;
    if (inEscape_ || bytes.size() < 2 || bytes[0] != ESC) return {};
    size_t end = 2;
    if (bytes[1] == '[') {
        // EscFilter fails a sequence once a parameter byte brings it to
        // kMaxSequence; such a one is left to it.
        while (end < bytes.size() && end < kMaxSequence && IsParameter(bytes[end])) ++end;
        if (end >= bytes.size() || end >= kMaxSequence) return {};
        ++end;
    }
    taken = end;
    // Worked on where it lies: nothing is copied, and the trace, when it
    // keeps a line at all, takes its text from these bytes too.
    const std::string_view seq = AsText(bytes.first(end));
    if (bytes[1] != '[') return TwoChar(seq);
    // Colour changes outnumber every other sequence in what a board sends:
    // they go straight to the pen, past the dispatch of the rest.
    if (seq.back() == 'm') return Attributes(SgrParams(seq)) ? EscPass(seq) : EscFail(seq);
    return Csi(seq);
}

std::string_view EscInterpreter::EscPass(std::string_view seq) {
    trace_.TraceLine(TraceSink::kPassEsc, seq.substr(1));
    escText_.clear();
    inEscape_ = false;
    return {};
}

std::string_view EscInterpreter::EscFail(std::string_view seq) {
    trace_.TraceLine(TraceSink::kFailEsc, seq.substr(1));
    inEscape_ = false;
    // A whole sequence goes on from the caller's bytes; one collected a byte
    // at a time from what was collected, kept until the next call.
    if (seq.data() != escText_.data()) return seq;
    out_.swap(escText_);
    escText_.clear();
    return out_;
}

std::string_view EscInterpreter::Csi(std::string_view seq) {
    Screen& s = screen_;
    const auto final = static_cast<uint8_t>(seq.back());
    const std::string_view params = seq.substr(2, seq.size() - 3);
    switch (final) {
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
        int32_t n = 0;
        if (!ParseCount(params, n)) return EscFail(seq);
        const int64_t count = n == 0 ? 1 : n;
        // Limited to the screen before the move, in 64 bits: no count of any
        // size goes past an edge or overflows.
        if (final == 'A') s.MoveCursor(-1, Clamp(int64_t{s.Row()} - count, 1, Screen::Rows));
        if (final == 'B') s.MoveCursor(-1, Clamp(int64_t{s.Row()} + count, 1, Screen::Rows));
        if (final == 'C') s.MoveCursor(Clamp(int64_t{s.Col()} + count, 1, Screen::Cols), -1);
        if (final == 'D') s.MoveCursor(Clamp(int64_t{s.Col()} - count, 1, Screen::Cols), -1);
        return EscPass(seq);
    }
    case 'H':
    case 'f': {
        const int32_t k = CountParams(params);
        if (k == 0) {
            s.MoveCursor(1, 1);
            return EscPass(seq);
        }
        int32_t row = 0, col = 0;
        if (k != 2 || !GetParam(params, 1, row) || !GetParam(params, 2, col)) return EscFail(seq);
        s.MoveCursor(col == 0 ? 1 : col, row == 0 ? 1 : row);
        return EscPass(seq);
    }
    case 'J':
    case 'K': {
        int32_t n = 0;
        if (!ParseCount(params, n) || n > 2) return EscFail(seq);
        const int col = s.Col(), row = s.Row();
        if (final == 'J') {
            if (n == 0) {
                s.EraseBlock(col, row, Screen::Cols, row);
                if (row != Screen::Rows) s.EraseBlock(1, row + 1, Screen::Cols, Screen::Rows);
            } else if (n == 1) {
                if (row != 1) s.EraseBlock(1, 1, Screen::Cols, row - 1);
                s.EraseBlock(1, row, col, row);
            } else {
                s.EraseBlock(1, 1, Screen::Cols, Screen::Rows);
                s.MoveCursor(1, 1);
            }
        } else {
            if (n == 0) s.EraseBlock(col, row, Screen::Cols, row);
            if (n == 1) s.EraseBlock(1, row, col, row);
            if (n == 2) s.EraseBlock(1, row, Screen::Cols, row);
        }
        return EscPass(seq);
    }
    case 'm': return Attributes(SgrParams(seq)) ? EscPass(seq) : EscFail(seq);
    case 'r': {
        const int32_t k = CountParams(params);
        if (k == 0) {
            regionTop_ = kNoTop;
            regionBottom_ = kNoBottom;
            return EscPass(seq);
        }
        int32_t t = 0, b = 0;
        if (k != 2 || !GetParam(params, 1, t) || !GetParam(params, 2, b)) return EscFail(seq);
        regionTop_ = t < b && t >= 1 ? t : kNoTop;
        regionBottom_ = t < b && b <= Screen::Rows ? b : kNoBottom;
        return EscPass(seq);
    }
    default: return EscFail(seq);
    }
}

bool EscInterpreter::Attributes(std::string_view params) {
    // Worked out on a copy: a failing sequence leaves the pen as it was.
    TextPen pen = screen_.Pen();
    const bool understood = ForEachParam(params, [&pen](int32_t v) {
        if (v == 0) {
            pen = TextPen{};
        } else if (v == 1) {
            pen.style |= kBold;
        } else if (v == 2) {
            pen.faint = true;
        } else if (v == 4) {
            pen.style |= kUnderline;
        } else if (v == 7) {
            pen.inverse = true;
        } else if (v >= 30 && v <= 37) {
            pen.fore = v - 30;
        } else if (v >= 40 && v <= 47) {
            pen.back = v - 40;
        }
    });
    if (understood) screen_.SetPen(pen);
    return understood;
}

void EscInterpreter::Index() { screen_.Index(TopMargin(), BottomMargin()); }

void EscInterpreter::ReverseIndex() { screen_.ReverseIndex(TopMargin(), BottomMargin()); }

std::string_view EscInterpreter::TwoChar(std::string_view seq) {
    Screen& s = screen_;
    const auto second = static_cast<uint8_t>(seq[1]);
    switch (second) {
    case '7':
        savedCol_ = s.Col();
        savedRow_ = s.Row();
        return EscPass(seq);
    case '8':
        if (savedCol_ > 0 && savedRow_ > 0) s.MoveCursor(savedCol_, savedRow_);
        return EscPass(seq);
    case 'D': Index(); return EscPass(seq);
    case 'E':
        Index();
        s.CarriageReturn();
        return EscPass(seq);
    case 'M': ReverseIndex(); return EscPass(seq);
    default: return EscFail(seq);
    }
}

}  // namespace velmora
