/*
 * Sends input to the X server and asks it about windows, through a display connection that each
 * exported function opens and closes itself, so nothing is kept between calls. The sending
 * functions end with XSync, which waits until the server has handled the requests. Qt gets the
 * resulting events on its own connection, so the caller must still let its event loop run.
 */
#include "XWindows.h"

#include <QWidget>

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace xwindows {

namespace {

::Window idOf(QWidget* widget) { return static_cast<::Window>(widget->window()->winId()); }

}  // namespace

bool click(QWidget* widget, QPoint at, int clicks)
{
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    const bool test = XTestQueryExtension(x, &event, &error, &major, &minor);
    if (test) {
        // XTest takes root coordinates, and the pointer moves first because a press goes to the
        // window under it.
        const QPoint global = widget->mapToGlobal(at);
        XTestFakeMotionEvent(x, -1, global.x(), global.y(), 0);
        for (int i = 0; i < clicks; ++i) {
            XTestFakeButtonEvent(x, 1, True, 0);
            XTestFakeButtonEvent(x, 1, False, 0);
        }
        XSync(x, False);
    }
    XCloseDisplay(x);
    return test;
}

bool raiseAndFocus(QWidget* widget)
{
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        return false;
    XRaiseWindow(x, idOf(widget));
    // The window must be viewable, or the server answers with a BadMatch error.
    XSetInputFocus(x, idOf(widget), RevertToParent, CurrentTime);
    XSync(x, False);
    XCloseDisplay(x);
    return true;
}

bool stacksAbove(QWidget* upper, QWidget* lower)
{
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        return false;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // -1 stays for a window that is not a direct child of the root, and then the answer is false.
    int upperAt = -1, lowerAt = -1;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        // Bottom first.
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == idOf(upper))
                upperAt = static_cast<int>(i);
            if (children[i] == idOf(lower))
                lowerAt = static_cast<int>(i);
        }
        XFree(children);
    }
    XCloseDisplay(x);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

}  // namespace xwindows
