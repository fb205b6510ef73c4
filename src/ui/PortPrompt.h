#pragma once
// The connect prompt: the port and its settings as "<port>:<baud>", chosen
// from the ports the system knows of or typed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace velmora {

// Asks for the port with `current` as the default answer and `choices` to
// pick from; nothing when the operator cancels.
using PortPrompt =
    std::function<std::optional<std::string>(const std::string& current, const std::vector<std::string>& choices)>;

// The prompt itself: an editable line holding the last answer, all of it
// selected, and below it `choices`.
std::optional<std::string> AskForPort(QWidget* parent, const std::string& current,
                                      const std::vector<std::string>& choices);

// The ports as answers to the prompt, at the rate last asked for: the
// stable names under /dev/serial/by-id first, then the ports detected.
std::vector<std::string> DetectedPorts(const std::string& current);

}  // namespace velmora
