#pragma once
// Where character output reports the bytes it showed as text (printable
// bytes and the control codes that move the cursor), for the log.

#include <cstddef>
#include <cstdint>

namespace velmora {

class ShownTextLog {
public:
    virtual void Shown(const uint8_t* bytes, size_t n) = 0;

protected:
    ~ShownTextLog() = default;
};

}  // namespace velmora
