#pragma once
// Where the two interpreters report each sequence or command they finish,
// for the command window. The tags are theirs; what is kept of the lines,
// and whether anything is kept at all, is the sink's business.

#include <string_view>

namespace velmora {

class TraceSink {
public:
    static constexpr std::string_view kPassEsc = "PASS: <ESC>";
    static constexpr std::string_view kFailEsc = "FAIL: <ESC>";
    static constexpr std::string_view kPassDle = "PASS: <DLE>";
    static constexpr std::string_view kFailDle = "FAIL: <DLE>";

    virtual void TraceLine(std::string_view tag, std::string_view text) = 0;

protected:
    ~TraceSink() = default;
};

}  // namespace velmora
