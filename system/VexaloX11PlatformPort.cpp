/*
 * Connects the engine to the desktop: it turns start paths and quit signals into application
 * events, serves the X clipboard, sets the cursor and opens sound streams. process_events is the
 * hub. It delivers the paths once, drains the signal pipe, then passes each queued X event to
 * handle_event, which answers clipboard requests and sets aside events of the engine's windows in
 * window_events for next_event. Reading another program's clipboard runs its own short event loop
 * through the same handle_event, so nothing that arrives meanwhile is dropped. Handlers must be
 * installed before their events can be delivered.
 */
#include "VexaloX11PlatformPort.h"

#include "VexaloGLDrivers.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PexaAppleEvent.h"
#include "PexaTimeCounter.h"
#include "VexaloDisplayModes.h"
#include "VexaloSoundOutput.h"
#include "VexaloX11DisplayLoss.h"

namespace
{

// The self-pipe of SIGINT and SIGTERM, shared by the ports of the process.
int signal_pipe[2] = {-1, -1};
// The dispositions found when the first port installed its handlers; remove_signals puts them back
// when the last one leaves.
struct sigaction previous_int;
struct sigaction previous_term;
// Counts the ports that have the handlers installed. The pipe exists exactly while this is above
// zero.
int signal_users = 0;

// Runs in signal context, where few calls are allowed, so it just writes one byte; process_events
// turns it into the quit event later.
void on_quit_signal(int)
{
    // The interrupted code may be about to read errno, and write can change it.
    int const saved = errno;
    char const byte = 'q';
    // The result is unused on purpose: the pipe does not block, and if it is full there are
    // already bytes waiting that mean quit.
    [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
    errno = saved;
}

// A stream of the program's sound output.
class OutputStream : public PexaPlatformSoundStream
{
public:
    // The source is registered for exactly the lifetime of this object. Shared ownership lets the
    // sound output keep it alive a little longer if it holds a copy of the pointer.
    OutputStream() : source(std::make_shared<VexaloSoundSource>()) { VexaloSoundOutput::shared().addSource(source); }
    ~OutputStream() override { VexaloSoundOutput::shared().removeSource(source); }

    void write(float const* stereo, int frames) override { source->write(stereo, frames); }
    int queued_frames() const override { return source->queuedFrames(); }
    void clear() override { source->clear(); }
    void set_gains(float left, float right) override { source->setGains(left, right); }

private:
    std::shared_ptr<VexaloSoundSource> source;
};

} // namespace

// Opens the connection, creates the helper window and interns the atoms. If the display cannot be
// opened, the members keep their defaults, and the other methods test display for null to work
// without it.
VexaloX11PlatformPort::VexaloX11PlatformPort(std::vector<std::string> open_paths, char const* display_name)
    : paths(std::move(open_paths))
{
    display = XOpenDisplay(display_name);
    if (!display)
        return;
    // Hands over the flag that next_event, create_window and the query methods check before they
    // use the connection.
    VexaloX11DisplayLoss::tolerate(display, &lost);
    Window const root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    // A helper window that is not mapped. It owns the selection, receives converted clipboard data
    // and gets the events that handle_event treats as the port's own. PropertyChangeMask selects
    // its property events.
    window = XCreateWindow(display, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask,
                           &attributes);
    atom_clipboard = XInternAtom(display, "CLIPBOARD", False);
    atom_utf8 = XInternAtom(display, "UTF8_STRING", False);
    atom_targets = XInternAtom(display, "TARGETS", False);
    atom_text = XInternAtom(display, "TEXT", False);
    atom_property = XInternAtom(display, "VEXALO_CLIPBOARD", False);
    atom_protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    atom_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    atom_state = XInternAtom(display, "_NET_WM_STATE", False);
    atom_fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    atom_net_name = XInternAtom(display, "_NET_WM_NAME", False);
    // Held keys repeat as presses without releases between them.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display, True, &detectable);
    int event_base = 0;
    int error_base = 0;
    // Hiding the cursor came with version 4 of XFixes, so an older server counts as having none.
    // XFixesQueryVersion overwrites major with what the server supports: a reply of 3 turns
    // have_xfixes off.
    have_xfixes = XFixesQueryExtension(display, &event_base, &error_base) != 0;
    if (have_xfixes)
    {
        int major = 4;
        int minor = 0;
        XFixesQueryVersion(display, &major, &minor);
        have_xfixes = major >= 4;
    }
    XFlush(display);
}

VexaloX11PlatformPort::~VexaloX11PlatformPort()
{
    // Comes before the display test because signals are also installed when there is no display.
    remove_signals();
    if (!display)
        return;
    if (cursor)
        XFreeCursor(display, Cursor(cursor));
    XDestroyWindow(display, Window(window));
    // The OpenGL driver that asking the renderer loaded would go with the connection, leaving the
    // X extension library with pointers into it.
    VexaloGLDrivers::pinLoaded();
    XCloseDisplay(display);
}

// Installs the process-wide handlers for the first port and just counts later ones.
// signals_installed keeps one port from counting twice when its quit handler is replaced.
void VexaloX11PlatformPort::install_signals()
{
    if (signals_installed)
        return;
    if (signal_users++ == 0)
    {
        // O_NONBLOCK matters at both ends: the handler must not hang on a full pipe, and the drain
        // loop in process_events ends when read finds nothing left.
        if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            // Undoes the count, so a later attempt tries to create the pipe again.
            --signal_users;
            std::fprintf(stderr, "Engine platform: no pipe for the quit signals: %s\n", std::strerror(errno));
            return;
        }
        struct sigaction action{};
        action.sa_handler = &on_quit_signal;
        sigemptyset(&action.sa_mask);
        // SA_RESTART lets interrupted reads and writes elsewhere in the program resume instead of
        // failing with EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &previous_int);
        sigaction(SIGTERM, &action, &previous_term);
    }
    signals_installed = true;
}

