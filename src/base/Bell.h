#pragma once
// The bell: a tone of a given pitch and length. Sounding it never holds up
// the caller.

namespace velmora {

class Bell {
public:
    virtual ~Bell() = default;
    // Asks for the tone and returns at once; a tone asked for while another
    // sounds follows it.
    virtual void Beep(int frequencyHz, int durationMs) = 0;
};

}  // namespace velmora
