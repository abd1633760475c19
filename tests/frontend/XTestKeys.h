// Keys typed on the binary's X server with XTest, on a connection of the
// test's own: they reach whichever window has the X focus; and the stacking
// of the top-level windows as the server keeps it. (Xlib's headers stay out
// of the tests: their macros clash with Qt's names.)
#pragma once

#include <vector>

class XTestKeys {
public:
    XTestKeys();
    ~XTestKeys();
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    // The connection is open and the server has XTest.
    bool ready() const;
    // Presses the keys (X keysym names: "Control_L", "k", "Escape") in
    // order, then releases them in reverse order.
    void chord(const std::vector<const char*>& keys);
    // Where the X window stands among the root window's children (no
    // window manager frames them), from 0 at the bottom; -1 when it is not
    // one of them.
    int stackingPlace(unsigned long window) const;

private:
    void* display;
};