void VexaloX11PlatformPort::remove_signals()
{
    if (!signals_installed)
        return;
    signals_installed = false;
    if (--signal_users == 0)
    {
        // The old dispositions go back before the pipe closes; otherwise a signal in between would
        // write to a closed or reused descriptor.
        sigaction(SIGINT, &previous_int, nullptr);
        sigaction(SIGTERM, &previous_term, nullptr);
        close(signal_pipe[0]);
        close(signal_pipe[1]);
        signal_pipe[0] = signal_pipe[1] = -1;
    }
}

// Keeps one handler per class and id pair; installing again replaces the entry and its refcon. A
// null entry is refused.
bool VexaloX11PlatformPort::install_application_event(uint32_t event_class, uint32_t event_id,
                                                      PexaAppleEventEntry entry, long refcon)
{
    if (!entry)
        return false;
    handlers[{event_class, event_id}] = {entry, refcon};
    // The signals are taken over once there is a quit handler to receive them. Until then Ctrl-C
    // keeps its previous effect.
    if (event_class == kPexaAEClassCore && event_id == kPexaAEQuitApplication)
        install_signals();
    return true;
}

void VexaloX11PlatformPort::remove_application_event(uint32_t event_class, uint32_t event_id,
                                                     PexaAppleEventEntry entry)
{
    auto found = handlers.find({event_class, event_id});
    // A caller can remove just the entry it installed; if another one has replaced it, the call
    // does nothing.
    if (found == handlers.end() || found->second.first != entry)
        return;
    handlers.erase(found);
    if (event_class == kPexaAEClassCore && event_id == kPexaAEQuitApplication)
        remove_signals();
}

void VexaloX11PlatformPort::deliver(uint32_t event_class, uint32_t event_id, PexaAppleEventDesc const& desc)
{
    auto found = handlers.find({event_class, event_id});
    if (found == handlers.end())
        return;
    PexaAppleEventDesc reply;
    // The reply is dropped. found is not used after the call, so the handler may remove or replace
    // itself in the map.
    found->second.first(desc, &reply, found->second.second);
}

