#pragma once
// Received bytes are a byte view from the reader to the screen and the log;
// where they are kept or traced as text (a command being collected, a
// sequence's trace line) the same bytes are read as characters, in place.

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace velmora {

static_assert(std::is_same_v<uint8_t, unsigned char>, "a byte is an unsigned char");

// The bytes as the characters they spell, without a copy. Sound: char and
// unsigned char may both read any object's storage, and have the same size
// and alignment, so this only names the same bytes another way.
inline std::string_view AsText(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace velmora
