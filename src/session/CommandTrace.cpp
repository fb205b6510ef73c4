#include "session/CommandTrace.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

void CommandTrace::TraceLine(std::string_view tag, std::string_view text) {
    if (!Visible) return;
    ++TraceCount;
    std::string line;
    if (TraceCount > kLineCap && !lines_.empty()) {
        // The dropped line's storage carries the new one, so a flood of
        // traced sequences costs no allocation per line.
        line = std::move(lines_.front());
        line.clear();
        lines_.pop_front();
        ++removed_;
    }
    // "%.6d  " of the wrapped count, which always has six digits or fewer.
    char number[8] = {'0', '0', '0', '0', '0', '0', ' ', ' '};
    auto n = static_cast<uint32_t>(TraceCount % kNumberWrap);
    for (int i = 5; n > 0; n /= 10, --i) number[i] = static_cast<char>('0' + n % 10);
    const bool cut = text.size() > kMaxText;
    line.reserve(sizeof number + tag.size() + std::min(text.size(), kMaxText) + 32);
    line.append(number, sizeof number).append(tag).append(text.substr(0, kMaxText));
    if (cut) line.append(" ... (" + std::to_string(text.size()) + " bytes)");
    lines_.push_back(std::move(line));
    ++added_;
    numberedRevision_ = ++revision_;
}

void CommandTrace::TraceSeparator() {
    lines_.emplace_back(kSeparator);
    ++added_;
    ++revision_;
}

std::string VisibleTraceText(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (const char c : line) {
        const auto b = static_cast<uint8_t>(c);
        if (b >= 32) {
            out.push_back(c);
            continue;
        }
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
    return out;
}

}  // namespace velmora
