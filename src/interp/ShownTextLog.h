#pragma once
// Where character output reports the bytes it showed as text (printable
// bytes and the control codes that move the cursor), for the log.

#include <cstdint>
#include <span>

namespace velmora {

class ShownTextLog {
public:
    virtual void Shown(std::span<const uint8_t> bytes) = 0;

protected:
    ~ShownTextLog() = default;
};

}  // namespace velmora
