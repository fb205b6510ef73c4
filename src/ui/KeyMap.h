#pragma once
// The VT sequences the PC's cursor, editing and function keys send.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Sent when the key goes down (auto-repeat included); empty for other keys.
std::string_view KeyDownSequence(int qtKey);

// Sent when a function key comes up. With Shift only F3 to F10 send
// anything; no key sends 16 or 22.
std::string_view FunctionKeySequence(int qtKey, bool shift);

}  // namespace velmora
