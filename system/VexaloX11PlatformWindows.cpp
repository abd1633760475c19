// The X side of the engine's windows, events and displays for the platform port.
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PexaEvent.h"
#include "VexaloDisplayModes.h"
#include "VexaloMacKeyCodes.h"
#include "VexaloX11PlatformPort.h"

#ifndef GLX_RENDERER_ACCELERATED_MESA
// Values for GLX headers that do not define these names; query_renderers passes them to the
// driver.
#define GLX_RENDERER_ACCELERATED_MESA 0x8186
#define GLX_RENDERER_DEVICE_ID_MESA 0x8184
#endif

namespace
{

// The engine's handle to one top-level X window, made by create_window. It borrows the port and
// the connection, so it must be destroyed before the port. Most methods end with XFlush, because
// requests would otherwise stay in Xlib's buffer until something else sends them.
class X11Window : public PexaPlatformWindow
{
public:
    X11Window(VexaloX11PlatformPort* owner_port, Display* d, Window w) : port(owner_port), display(d), xid(w) {}
    ~X11Window() override
    {
        // The window leaves the registry first, so handle_event ignores its remaining events, and
        // those already queued translate to a null window instead of a stale owner.
        port->forget_window(xid);
        XDestroyWindow(display, xid);
        XFlush(display);
    }

