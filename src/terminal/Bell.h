#pragma once
// The bell: a tone of a given pitch and length that blocks until it ends, as
// the terminal's BEL is defined to pause everything for its 250 ms.

#include <cstdint>

namespace velmora {

class Bell {
public:
    virtual ~Bell() = default;
    virtual void Beep(int frequencyHz, int durationMs) = 0;
};

// Plays the tone on the default ALSA device. Where no sound device opens (a
// headless machine, a busy device) it waits out the same time silently, so
// the pause the device may count on is the same everywhere.
class AlsaBell final : public Bell {
public:
    void Beep(int frequencyHz, int durationMs) override;

private:
    bool Play(int frequencyHz, int durationMs);
};

}  // namespace velmora
