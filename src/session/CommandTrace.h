#pragma once
// What the command window lists: one numbered line for every escape sequence
// and graphics command the interpreters finished, tagged PASS or FAIL, and
// the operator's separator lines. Kept here as bytes; the window shows them.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "interp/TraceSink.h"

namespace velmora {

class CommandTrace final : public TraceSink {
public:
    // Past this many numbered lines each new one first drops the oldest line.
    static constexpr int64_t kLineCap = 999;
    // The number shown wraps here; the count itself goes on.
    static constexpr int64_t kNumberWrap = 1000000;
    // A traced text longer than this keeps its start and says how long it
    // was: a device can send a sequence of megabytes, and 999 of them must
    // not take gigabytes to list.
    static constexpr size_t kMaxText = 4096;
    static constexpr std::string_view kSeparator = "++++++++++++++++++++++++";

    // Adds a numbered line; nothing at all happens while the window is hidden.
    void TraceLine(std::string_view tag, std::string_view text) override;
    // Adds a separator line, shown or not; it takes no number.
    void TraceSeparator();

    // Whether the command window is on the screen; the window keeps it true.
    bool Visible = false;
    // Numbered lines added since start-up; never reset. Wide enough never to
    // overflow, so the number shown keeps wrapping through 000000 however
    // long a flood goes on.
    int64_t TraceCount = 0;

    // The lines, oldest first, as bytes (control characters included).
    const std::deque<std::string>& Lines() const { return lines_; }
    // Advances whenever the lines change, so a view knows when to refresh.
    uint64_t Revision() const { return revision_; }
    // Lines dropped from the front and added at the back since start-up, for
    // a view that follows along.
    uint64_t Removed() const { return removed_; }
    uint64_t Added() const { return added_; }
    // The revision of the last numbered line: a numbered line brings the view
    // to its bottom, a separator alone leaves it where it was.
    uint64_t NumberedRevision() const { return numberedRevision_; }

private:
    std::deque<std::string> lines_;
    uint64_t revision_ = 0;
    uint64_t removed_ = 0;  // lines dropped from the front since start-up
    uint64_t added_ = 0;    // lines appended since start-up
    uint64_t numberedRevision_ = 0;
};

// A traced line as the window shows it: control bytes spelled out the way
// the tags are (<ESC>, <CR>, <LF>, <TAB>, <DLE>, <xHH>), so that what the
// device sent is visible and unambiguous.
std::string VisibleTraceText(std::string_view line);

}  // namespace velmora
