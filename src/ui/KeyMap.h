#pragma once
// The VT sequences the PC's cursor, editing and function keys send, and the
// status line's elapsed-time text.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Sent when the key goes down (auto-repeat included); empty for other keys.
std::string_view KeyDownSequence(int qtKey);

// Sent when a function key comes up. With Shift only F3 to F10 send
// anything; no key sends 16 or 22.
std::string_view FunctionKeySequence(int qtKey, bool shift);

// Milliseconds as the status line shows them: "042ms" below a second,
// "12.3s" (tenths truncated) below 60999 ms, ">1min" beyond.
std::string ElapsedText(int64_t ms);

// How many milliseconds after an age of `ms` its ElapsedText first reads
// differently: 1 below a second, up to 100 below a minute, and INT64_MAX
// once it reads ">1min".
int64_t ElapsedTextChangesIn(int64_t ms);

}  // namespace velmora
