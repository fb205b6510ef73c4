#pragma once
// The status row's ages: the time since the last byte and the last key, as
// the row shows them, and when that text next changes.

#include <cstdint>
#include <string>

namespace velmora {

// Milliseconds as the status line shows them: "042ms" below a second,
// "12.3s" (tenths truncated) below 60999 ms, ">1min" beyond.
std::string ElapsedText(int64_t ms);

// How many milliseconds after an age of `ms` its ElapsedText first reads
// differently: 1 below a second, up to 100 below a minute, and INT64_MAX
// once it reads ">1min".
int64_t ElapsedTextChangesIn(int64_t ms);

}  // namespace velmora
