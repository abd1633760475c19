/*
 * Answers questions about keys, characters and the pointer by asking the X server over a private
 * connection. The constructor opens it and ties its loss to lost_; from then on readable() guards
 * the requests, and is asked again after a reply because the connection may break during the call.
 * Key snapshots are cached briefly, while the pointer is queried anew at each call. Keyboard
 * events are read in keyboard_layout, which turns them into a number that changes with the layout.
 */
#include "VexaloX11KeyboardSource.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PexaEngineFactory.h"
#include "VexaloMacKeyCodes.h"
#include "VexaloX11DisplayLoss.h"

namespace
{
constexpr auto snapshot_lifetime = std::chrono::milliseconds(1);

// Levels count from 0: modifiers 9 has bits 1 and 8 set, giving 2 + 1 = 3, the fourth level.
int shift_level(int32_t modifiers)
{
    const bool shift = (modifiers & 1) != 0;
    const bool option = (modifiers & 8) != 0;
    return (option ? 2 : 0) + (shift ? 1 : 0);
}
} // namespace

VexaloX11KeyboardSource::VexaloX11KeyboardSource(const char* display_name)
{
    // Once the program's display is gone, a keyboard made afterwards (a script asking for the
    // keys held) reads nothing and says nothing: the loss is told once, by the program.
    if (VexaloX11DisplayLoss::windowDisplayLost())
        return;
    display_ = XOpenDisplay(display_name);
    if (display_ == nullptr)
    {
        const char* shown = display_name != nullptr ? display_name : std::getenv("DISPLAY");
        std::fprintf(stderr, "Keyboard: cannot open the X display \"%s\"; no keys or mouse are read\n",
                     shown != nullptr ? shown : "");
        return;
    }
    // This comes before the first request, so that a break during the extension query already sets
    // lost_ instead of ending the process.
    VexaloX11DisplayLoss::tolerate(display_, &lost_);
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    has_xkb_ = XkbQueryExtension(display_, &opcode, &event, &error, &major, &minor) != 0;
    // Snapshots and the pointer use core X requests and go on working without the extension.
    if (!has_xkb_)
    {
        std::fprintf(stderr, "Keyboard: the X display has no keyboard extension; keys type no characters\n");
        return;
    }
    // The only events this connection receives: a keyboard replaced or its map changed.
    xkb_event_ = event;
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask | XkbMapNotifyMask,
                    XkbNewKeyboardNotifyMask | XkbMapNotifyMask);
}

VexaloX11KeyboardSource::~VexaloX11KeyboardSource()
{
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

void VexaloX11KeyboardSource::get_keys(uint8_t keys[16])
{
    const auto now = std::chrono::steady_clock::now();
    if (!keys_valid_ || now - keys_time_ >= snapshot_lifetime)
    {
        std::memset(keys_, 0, sizeof keys_);
        char x_keys[32] = {};
        if (readable())
            XQueryKeymap(display_, x_keys);
        // If the connection broke during the query, x_keys may be unfilled; keys_ then stays
        // zeroed and the snapshot says no key is down.
        if (readable())
        {
            uint8_t x_map[32];
            std::memcpy(x_map, x_keys, sizeof x_map);
            vexalo_mac_keymap_from_x(x_map, keys_);
        }
        keys_time_ = now;
        keys_valid_ = true;
    }
    std::memcpy(keys, keys_, sizeof keys_);
}

uint32_t VexaloX11KeyboardSource::translate_key(uint8_t key_code, int32_t modifiers)
{
    const int x_key = vexalo_x_keycode(key_code);
    if (!readable() || !has_xkb_ || x_key == 0)
        return 0;
    XkbStateRec state{};
    int group = XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group : 0;
    const int level = shift_level(modifiers);
    KeySym symbol = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(x_key), group, level);
    // A key with fewer groups than the keyboard's current one types its first group.
    if (symbol == NoSymbol && group != 0)
        symbol = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(x_key), 0, level);
    if (symbol == NoSymbol || !readable())
        return 0;
    // A keysym that stands for no character, such as a Shift key's, gives 0 here as well.
    return xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(symbol));
}

bool VexaloX11KeyboardSource::query_pointer(int& x, int& y, unsigned& mask)
{
    // Cleared first because get_mouse_position ignores the result and relies on (0, 0) after a
    // failure.
    x = y = 0;
    mask = 0;
    if (!readable())
        return false;
    Window root = 0;
    Window child = 0;
    int window_x = 0;
    int window_y = 0;
    // False only when the pointer is on another screen; the root coordinates are still its own.
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &window_x, &window_y, &mask);
    if (!readable())
    {
        x = y = 0;
        mask = 0;
        return false;
    }
    return true;
}

void VexaloX11KeyboardSource::get_mouse_position(int& x, int& y)
{
    unsigned mask = 0;
    query_pointer(x, y, mask);
}

bool VexaloX11KeyboardSource::mouse_button_down()
{
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    return query_pointer(x, y, mask) && (mask & Button1Mask) != 0;
}

uint32_t VexaloX11KeyboardSource::keyboard_layout()
{
    if (!readable() || !has_xkb_)
        return 0;
    // XNextEvent blocks on an empty queue, so XPending is asked before each read.
    while (readable() && XPending(display_) > 0)
    {
        XEvent event{};
        XNextEvent(display_, &event);
        // XKB events share a single event type; which one it is stands in xkb_type.
        if (event.type != xkb_event_)
            continue;
        const int kind = reinterpret_cast<XkbAnyEvent*>(&event)->xkb_type;
        if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify)
            ++keymap_changes_;
    }
    XkbStateRec state{};
    const uint32_t group =
        readable() && XkbGetState(display_, XkbUseCoreKbd, &state) == Success ? state.group & 3u : 0u;
    if (!readable())
        return 0;
    // The group fills the steps between multiples of 4, so a group switch and a keymap change both
    // alter the number: group 1 after 2 changes gives 1 + 1 + 8 = 10.
    return 1 + group + 4 * (keymap_changes_ & 0x3FFFFFFF);
}

void VexaloX11KeyboardSource::install()
{
    PexaEngineFactory::get_factory()->input_maker = [](pxt_EngineID id, PexaWindow* window) -> PexaEngine* {
        // The source is made inside the maker, so install itself opens no connection; that happens
        // when an engine is made.
        return new PexaMacInputEngine(window, false, id, std::make_shared<VexaloX11KeyboardSource>());
    };
}
