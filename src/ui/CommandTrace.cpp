/*
 * Records numbered trace lines and separators for display, and spells out control bytes as
 * readable text. Running totals of added and removed lines, with a revision raised on each
 * addition, let a viewer fetch only what changed.
 */
#include "ui/CommandTrace.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

void CommandTrace::TraceLine(std::string_view tag, std::string_view text) {
    if (!Visible) return;
    ++TraceCount;
    // Past the cap, each numbered line pushes out the oldest entry.
    if (TraceCount > kLineCap && !lines_.empty()) {
        lines_.pop_front();
        ++removed_;
    }
    char number[16];
    // Zero-padded to six digits: 42 gives "000042  ".
    std::snprintf(number, sizeof number, "%.6d  ", static_cast<int>(TraceCount % kNumberWrap));
    std::string line;
    const bool cut = text.size() > kMaxText;
    line.reserve(8 + tag.size() + std::min(text.size(), kMaxText) + 32);
    line.append(number).append(tag).append(text.substr(0, kMaxText));
    if (cut) line.append(" ... (" + std::to_string(text.size()) + " bytes)");
    lines_.push_back(std::move(line));
    ++added_;
    // The two are equal after a numbered line; a separator raises only revision_, so a viewer can
    // tell them apart.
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
        // Plain char may be signed; without the cast, bytes from 128 up could pass for control
        // bytes.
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
