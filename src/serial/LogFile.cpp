#include "serial/LogFile.h"

#include <csignal>
#include <cerrno>
#include <mutex>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path) {
    // Past a file-size limit the kernel would kill the program with SIGXFSZ,
    // and a pipe whose reader went away with SIGPIPE; ignored, the write
    // fails (EFBIG, EPIPE) and logging stops like on any failed write.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        std::signal(SIGXFSZ, SIG_IGN);
        std::signal(SIGPIPE, SIG_IGN);
    });
    Close();
    // Only a regular file (or a new one) is a log. O_NONBLOCK keeps a FIFO
    // without a reader from holding the window's thread in open(); what
    // was opened is then checked, not what the name pointed to a moment
    // before.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    struct stat st {};
    if (fd_ >= 0 && (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    used_ = 0;
    Logging = fd_ >= 0;
    return Logging;
}

bool LogFile::WriteBlock() {
    size_t done = 0;
    while (done < used_) {
        const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Keep only what did not reach the file, so a retry at close
            // writes no byte twice.
            std::memmove(buffer_, buffer_ + done, used_ - done);
            used_ -= done;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    used_ = 0;
    return true;
}

bool LogFile::Append(uint8_t byte) {
    if (fd_ < 0) return false;
    if (used_ == kBlockSize && !WriteBlock()) return false;
    buffer_[used_++] = byte;
    return true;
}

bool LogFile::Close() {
    Logging = false;
    if (fd_ < 0) return true;
    const bool wrote = WriteBlock();
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    used_ = 0;
    return wrote && closed;
}

}  // namespace velmora
