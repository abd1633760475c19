// Keys typed on the binary's X server with XTest, on a connection of the
// test's own: they reach whichever window has the X focus. (Xlib's headers
// stay out of the tests: their macros clash with Qt's names.)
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

private:
    void* display;
};