void VexaloX11PlatformPort::reset_events()
{
    // Waits until the server has handled the requests sent so far, then discards Xlib's event
    // queue. Events already copied to window_events are not touched.
    if (display)
        XSync(display, True);
}

void VexaloX11PlatformPort::process_events()
{
    if (!paths_delivered && !paths.empty() && handlers.count({kPexaAEClassCore, kPexaAEOpenDocuments}))
    {
        // Set before the delivery, so a handler that calls process_events again does not receive
        // the paths twice.
        paths_delivered = true;
        PexaAppleEventDesc open{kPexaAEClassCore, kPexaAEOpenDocuments, true, {}};
        for (std::string const& path : paths)
            open.items.emplace_back(path);
        deliver(kPexaAEClassCore, kPexaAEOpenDocuments, open);
    }
    if (signals_installed)
    {
        char bytes[16];
        bool quit = false;
        // Empties the pipe, so several signals since the last pass, such as three presses of
        // Ctrl-C, give one quit event.
        while (read(signal_pipe[0], bytes, sizeof bytes) > 0)
            quit = true;
        if (quit)
            deliver(kPexaAEClassCore, kPexaAEQuitApplication, {kPexaAEClassCore, kPexaAEQuitApplication, false, {}});
    }
    serve_x_events();
}

void VexaloX11PlatformPort::wait_and_process_events(int timeout_ms)
{
    pollfd fds[2];
    nfds_t count = 0;
    if (display)
    {
        // Events Xlib has already read no longer make the socket readable, so poll would sleep
        // although there is work. XPending also flushes requests still in the output buffer.
        if (XPending(display) > 0)
            timeout_ms = 0;
        fds[count++] = {ConnectionNumber(display), POLLIN, 0};
    }
    if (signals_installed)
        fds[count++] = {signal_pipe[0], POLLIN, 0};
    // The result does not matter: after a timeout, an interruption by a signal or real input,
    // process_events looks at each source itself. With a negative timeout_ms poll waits without
    // limit.
    poll(fds, count, timeout_ms);
    process_events();
}

void VexaloX11PlatformPort::serve_x_events()
{
    if (!display)
        return;
    // One read from the connection, then what it queued: asking the connection again for
    // every event would cost a system call each.
    if (XPending(display) == 0)
        return;
    // Counts just what Xlib already holds, so events that reach the socket during the loop can
    // wait for the next pass.
    while (XEventsQueued(display, QueuedAlready) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        handle_event(&event);
    }
}

// Sorts one X event: those of the engine's windows are stored, a lost selection is forgotten, and
// a selection request is answered. It is called from serve_x_events and from the wait in
// convert_clipboard.
void VexaloX11PlatformPort::handle_event(void* raw)
{
    XEvent& event = *static_cast<XEvent*>(raw);
    if (event.xany.window != Window(window) && x_windows.count(event.xany.window))
    {
        // The event is kept as raw longs, which lets the header declare the queue without Xlib's
        // types. With 8-byte longs 24 of them make 192 bytes; the assertion stops the build where
        // XEvent has another size.
        std::array<long, 24> kept{};
        static_assert(sizeof(XEvent) == sizeof(kept));
        std::memcpy(kept.data(), &event, sizeof event);
        window_events.push_back(kept);
        return;
    }
    if (event.type == SelectionClear && event.xselectionclear.selection == atom_clipboard)
    {
        owns_clipboard = false;
        own_text.clear();
        return;
    }
    if (event.type != SelectionRequest)
        return;
    XSelectionRequestEvent const& request = event.xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.display = request.display;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // None tells the requestor that it was refused. It is replaced only after the data has been
    // written to the property.
    answer.property = None;
    // Obsolete clients name no property: the target is the property then.
    Atom const property = request.property != None ? request.property : request.target;
    if (request.selection == atom_clipboard && owns_clipboard)
    {
        if (request.target == atom_targets)
        {
            // Format 32 data is passed to Xlib as an array of longs, which Atom is, even where a
            // long has 64 bits.
            Atom const targets[] = {Atom(atom_targets), Atom(atom_utf8), XA_STRING, Atom(atom_text)};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(targets), 4);
            answer.property = property;
        }
        else if (request.target == atom_utf8 || request.target == XA_STRING || request.target == atom_text)
        {
            // TEXT leaves the encoding to the owner, so the reply names the real type,
            // UTF8_STRING. The other two targets are answered under their own name.
            Atom const type = request.target == atom_text ? Atom(atom_utf8) : request.target;
            XChangeProperty(display, request.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<unsigned char const*>(own_text.data()), int(own_text.size()));
            answer.property = property;
        }
    }
    // Sent for refusals too, since the requestor would otherwise wait until its own timeout.
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(display);
}

