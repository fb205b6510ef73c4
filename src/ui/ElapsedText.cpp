#include "ui/ElapsedText.h"

#include <algorithm>
#include <climits>

namespace velmora {

std::string ElapsedText(int64_t ms) {
    if (ms < 0) ms = 0;
    // The last digits of the count: milliseconds below a second, then
    // seconds and tenths. Worked out here rather than printed, since the
    // status row asks ten times a second.
    const auto digit = [ms](int64_t unit) { return static_cast<char>('0' + ms / unit % 10); };
    if (ms < 1000) return {digit(100), digit(10), digit(1), 'm', 's'};
    if (ms < 60999) return {digit(10000), digit(1000), '.', digit(100), 's'};
    return ">1min";
}

int64_t ElapsedTextChangesIn(int64_t ms) {
    if (ms < 0) ms = 0;
    if (ms < 1000) return 1;
    if (ms < 60999) return std::min<int64_t>(100 - ms % 100, 60999 - ms);
    return INT64_MAX;
}

}  // namespace velmora
