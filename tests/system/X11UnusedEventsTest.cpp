#include "VexaloX11UnusedEvents.h"

#include <gtest/gtest.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h> // XESetWireToEvent
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PrivateXServer.h"
#include "StandardErrorFile.h"
#include "WaitFor.h"

namespace
{
// Xlib's conversions of events of each kind on Qt's display, counted on their way to Xlib's own.
std::atomic<int> converted[LASTEvent];
Bool (*xlibConversion[LASTEvent])(Display*, XEvent*, xEvent*);

Bool countConversion(Display* display, XEvent* event, xEvent* wire)
{
    const int kind = wire->u.u.type & 0x7f;
    ++converted[kind];
    return xlibConversion[kind](display, event, wire);
}

// The events of each kind that reached the application's native event filters, and how many
// changes of the marker property, which follow the events of a case, Qt has read (main thread).
class Arrivals : public QAbstractNativeEventFilter
{
public:
    xcb_atom_t marker = XCB_NONE;
    int arrived[LASTEvent] = {};
    int markers = 0;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const int kind = event->response_type & 0x7f;
        if (kind < LASTEvent)
            ++arrived[kind];
        if (kind == XCB_PROPERTY_NOTIFY && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == marker)
            ++markers;
        return false;
    }
};

// A window of Qt's drawn through GLX on a render thread of its own, as the program's outputs are,
// while another client reparents it, moves it by its parent's gravity and circulates it among its
// siblings. Ends the process: 0 and, per case, how many of its events reached Qt and how many
// Xlib converted, then how many lines Xlib printed of a lost sequence.
[[noreturn]] void structureEventsWhileDrawing()
{
    std::string report;
    {
        PrivateXServer server({"640x480x24"});
        if (server.name().empty())
        {
            std::fprintf(stderr, "Xvfb did not start\n");
            std::_Exit(1);
        }
        server.name_in_display();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        int argc = 1;
        char name[] = "vexalo_test_system";
        char* argv[] = {name, nullptr};
        QGuiApplication application(argc, argv);
        auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>();
        Display* other = XOpenDisplay(server.name().c_str());
        if (x11 == nullptr || x11->display() == nullptr || other == nullptr)
        {
            std::fprintf(stderr, "no X display\n");
            std::_Exit(1);
        }
        VexaloX11UnusedEvents::drop();
        Arrivals arrivals;
        arrivals.marker = XInternAtom(other, "VEXALO_TEST_MARKER", False);
        application.installNativeEventFilter(&arrivals);
        const int kinds[] = {ReparentNotify, GravityNotify, CirculateNotify};
        for (int kind : kinds)
            xlibConversion[kind] = XESetWireToEvent(x11->display(), kind, countConversion);

        QWindow window;
        window.setSurfaceType(QSurface::OpenGLSurface);
        window.setGeometry(10, 10, 100, 100);
        window.show();
        QOpenGLContext context;
        if (!context.create())
        {
            std::fprintf(stderr, "no OpenGL context\n");
            std::_Exit(1);
        }
        QThread renderThread;
        renderThread.start();
        context.moveToThread(&renderThread);
        std::atomic<bool> drawing{true};
        std::atomic<int> frames{0};
        QThread* const mainThread = QThread::currentThread();
        QMetaObject::invokeMethod(&context, [&] {
            while (drawing.load())
            {
                if (context.makeCurrent(&window))
                {
                    context.functions()->glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
                    context.functions()->glClear(GL_COLOR_BUFFER_BIT);
                    context.swapBuffers(&window);
                    ++frames;
                }
            }
            context.doneCurrent();
            context.moveToThread(mainThread);
        });
        const auto pass = [&application](auto done) {
            return testwait::until([&] {
                application.processEvents();
                return done();
            });
        };
        const bool drawn = pass([&] { return window.isExposed() && frames.load() > 0; });

        // What Xlib prints from here on.
        testsupport::StandardErrorFile errors;
        const Window xid = static_cast<Window>(window.winId());
        const Window root = DefaultRootWindow(other);
        const Window frame = XCreateSimpleWindow(other, root, 0, 0, 300, 300, 0, 0, 0);
        XMapWindow(other, frame);
        const struct
        {
            const char* name;
            int kind;
            void (*make)(Display* other, Window frame, Window xid);
        } cases[] = {
            {"reparented", ReparentNotify,
             [](Display* other, Window frame, Window xid) { XReparentWindow(other, xid, frame, 20, 20); }},
            {"moved by gravity", GravityNotify,
             [](Display* other, Window frame, Window xid) {
                 XSetWindowAttributes attributes{};
                 attributes.win_gravity = SouthEastGravity;
                 XChangeWindowAttributes(other, xid, CWWinGravity, &attributes);
                 XResizeWindow(other, frame, 340, 340);
             }},
            {"circulated", CirculateNotify,
             [](Display* other, Window frame, Window) {
                 // A sibling over it, then the lowest covered child raised.
                 const Window cover = XCreateSimpleWindow(other, frame, 0, 0, 340, 340, 0, 0, 0);
                 XMapWindow(other, cover);
                 XCirculateSubwindowsUp(other, frame);
             }},
        };
        int marker = 0;
        for (const auto& each : cases)
        {
            each.make(other, frame, xid);
            ++marker;
            XChangeProperty(other, xid, arrivals.marker, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&marker), 1);
            XSync(other, False);
            const bool read = pass([&] { return arrivals.markers >= marker; });
            report += std::string(each.name) + ": " + (read ? "" : "(not all read) ") +
                      std::to_string(arrivals.arrived[each.kind]) + " arrived, " +
                      std::to_string(converted[each.kind].load()) + " converted\n";
        }
        const int framesDuringCases = frames.load();
        drawing = false;
        renderThread.quit();
        renderThread.wait();
        XCloseDisplay(other);
        int lost = 0;
        const std::string text = errors.text();
        for (std::size_t at = text.find("sequence lost"); at != std::string::npos;
             at = text.find("sequence lost", at + 1))
            ++lost;
        report += std::string(drawn ? "" : "not drawn, ") + std::to_string(lost) + " sequences lost" +
                  (framesDuringCases > 0 ? "" : ", no frame") + "\n";
    }
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(0);
}
} // namespace

// The events that reparent, move by gravity or circulate one of the program's windows reach the
// program but are never converted by Xlib on the main thread while the render thread draws
// through the same display: a conversion stamped before one of the render thread's replies came
// in prints a lost sequence (in reply type 0x15, a reparenting, as a window manager gives the
// windows back to the root when the program quits) and sets the display's count back.
TEST(X11UnusedEventsDeathTest, WindowEventsQtDoesNotUseAreNotConvertedWhileTheRenderThreadDraws)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(structureEventsWhileDrawing(), testing::ExitedWithCode(0),
                "(^|\n)reparented: [1-9][0-9]* arrived, 0 converted\n"
                "moved by gravity: [1-9][0-9]* arrived, 0 converted\n"
                "circulated: [1-9][0-9]* arrived, 0 converted\n"
                "0 sequences lost\n$");
}
