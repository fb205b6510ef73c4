#include "line/PortLock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// A lock file is a pid and a newline; anything longer is no lock of ours
// to read further.
constexpr size_t kMaxLockBytes = 64;

// The lock file's first bytes, read without following a link put in its
// place and without waiting on anything that is not a plain file.
std::string ReadLock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    char buf[kMaxLockBytes];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

bool Alive(pid_t pid) {
    // EPERM: the process is there, it is only someone else's.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool WriteAll(int fd, const char* text, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        text += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

std::string PortLock::LockName(const std::string& resolvedPath) {
    std::string name;
    if (resolvedPath.rfind("/dev/", 0) == 0) name = resolvedPath.substr(5);
    else name = resolvedPath.substr(resolvedPath.rfind('/') + 1);
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return "LCK.." + name;
}

pid_t PortLock::OwnerIn(const std::string& contents) {
    const auto text = [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n'; };
    if (contents.size() == 4 && !(text(contents[0]) && text(contents[1]) && text(contents[2]) && text(contents[3]))) {
        int32_t pid = 0;
        std::memcpy(&pid, contents.data(), sizeof pid);
        return pid > 0 ? static_cast<pid_t>(pid) : 0;
    }
    size_t i = 0;
    while (i < contents.size() && (contents[i] == ' ' || contents[i] == '\t')) ++i;
    long long pid = 0;
    bool digits = false;
    for (; i < contents.size() && contents[i] >= '0' && contents[i] <= '9'; ++i) {
        pid = pid * 10 + (contents[i] - '0');
        if (pid > INT32_MAX) return 0;
        digits = true;
    }
    return digits ? static_cast<pid_t>(pid) : 0;
}

PortLock::Take PortLock::Acquire(const std::string& devicePath) {
    Release();
    // The device itself, whatever link named it: another program opening
    // /dev/ttyUSB0 looks for LCK..ttyUSB0, not for the by-id name.
    char real[PATH_MAX];
    if (::realpath(devicePath.c_str(), real) == nullptr) return Take::Skipped;
    struct stat dev {};
    // Only a device is locked; anything else fails to open as it would.
    if (::stat(real, &dev) != 0 || !S_ISCHR(dev.st_mode)) return Take::Skipped;
    const std::string lock = folder_ + "/" + LockName(real);

    char pidText[16];
    const int pidLength = std::snprintf(pidText, sizeof pidText, "%10d\n", static_cast<int>(::getpid()));
    // Another program may take the lock between our look and our link: we
    // look again, a few times, and then leave the port to it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat held {};
        if (::lstat(lock.c_str(), &held) == 0) {
            // A link or anything but a plain file is no lock: it is never
            // followed, only removed, like a lock whose process is gone.
            const pid_t owner = S_ISREG(held.st_mode) ? OwnerIn(ReadLock(lock)) : 0;
            if (Alive(owner)) return Take::Busy;
            if (::unlink(lock.c_str()) != 0 && errno != ENOENT) return Take::Skipped;
        } else if (errno != ENOENT) {
            return Take::Skipped;
        }

        // Written whole under a name of our own, then linked into place:
        // nobody ever reads a lock half written, and link() fails rather
        // than replace what is there, a planted link included.
        std::string temp = folder_ + "/LTMP.XXXXXX";
        const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (fd < 0) return Take::Skipped;
        const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, pidText, static_cast<size_t>(pidLength));
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(temp.c_str());
            return Take::Skipped;
        }
        int linked = ::link(temp.c_str(), lock.c_str());
        int linkError = errno;
        ::unlink(temp.c_str());
        if (linked != 0 && linkError != EEXIST) {
            // A file system without hard links: created in place instead.
            const int direct = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (direct < 0 && errno != EEXIST) return Take::Skipped;
            if (direct >= 0) {
                const bool ok = WriteAll(direct, pidText, static_cast<size_t>(pidLength));
                if (::close(direct) != 0 || !ok) {
                    ::unlink(lock.c_str());
                    return Take::Skipped;
                }
                linked = 0;
            }
        }
        if (linked != 0) continue;  // taken meanwhile: look at it again
        struct stat mine {};
        if (::lstat(lock.c_str(), &mine) != 0) continue;
        path_ = lock;
        dev_ = mine.st_dev;
        ino_ = mine.st_ino;
        return Take::Held;
    }
    return Take::Busy;
}

void PortLock::Release() {
    if (path_.empty()) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace velmora
