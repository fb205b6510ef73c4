#pragma once
// What a paced text's echo check found, and the operator's note of it.

#include <cstddef>
#include <string>
#include <vector>

namespace velmora {

// A line that did not come back whole: its number in the text (from 1, as
// an editor counts) and its first bytes, as sent.
struct DifferentLine {
    size_t number = 0;
    std::string start;
};

struct EchoReport {
    // The first bytes of a different line kept for the list.
    static constexpr size_t kStartBytes = 40;
    // Numbers the note names before it says how many more there are.
    static constexpr size_t kNamed = 4;

    size_t lines = 0;      // the text's lines
    size_t sent = 0;       // lines written whole
    bool stopped = false;  // ended before its last line (Alt+Z, the line lost or closed)
    bool echoesNothing = false;
    std::vector<DifferentLine> different;
};

// The note: "Sent 480 lines; the board echoed every one." and its kin.
std::string EchoNote(const EchoReport& report);
// Every line that came back different, one a line: its number, a colon and
// its first bytes.
std::string DifferentLinesText(const EchoReport& report);

}  // namespace velmora