bool VexaloX11PlatformPort::clipboard_put_text(std::string const& text)
{
    own_text = text;
    if (!display)
    {
        owns_clipboard = true;
        return true;
    }
    XSetSelectionOwner(display, Atom(atom_clipboard), Window(window), CurrentTime);
    // XSetSelectionOwner reports no failure, so asking the server for the owner is how the port
    // learns whether it got the selection.
    owns_clipboard = XGetSelectionOwner(display, Atom(atom_clipboard)) == Window(window);
    if (!owns_clipboard)
        own_text.clear();
    return owns_clipboard;
}

// Asks the selection's owner to write the data to a property of the helper window and waits for
// its SelectionNotify. True means an answer came, even a refusal, which leaves bytes empty and
// type None. Callers make sure that display is open and that the port does not own the selection
// itself.
bool VexaloX11PlatformPort::convert_clipboard(unsigned long target, std::vector<unsigned char>& bytes,
                                              unsigned long& type)
{
    bytes.clear();
    type = None;
    // Removes any data left from an earlier conversion, so it cannot be taken for the new answer.
    XDeleteProperty(display, Window(window), Atom(atom_property));
    XConvertSelection(display, Atom(atom_clipboard), Atom(target), Atom(atom_property), Window(window), CurrentTime);
    XFlush(display);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;)
    {
        XEvent event;
        while (XPending(display) > 0)
        {
            XNextEvent(display, &event);
            if (event.type == SelectionNotify && event.xselection.requestor == Window(window) &&
                event.xselection.selection == Atom(atom_clipboard))
            {
                if (event.xselection.property == None)
                    return true;
                Atom actual = None;
                int format = 0;
                unsigned long items = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                // The length counts 32-bit units, so 0x1000000 allows 64 MiB. The True argument
                // deletes the property once it has been read to its end.
                if (XGetWindowProperty(display, Window(window), Atom(atom_property), 0, 0x1000000, True,
                                       AnyPropertyType, &actual, &format, &items, &after, &data) == Success &&
                    data)
                {
                    // Xlib returns format 32 items as longs, not as 4 bytes each: three atoms fill
                    // 24 bytes where a long has 8. Format 8 text gives a unit of 1.
                    std::size_t const unit = format == 32 ? sizeof(long) : std::size_t(format / 8);
                    bytes.assign(data, data + items * unit);
                    type = actual;
                    XFree(data);
                }
                return true;
            }
            // Requests of other clients are still answered meanwhile.
            handle_event(&event);
        }
        auto const now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        pollfd waiting{ConnectionNumber(display), POLLIN, 0};
        // The cast rounds down, so with 0.4 ms left it gives 0 and the loop would spin; adding 1
        // makes poll wait a moment past the deadline instead.
        int const left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        poll(&waiting, 1, left);
    }
}

