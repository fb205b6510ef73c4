#pragma once
// What the command window lists: one numbered line for every escape sequence
// and graphics command the interpreters finished, tagged PASS or FAIL, and
// the operator's separator lines. Kept here as bytes; the window shows them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interp/TraceSink.h"

namespace velmora {

class TraceLog final : public TraceSink {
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
    bool Visible() const { return visible_; }
    void SetVisible(bool visible) { visible_ = visible; }
    // Numbered lines added since start-up; never reset. Wide enough never to
    // overflow, so the number shown keeps wrapping through 000000 however
    // long a flood goes on.
    int64_t TraceCount() const { return traceCount_; }
    // As if `count` numbered lines had come: for the checks of the number's
    // wrap, which would otherwise have to trace a million lines.
    void SetTraceCount(int64_t count) { traceCount_ = count; }

    // The lines kept, oldest first.
    size_t LineCount() const { return count_; }
    // Line `i` (0 the oldest, below LineCount) as bytes, control characters
    // included.
    std::string Line(size_t i) const;
    // Line `i` as the window shows it (see VisibleTraceText), appended to
    // `out`: the window builds a tick's new lines in one buffer.
    void AppendVisibleLine(size_t i, std::string& out) const;

    // Every line kept, oldest first, as Line gives it: for checks, which
    // want them all; the window reads only the new ones, line by line.
    std::vector<std::string> Lines() const;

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
    // A line as kept. During a flood almost every line is dropped again
    // before any view reads it, so taking one in must cost little more than
    // copying its text: a line keeps its number, which tag it has and at
    // most kMaxText bytes of text, in a slot of one cache line that a line
    // before it used; the "000001  " and the length note are written when
    // the line is read.
    static constexpr size_t kInline = 36;  // bytes a slot holds itself
    struct Slot {
        int64_t number = 0;     // traceCount_ when it came
        uint64_t textSize = 0;  // the text's length as traced
        uint64_t size = 0;      // bytes kept: in `bytes` up to kInline, else in the slot's long text
        uint32_t tag = 0;       // 1 + its index in kTags; 0: the tag is at the start of the bytes; or kSeparatorTag
        char bytes[kInline];
    };
    static_assert(sizeof(Slot) == 64);
    static constexpr uint32_t kSeparatorTag = UINT32_MAX;
    static constexpr std::string_view kTags[] = {kPassEsc, kFailEsc, kPassDle, kFailDle};

    size_t SlotIndex(size_t i) const { return (head_ + i) & (slots_.size() - 1); }
    // The slot after the last line, the ring grown if it is full.
    size_t PushBack();
    void Grow();
    // What slot `slot` keeps of its line (not a separator's): all its
    // bytes, then the tag and the text among them.
    std::string_view Bytes(size_t slot) const;
    std::string_view Tag(size_t slot) const;
    std::string_view Text(size_t slot) const;
    static void AppendNumber(int64_t number, std::string& out);

    // A ring: line i is in slots_[(head_ + i) mod size], count_ lines, the
    // size a power of two. Slots are never freed: a new line takes over the
    // storage of the one it replaces, so a steady flood allocates nothing.
    bool visible_ = false;
    int64_t traceCount_ = 0;
    std::vector<Slot> slots_;
    // The bytes of a slot whose line does not fit in it, by slot index.
    std::vector<std::string> long_;
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t revision_ = 0;
    uint64_t removed_ = 0;  // lines dropped from the front since start-up
    uint64_t added_ = 0;    // lines appended since start-up
    uint64_t numberedRevision_ = 0;
};

// A traced line as the window shows it: control bytes spelled out the way
// the tags are (<ESC>, <CR>, <LF>, <TAB>, <DLE>, <xHH>), so that what the
// device sent is visible and unambiguous.
std::string VisibleTraceText(std::string_view line);
// The same, appended to `out`.
void AppendVisibleTraceText(std::string_view line, std::string& out);

}  // namespace velmora
