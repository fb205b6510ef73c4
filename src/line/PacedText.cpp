/*
 * Loads a file and reduces it to CR-ended lines. The file is read whole under a size limit,
 * checked for NUL bytes, split into lines with uniform CR LF ends, and then stripped of other
 * control bytes. Running out of memory is reported as a failed load.
 */
#include "line/PacedText.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

std::string NormaliseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c == '\r') {
            // All LFs after a CR belong to the same break: "\r\n\n" gives one CR, while "\n\n"
            // gives two.
            out.push_back('\r');
            while (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out.push_back('\r');
        } else if (c >= 32) {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string FileTextLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string joined;
    joined.reserve(bytes.size() + 2);
    size_t start = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // Each break becomes its own CR LF pair, so empty lines survive NormaliseText:
            // "a\r\n\nb" ends as "a\r\rb\r", not "a\rb\r".
            joined.append(bytes.substr(start, i - start)).append("\r\n");
            i += (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < bytes.size()) joined.append(bytes.substr(start)).append("\r\n");
    return NormaliseText(joined);
}

bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit) {
    // Opened without waiting: a FIFO would otherwise hold the window's
    // thread until a writer came. A pseudo-file that would block on read
    // says so instead (EAGAIN), and fails.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    bool ok = false;
    try {
        struct stat st {};
        // The size is checked before the reserve below, so an oversized file costs no memory.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= limit) {
            bytes.clear();
            bytes.reserve(static_cast<size_t>(st.st_size));
            char buf[65536];
            ok = true;
            while (ok) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    // A file that grows while it is read is held to the same bound.
                    if (bytes.size() + static_cast<size_t>(n) > limit) ok = false;
                    else bytes.append(buf, static_cast<size_t>(n));
                } else if (n == 0) {
                    break;
                } else if (errno != EINTR) {
                    ok = false;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    ::close(fd);
    // Swapping with an empty string gives the memory back, which clear() need not do; a failed
    // read also discards what the caller had in `bytes`.
    if (!ok) std::string().swap(bytes);
    return ok;
}

FileLines LoadFileLines(const std::string& path, std::string& lines, size_t limit) {
    try {
        std::string bytes;
        if (!ReadWholeFile(path, bytes, limit)) return FileLines::Unreadable;
        if (bytes.find('\0') != std::string::npos) return FileLines::NotText;
        // `lines` is assigned only here, so the other results leave the caller's text as it was.
        lines = FileTextLines(bytes);
        return FileLines::Loaded;
    } catch (const std::bad_alloc&) {
        return FileLines::Unreadable;
    }
}

}  // namespace velmora
