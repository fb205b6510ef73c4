#pragma once
// Who else has a serial device open. Programs that take neither a lock file
// nor a flock (a `screen` session, a `cat` left running) can only be seen by
// their open descriptors; opened beside them, the port's bytes would be
// split between the two programs.

#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace velmora {

struct PortHolder {
    pid_t pid = 0;
    std::string program;  // its command name; empty when it could not be read
};

// The first process but this one that has the character device `device`
// (as stat gives it) open, found through `procFolder`/<pid>/fd. Only the
// processes whose descriptors can be read are seen (as a user, that user's
// own); the rest are passed over without a word. A process that also holds
// the master side of the same pseudo-terminal made the pair: it is the far
// end of the line, not a second program on it.
std::optional<PortHolder> FindPortHolder(const struct stat& device, const std::string& procFolder = "/proc");

// "The port is open in screen (pid 4121)."
std::string PortHolderText(const PortHolder& holder);

}  // namespace velmora
