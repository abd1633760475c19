// The least the engine's own platform layer needs of the machine it runs on: the event pass,
// application events (open documents, quit), a text clipboard, the menu bar, the mouse cursor,
// a sound stream mixed into the program's output and a millisecond clock. The platform layer of
// this folder stands on it alone; `system` realises it on X11 and ALSA, and the tests script it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PexaRect.h"

class PexaWindow;

// An application event as its handlers receive it: class and id (four characters each) and the
// direct object. The direct object of "open documents" is a list whose items are file paths; an
// item that is not a file is empty.
struct PexaAppleEventDesc
{
    uint32_t event_class = 0;
    uint32_t event_id = 0;
    bool has_list = false;
    std::vector<std::optional<std::string>> items;
};

// An installed handler's entry: the event, the reply (may be null) and the reference constant;
// answers an error code (0 none).
using PexaAppleEventEntry = long (*)(PexaAppleEventDesc const& event, PexaAppleEventDesc* reply, long refcon);

// Where a sound channel queues what it plays: interleaved stereo float frames at `sound_rate`.
// The stream is mixed into the program's output until it is destroyed.
class PexaPlatformSoundStream
{
public:
    virtual ~PexaPlatformSoundStream() = default;
    // Appends frames (interleaved left, right).
    virtual void write(float const* stereo, int frames) = 0;
    // Frames written that the output has not taken yet.
    virtual int queued_frames() const = 0;
    // Drops every frame not taken yet.
    virtual void clear() = 0;
    // Left and right gains applied by the mixer (1 full).
    virtual void set_gains(float left, float right) = 0;
};

// A window of the window system that realises an engine window: a decorated top-level for a
// document window, a borderless full-screen one otherwise. Positions are of the content's top
// left corner on the screen; rectangles inside the content are in window pixels.
class PexaPlatformWindow
{
public:
    virtual ~PexaPlatformWindow() = default;
    virtual void set_title(std::string const& title) = 0;
    virtual void show(bool shown) = 0;
    virtual void move(long x, long y) = 0;
    virtual void resize(long width, long height) = 0;
    // Raises the window and gives it the keyboard.
    virtual void select() = 0;
    // Whether the window has the keyboard (the front window of the program).
    virtual bool is_front() = 0;
    // The content's place and size on the screen; false when unknown.
    virtual bool content_bounds(PexaRect& bounds) = 0;
    // Paints the back colour (16-bit channels) over the content outside the kept rectangles.
    virtual void paint_back(uint16_t red, uint16_t green, uint16_t blue, std::vector<PexaRect> const& keep) = 0;
    // The drawable a GL context attaches to.
    virtual uintptr_t drawable() = 0;
    // Copies pixels (16 bits 1-5-5-5 or 32 bits 0x00RRGGBB per pixel, rows of row_bytes) into
    // the content at (x, y).
    virtual void draw_pixels(long x, long y, void const* pixels, long width, long height, long row_bytes,
                             int bits) = 0;
};

// A mode a display offers: size, bits per pixel, refresh rate in whole hertz (0 when unknown)
// and the window system's id of the mode.
struct PexaPlatformDisplayMode
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    uint32_t refresh = 0;
    uint32_t mode_id = 0;
};

// An active display: the key that stays its identity while the program runs, whether it is the
// main display, its top left corner on the screen and its modes.
struct PexaPlatformDisplay
{
    uintptr_t key = 0;
    bool main = false;
    int32_t left = 0;
    int32_t top = 0;
    std::vector<PexaPlatformDisplayMode> modes;
};

// An OpenGL renderer that can draw on a display: its id, whether it is accelerated, and the
// depth buffers and colour formats it offers (bit sets of the definition's layout).
struct PexaPlatformRenderer
{
    uint32_t renderer_id = 0;
    bool accelerated = false;
    uint16_t zbuffer_depths = 0;
    uint32_t pixel_formats = 0;
};

// Kinds of window-system events as the event manager receives them.
enum pxt_PlatformEventKind : int32_t
{
    pxpe_None = 0,
    pxpe_KeyDown,
    pxpe_AutoKey,
    pxpe_MouseDown,
    pxpe_MouseUp,
    pxpe_Update,
    pxpe_Activate,
    pxpe_Deactivate,
    pxpe_CloseRequest,
    pxpe_BoundsChanged,
    pxpe_Suspend,
    pxpe_Resume,
    pxpe_ConnectionLost,
};

