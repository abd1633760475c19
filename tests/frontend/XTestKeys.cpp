/*
 * Opens a separate X connection, injects key presses through it and looks up a window in the
 * server's stacking order. chord() uses the connection without a null check, so ready() has to
 * have returned true first; stackingPlace() checks for itself.
 */
#include "XTestKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

Display* of(void* display)
{
    return static_cast<Display*>(display);
}

}  // namespace

XTestKeys::XTestKeys() : display(XOpenDisplay(nullptr)) {}

XTestKeys::~XTestKeys()
{
    if (display != nullptr)
        XCloseDisplay(of(display));
}

bool XTestKeys::ready() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension(of(display), &event, &error, &major, &minor);
}

void XTestKeys::chord(const std::vector<const char*>& keys)
{
    for (const char* key : keys)
        XTestFakeKeyEvent(of(display), XKeysymToKeycode(of(display), XStringToKeysym(key)), True, 0);
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
        XTestFakeKeyEvent(of(display), XKeysymToKeycode(of(display), XStringToKeysym(*key)), False, 0);
    // Flushes the queued events and waits until the server has handled them, so none is left in
    // Xlib's buffer.
    XSync(of(display), False);
}

int XTestKeys::stackingPlace(unsigned long window) const
{
    if (display == nullptr)
        return -1;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    int place = -1;
    // XQueryTree lists children from bottom to top, so the index is the place.
    if (XQueryTree(of(display), DefaultRootWindow(of(display)), &root, &parent, &children, &count) != 0)
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == window)
                place = static_cast<int>(i);
    if (children != nullptr)
        XFree(children);
    return place;
}
