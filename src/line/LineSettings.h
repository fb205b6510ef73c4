#pragma once
// The line-settings text of a connect ("baud=115200 parity=n data=8 stop=1",
// with the optional mode words of a serial mode command) and its parser.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct LineSettings {
    enum class Switch : uint8_t { Unset, On, Off, Handshake, Toggle };

    uint32_t baud = 0;               // any positive decimal rate
    char parity = 'n';               // n, e, o, m, s
    int dataBits = 8;                // 5..8
    int stopBits = 1;                // 1 or 2 (1.5 is taken as 2, as UARTs do with 5 data bits)
    Switch timeout = Switch::Unset;  // to=
    Switch xon = Switch::Unset;      // xon=: software flow control both ways
    Switch odsr = Switch::Unset;     // odsr=: output waits for DSR (no such line control here)
    Switch octs = Switch::Unset;     // octs=: output waits for CTS
    Switch idsr = Switch::Unset;     // idsr=: input only while DSR (no such line control here)
    Switch dtr = Switch::Unset;      // dtr=on|off|hs
    Switch rts = Switch::Unset;      // rts=on|off|hs|tg
};

// Applies the words of `text` to `settings`, later words overriding earlier
// ones. False, leaving `settings` in an undefined state, when a word is not
// key=value, the key is unknown or the value is not one the key takes.
bool ParseLineSettings(std::string_view text, LineSettings& settings);

}  // namespace velmora
