#pragma once
// Where the pump hands the bytes the device sent, in arrival order, in
// pieces of any size. The receiver also says how long a piece may be: only
// it knows which bytes cost far more than their length to take in.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

class Receiver {
public:
    virtual void Receive(std::span<const uint8_t> bytes) = 0;
    // How many of `bytes` (at least one, when there are any) to hand on in
    // one piece before the pump looks at its clock again.
    virtual size_t PieceEnd(std::span<const uint8_t> bytes) const { return bytes.size(); }

protected:
    ~Receiver() = default;
};

}  // namespace velmora
