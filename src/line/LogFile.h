#pragma once
// The log of everything shown as text: raw bytes, appended through a
// 128-byte block, so the disk sees whole blocks and never a write per
// character. While a pump tick holds them, full blocks wait in memory and go
// out together when it ends: one system call for a tick's worth of text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "base/Message.h"

namespace velmora {

class LogFile {
public:
    static constexpr size_t kBlockSize = 128;
    // Full blocks a hold keeps before it writes them anyway, so a long tick
    // does not pile up memory.
    static constexpr size_t kHeldBlocks = 1024;

    // `report` tells the operator when a failed write stops the log.
    explicit LogFile(MessageFn report = {}) : report_(std::move(report)) {}
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file, or empties it, and starts logging. False, and not
    // logging, when it cannot be opened for writing or is not a regular
    // file (a FIFO, a device, a folder), without waiting for anything.
    bool Open(const std::string& path);

    // Appends one byte. A full block is written when the next byte arrives
    // (while held: when the hold ends); false when that write fails, or
    // finds the file deleted (the file stays open: the caller decides).
    bool Append(uint8_t byte) {
        if (fd_ >= 0 && used_ < Limit()) {
            buffer_[used_++] = byte;
            return true;
        }
        return Append({&byte, 1});
    }
    // Appends the bytes, the same as one at a time.
    bool Append(std::span<const uint8_t> bytes);

    // Between Hold and Release, full blocks wait and are written in one
    // piece by Release, still each whole and in order; the last block waits
    // for a byte after it, as without a hold. Holds nest; Release writes
    // what waits each time. False when that write fails (the caller
    // decides, as for Append).
    void Hold() { ++holds_; }
    bool Release();
    // Writes the full blocks that wait, hold or not: what was shown before
    // a message is on disk when the operator reads it.
    bool WriteWaiting();

    // Writes out the buffered bytes and closes; false if anything failed.
    // Logging is off afterwards in every case.
    bool Close();

    // After a write failed: closes the file, ignoring any failure (what
    // reached it stays), logging is off, and the operator is told once, with
    // the system's reason, or that the file was deleted. While held, the
    // word waits for the hold to end, so that it never comes in the middle
    // of what a tick shows.
    void StopAfterFailure();

    bool IsOpen() const { return fd_ >= 0; }

    // What carries the blocks to the file: write(2), unless a fuzzer puts a
    // file that fails on command in its place (same contract; null is
    // write(2) again).
    using Writer = ssize_t (*)(int fd, const void* bytes, size_t count);
    void WriteWith(Writer writer) { writer_ = writer; }

    // True while bytes shown on the screen go to the file.
    bool Logging() const { return logging_; }

private:
    size_t Limit() const { return holds_ > 0 ? kHeldBlocks * kBlockSize : kBlockSize; }
    // Writes the first `count` bytes and keeps the rest at the front.
    bool WriteOut(size_t count);

    // Tells the operator what waits to be told, if anything.
    void ReportWaiting();

    bool logging_ = false;
    MessageFn report_;
    std::string path_;
    int error_ = 0;              // errno of the last failed write
    bool deleted_ = false;       // a write found the file deleted
    std::string reportWaiting_;  // said when the hold ends
    Writer writer_ = nullptr;
    int fd_ = -1;
    int holds_ = 0;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kHeldBlocks * kBlockSize);
    size_t used_ = 0;
};

}  // namespace velmora
