#pragma once
// The bell: a tone of a given pitch and length. Sounding it never holds up
// the caller.

namespace velmora {

class Bell {
public:
    virtual ~Bell() = default;
    // Starts the tone and returns at once.
    virtual void Beep(int frequencyHz, int durationMs) = 0;
};

}  // namespace velmora
