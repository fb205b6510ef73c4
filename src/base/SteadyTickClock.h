#pragma once
// The system's millisecond counter.

#include <cstdint>

#include "base/Clock.h"

namespace velmora {

// The real counter, from the monotonic clock.
class SteadyTickClock final : public TickClock {
public:
    uint32_t Now() const override;
};

}  // namespace velmora
