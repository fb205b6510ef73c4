#pragma once
// The connect prompt: the port and its settings as "<port>:<baud>", chosen
// from the ports the system knows of or typed.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QInputDialog;
class QWidget;

namespace velmora {

// Asks for the port with `current` as the default answer and `choices` to
// pick from; nothing when the operator cancels.
using PortPrompt =
    std::function<std::optional<std::string>(const std::string& current, const std::vector<std::string>& choices)>;

// What is known of the port an answer names, for the operator to tell the
// ports apart; empty when nothing is.
using AboutPort = std::function<std::string(const std::string& answer)>;

// The prompt itself: an editable line holding the last answer, all of it
// selected, and below it `choices`, each with what the system knows of it.
std::optional<std::string> AskForPort(QWidget* parent, const std::string& current,
                                      const std::vector<std::string>& choices);

// Sets `dialog` up as the prompt: the last answer first, then `choices`,
// each list entry noted with `about` beside it (and as its tooltip) but
// never in the answer; wide enough for the longest entry, within the
// screen. Enter takes exactly what the line holds.
void SetUpPortPrompt(QInputDialog& dialog, const std::string& current, const std::vector<std::string>& choices,
                     const AboutPort& about);

// What the system knows of its ports now: for an answer, the description
// and maker of the port it names (a by-id link is followed to its device),
// as "FT232R USB UART, FTDI". The ports are looked up once, here.
AboutPort SystemPortNotes();

// The ports as answers to the prompt, at the rate last asked for: the
// stable names under /dev/serial/by-id first, then the ports detected.
std::vector<std::string> DetectedPorts(const std::string& current);

}  // namespace velmora
