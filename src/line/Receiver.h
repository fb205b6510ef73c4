#pragma once
// Where the pump hands the bytes the device sent, in arrival order, in
// pieces of any size.

#include <cstdint>
#include <span>

namespace velmora {

class Receiver {
public:
    virtual void Receive(std::span<const uint8_t> bytes) = 0;

protected:
    ~Receiver() = default;
};

}  // namespace velmora