    void set_title(std::string const& title) override
    {
        // WM_NAME is the older title property; _NET_WM_NAME carries the same text marked as UTF-8
        // for window managers that support it.
        XStoreName(display, xid, title.c_str());
        XChangeProperty(display, xid, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(title.data()), int(title.size()));
        XFlush(display);
    }
    void show(bool shown) override
    {
        if (shown)
            XMapRaised(display, xid);
        else
            XUnmapWindow(display, xid);
        XFlush(display);
    }
    void move(long x, long y) override
    {
        XMoveWindow(display, xid, int(x), int(y));
        XFlush(display);
    }
    void resize(long w, long h) override
    {
        // X rejects a window with a zero side, so resize(0, 300) asks for 1 by 300.
        XResizeWindow(display, xid, unsigned(std::max(w, 1L)), unsigned(std::max(h, 1L)));
        XFlush(display);
    }
    // Raises the window and gives it the keyboard. If it later stops being viewable,
    // RevertToParent passes the focus to its parent.
    void select() override
    {
        XRaiseWindow(display, xid);
        XWindowAttributes attributes{};
        // Only a window on the screen can take the keyboard.
        if (XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable)
            XSetInputFocus(display, xid, RevertToParent, CurrentTime);
        XFlush(display);
    }
    // Front means holding the keyboard focus, not being on top of the stack. The server is asked
    // each time, so the answer does not depend on events still waiting in the queue.
    bool is_front() override
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == xid;
    }
    // Gives the content area in root coordinates, without the window manager's frame. False means
    // that the geometry could not be read.
    bool content_bounds(PexaRect& bounds) override
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, root_x = 0, root_y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        if (!XGetGeometry(display, xid, &root, &x, &y, &w, &h, &border, &depth))
            return false;
        // XGetGeometry gives a position relative to the parent, which may be the window manager's
        // frame, so the window's own origin is translated to the root instead. An origin at 100,
        // 50 with a size of 640 by 480 gives the bounds 100, 50, 740, 530.
        XTranslateCoordinates(display, xid, root, 0, 0, &root_x, &root_y, &child);
        bounds = {root_x, root_y, root_x + int32_t(w), root_y + int32_t(h)};
        return true;
    }
    // Fills the window with one colour except for the keep rectangles, which are in window
    // coordinates. It builds a region of the whole window, cuts the holes out and uses the rest as
    // the clip of a single fill, so the kept parts are not painted over even briefly.
    void paint_back(uint16_t red, uint16_t green, uint16_t blue, std::vector<PexaRect> const& keep) override
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, xid, &attributes))
            return;
        XColor color{};
        color.red = red;
        color.green = green;
        color.blue = blue;
        color.flags = DoRed | DoGreen | DoBlue;
        // Fills in color.pixel, the value that the drawing calls need. The 16-bit channels go in
        // unscaled, because XColor uses the same range.
        XAllocColor(display, attributes.colormap, &color);
        Region region = XCreateRegion();
        XRectangle whole{0, 0, static_cast<unsigned short>(attributes.width), static_cast<unsigned short>(attributes.height)};
        XUnionRectWithRegion(&whole, region, region);
        for (PexaRect const& r : keep)
        {
            if (r.empty())
                continue;
            // Each hole needs a region of its own, as Xlib subtracts regions and not rectangles.
            // Left 10, top 10, right 110 and bottom 60 cut out 100 by 50 pixels at 10, 10.
            Region hole = XCreateRegion();
            XRectangle cut{static_cast<short>(r.left), static_cast<short>(r.top),
                           static_cast<unsigned short>(r.right - r.left), static_cast<unsigned short>(r.bottom - r.top)};
            XUnionRectWithRegion(&cut, hole, hole);
            XSubtractRegion(region, hole, region);
            XDestroyRegion(hole);
        }
        GC gc = XCreateGC(display, xid, 0, nullptr);
        XSetForeground(display, gc, color.pixel);
        // The GC takes its own copy of the clip, so region can be destroyed below.
        XSetRegion(display, gc, region);
        XFillRectangle(display, xid, gc, 0, 0, whole.width, whole.height);
        XFreeGC(display, gc);
        XDestroyRegion(region);
        XFlush(display);
    }
    uintptr_t drawable() override { return xid; }
    // Copies a pixel block to x, y in the window. With bits 16 a pixel is a 1-5-5-5 word; any
    // other value is read as 32-bit words. Both are in the machine's byte order. row_bytes is the
    // distance between source rows and may exceed the pixels' own width.
    void draw_pixels(long x, long y, void const* pixels, long width, long height, long row_bytes, int bits) override
    {
        if (!pixels || width <= 0 || height <= 0)
            return;
        // Every pixel becomes 0x00RRGGBB for a 24-bit image.
        std::vector<uint32_t> words(std::size_t(width * height));
        for (long row = 0; row < height; ++row)
        {
            auto const* line = static_cast<uint8_t const*>(pixels) + row * row_bytes;
            for (long col = 0; col < width; ++col)
            {
                uint32_t word = 0;
                if (bits == 16)
                {
                    uint16_t v = 0;
                    // memcpy is used because a source row need not be aligned for 16-bit or 32-bit
                    // reads.
                    std::memcpy(&v, line + 2 * col, 2);
                    // Five bits per channel are stretched to eight by 255 / 31, so full stays
                    // full: 31 becomes 255, and 16 becomes 131 after rounding down. The word
                    // 0x7C00 turns into 0xFF0000, pure red.
                    uint32_t const r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                    word = (r * 255 / 31) << 16 | (g * 255 / 31) << 8 | (b * 255 / 31);
                }
                else
                    std::memcpy(&word, line + 4 * col, 4);
                // The mask clears the top byte, which may hold alpha or leftovers in 32-bit
                // sources.
                words[std::size_t(row * width + col)] = word & 0xFFFFFF;
            }
        }
        // The image borrows the buffer of words and does not copy it, so words must live until
        // XPutImage has returned.
        XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                                     reinterpret_cast<char*>(words.data()), unsigned(width), unsigned(height), 32,
                                     int(width * 4));
        if (!image)
            return;
        GC gc = XCreateGC(display, xid, 0, nullptr);
        XPutImage(display, xid, gc, image, 0, 0, int(x), int(y), unsigned(width), unsigned(height));
        XFreeGC(display, gc);
        // XDestroyImage frees the data pointer too, but this memory belongs to the vector; without
        // the null it would be freed twice.
        image->data = nullptr;
        XDestroyImage(image);
        XFlush(display);
    }

    VexaloX11PlatformPort* port;
    Display* display;
    Window xid;
};

