#pragma once

namespace velmora {

// Call before the QApplication is made. Under X, a repaint handed over in
// shared memory makes the next paint of the same pixels wait for the server
// to answer that it has read them: a round trip, and about four wakeups of
// two threads, for every blink of the cursor. The window is small, so the
// changed pixels are sent over the connection instead, which needs no
// answer. An operator who set QT_XCB_NO_MITSHM keeps their choice.
void SendRepaintsOverTheConnection();

}  // namespace velmora
