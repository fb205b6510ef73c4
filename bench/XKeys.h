#pragma once
// A key pressed through the X server's test extension, as an operator's key
// comes: through the server and the window's own connection to it. Kept
// apart from the Qt code, as the X headers' macros clash with Qt's names.

#include <memory>

namespace velmora::bench {

class XKeys {
public:
    // Focuses `window` (an X window id) on the display in DISPLAY; null when
    // there is no display or no test extension.
    static std::unique_ptr<XKeys> Open(unsigned long window);
    ~XKeys();
    XKeys(const XKeys&) = delete;
    XKeys& operator=(const XKeys&) = delete;
    // Presses and releases the A key. From one thread at a time.
    void PressA();

private:
    XKeys() = default;
    struct Connection;
    std::unique_ptr<Connection> x_;
};

}  // namespace velmora::bench
