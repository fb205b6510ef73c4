#pragma once
// The command line. The program takes no arguments: everything is chosen
// from its menu while it runs. --help and --version say what it is; any
// other argument (a port, say) is refused with a word on where to connect,
// rather than ignored. All of it happens before Qt is started, so it needs
// no display and opens no window.

#include <cstdio>
#include <optional>

namespace velmora {

// What the command line asks for: nothing when the program is to open its
// window, else the exit status, once the answer is printed (--help and
// --version on `out`, a refusal on `err`). Qt's own -platform NAME and
// -display NAME are left for Qt.
std::optional<int> AnswerArguments(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

}  // namespace velmora
