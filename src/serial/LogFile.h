#pragma once
// The log of everything shown as text: raw bytes, appended one at a time
// through a 128-byte block, so the disk sees whole blocks and never a write
// per character.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora {

class LogFile {
public:
    static constexpr size_t kBlockSize = 128;

    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Creates the file, or empties it, and starts logging. False, and not
    // logging, when it cannot be opened for writing or is not a regular
    // file (a FIFO, a device, a folder), without waiting for anything.
    bool Open(const std::string& path);

    // Appends one byte. A full block is written when the next byte arrives;
    // false when that write fails (the file stays open: the caller decides).
    bool Append(uint8_t byte);

    // Writes out the buffered bytes and closes; false if anything failed.
    // Logging is off afterwards in every case.
    bool Close();

    bool IsOpen() const { return fd_ >= 0; }

    // True while bytes shown on the screen go to the file.
    bool Logging = false;

private:
    bool WriteBlock();

    int fd_ = -1;
    uint8_t buffer_[kBlockSize] = {};
    size_t used_ = 0;
};

}  // namespace velmora
