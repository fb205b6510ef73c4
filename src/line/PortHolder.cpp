#include "line/PortHolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace velmora {

namespace {

// Pseudo-terminal slaves have majors 136 to 143; their number is counted
// across them, 256 to a major.
constexpr unsigned kPtySlaveFirstMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
constexpr unsigned kPtyMinors = 256;

std::optional<unsigned> PtyIndex(dev_t rdev) {
    const unsigned m = major(rdev);
    if (m < kPtySlaveFirstMajor || m >= kPtySlaveFirstMajor + kPtySlaveMajors) return std::nullopt;
    return (m - kPtySlaveFirstMajor) * kPtyMinors + minor(rdev);
}

bool AllDigits(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') return false;
    }
    return true;
}

// What the descriptor `fd` of a process names, as its link says.
std::string LinkText(int folder, const char* fd) {
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(folder, fd, text, sizeof text - 1);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// Whether descriptor `fd` of the process whose fd folder is `pidFolder`
// is the master of pseudo-terminal number `index`: the kernel names the
// number in the descriptor's fdinfo.
bool IsMasterOf(const std::string& pidFolder, const char* fd, unsigned index) {
    std::ifstream info(pidFolder + "/fdinfo/" + fd);
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("tty-index:", 0) == 0) return std::strtoul(line.c_str() + 10, nullptr, 10) == index;
    }
    return false;
}

}  // namespace

std::optional<PortHolder> FindPortHolder(const struct stat& device, const std::string& procFolder) {
    DIR* processes = ::opendir(procFolder.c_str());
    if (processes == nullptr) return std::nullopt;
    const pid_t self = ::getpid();
    const std::optional<unsigned> ptyIndex = PtyIndex(device.st_rdev);
    std::optional<PortHolder> found;
    while (!found) {
        const dirent* entry = ::readdir(processes);
        if (entry == nullptr) break;
        if (!AllDigits(entry->d_name)) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self) continue;
        const std::string pidFolder = procFolder + "/" + entry->d_name;
        const int fdFolder = ::open((pidFolder + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdFolder < 0) continue;  // another user's, or gone: not ours to see
        DIR* fds = ::fdopendir(fdFolder);
        if (fds == nullptr) {
            ::close(fdFolder);
            continue;
        }
        bool holds = false, farEnd = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (!AllDigits(fd->d_name)) continue;
            // Only what was opened under /dev is asked about: a look at a
            // file on a network share that stopped answering would wait.
            const std::string target = LinkText(fdFolder, fd->d_name);
            if (target.rfind("/dev/", 0) != 0) continue;
            struct stat st {};
            if (::fstatat(fdFolder, fd->d_name, &st, AT_NO_AUTOMOUNT) != 0 || !S_ISCHR(st.st_mode)) continue;
            if (st.st_rdev == device.st_rdev) holds = true;
            else if (ptyIndex && target.size() >= 5 && target.compare(target.size() - 5, 5, "/ptmx") == 0 &&
                     IsMasterOf(pidFolder, fd->d_name, *ptyIndex))
                farEnd = true;
        }
        ::closedir(fds);
        if (!holds || farEnd) continue;
        PortHolder holder;
        holder.pid = pid;
        std::ifstream comm(pidFolder + "/comm");
        std::getline(comm, holder.program);
        // A program names itself: nothing it chose breaks the message's lines.
        for (char& c : holder.program) {
            if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
        }
        found = holder;
    }
    ::closedir(processes);
    return found;
}

std::string PortHolderText(const PortHolder& holder) {
    const std::string program = holder.program.empty() ? std::string("another program") : holder.program;
    return "The port is open in " + program + " (pid " + std::to_string(holder.pid) + ").";
}

}  // namespace velmora