// Maps an X modifier state to the engine's bits, so Shift with Ctrl gives pxmod_Shift and
// pxmod_Command. Caps Lock, mouse buttons and other state bits are left out.
uint16_t engine_modifiers(unsigned state)
{
    // Command is a Ctrl key, Control a Super key, Option an Alt key.
    uint16_t bits = 0;
    if (state & ShiftMask)
        bits |= pxmod_Shift;
    if (state & ControlMask)
        bits |= pxmod_Command;
    if (state & Mod4Mask)
        bits |= pxmod_Control;
    if (state & Mod1Mask)
        bits |= pxmod_Alt;
    return bits;
}

// The character of a key as the engine knows it: Latin-1 text, or the control characters the
// engine gives the arrows and the editing keys.
char key_character(XKeyEvent& key)
{
    // Works on a copy, so the event keeps its full modifier state.
    XKeyEvent plain = key;
    // Without Ctrl: Command-S is the letter s.
    plain.state &= ~unsigned(ControlMask);
    char text[8] = {};
    KeySym sym = 0;
    int const n = XLookupString(&plain, text, sizeof text, &sym, nullptr);
    // The symbol is checked before the text because XLookupString gives some keys a character of
    // their own: keypad Enter comes back as 13, which would make it equal to Return, while the
    // engine expects 3.
    switch (sym)
    {
    case XK_Left: return 28;
    case XK_Right: return 29;
    case XK_Up: return 30;
    case XK_Down: return 31;
    case XK_KP_Enter: return 3;
    case XK_Return: return 13;
    case XK_BackSpace: return 8;
    case XK_Tab: return 9;
    case XK_Delete: return 127;
    case XK_Escape: return 27;
    default: break;
    }
    // Exactly one byte is a usable character. Keys without text, such as F1 or Shift alone, fall
    // through to the 0 at the end.
    if (n == 1)
        return text[0];
    // Latin-1 key symbols are their own characters.
    if (sym >= 0x20 && sym <= 0xFF)
        return char(sym);
    return 0;
}

} // namespace

// Called by the destructor of X11Window. An unknown id is ignored.
void VexaloX11PlatformPort::forget_window(unsigned long xid) { x_windows.erase(xid); }

// Creates the window, enters it in x_windows and wraps it for the caller, who owns the result. It
// is shown last, after the event mask, protocols, state and title are set. Without a usable
// display it returns null.
std::unique_ptr<PexaPlatformWindow> VexaloX11PlatformPort::create_window(PexaWindow* owner, bool full_screen,
                                                                         PexaRect const& content,
                                                                         std::string const& title, bool visible)
{
    if (!display || lost)
        return nullptr;
    int const screen = DefaultScreen(display);
    // Width and height come from the content rectangle and are raised to at least 1, as X refuses
    // an empty window.
    Window const xid = XCreateSimpleWindow(display, RootWindow(display, screen), content.left, content.top,
                                           unsigned(std::max(content.right - content.left, 1)),
                                           unsigned(std::max(content.bottom - content.top, 1)), 0,
                                           BlackPixel(display, screen), BlackPixel(display, screen));
    // Selected before the window is shown, so its first exposure and focus events are not missed.
    XSelectInput(display, xid,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | ExposureMask |
                     FocusChangeMask | StructureNotifyMask);
    // With this protocol the window manager sends a message when the user closes the window, which
    // translate turns into pxpe_CloseRequest. Without it, closing could cut the whole connection.
    Atom protocols[] = {Atom(atom_delete)};
    XSetWMProtocols(display, xid, protocols, 1);
    if (full_screen)
    {
        Atom const state[] = {Atom(atom_fullscreen)};
        // The property is written directly because the window is not mapped yet; window managers
        // read the initial state when it is mapped.
        XChangeProperty(display, xid, Atom(atom_state), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char const*>(state), 1);
    }
    // From here on handle_event recognises the window's events, and translate finds the engine
    // window they belong to.
    x_windows[xid] = owner;
    auto made = std::make_unique<X11Window>(this, display, xid);
    made->set_title(title);
    if (visible)
        made->show(true);
    XFlush(display);
    return made;
}