// Both reading methods call this first, because owns_clipboard alone may be out of date. While the
// port believes it owns the selection, it costs a round trip to the server.
void VexaloX11PlatformPort::check_ownership()
{
    // Another client may have taken the selection since this port last served its events.
    if (display && owns_clipboard && XGetSelectionOwner(display, Atom(atom_clipboard)) != Window(window))
    {
        owns_clipboard = false;
        own_text.clear();
    }
}

bool VexaloX11PlatformPort::clipboard_get_text(std::string& text)
{
    text.clear();
    check_ownership();
    // The own text is returned directly. Asking the server would make the port wait for an answer
    // that it has to give itself.
    if (!display || owns_clipboard)
    {
        text = owns_clipboard ? own_text : std::string();
        return true;
    }
    // An empty clipboard is a success with empty text; false is kept for an owner that does not
    // answer.
    if (XGetSelectionOwner(display, Atom(atom_clipboard)) == None)
        return true;
    std::vector<unsigned char> bytes;
    unsigned long type = None;
    if (!convert_clipboard(atom_utf8, bytes, type))
    {
        std::fprintf(stderr, "Engine platform: the clipboard's owner did not answer within a second\n");
        return false;
    }
    if (type == atom_utf8 || type == XA_STRING)
        text.assign(bytes.begin(), bytes.end());
    return true;
}

// Asks the owner for its list of targets rather than the text, so a large clipboard is not
// transferred just to answer yes or no. No answer in time counts as no text.
bool VexaloX11PlatformPort::clipboard_has_text()
{
    check_ownership();
    if (!display || owns_clipboard)
        return owns_clipboard && !own_text.empty();
    if (XGetSelectionOwner(display, Atom(atom_clipboard)) == None)
        return false;
    std::vector<unsigned char> bytes;
    unsigned long type = None;
    if (!convert_clipboard(atom_targets, bytes, type) || type != XA_ATOM)
        return false;
    // convert_clipboard stores format 32 items as longs, so the list is walked in steps of
    // sizeof(long): 32 bytes are four atoms where a long has 8.
    auto const* atoms = reinterpret_cast<long const*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size() / sizeof(long); ++i)
    {
        if (static_cast<unsigned long>(atoms[i]) == atom_utf8 || static_cast<unsigned long>(atoms[i]) == XA_STRING)
            return true;
    }
    return false;
}

void VexaloX11PlatformPort::clipboard_clear()
{
    own_text.clear();
    owns_clipboard = false;
    if (!display)
        return;
    // Naming None as owner empties the clipboard for the other programs as well, whichever of them
    // held it.
    XSetSelectionOwner(display, Atom(atom_clipboard), None, CurrentTime);
    XFlush(display);
}

// Acts through the root window, so the cursor changes for the whole screen and not just over the
// engine's windows.
void VexaloX11PlatformPort::show_cursor(bool shown)
{
    if (!display || !have_xfixes)
        return;
    if (shown)
        XFixesShowCursor(display, DefaultRootWindow(display));
    else
        XFixesHideCursor(display, DefaultRootWindow(display));
    XFlush(display);
}

void VexaloX11PlatformPort::set_cursor_shape(int32_t shape)
{
    // Shape 0 is the arrow and 1 the watch; other values leave the cursor as it is.
    if (!display || (shape != 0 && shape != 1))
        return;
    Cursor const made = XCreateFontCursor(display, shape == 1 ? XC_watch : XC_left_ptr);
    XDefineCursor(display, DefaultRootWindow(display), made);
    // The old cursor is freed after the root window has its replacement. The new id is kept for
    // the next change and for the destructor.
    if (cursor)
        XFreeCursor(display, Cursor(cursor));
    cursor = made;
    XFlush(display);
}

// The caller owns the stream; destroying it takes its source out of the sound output.
std::unique_ptr<PexaPlatformSoundStream> VexaloX11PlatformPort::open_sound_stream()
{
    return std::make_unique<OutputStream>();
}

uint32_t VexaloX11PlatformPort::millisecs() { return PexaTimeCounter::get_millisecs(); }
