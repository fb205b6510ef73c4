#pragma once
// Text for paced sending: reduced to lines of the bytes 32 to 255, each line
// ended by CR, so the device gets one line at a time, as if typed.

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

// The whole of a file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);

}  // namespace velmora
