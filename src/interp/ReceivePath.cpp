#include "interp/ReceivePath.h"

#include "base/Bytes.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// The first control byte (below 32) from `at` on, or `end`: sixteen bytes
// are looked at in one step, since most of what a device sends is text.
const uint8_t* TextEnd(const uint8_t* at, const uint8_t* const end) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(32);
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = Load16(at);
        // A byte is text when it is the larger of itself and a space.
        const auto text = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, space), bytes)));
        if (text != 0xFFFFu) return at + std::countr_zero(~text);
    }
#endif
    while (at < end && *at >= 32) ++at;
    return at;
}

}  // namespace

void ReceivePath::Pass(std::string_view passed) {
    for (const char e : passed) {
        for (const char c : cmd_.CommandFilter(static_cast<uint8_t>(e))) output_.DisplayChar(static_cast<uint8_t>(c));
    }
}

const uint8_t* ReceivePath::WhileIdle(const uint8_t* at, const uint8_t* const end) {
    // Most of what a device sends is text, control codes and whole
    // sequences, which neither interpreter holds back: one after another,
    // without asking the stages what they are in the middle of each time.
    // What was shown goes to the log in one piece for each stretch of the
    // bytes shown one after the other (a line's text and its CR LF), as
    // the log and the echo check take bytes in any pieces.
    const uint8_t* shown = at;  // the first byte shown and not yet logged
    const auto log = [&](const uint8_t* upto) {
        if (upto > shown) output_.Log({shown, upto});
    };
    while (at < end) {
        const uint8_t* const run = TextEnd(at, end);
        if (run > at) {
            output_.ShowText({at, run});
            at = run;
            if (at == end) break;
        }
        const uint8_t c = *at;
        if (c == EscInterpreter::ESC) {
            log(at);
            size_t taken = 0;
            const std::string_view passed = esc_.WholeSequence({at, static_cast<size_t>(end - at)}, taken);
            if (taken == 0) return at;
            at += taken;
            shown = at;
            // A rejected sequence goes on as text, and a DLE in it starts a
            // command.
            if (!passed.empty()) {
                Pass(passed);
                return at;
            }
        } else if (c == CommandInterpreter::DLE) {
            log(at);
            return at;
        } else {
            // With both stages idle, a control code other than ESC and DLE
            // passes both unchanged.
            if (!output_.ShowChar(c)) {
                log(at);
                shown = at + 1;
            }
            ++at;
        }
    }
    log(at);
    return at;
}

void ReceivePath::Receive(std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    const uint8_t* const end = at + bytes.size();
    while (at < end) {
        if (esc_.Idle() && cmd_.Idle()) {
            at = WhileIdle(at, end);
            if (at == end) break;
        }
        // Inside a graphics command, every byte but ESC passes the escape
        // interpreter unchanged and is only collected: a run of them goes
        // to the command in one piece, up to the CR that ends it.
        if (esc_.Idle() && cmd_.InCommand()) {
            const uint8_t* run = at;
            while (run < end && *run != EscInterpreter::ESC && *run != CommandInterpreter::CR) ++run;
            const size_t taken = cmd_.Collect({at, run});
            if (taken > 0) {
                at += taken;
                continue;
            }
        }
        // A sequence that lies here whole is taken in one call rather than
        // a byte at a time.
        size_t taken = 0;
        std::string_view passed;
        if (*at == EscInterpreter::ESC) passed = esc_.WholeSequence({at, static_cast<size_t>(end - at)}, taken);
        if (taken > 0) at += taken;
        else passed = esc_.EscFilter(*at++);
        Pass(passed);
    }
}

size_t ReceivePath::PieceEnd(std::span<const uint8_t> bytes) const {
    const size_t most = bytes.size();
    const uint8_t* const begin = bytes.data();
    const uint8_t* at = begin;
    for (size_t seen = 0; seen < kCommandsPerPiece; ++seen) {
        const void* dle = std::memchr(at, CommandInterpreter::DLE, most - static_cast<size_t>(at - begin));
        if (dle == nullptr) return most;
        at = static_cast<const uint8_t*>(dle) + 1;
    }
    const void* next = std::memchr(at, CommandInterpreter::DLE, most - static_cast<size_t>(at - begin));
    return next == nullptr ? most : static_cast<size_t>(static_cast<const uint8_t*>(next) - begin);
}

}  // namespace velmora
