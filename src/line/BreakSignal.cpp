/*
 * Sets and clears a timed break; at 10 ms a tick, the eleventh tick clears it.
 */
#include "line/BreakSignal.h"

#include "line/SerialPort.h"

namespace velmora {

void BreakSignal::Tick(SerialPort& port, int intervalMs) {
    if (time_ == -1) return;
    if (time_ == 0) port.BreakOn();
    time_ += intervalMs;
    if (time_ > kBreakMs) {
        time_ = -1;
        port.BreakOff();
    }
}

}  // namespace velmora
