// Every figure of the benchmarks that has a goal is also written, one line
// each, to the file named by VELMORA_BENCH_GOALS (when it is set), so that
// `make bench` can end with one table of them all: scripts/bench-compare
// prints it. A line holds five fields separated by tabs: a short key, what
// was measured (and what it counts), the measured value, the goal, and
// "held" or "MISSED".
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora::bench {

inline void RecordGoal(const std::string& key, const std::string& figure, const std::string& measured,
                       const std::string& goal, bool held) {
    const char* path = std::getenv("VELMORA_BENCH_GOALS");
    if (!path || !*path) return;
    FILE* f = std::fopen(path, "a");
    if (!f) return;
    std::fprintf(f, "%s\t%s\t%s\t%s\t%s\n", key.c_str(), figure.c_str(), measured.c_str(), goal.c_str(),
                 held ? "held" : "MISSED");
    std::fclose(f);
}

// A number as the tables print it: two decimals below 10, one below 100.
inline std::string Figure(double v, const char* unit = "") {
    char buf[48];
    std::snprintf(buf, sizeof buf, v >= 99.5 ? "%.0f%s" : v >= 9.995 ? "%.1f%s" : "%.2f%s", v, unit);
    return buf;
}

}  // namespace velmora::bench
