#pragma once
// How the interpreters answer the device: ACK to ENQ goes behind whatever
// waits to be sent; the graphics size query's reply goes out at once, ahead
// of it.

#include <string_view>

namespace velmora {

class PortWriter {
public:
    // Behind what waits; dropped whole where it would pass the outgoing
    // bound.
    virtual void Queue(std::string_view bytes) = 0;
    // Written now, while a port is open, ahead of what waits to be sent,
    // unless earlier bytes the port has not taken yet must go first; what
    // the port does not take waits, whole and in order, and where it could
    // not wait whole it is dropped whole.
    virtual void WriteNow(std::string_view bytes) = 0;

protected:
    ~PortWriter() = default;
};

}  // namespace velmora
