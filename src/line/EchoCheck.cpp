#include "line/EchoCheck.h"

#include <algorithm>
#include <bit>

#include "base/Bytes.h"
#include "base/Clock.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// ASCII letters in one case; every other byte as it is.
constexpr uint8_t Fold(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + ('a' - 'A')) : b; }

// The first byte from `at` on that folds to `first` (itself folded), or
// `end`: between one try at the line and the next, what the board shows is
// passed over sixteen bytes at a step, so a flood while a line waits for
// its echo costs little more than the flood.
const uint8_t* FindStart(const uint8_t* at, const uint8_t* const end, uint8_t first) {
    const uint8_t other = first >= 'a' && first <= 'z' ? static_cast<uint8_t>(first - ('a' - 'A')) : first;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi8(static_cast<char>(first)), b = _mm_set1_epi8(static_cast<char>(other));
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = Load16(at);
        const auto hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b))));
        if (hit != 0) return at + std::countr_zero(hit);
    }
#endif
    while (at < end && *at != first && *at != other) ++at;
    return at;
}

}  // namespace

void EchoCheck::Queued(std::string_view text) {
    if (open_) Finish();
    report_ = EchoReport{};
    report_.lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\r')) +
                    (text.empty() || text.back() == '\r' ? 0 : 1);
    open_ = true;
    ending_ = false;
    seen_ = 0;
    number_ = 0;
    start_ = 0;
    judged_ = 0;
    anyBack_ = false;
    head_.clear();
    pattern_.clear();
    fail_.clear();
    found_ = true;  // nothing to match before the first line
}

void EchoCheck::Released(size_t start, std::string_view line) {
    if (!open_ || ending_) return;
    if (number_ > 0 && start == start_) return;  // the same line again
    CloseLine();
    ++number_;
    start_ = start;
    head_.assign(line.substr(0, EchoReport::kStartBytes));
    // What a longer line before it held is given back.
    if (pattern_.capacity() > 2 * line.size() + kSmallLine) {
        std::string().swap(pattern_);
        std::vector<uint32_t>().swap(fail_);
    }
    // The line's own bytes, folded, and where to go on from after a
    // mismatch: held only while the line is matched, then given back.
    pattern_.resize(line.size());
    std::transform(line.begin(), line.end(), pattern_.begin(),
                   [](char c) { return static_cast<char>(Fold(static_cast<uint8_t>(c))); });
    fail_.assign(line.size(), 0);
    for (uint32_t i = 1, k = 0; i < pattern_.size(); ++i) {
        while (k > 0 && pattern_[i] != pattern_[k]) k = fail_[k - 1];
        if (pattern_[i] == pattern_[k]) ++k;
        fail_[i] = k;
    }
    matched_ = longest_ = 0;
    found_ = pattern_.empty();  // an empty line needs no check
}

void EchoCheck::Shown(std::span<const uint8_t> bytes) {
    seen_ += bytes.size();
    if (found_) return;
    const size_t n = pattern_.size();
    uint32_t m = matched_, longest = longest_;
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    while (at < end) {
        if (m == 0) {
            at = FindStart(at, end, static_cast<uint8_t>(pattern_[0]));
            if (at == end) break;
        }
        const char c = static_cast<char>(Fold(*at++));
        while (m > 0 && pattern_[m] != c) m = fail_[m - 1];
        if (pattern_[m] == c) ++m;
        longest = std::max(longest, m);
        if (m == n) {
            found_ = true;
            break;
        }
    }
    matched_ = m;
    longest_ = longest;
}

void EchoCheck::Sent() {
    if (!open_ || ending_) return;
    report_.sent = report_.lines;
    ending_ = true;
    endedAt_ = clock_.Now();
}

void EchoCheck::Stopped(size_t linesLeft) {
    if (!open_ || ending_) return;
    report_.stopped = true;
    report_.sent = report_.lines - std::min(linesLeft, report_.lines);
    // A line released but not written whole does not count.
    if (number_ > report_.sent) {
        number_ = report_.sent;
        found_ = true;
        pattern_.clear();
    }
    ending_ = true;
    endedAt_ = clock_.Now();
}

void EchoCheck::Poll(uint32_t lastRx, bool moreMayCome) {
    if (!Ending()) return;
    // The last line's echo is waited for as the next line would wait for
    // it: until the board has been quiet since the line went. A line seen
    // whole needs no more waiting.
    const int64_t quiet = std::min(ElapsedMs(clock_, lastRx), ElapsedMs(clock_, endedAt_));
    if (moreMayCome && !found_ && quiet <= kQuietMs && ElapsedMs(clock_, endedAt_) < kLastLineMs) return;
    Finish();
}

void EchoCheck::CloseLine() {
    if (number_ == 0 || pattern_.empty()) return;
    if (judged_ < kFirstLines) {
        ++judged_;
        anyBack_ = anyBack_ || longest_ >= std::min(pattern_.size(), kSomeOfIt);
    }
    if (!found_) report_.different.push_back({number_, head_});
}

void EchoCheck::Finish() {
    CloseLine();
    report_.echoesNothing = judged_ > 0 && !anyBack_;
    done_ = std::move(report_);
    report_ = EchoReport{};
    open_ = ending_ = false;
    number_ = 0;
    // The line's bytes go back: a long listing's last line holds none.
    std::string().swap(pattern_);
    std::vector<uint32_t>().swap(fail_);
    std::string().swap(head_);
    found_ = true;
}

std::optional<EchoReport> EchoCheck::TakeReport() {
    std::optional<EchoReport> r = std::move(done_);
    done_.reset();
    return r;
}

}  // namespace velmora
