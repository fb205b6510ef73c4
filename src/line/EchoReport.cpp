#include "line/EchoReport.h"

namespace velmora {

namespace {

std::string Lines(size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// What the board made of the `sent` lines, as the second half of the note.
std::string EchoSentence(const EchoReport& r) {
    const size_t sent = r.sent;
    if (r.echoesNothing)
        return std::string("the board echoes nothing, so whether it took ") + (sent == 1 ? "it" : "them") +
               " is not known.";
    const size_t n = r.different.size();
    if (n == 0) return sent == 1 ? "the board echoed it." : "the board echoed every one.";
    std::string s = std::to_string(n) + " came back different: " + (n == 1 ? "line " : "lines ");
    const size_t named = n <= EchoReport::kNamed ? n : EchoReport::kNamed;
    for (size_t i = 0; i < named; ++i) {
        if (i > 0) s += (i + 1 == named && named == n) ? " and " : ", ";
        s += std::to_string(r.different[i].number);
    }
    if (named < n) s += " and " + std::to_string(n - named) + " more";
    return s + ".";
}

}  // namespace

std::string EchoNote(const EchoReport& r) {
    if (!r.stopped) return "Sent " + Lines(r.lines) + "; " + EchoSentence(r);
    std::string s = "Sending stopped after " + std::to_string(r.sent) + " of " + Lines(r.lines) + ".";
    if (r.sent == 0) return s;
    std::string echo = EchoSentence(r);
    if (echo[0] >= 'a' && echo[0] <= 'z') echo[0] = static_cast<char>(echo[0] - 'a' + 'A');
    return s + " " + echo;
}

std::string DifferentLinesText(const EchoReport& r) {
    std::string s;
    for (const DifferentLine& d : r.different) s += std::to_string(d.number) + ": " + d.start + "\n";
    return s;
}

}  // namespace velmora
