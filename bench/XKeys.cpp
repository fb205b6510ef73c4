/*
 * Opens its own display connection, raises and focuses the given window once, then injects key
 * events that go to whatever holds the focus at that moment.
 */
#include "XKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace velmora::bench {

struct XKeys::Connection {
    Display* display = nullptr;
    KeyCode a = 0;
};

std::unique_ptr<XKeys> XKeys::Open(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    std::unique_ptr<XKeys> keys(new XKeys);
    keys->x_ = std::make_unique<Connection>();
    keys->x_->display = display;
    keys->x_->a = XKeysymToKeycode(display, XK_a);
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has processed the raise and focus requests, which Xlib may still be
    // buffering.
    XSync(display, False);
    return keys;
}

XKeys::~XKeys() {
    if (x_ && x_->display) XCloseDisplay(x_->display);
}

void XKeys::PressA() {
    XTestFakeKeyEvent(x_->display, x_->a, True, 0);
    XTestFakeKeyEvent(x_->display, x_->a, False, 0);
    // Without the flush, both events could stay in Xlib's output buffer; it doesn't wait for the
    // server to handle them.
    XFlush(x_->display);
}

}  // namespace velmora::bench
