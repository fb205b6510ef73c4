#pragma once
// Received bytes are a byte view from the reader to the screen and the log;
// where they are kept or traced as text (a command being collected, a
// sequence's trace line) the same bytes are read as characters, in place.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

static_assert(std::is_same_v<uint8_t, unsigned char>, "a byte is an unsigned char");

// The bytes as the characters they spell, without a copy. Sound: char and
// unsigned char may both read any object's storage, and have the same size
// and alignment, so this only names the same bytes another way.
inline std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

#if defined(__SSE2__)
// Sixteen bytes from `at` into a register, and a register's sixteen bytes to
// `at`, at any alignment: bytes, pixels or cell records alike. Sound:
// __m128i is declared may_alias, so it may read and write the bytes of any
// object, and the unaligned forms ask nothing of the address.
inline __m128i Load16(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
inline void Store16(void* at, __m128i bytes) { _mm_storeu_si128(static_cast<__m128i*>(at), bytes); }
#endif

}  // namespace velmora
