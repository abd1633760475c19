// The binary's X server on a connection of the test's own: clicks made with
// XTest as a user's hand makes them, a window raised and given the keyboard
// as a window manager does for a window the user clicks, and the stacking of
// top-level windows (children of the root window, as no window manager
// frames them). Each is false without the server (or its XTest). Xlib's
// headers stay out of the tests: their macros clash with Qt's names.
#pragma once

#include <QPoint>

class QWidget;

namespace xwindows {

// Clicks the left button that many times at a point of the widget.
bool click(QWidget* widget, QPoint at, int clicks = 1);
bool raiseAndFocus(QWidget* widget);
// Whether the window of upper stands above the window of lower.
bool stacksAbove(QWidget* upper, QWidget* lower);

}  // namespace xwindows
