/*
 * Cuts the monotonic clock's milliseconds to their low 32 bits, so 2^32 + 5 reads as 5.
 */
#include "base/SteadyTickClock.h"

#include <chrono>

namespace velmora {

uint32_t SteadyTickClock::Now() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

}  // namespace velmora
