// Arbitrary bytes down the whole receive path: escape interpreter, graphics
// command interpreter and character output, onto real bitmaps, traced.
#include "FuzzTerminal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmora::fuzz::Feed(data, size);
    return 0;
}