// Tells whether the keyboard focus is on one of the port's windows now. A FocusOut does not say
// where the focus went, so translate asks here to tell a switch between two engine windows from
// leaving the program.
bool VexaloX11PlatformPort::focus_in_program()
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return x_windows.count(focus) != 0;
}

// Turns one X event into at most one engine event. False means that it has no engine counterpart
// and next_event should try the next one. Where one X event must give two, the second is put at
// the front of window_events, so it comes out next, ahead of anything already waiting.
bool VexaloX11PlatformPort::translate(void* raw, PexaPlatformEvent& event)
{
    XEvent& x = *static_cast<XEvent*>(raw);
    auto found = x_windows.find(x.xany.window);
    event = PexaPlatformEvent{};
    event.window = found != x_windows.end() ? found->second : nullptr;
    switch (x.type)
    {
    case KeyPress:
    {
        // insert fails when the keycode is already in the set. Three presses and then a release
        // give one pxpe_KeyDown and two pxpe_AutoKey. This relies on the detectable repeat set in
        // the constructor; with a release before each repeat, each would look like a new press.
        bool const repeat = !held_x_keys.insert(x.xkey.keycode).second;
        event.kind = repeat ? pxpe_AutoKey : pxpe_KeyDown;
        event.modifiers = engine_modifiers(x.xkey.state);
        event.char_code = key_character(x.xkey);
        int const mac = vexalo_mac_keycode(int(x.xkey.keycode));
        // A negative code means there is no Mac equivalent. A plain cast would make -1 into 255,
        // beyond the 128 keys that the 16-byte map of get_keys can hold.
        event.key_code = uint8_t(mac < 0 ? 0x7F : mac);
        event.x = x.xkey.x_root;
        event.y = x.xkey.y_root;
        return true;
    }
    case KeyRelease:
        // Key ups are made from the key map.
        held_x_keys.erase(x.xkey.keycode);
        return false;
    case ButtonPress:
    case ButtonRelease:
        // X reports wheel steps as buttons 4 and up; they give no mouse event here.
        if (x.xbutton.button > 3)
            return false;
        event.kind = x.type == ButtonPress ? pxpe_MouseDown : pxpe_MouseUp;
        event.modifiers = engine_modifiers(x.xbutton.state);
        event.x = x.xbutton.x_root;
        event.y = x.xbutton.y_root;
        return true;
    case Expose:
        // count is the number of exposures still to follow for the same window. A series with
        // counts 2, 1, 0 gives one update, at the last.
        if (x.xexpose.count != 0)
            return false;
        event.kind = pxpe_Update;
        return true;
    case FocusIn:
        // With these details the focus moved to or from a child window, or the event concerns the
        // window under the pointer, so the window's own activation does not change.
        if (x.xfocus.detail == NotifyInferior || x.xfocus.detail == NotifyPointer)
            return false;
        if (!program_focused)
        {
            // Coming back to the program: resume first, then the window's activation.
            program_focused = true;
            std::array<long, 24> again{};
            // The same FocusIn is queued again. On its second pass program_focused is already
            // true, so it gives pxpe_Activate for the window.
            std::memcpy(again.data(), &x, sizeof x);
            window_events.push_front(again);
            event.kind = pxpe_Resume;
            event.window = nullptr;
            return true;
        }
        event.kind = pxpe_Activate;
        return true;
    case FocusOut:
        if (x.xfocus.detail == NotifyInferior || x.xfocus.detail == NotifyPointer)
            return false;
        event.kind = pxpe_Deactivate;
        // When the focus has moved to another engine window, just the deactivation is sent and the
        // program is not suspended.
        if (program_focused && !focus_in_program())
        {
            // Leaving the program: the deactivation, then the suspension.
            program_focused = false;
            std::array<long, 24> suspend{};
            XEvent marker{};
            marker.type = LASTEvent; // not an X event kind: the port's own suspension marker
            marker.xany.window = x.xany.window;
            std::memcpy(suspend.data(), &marker, sizeof marker);
            window_events.push_front(suspend);
        }
        return true;
    case ConfigureNotify:
        event.kind = pxpe_BoundsChanged;
        return true;
    case ClientMessage:
        // Other client messages are ignored; for WM_PROTOCOLS the first data item names the
        // protocol.
        if (Atom(x.xclient.message_type) != Atom(atom_protocols) || Atom(x.xclient.data.l[0]) != Atom(atom_delete))
            return false;
        event.kind = pxpe_CloseRequest;
        return true;
    case LASTEvent:
        event.kind = pxpe_Suspend;
        event.window = nullptr;
        return true;
    default:
        return false;
    }
}

