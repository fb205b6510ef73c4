#include "session/TraceLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace velmora {

namespace {

// Copies a few bytes without a call: the texts traced during a flood are
// mostly colour sequences of three to six bytes.
inline void CopyShort(char* to, const char* from, size_t n) {
    if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);  // n <= 16
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        for (size_t i = 0; i < n; ++i) to[i] = from[i];
    }
}

}  // namespace

void TraceLog::Grow() {
    // Full (at the start, and past the cap when separators come): the lines
    // made to start at the front again, with as much room again behind them.
    const auto head = static_cast<std::ptrdiff_t>(head_);
    std::rotate(slots_.begin(), slots_.begin() + head, slots_.end());
    std::rotate(long_.begin(), long_.begin() + head, long_.end());
    head_ = 0;
    const size_t size = slots_.empty() ? 1024 : 2 * slots_.size();
    slots_.resize(size);
    long_.resize(size);
}

inline size_t TraceLog::PushBack() {
    if (count_ == slots_.size()) Grow();
    const size_t at = SlotIndex(count_);
    ++count_;
    ++added_;
    return at;
}

void TraceLog::TraceLine(std::string_view tag, std::string_view text) {
    if (!visible_) return;
    ++traceCount_;
    if (traceCount_ > kLineCap && count_ > 0) {
        // The oldest line goes; with the ring full, its slot is the one the
        // new line takes.
        head_ = (head_ + 1) & (slots_.size() - 1);
        --count_;
        ++removed_;
    }
    const size_t at = PushBack();
    Slot& slot = slots_[at];
    slot.number = traceCount_;
    slot.textSize = text.size();
    const std::string_view kept = text.substr(0, kMaxText);
    // The interpreters pass one of the tags: it is kept as its index. Any
    // other tag is kept as bytes before the text.
    uint32_t known = 0;
    for (uint32_t t = 0; t < std::size(kTags); ++t)
        if (tag.data() == kTags[t].data() && tag.size() == kTags[t].size()) known = t + 1;
    slot.tag = known;
    const size_t tagBytes = known ? 0 : tag.size();
    slot.size = tagBytes + kept.size();
    if (tagBytes == 0 && kept.size() <= 16) {
        CopyShort(slot.bytes, kept.data(), kept.size());
    } else if (slot.size <= kInline) {
        if (tagBytes > 0) std::memcpy(slot.bytes, tag.data(), tagBytes);
        if (!kept.empty()) std::memcpy(slot.bytes + tagBytes, kept.data(), kept.size());
    } else {
        std::string& bytes = long_[at];
        bytes.assign(tag.data(), tagBytes);
        bytes.append(kept);
    }
    numberedRevision_ = ++revision_;
}

void TraceLog::TraceSeparator() {
    Slot& slot = slots_[PushBack()];
    slot.number = 0;
    slot.textSize = 0;
    slot.tag = kSeparatorTag;
    slot.size = 0;
    ++revision_;
}

std::string_view TraceLog::Bytes(size_t at) const {
    const Slot& s = slots_[at];
    return s.size <= kInline ? std::string_view(s.bytes, s.size) : std::string_view(long_[at]);
}

std::string_view TraceLog::Tag(size_t at) const {
    const Slot& s = slots_[at];
    if (s.tag != 0) return kTags[s.tag - 1];
    return Bytes(at).substr(0, s.size - std::min<uint64_t>(s.textSize, kMaxText));
}

std::string_view TraceLog::Text(size_t at) const {
    const Slot& s = slots_[at];
    return Bytes(at).substr(s.size - std::min<uint64_t>(s.textSize, kMaxText));
}

void TraceLog::AppendNumber(int64_t number, std::string& out) {
    // "%.6d  " of the wrapped count, which always has six digits or fewer.
    char digits[8] = {'0', '0', '0', '0', '0', '0', ' ', ' '};
    auto n = static_cast<uint32_t>(number % kNumberWrap);
    for (int i = 5; n > 0; n /= 10, --i) digits[i] = static_cast<char>('0' + n % 10);
    out.append(digits, sizeof digits);
}

std::string TraceLog::Line(size_t i) const {
    const size_t at = SlotIndex(i);
    const Slot& s = slots_[at];
    if (s.tag == kSeparatorTag) return std::string(kSeparator);
    std::string out;
    out.reserve(8 + s.size + 16 + (s.textSize > kMaxText ? 32 : 0));
    AppendNumber(s.number, out);
    out += Tag(at);
    out += Text(at);
    if (s.textSize > kMaxText) out += " ... (" + std::to_string(s.textSize) + " bytes)";
    return out;
}

std::vector<std::string> TraceLog::Lines() const {
    std::vector<std::string> out;
    out.reserve(count_);
    for (size_t i = 0; i < count_; ++i) out.push_back(Line(i));
    return out;
}

void TraceLog::AppendVisibleLine(size_t i, std::string& out) const {
    const size_t at = SlotIndex(i);
    const Slot& s = slots_[at];
    if (s.tag == kSeparatorTag) {
        out += kSeparator;
        return;
    }
    AppendNumber(s.number, out);
    AppendVisibleTraceText(Tag(at), out);
    AppendVisibleTraceText(Text(at), out);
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
