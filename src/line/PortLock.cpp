#include "line/PortLock.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

// A lock file is a pid and a newline; anything longer is no lock of ours
// to read further.
constexpr size_t kMaxLockBytes = 64;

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

namespace {

// Another taker's look and rename take a few system calls; one that holds
// the lock folder longer than this is left to finish.
constexpr int kTakerWaitMs = 200;

// What stands at a lock's name, and the inode whose pid was read.
struct Look {
    bool there = false;
    bool live = false;  // a live process holds the port, or it cannot be told
    bool folder = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int error = 0;  // why nothing could be looked at, when nothing is there
};

Look LookAt(const std::string& lock) {
    Look seen;
    struct stat st {};
    if (::lstat(lock.c_str(), &st) != 0) {
        seen.error = errno;
        return seen;
    }
    seen.there = true;
    seen.dev = st.st_dev;
    seen.ino = st.st_ino;
    if (S_ISDIR(st.st_mode)) {
        seen.folder = true;
        return seen;
    }
    // A link or anything but a plain file is no lock: it is never
    // followed, only replaced, like a lock whose process is gone.
    if (!S_ISREG(st.st_mode)) return seen;
    // Read through one descriptor, so that the pid judged and the inode
    // checked again before the takeover belong to the same file.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT) {
            seen.there = false;
            seen.error = ENOENT;
        }
        // Put in its place meanwhile: the inode seen no longer matches, so
        // it is looked at again before anything is done. A lock that cannot
        // be read may name a live process: it is never taken over.
        else if (errno != ELOOP)
            seen.live = true;
        return seen;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) == 0) {
        seen.dev = opened.st_dev;
        seen.ino = opened.st_ino;
    }
    char buf[kMaxLockBytes];
    ssize_t n;
    do n = ::read(fd, buf, sizeof buf);
    while (n < 0 && errno == EINTR);
    ::close(fd);
    seen.live = Alive(PortLock::OwnerIn(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string()));
    return seen;
}

// Our own lock, written whole under a name of our own before it takes the
// lock's name: nobody ever reads one half written. Removed unless it was
// renamed into place.
class OwnLockFile {
public:
    OwnLockFile(const std::string& folder, const char* text, size_t n) : path_(folder + "/LTMP.XXXXXX") {
        const int fd = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            path_.clear();
            return;
        }
        struct stat st {};
        bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text, n) && ::fstat(fd, &st) == 0;
        if (!ok) error_ = errno != 0 ? errno : EIO;
        if (::close(fd) != 0 && ok) {
            ok = false;
            error_ = errno;
        }
        if (!ok) {
            ::unlink(path_.c_str());
            path_.clear();
            return;
        }
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
    ~OwnLockFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    OwnLockFile(const OwnLockFile&) = delete;
    OwnLockFile& operator=(const OwnLockFile&) = delete;

    // 0 once written; else why it could not be.
    int Error() const { return error_; }
    const std::string& Path() const { return path_; }
    dev_t Dev() const { return dev_; }
    ino_t Ino() const { return ino_; }
    // It took the lock's name by rename: there is nothing left to remove.
    void Renamed() { path_.clear(); }

private:
    std::string path_;
    int error_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// One taker at a time replaces a lock it judged, in this program or
// another copy of it: the flock of the lock folder, held from the second
// look to the rename. Without it two takers could each judge the same stale
// lock, and the second rename would put its lock over the first one's.
class TakersTurn {
public:
    explicit TakersTurn(const std::string& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        for (int waited = 0;; ++waited) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK || waited >= kTakerWaitMs) break;
            ::usleep(1000);
        }
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
    }
    ~TakersTurn() {
        if (fd_ >= 0) ::close(fd_);  // the flock goes with it
    }
    TakersTurn(const TakersTurn&) = delete;
    TakersTurn& operator=(const TakersTurn&) = delete;

    // 0 while it is our turn; EWOULDBLOCK when another taker kept it.
    int Error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace

PortLock::Take PortLock::Block(const std::string& lock, int code) {
    blockedPath_ = lock;
    blockedCode_ = code;
    return Take::Blocked;
}

PortLock::Take PortLock::Acquire(const std::string& devicePath) {
    Release();
    blockedPath_.clear();
    blockedCode_ = 0;
    // The device itself, whatever link named it: another program opening
    // /dev/ttyUSB0 looks for LCK..ttyUSB0, not for the by-id name.
    char real[PATH_MAX];
    if (::realpath(devicePath.c_str(), real) == nullptr) return Take::Skipped;
    struct stat dev {};
    // Only a device is locked; anything else fails to open as it would.
    if (::stat(real, &dev) != 0 || !S_ISCHR(dev.st_mode)) return Take::Skipped;
    const std::string ownName = LockName(real);
    // A program started on a link (/dev/serial/by-id/...) keeps its lock
    // under the link's own name; ours stays under the device's, where
    // programs started on the device look.
    if (devicePath != real) {
        const std::string alias = "LCK.." + devicePath.substr(devicePath.rfind('/') + 1);
        if (alias != ownName && alias.size() > 5 && LookAt(folder_ + "/" + alias).live) return Take::Busy;
    }
    const std::string lock = folder_ + "/" + ownName;

    char pidText[16];
    const int pidLength = std::snprintf(pidText, sizeof pidText, "%10d\n", static_cast<int>(::getpid()));
    OwnLockFile mine(folder_, pidText, static_cast<size_t>(pidLength));
    const auto hold = [&] {
        path_ = lock;
        dev_ = mine.Dev();
        ino_ = mine.Ino();
        return Take::Held;
    };
    // Another program may take the lock between our look and our link: we
    // look again, a few times, and then leave the port to it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Look seen = LookAt(lock);
        if (seen.live) return Take::Busy;
        if (!seen.there) {
            // The folder can hold no lock of ours, and holds none.
            if (seen.error != ENOENT || mine.Error() != 0) return Take::Skipped;
            // link() fails rather than replace what is there, a planted
            // link included.
            if (::link(mine.Path().c_str(), lock.c_str()) == 0) return hold();
            if (errno == EEXIST) continue;  // taken meanwhile: look at it again
            // A file system without hard links: created in place instead.
            const int direct = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (direct < 0) {
                if (errno == EEXIST) continue;
                return Take::Skipped;
            }
            struct stat st {};
            const bool ok = WriteAll(direct, pidText, static_cast<size_t>(pidLength)) && ::fstat(direct, &st) == 0;
            if (::close(direct) != 0 || !ok) {
                ::unlink(lock.c_str());
                return Take::Skipped;
            }
            path_ = lock;
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            return Take::Held;
        }
        // Something names no live process: a lock whose process is gone,
        // or no lock at all. A folder cannot be replaced by a file.
        if (seen.folder) return Block(lock, EISDIR);
        if (mine.Error() != 0) return Block(lock, mine.Error());
        const TakersTurn turn(folder_);
        // Another taker is replacing it just now: the port is about to be
        // that one's.
        if (turn.Error() == EWOULDBLOCK) return Take::Busy;
        if (turn.Error() != 0) return Block(lock, turn.Error());
        // Replaced only if it is still what was judged; else judged again.
        struct stat now {};
        if (::lstat(lock.c_str(), &now) != 0 || now.st_dev != seen.dev || now.st_ino != seen.ino) continue;
        // One rename: there is never a moment without a lock at the name.
        if (::rename(mine.Path().c_str(), lock.c_str()) != 0) return Block(lock, errno);
        mine.Renamed();
        return hold();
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
