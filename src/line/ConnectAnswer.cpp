/*
 * Splits the answer at its last colon; an empty port or rate is passed on, not refused here.
 */
#include "line/ConnectAnswer.h"

namespace velmora {

std::optional<ConnectAnswer> ParseConnectAnswer(std::string_view answer) {
    const size_t colon = answer.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return ConnectAnswer{std::string(answer.substr(0, colon)),
                         "baud=" + std::string(answer.substr(colon + 1)) + " parity=n data=8 stop=1"};
}

}  // namespace velmora
