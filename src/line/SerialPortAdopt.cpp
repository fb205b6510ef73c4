#include "line/SerialPort.h"

namespace velmora {

void SerialPort::Adopt(int fd) {
    // As OpenPort begins: an open port closes, and a failed line's message
    // that still waits is told before the new line is taken.
    EndLineBefore();
    // As OpenPort ends, once the device is open and set up.
    handle_ = fd;
    fetchLeft_ = 0;
    connected_ = true;
    reader_.Start(fd);
}

}  // namespace velmora
