#pragma once
// The escape sequence interpreter: the first stage of every received byte.
// Bytes outside sequences pass through; a sequence is collected from its ESC
// to its final character, then carried out on the screen and swallowed, or
// rejected and handed on whole as text, so the operator sees what was not
// understood. Each one is traced for the command window.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

class Screen;
class TraceSink;

class EscInterpreter {
public:
    static constexpr uint8_t ESC = 27;
    static constexpr int32_t kNoTop = -2147483647;    // regionTop_ with no limit
    static constexpr int32_t kNoBottom = 2147483647;  // regionBottom_ with no limit
    // A sequence that reaches this length without its final character
    // fails, so that an endless run of digits after ESC [ neither grows
    // without limit nor hides the device's output. No real sequence comes
    // near it.
    static constexpr size_t kMaxSequence = 4096;

    EscInterpreter(Screen& screen, TraceSink& trace) : screen_(screen), trace_(trace) {}

    // Takes one received byte; returns what goes on to the next stage: the
    // byte itself, nothing, or a whole rejected sequence. The view is valid
    // until the next call.
    std::string_view EscFilter(uint8_t ch);
    // A whole sequence at the start of `bytes`, which begins with ESC while
    // none is being collected, taken in one call: what EscFilter would give
    // for its last byte, the bytes before it giving nothing. `taken` is how
    // many bytes it was; 0, taking nothing, when the sequence does not end
    // within `bytes` or would reach kMaxSequence, so that EscFilter carries
    // it a byte at a time. A rejected sequence comes back as a view of
    // `bytes` itself, valid as long as they are.
    std::string_view WholeSequence(std::span<const uint8_t> bytes, size_t& taken);

    // Parameters of a parameter text ("12;34"): their count (0 for an empty
    // text, -1 when it holds anything but digits and ";"), the n-th of them
    // from 1 (missing or empty is 0; false when it does not fit 32 bits), and
    // the whole text as one count (empty is 0; false on ";" or overflow).
    static int32_t CountParams(std::string_view text);
    static bool GetParam(std::string_view text, int32_t n, int32_t& value);
    static bool ParseCount(std::string_view text, int32_t& value);

    // Whether a byte other than ESC passes straight through: no sequence is
    // being collected.
    bool Idle() const { return !inEscape_; }
    // Back to the start: no sequence, no saved cursor, no scroll region.
    void Reset();

    // The scroll region as the sequences set it (kNoTop / kNoBottom for
    // none), and the room kept for the sequence being collected.
    int32_t RegionTop() const { return regionTop_; }
    int32_t RegionBottom() const { return regionBottom_; }
    void SetRegion(int32_t top, int32_t bottom) {
        regionTop_ = top;
        regionBottom_ = bottom;
    }
    size_t CollectingCapacity() const { return escText_.capacity(); }

    // The rows the scrolling sequences work between. A region whose top lies
    // below its bottom cannot be scrolled: such a region counts as none.
    int TopMargin() const;
    int BottomMargin() const;

private:
    // Each takes the whole sequence, ESC first and its final character
    // last: escText_ when it was collected a byte at a time, else the bytes
    // WholeSequence was given. Pass and fail end it and return to idle; a
    // failure hands it on.
    std::string_view EscPass(std::string_view seq);
    std::string_view EscFail(std::string_view seq);
    std::string_view Csi(std::string_view seq);
    std::string_view TwoChar(std::string_view seq);
    bool Attributes(std::string_view params);
    // The parameters of an ESC [ ... m sequence, none meaning 0.
    static std::string_view SgrParams(std::string_view seq) {
        return seq.size() == 3 ? std::string_view("0") : seq.substr(2, seq.size() - 3);
    }
    void Index();
    void ReverseIndex();

    Screen& screen_;
    TraceSink& trace_;
    bool inEscape_ = false;
    std::string escText_;
    int32_t savedCol_ = -1;
    int32_t savedRow_ = -1;
    int32_t regionTop_ = kNoTop;
    int32_t regionBottom_ = kNoBottom;
    char single_ = 0;
    std::string out_;  // the rejected sequence being handed on
};

}  // namespace velmora