// Gives the next engine event, or false when there is none; it does not wait. X events without an
// engine counterpart are skipped inside the loop, so false means that the queue is empty.
bool VexaloX11PlatformPort::next_event(PexaPlatformEvent& event)
{
    if (!display)
        return false;
    if (lost)
    {
        // The loss is reported a single time. After that there are no more events, and the
        // connection is not read again here.
        if (loss_reported)
            return false;
        loss_reported = true;
        std::fprintf(stderr, "vexalo: the X display was lost; the program quits\n");
        event = PexaPlatformEvent{};
        event.kind = pxpe_ConnectionLost;
        return true;
    }
    // The connection is asked only when the queue has run dry, which keeps events in order.
    // Reading also serves clipboard requests that arrived in between.
    if (window_events.empty())
        serve_x_events();
    while (!window_events.empty())
    {
        XEvent x;
        // Copied out and removed before translating, because translate may push a follow-up event
        // to the front of the same queue.
        std::memcpy(&x, window_events.front().data(), sizeof x);
        window_events.pop_front();
        if (translate(&x, event))
            return true;
    }
    return false;
}

// Reads the current state of the keyboard from the server, 256 keycodes in 32 bytes, and converts
// it to the engine's layout. Without a display the zeroed map is converted, which means no key is
// down.
void VexaloX11PlatformPort::get_keys(uint8_t keys[16])
{
    uint8_t x_map[32] = {};
    if (display && !lost)
        XQueryKeymap(display, reinterpret_cast<char*>(x_map));
    vexalo_mac_keymap_from_x(x_map, keys);
}

void VexaloX11PlatformPort::get_mouse(int32_t& x, int32_t& y)
{
    x = y = 0;
    if (!display || lost)
        return;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned mask = 0;
    // Fails when the pointer is on another X screen, and the position then stays 0, 0.
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &root_x, &root_y, &win_x, &win_y, &mask))
    {
        x = root_x;
        y = root_y;
    }
}

void VexaloX11PlatformPort::use_display_modes(std::unique_ptr<VexaloDisplayModes> modes)
{
    display_modes = std::move(modes);
    // The cached answers were found through the screen numbers of the old modes object, so they
    // may not fit the new one.
    renderer_cache.clear();
}

