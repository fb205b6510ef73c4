#pragma once
// The UUCP lock file of a serial device: "LCK..<name>" in the lock folder,
// holding the owner's process id as ten characters right-aligned and a
// newline. Programs that keep no flock on the device still look for it, so
// without it two programs would open one board and split its bytes.

#include <string>
#include <sys/types.h>

namespace velmora {

class PortLock {
public:
    static constexpr const char* kDefaultFolder = "/var/lock";

    explicit PortLock(std::string folder = kDefaultFolder) : folder_(std::move(folder)) {}
    ~PortLock() { Release(); }
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    void SetFolder(std::string folder) { folder_ = std::move(folder); }
    const std::string& Folder() const { return folder_; }

    enum class Take {
        Held,     // the lock file is ours until Release
        Busy,     // a live process holds the port, or another taker is taking it
        Skipped,  // the folder cannot hold our lock (and holds none): go on without one
        Blocked,  // something at the lock's name names no live process but cannot be
                  // replaced: go on without a lock, and say so (BlockedPath, BlockedCode)
    };
    // Takes the lock of the character device at `devicePath` (links are
    // followed to the device itself). A lock whose process is gone is
    // stale and is taken over; one that names a live process is not, under
    // the device's own name or under the name of the link `devicePath` is.
    // Two takers of one stale lock, in this program or another copy of it,
    // never both end up holding it.
    Take Acquire(const std::string& devicePath);
    // Removes our lock file, if we hold one and it is still ours.
    void Release();
    bool Held() const { return !path_.empty(); }

    // After Take::Blocked: the lock file that is in the way, and why it could
    // not be replaced, as an errno value (EISDIR for a folder).
    const std::string& BlockedPath() const { return blockedPath_; }
    int BlockedCode() const { return blockedCode_; }

    // "LCK..ttyUSB0" for /dev/ttyUSB0; below /dev the rest of the path with
    // each "/" made "_" ("LCK..pts_7" for /dev/pts/7), elsewhere the last
    // component.
    static std::string LockName(const std::string& resolvedPath);
    // The process a lock file names: ten (or any number of) ASCII digits
    // after blanks, or a 4-byte binary pid as some writers leave it; 0 when
    // it names none.
    static pid_t OwnerIn(const std::string& contents);

private:
    Take Block(const std::string& lock, int code);

    std::string folder_;
    // Our lock file while we hold one, and its inode, so that a lock
    // another program put in its place is never removed.
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string blockedPath_;
    int blockedCode_ = 0;
};

}  // namespace velmora
