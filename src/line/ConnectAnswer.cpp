/*
 * Turns the operator's typed line into a port and settings, or into advice on the form to type;
 * only the colon is required, so an empty port or rate still yields an answer.
 */
#include "line/ConnectAnswer.h"

namespace velmora {

namespace {

// The rate offered in the example when the operator gave none.
constexpr std::string_view kExampleRate = "115200";
constexpr std::string_view kExamplePort = "/dev/ttyUSB0";

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    // Past this check a non-blank exists, so the search from the end finds one too.
    if (first == std::string_view::npos) return {};
    // For "  ab " first is 2 and the last non-blank 3, giving length 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<ConnectAnswer> ParseConnectAnswer(std::string_view answer) {
    const size_t colon = answer.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // "a:b: 9600" gives port "a:b" and "baud=9600 ...", both copied out of the view.
    return ConnectAnswer{std::string(TrimBlanks(answer.substr(0, colon))),
                         "baud=" + std::string(TrimBlanks(answer.substr(colon + 1))) + " parity=n data=8 stop=1"};
}

std::string MissingRateAdvice(std::string_view answer) {
    const std::string_view port = TrimBlanks(answer);
    return "No rate after the port: type <port>:<rate>, for example " +
           std::string(port.empty() ? kExamplePort : port) + ":" + std::string(kExampleRate) + ".";
}

}  // namespace velmora
