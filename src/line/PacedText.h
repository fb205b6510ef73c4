#pragma once
// Text for paced sending: reduced to lines of the bytes 32 to 255, each line
// ended by CR, so the device gets one line at a time, as if typed.

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// CR LF (and CR followed by more LFs) becomes CR, a lone LF becomes CR, and
// every other control byte, TAB included, is dropped.
std::string NormaliseText(std::string_view text);

// A text file's bytes as lines: everything up to the first NUL, split at
// CR LF, lone CR and lone LF (LF CR is two breaks; a break at the very end
// adds no empty line), every line ending in one CR.
std::string FileTextLines(std::string_view bytes);

// The largest file read for sending: far beyond any listing, and its lines
// still count in the 32-bit position of the paced text.
constexpr size_t kMaxFileToSend = size_t{256} << 20;

// The whole of a regular file, or false when it cannot be opened or read,
// is not a regular file (a FIFO, a device, a folder: nothing waits on
// them), is larger than `limit`, or does not fit in memory.
bool ReadWholeFile(const std::string& path, std::string& bytes, size_t limit = kMaxFileToSend);

// What became of loading a file to send.
enum class FileLines {
    Loaded,      // its lines are there
    Unreadable,  // ReadWholeFile failed, or memory ran out
    NotText,     // it holds a NUL byte: a picture or a program, not a listing
};

// A file's text as lines for paced sending (FileTextLines of its bytes).
// A file with a NUL byte in it gives no lines at all: sending what comes
// before the NUL would hand the board a picture's header as a line. Never
// throws.
FileLines LoadFileLines(const std::string& path, std::string& lines, size_t limit = kMaxFileToSend);

}  // namespace velmora
