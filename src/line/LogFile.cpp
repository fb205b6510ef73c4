#include "line/LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line/SerialPort.h"

namespace velmora {

LogFile::~LogFile() { Close(); }

bool LogFile::Open(const std::string& path) {
    // A write past the file-size limit (EFBIG) or to a pipe whose reader
    // went away (EPIPE) fails like any other: the program ignores SIGXFSZ
    // and SIGPIPE from its start, so neither ends it.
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
    error_ = 0;
    deleted_ = false;
    path_ = path;
    logging_ = fd_ >= 0;
    return logging_;
}

bool LogFile::WriteOut(size_t count) {
    // The blocks lie one after the other, so one write carries them all.
    size_t done = 0;
    while (done < count) {
        const ssize_t n = writer_ != nullptr ? writer_(fd_, buffer_.data() + done, count - done)
                                             : ::write(fd_, buffer_.data() + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing, without an error, is a full device.
            error_ = n < 0 ? errno : ENOSPC;
            // Keep only what of the failing block did not reach the file, so
            // a retry at close writes no byte twice. The blocks after it are
            // dropped: had each gone out on its own, the log would have
            // stopped before they came.
            const size_t next = (done / kBlockSize + 1) * kBlockSize;
            const size_t blockEnd = next < count ? next : count;
            std::memmove(buffer_.data(), buffer_.data() + done, blockEnd - done);
            used_ = blockEnd - done;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    std::memmove(buffer_.data(), buffer_.data() + count, used_ - count);
    used_ -= count;
    // A log deleted, or its folder removed, takes every write without a
    // complaint into a file no one can open again: the link count says so.
    // One look per write, and a write carries a tick's worth of text.
    struct stat st {};
    if (fstat(fd_, &st) == 0 && st.st_nlink == 0) {
        deleted_ = true;
        return false;
    }
    return true;
}

bool LogFile::Append(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return false;
    const size_t limit = Limit();
    while (!bytes.empty()) {
        // Every block in the buffer now has a byte after it.
        if (used_ >= limit && !WriteOut(used_)) return false;
        const size_t k = bytes.size() < limit - used_ ? bytes.size() : limit - used_;
        std::memcpy(buffer_.data() + used_, bytes.data(), k);
        used_ += k;
        bytes = bytes.subspan(k);
    }
    return true;
}

bool LogFile::Release() {
    if (holds_ > 0) --holds_;
    const bool wrote = WriteWaiting();
    if (holds_ == 0) ReportWaiting();
    return wrote;
}

bool LogFile::WriteWaiting() {
    if (fd_ < 0 || used_ <= kBlockSize) return true;
    // The last block stays until a byte follows it, held or not.
    return WriteOut((used_ - 1) / kBlockSize * kBlockSize);
}

bool LogFile::Close() {
    logging_ = false;
    if (fd_ < 0) return true;
    const bool wrote = WriteOut(used_);
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    used_ = 0;
    return wrote && closed;
}

void LogFile::StopAfterFailure() {
    if (fd_ < 0) return;  // stopped already, and said so
    const int error = error_ != 0 ? error_ : EIO;
    // A write that failed returned before it looked at the link count: a
    // file deleted meanwhile keeps nothing, whatever the write's reason.
    struct stat st {};
    if (!deleted_ && fstat(fd_, &st) == 0 && st.st_nlink == 0) deleted_ = true;
    // Nothing more goes into a file that is gone.
    if (deleted_) used_ = 0;
    Close();
    reportWaiting_ = deleted_ ? "Logging stopped: The log file was deleted. What was written to " + path_ + " is lost."
                              : "Logging stopped: " + SystemErrorText(error) + ". What was written before stays in " +
                                    path_ + ".";
    if (holds_ == 0) ReportWaiting();
}

void LogFile::ReportWaiting() {
    if (reportWaiting_.empty()) return;
    // Taken first: the box may run ticks of its own, which must not say it
    // again.
    const std::string text = std::move(reportWaiting_);
    reportWaiting_.clear();
    if (report_) report_(text);
}

}  // namespace velmora
