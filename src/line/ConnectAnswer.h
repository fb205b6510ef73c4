#pragma once
// The operator's answer to the connect prompt, as a port and line settings.

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A connect answer "<port>:<rate>" as the port name and the settings text
// "baud=<rate> parity=n data=8 stop=1". The rate is what follows the last
// colon, since stable device names (/dev/serial/by-path/...) hold colons of
// their own. Blanks around the answer, the port or the rate are no part of
// them: a name pasted with a space before it still names the port. Nothing
// without a colon.
struct ConnectAnswer {
    std::string portName;
    std::string settings;
};
std::optional<ConnectAnswer> ParseConnectAnswer(std::string_view answer);

// `text` without the spaces and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

// What the operator is told of an answer without a colon: the form to type,
// with their own port in the example when they gave one.
std::string MissingRateAdvice(std::string_view answer);

}  // namespace velmora
