// The events of the program's X windows that Qt's X platform has no use for: a window reparented
// (by a window manager framing it as it shows, and giving it back to the root as it goes), moved
// by its parent's gravity, or restacked by a circulation of its siblings.
//
// Qt hands every event it does not handle itself to its GLX integration, which has Xlib convert
// it on the main thread: stamped with the count of requests the display has read, under the
// display's user lock only. The render thread draws through the same display, and the OpenGL
// driver waits there for replies; Xlib lets a thread whose reply came go on past that lock, so
// the count can move on between the stamp and the conversion, which then takes the event for one
// from 65536 requests later: Xlib prints "Xlib: sequence lost (...) in reply type 0x15!" and
// turns its count back. Those events are dropped before Qt hands them on: Qt does nothing else
// with them, and the events the OpenGL driver waits for (its extensions') still go through.
#pragma once

class VexaloX11UnusedEvents
{
public:
    // Drops them from now on; main thread, once the application object exists. Once is enough.
    static void drop();
};