// Lists the outputs with their modes, and creates the modes object on first use unless
// use_display_modes has supplied one. The mode methods do nothing until that object exists, so
// callers list the displays first.
std::vector<PexaPlatformDisplay> VexaloX11PlatformPort::displays()
{
    std::vector<PexaPlatformDisplay> list;
    if (!display || lost)
        return list;
    if (!display_modes)
        display_modes = VexaloDisplayModes::createXRandR();
    std::vector<VexaloDisplayPlace> const places = display_modes->places();
    // The main display: the first primary output, else the first output.
    std::size_t main = 0;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i].primary)
        {
            main = i;
            break;
        }
    for (std::size_t i = 0; i < places.size(); ++i)
    {
        PexaPlatformDisplay d;
        // A key is the index plus one, which leaves 0 to mean no display. With two outputs and the
        // second primary, the keys are 1 and 2, and 2 is the main one.
        d.key = i + 1;
        d.main = i == main;
        d.left = places[i].left;
        d.top = places[i].top;
        // A negative refresh rate is reported as 0; cast directly, -1 would become 4294967295.
        for (VexaloDisplayMode const& m : display_modes->modes(int(i)))
            d.modes.push_back({m.width, m.height, m.bitsPerPixel, uint32_t(std::max(m.refreshRate, 0)), uint32_t(m.id)});
        list.push_back(d);
    }
    return list;
}

bool VexaloX11PlatformPort::current_display_mode(uintptr_t key, PexaPlatformDisplayMode& mode)
{
    if (!display_modes || key == 0)
        return false;
    VexaloDisplayMode now;
    // Undoes the plus one from displays: key 1 is output 0.
    if (!display_modes->currentMode(int(key - 1), now))
        return false;
    mode = {now.width, now.height, now.bitsPerPixel, uint32_t(std::max(now.refreshRate, 0)), uint32_t(now.id)};
    return true;
}

bool VexaloX11PlatformPort::set_display_mode(uintptr_t key, PexaPlatformDisplayMode const& mode)
{
    if (!display_modes || key == 0)
        return false;
    // Only mode_id of the request is compared; the size and depth in it are ignored. The mode that
    // is set comes from the current list, so an id that is no longer offered returns false.
    for (VexaloDisplayMode const& m : display_modes->modes(int(key - 1)))
        if (uint32_t(m.id) == mode.mode_id)
            return display_modes->setMode(int(key - 1), m);
    return false;
}

// Describes the renderer of one display and returns whether the driver could tell. Each answer, a
// negative one too, is kept per key until use_display_modes clears the cache, so the driver is
// asked once.
bool VexaloX11PlatformPort::query_renderers(uintptr_t key, std::vector<PexaPlatformRenderer>& renderers)
{
    auto cached = renderer_cache.find(key);
    if (cached != renderer_cache.end())
    {
        renderers = cached->second.second;
        return cached->second.first;
    }
    bool known = false;
    std::vector<PexaPlatformRenderer> found;
    if (display && !lost && display_modes && key != 0)
    {
        std::vector<VexaloDisplayPlace> const places = display_modes->places();
        // A key past the end of the list falls back to the default screen. Several outputs can
        // share one X screen and then get the same renderer.
        int const screen = key - 1 < places.size() ? places[key - 1].screen : DefaultScreen(display);
        char const* extensions = glXQueryExtensionsString(display, screen);
        using Query = Bool (*)(Display*, int, int, int, unsigned int*);
        // A non-null address does not prove support, because GLX may return a stub for a name it
        // does not implement. The extension string is therefore checked as well before the call.
        auto query = reinterpret_cast<Query>(
            glXGetProcAddressARB(reinterpret_cast<GLubyte const*>("glXQueryRendererIntegerMESA")));
        unsigned accelerated = 0, device = 0;
        if (extensions && std::strstr(extensions, "GLX_MESA_query_renderer") && query &&
            query(display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated))
        {
            // The device id is optional: if this query fails, device stays 0 and the renderer
            // still counts as known.
            query(display, screen, 0, GLX_RENDERER_DEVICE_ID_MESA, &device);
            known = true;
            // Depth buffers of 16 and 24 bits, colour in 8-8-8 and 8-8-8-8.
            found.push_back({device, accelerated != 0, 0x6, 0x18});
        }
    }
    renderer_cache[key] = {known, found};
    renderers = found;
    return known;
}
