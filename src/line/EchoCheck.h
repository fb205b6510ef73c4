#pragma once
// What the board showed of each line of a paced text: from the moment a
// line is released until the next one is, the printable text the board
// sends back (after both interpreters, as the log holds it) is matched
// against the line, so that when the text is done the operator can be told
// which lines did not come back whole. A board without flow control that
// is still storing one line loses the next; this is how that shows.
//
// A line came back whole when its bytes, without the CR, appear as one
// unbroken run in what was shown for it; ASCII letters match in either
// case, since many boards upper-case what they are sent. The match runs as
// the bytes arrive (Knuth-Morris-Pratt over the case-folded line), so a
// line costs its own length a few times over in memory whatever the board
// sends, and once the line was found the rest of its window costs nothing.
//
// The paced send tells it of the text (Queued), of each line as its first
// byte is released (Released), of the end (Sent) or a stop (Stopped); the
// terminal hands it what was shown while Listening, and after each tick
// lets it close the last line's window (Poll). The report is then taken
// once (TakeReport).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "line/EchoReport.h"

namespace velmora {

class TickClock;

class EchoCheck {
public:
    // The last line's window ends once the board has been quiet this long
    // (as long as the next line would wait) ...
    static constexpr int kQuietMs = 60;
    // ... or after this long at most, for a board that never falls quiet.
    static constexpr int kLastLineMs = 2000;
    // A line that showed less than its first this many bytes as a run did
    // not come back at all ...
    static constexpr size_t kSomeOfIt = 2;
    // ... and when none of the first this many lines did, the board
    // echoes nothing.
    static constexpr size_t kFirstLines = 10;
    // Room kept from line to line however short they are.
    static constexpr size_t kSmallLine = 64;

    explicit EchoCheck(const TickClock& clock) : clock_(clock) {}

    // A new text of `text` (lines ended by CR, the last perhaps not). A
    // report still waiting for its last line is made now.
    void Queued(std::string_view text);
    // The first byte of the line that starts at `start` in the text was
    // released; `line` is the whole line without its CR. The same line
    // released again (what waited was dropped) goes on being matched.
    void Released(size_t start, std::string_view line);
    // The text's last byte was written.
    void Sent();
    // The text was stopped with `linesLeft` lines not written whole: the
    // lines before them are reported.
    void Stopped(size_t linesLeft);

    // Whether what is shown is wanted: from a text's queueing until its
    // report is made. Nothing is wanted while no text is being sent.
    bool Listening() const { return open_; }
    void Shown(std::span<const uint8_t> bytes);

    // Whether the text ended and its last line still waits to be judged.
    bool Ending() const { return open_ && ending_; }
    // The last line's window closes once the board, whose last byte came
    // at `lastRx`, has been quiet long enough, or at once when
    // `moreMayCome` is false (the line is gone).
    void Poll(uint32_t lastRx, bool moreMayCome);

    // The report of the last text, once; nothing while one is being made.
    std::optional<EchoReport> TakeReport();

    // Bytes shown since the text was queued, for the tests that wait for
    // the board's answer to arrive.
    uint64_t Seen() const { return seen_; }
    // The bytes held for the line being matched.
    size_t HeldBytes() const { return pattern_.capacity() + fail_.capacity() * sizeof(uint32_t); }

private:
    // The open line is judged and the next one may start.
    void CloseLine();
    void Finish();

    const TickClock& clock_;
    bool open_ = false;
    bool ending_ = false;
    uint32_t endedAt_ = 0;
    uint64_t seen_ = 0;
    EchoReport report_;
    std::optional<EchoReport> done_;
    // The line being matched: its number (0 before the first), where it
    // starts in the text, its first bytes as sent, its case-folded bytes
    // and their failure links, how much of it the last bytes match, the
    // longest run of it seen, and whether it was seen whole.
    size_t number_ = 0;
    size_t start_ = 0;
    std::string head_;
    std::string pattern_;
    std::vector<uint32_t> fail_;
    uint32_t matched_ = 0;
    uint32_t longest_ = 0;
    bool found_ = false;
    // Of the first kFirstLines lines that needed a check: how many were
    // judged, and whether any came back at all.
    size_t judged_ = 0;
    bool anyBack_ = false;
};

}  // namespace velmora