// One window-system event: its kind, the engine window it belongs to (null for none or an
// unknown window), the mouse position on the screen, the engine modifier bits, and for keys the
// character and the key code (the Mac key code numbering).
struct PexaPlatformEvent
{
    int32_t kind = pxpe_None;
    PexaWindow* window = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    uint16_t modifiers = 0;
    char char_code = 0;
    uint8_t key_code = 0;
};

class PexaPlatformPort
{
public:
    static constexpr unsigned sound_rate = 48000;

    virtual ~PexaPlatformPort() = default;

    // Drops the events waiting and takes every kind of event from now on.
    virtual void reset_events() = 0;
    // One pass of the platform's event loop: pending application events reach their handlers,
    // clipboard requests of other programs are answered.
    virtual void process_events() = 0;

    // Whether the platform delivers application events at all.
    virtual bool application_events_available() = 0;
    // Routes the events of that class and id to the entry; false when refused.
    virtual bool install_application_event(uint32_t event_class, uint32_t event_id, PexaAppleEventEntry entry,
                                           long refcon) = 0;
    virtual void remove_application_event(uint32_t event_class, uint32_t event_id, PexaAppleEventEntry entry) = 0;

    // The text clipboard. Each answers false when the clipboard cannot be reached; `get` then
    // leaves the text empty, and an empty text means the clipboard holds no text.
    virtual bool clipboard_put_text(std::string const& text) = 0;
    virtual bool clipboard_get_text(std::string& text) = 0;
    virtual bool clipboard_has_text() = 0;
    virtual void clipboard_clear() = 0;

    // Shows or hides the menu bar (a platform without one does nothing).
    virtual void show_menu_bar(bool shown) = 0;
    // Shows or hides the mouse cursor.
    virtual void show_cursor(bool shown) = 0;
    // Shape 0 the arrow, 1 the wait cursor.
    virtual void set_cursor_shape(int32_t shape) = 0;

    // A new stream of the program's sound output.
    virtual std::unique_ptr<PexaPlatformSoundStream> open_sound_stream() = 0;
    // Milliseconds of the clock that times what the platform layer plays.
    virtual uint32_t millisecs() = 0;

    // Window-system events, one at a time; false when none waits. A port without a window
    // system has none.
    virtual bool next_event(PexaPlatformEvent&) { return false; }
    // The keys held down: bit (code % 8) of byte (code / 8) for each key code.
    virtual void get_keys(uint8_t keys[16])
    {
        for (int i = 0; i < 16; ++i)
            keys[i] = 0;
    }
    // The mouse position on the screen.
    virtual void get_mouse(int32_t& x, int32_t& y) { x = y = 0; }
    // The active displays in order; none without a window system.
    virtual std::vector<PexaPlatformDisplay> displays() { return {}; }
    // The mode a display shows now (size, depth and, when known, refresh); false when unknown.
    virtual bool current_display_mode(uintptr_t, PexaPlatformDisplayMode&) { return false; }
    // Switches a display to one of its modes; false when it cannot.
    virtual bool set_display_mode(uintptr_t, PexaPlatformDisplayMode const&) { return false; }
    // The OpenGL renderers of a display; false when the display gives no renderer information.
    virtual bool query_renderers(uintptr_t, std::vector<PexaPlatformRenderer>&) { return false; }

    // A window of the window system for the engine window; null without a window system.
    virtual std::unique_ptr<PexaPlatformWindow> create_window(PexaWindow*, bool /*full_screen*/,
                                                              PexaRect const& /*content*/,
                                                              std::string const& /*title*/, bool /*visible*/)
    {
        return nullptr;
    }

    // The installed port, null when none is.
    static PexaPlatformPort* port();
};

// Installs the port (not owned) and the platform layer's makers: the application object's
// platform half and event manager, and the engine factory's sound engine. Null removes them.
void pxf_install_platform(PexaPlatformPort* port);

// Milliseconds of the installed port's clock; the process clock without a port.
uint32_t pxf_platform_millisecs();
