#include "app/Arguments.h"

#include <string_view>

#ifndef VELMORA_VERSION
#error "the build gives the program's version"
#endif

namespace velmora {

namespace {

// Exit status of a command line the program does not take, as for any
// misused command.
constexpr int kUsageStatus = 2;

// Where to go instead of the command line: the menu, and the manual.
constexpr const char* kPointer = "To connect, right-click the window (or press the Menu key), choose CONNECT\n"
                                 "and answer <port>:<rate>, for example /dev/ttyUSB0:115200.\n"
                                 "The manual: man velmora (in the source tree: man -l data/velmora.1).\n";

// Qt's options that name the window system; each takes a value.
bool ForQt(std::string_view arg) {
    return arg == "-platform" || arg == "--platform" || arg == "-display" || arg == "--display";
}

}  // namespace

std::optional<int> AnswerArguments(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (ForQt(arg) && i + 1 < argc) {
            ++i;
            continue;
        }
        if (arg == "--help") {
            std::fputs("velmora: a terminal for a small board that runs BASIC behind a serial port.\n"
                       "It takes no arguments: everything is chosen from its menu while it runs.\n",
                       out);
            std::fputs(kPointer, out);
            return std::fflush(out) == 0 ? 0 : 1;
        }
        if (arg == "--version") {
            std::fputs("velmora " VELMORA_VERSION "\n", out);
            return std::fflush(out) == 0 ? 0 : 1;
        }
        std::fprintf(err, "velmora: takes no arguments (was given \"%s\").\n", argv[i]);
        std::fputs(kPointer, err);
        std::fflush(err);
        return kUsageStatus;
    }
    return std::nullopt;
}

}  // namespace velmora
