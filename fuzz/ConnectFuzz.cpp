// Arbitrary answers to the connect prompt: split into a port and a settings
// text, the settings parsed, and, when they parse, set on a real line (one
// pty for the whole run) and taken off it again.
#include <QTemporaryDir>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <pty.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "line/ConnectAnswer.h"
#include "line/LineSettings.h"
#include "line/SerialPort.h"
#include "FuzzTerminal.h"

namespace velmora {
namespace {

bool SameSettings(const LineSettings& a, const LineSettings& b) {
    return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits && a.stopBits == b.stopBits &&
           a.timeout == b.timeout && a.xon == b.xon && a.odsr == b.odsr && a.octs == b.octs && a.idsr == b.idsr &&
           a.dtr == b.dtr && a.rts == b.rts;
}

bool Valid(const LineSettings& s) {
    return s.baud != 0 && std::string_view("neoms").find(s.parity) != std::string_view::npos && s.dataBits >= 5 &&
           s.dataBits <= 8 && (s.stopBits == 1 || s.stopBits == 2);
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// One line for the whole run, standing in for the board's port: opened,
// configured and closed again for every answer that parses.
struct Line {
    Line() {
        char name[256] = {};
        if (!locks.isValid() || openpty(&master, &slave, name, nullptr, nullptr) != 0) std::abort();
        path = name;
    }
    QTemporaryDir locks;
    int master = -1, slave = -1;
    std::string path;
};

}  // namespace
}  // namespace velmora

VELMORA_FUZZ_ENTRY(Connect) {
    using namespace velmora;
    static Line line;
    const std::string_view answer(reinterpret_cast<const char*>(data), size);

    const std::optional<ConnectAnswer> parsed = ParseConnectAnswer(answer);
    const size_t colon = answer.rfind(':');
    if (parsed.has_value() != (colon != std::string_view::npos)) std::abort();
    if (!parsed) return 0;
    // The port is everything before the last colon, the rate everything
    // after it, each unchanged but for the blanks at its ends.
    static constexpr std::string_view kHead = "baud=", kTail = " parity=n data=8 stop=1";
    const std::string& settings = parsed->settings;
    const std::string_view rate = TrimBlanks(answer.substr(colon + 1));
    if (parsed->portName != TrimBlanks(answer.substr(0, colon)) ||
        settings.size() != rate.size() + kHead.size() + kTail.size() || settings.compare(0, kHead.size(), kHead) != 0 ||
        settings.compare(settings.size() - kTail.size(), kTail.size(), kTail) != 0 ||
        settings.compare(kHead.size(), rate.size(), rate) != 0)
        std::abort();
    for (const std::string_view part : {std::string_view(parsed->portName), rate})
        if (!part.empty() && (part.front() == ' ' || part.front() == '\t' || part.back() == ' ' || part.back() == '\t'))
            std::abort();

    // A bare name is looked for in /dev, cut to its first characters; a path
    // is taken whole.
    const std::string device = SerialPort::DevicePath(parsed->portName);
    if (!parsed->portName.empty() && parsed->portName[0] == '/') {
        if (device != parsed->portName) std::abort();
    } else if (device.size() > 5 + SerialPort::kMaxPortName || device.compare(0, 5, "/dev/") != 0) {
        std::abort();
    }

    // Whatever the operator typed after the colon, the fixed words come last
    // and win; and the words are the same in capitals.
    LineSettings s, upper;
    const bool ok = ParseLineSettings(settings, s);
    if (ok != ParseLineSettings(Upper(settings), upper) || (ok && !SameSettings(s, upper))) std::abort();
    if (ok && (!Valid(s) || s.parity != 'n' || s.dataBits != 8 || s.stopBits != 1)) std::abort();
    // The rate alone, before the fixed words are put behind it.
    LineSettings bare;
    if (ParseLineSettings(rate, bare) && !Valid(bare)) std::abort();
    if (!ok) return 0;

    // Set on the line and off again: connected, or the one message of the
    // step that refused.
    std::string said;
    int messages = 0;
    SerialPort port(
        [&](const std::string& text) {
            said = text;
            ++messages;
        },
        line.locks.path().toStdString());
    port.OpenPort(line.path, settings);
    if (port.Connected() == (messages != 0)) std::abort();
    if (!port.Connected() && said.rfind("Serial I/O error: SetCommState failed", 0) != 0) std::abort();
    if (port.Connected() && !port.HoldsLockFile()) std::abort();
    port.Close();
    if (port.Connected() || port.HoldsLockFile() || messages > 1) std::abort();
    return 0;
}
