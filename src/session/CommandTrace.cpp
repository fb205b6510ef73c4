#include "session/CommandTrace.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

CommandTrace::Slot& CommandTrace::PushBack() {
    if (count_ == slots_.size()) {
        // Full (only separators make it grow past the cap): the lines made
        // to start at the front again, with room behind them.
        std::rotate(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_), slots_.end());
        head_ = 0;
        slots_.resize(std::max<size_t>(16, 2 * slots_.size()));
    }
    const size_t at = head_ + count_;
    ++count_;
    ++added_;
    return slots_[at < slots_.size() ? at : at - slots_.size()];
}

void CommandTrace::TraceLine(std::string_view tag, std::string_view text) {
    if (!Visible) return;
    ++TraceCount;
    if (TraceCount > kLineCap && count_ > 0) {
        // The oldest line goes; with the ring full, its slot is the one the
        // new line takes, string storage and all, so a flood of traced
        // sequences costs no allocation per line.
        head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
        --count_;
        ++removed_;
    }
    Slot& slot = PushBack();
    slot.number = TraceCount;
    slot.textSize = text.size();
    slot.body.assign(tag);
    slot.body.append(text.data(), std::min(text.size(), kMaxText));
    numberedRevision_ = ++revision_;
}

void CommandTrace::TraceSeparator() {
    Slot& slot = PushBack();
    slot.number = kSeparatorNumber;
    slot.textSize = 0;
    slot.body.clear();
    ++revision_;
}

void CommandTrace::AppendNumber(int64_t number, std::string& out) {
    // "%.6d  " of the wrapped count, which always has six digits or fewer.
    char digits[8] = {'0', '0', '0', '0', '0', '0', ' ', ' '};
    auto n = static_cast<uint32_t>(number % kNumberWrap);
    for (int i = 5; n > 0; n /= 10, --i) digits[i] = static_cast<char>('0' + n % 10);
    out.append(digits, sizeof digits);
}

std::string CommandTrace::Line(size_t i) const {
    const Slot& s = At(i);
    if (s.number == kSeparatorNumber) return std::string(kSeparator);
    std::string out;
    out.reserve(8 + s.body.size() + (s.textSize > kMaxText ? 32 : 0));
    AppendNumber(s.number, out);
    out += s.body;
    if (s.textSize > kMaxText) out += " ... (" + std::to_string(s.textSize) + " bytes)";
    return out;
}

void CommandTrace::AppendVisibleLine(size_t i, std::string& out) const {
    const Slot& s = At(i);
    if (s.number == kSeparatorNumber) {
        out += kSeparator;
        return;
    }
    AppendNumber(s.number, out);
    AppendVisibleTraceText(s.body, out);
    if (s.textSize > kMaxText) out += " ... (" + std::to_string(s.textSize) + " bytes)";
}

void AppendVisibleTraceText(std::string_view line, std::string& out) {
    size_t from = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<uint8_t>(line[i]);
        if (b >= 32) continue;
        // The printable run before this byte in one piece.
        out.append(line.data() + from, i - from);
        from = i + 1;
        switch (b) {
        case 27: out += "<ESC>"; break;
        case 13: out += "<CR>"; break;
        case 10: out += "<LF>"; break;
        case 9: out += "<TAB>"; break;
        case 16: out += "<DLE>"; break;
        default: {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<x%02X>", b);
            out += hex;
        }
        }
    }
    out.append(line.data() + from, line.size() - from);
}

std::string VisibleTraceText(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    AppendVisibleTraceText(line, out);
    return out;
}

}  // namespace velmora
