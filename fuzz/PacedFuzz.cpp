// Arbitrary text and file contents through the paced-sending preparation.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/PacedText.h"
#include "base/CodePage437.h"

namespace {

bool OnlyLineText(const std::string& s) {
    for (const char c : s)
        if (static_cast<uint8_t>(c) < 32 && c != '\r') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::string text = velmora::NormaliseText(in);
    if (!OnlyLineText(text) || text.size() > size) std::abort();
    const std::string lines = velmora::FileTextLines(in);
    if (!OnlyLineText(lines) || (!lines.empty() && lines.back() != '\r')) std::abort();
    // The screen's bytes survive the trip through text and back.
    std::string shown;
    for (const char c : text)
        if (static_cast<uint8_t>(c) >= 32) shown.push_back(c);
    if (velmora::EncodeCp437(velmora::DecodeCp437(shown)) != shown) std::abort();
    return 0;
}
