// The engine platform layer's port on this machine: application events from the command line
// and from SIGINT and SIGTERM, the X11 CLIPBOARD selection as the text clipboard, the cursor
// hidden through XFixes, the program's sound output (VexaloSoundOutput) for sound and the
// engine clock for time. Without a display the clipboard lives in the process and the cursor
// calls do nothing.
//
// The port belongs to the thread that runs the engine's event loop; the selection is served
// there, in process_events.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PexaPlatformPort.h"

struct _XDisplay;
class VexaloDisplayModes;

class VexaloX11PlatformPort : public PexaPlatformPort
{
public:
    // The paths given at start are the files of one "open documents" event, delivered by the
    // first event pass after its handler is installed. display_name: null for DISPLAY.
    explicit VexaloX11PlatformPort(std::vector<std::string> open_paths = {}, char const* display_name = nullptr);
    ~VexaloX11PlatformPort() override;
    VexaloX11PlatformPort(VexaloX11PlatformPort const&) = delete;
    VexaloX11PlatformPort& operator=(VexaloX11PlatformPort const&) = delete;

    void reset_events() override;
    void process_events() override;
    // As process_events, after waiting at most timeout_ms for an X event or a signal.
    void wait_and_process_events(int timeout_ms);

    bool application_events_available() override { return true; }
    bool install_application_event(uint32_t event_class, uint32_t event_id, PexaAppleEventEntry entry,
                                   long refcon) override;
    void remove_application_event(uint32_t event_class, uint32_t event_id, PexaAppleEventEntry entry) override;

    bool clipboard_put_text(std::string const& text) override;
    // Another program's text is asked for and waited for at most one second.
    bool clipboard_get_text(std::string& text) override;
    bool clipboard_has_text() override;
    void clipboard_clear() override;

    void show_menu_bar(bool) override {}
    void show_cursor(bool shown) override;
    void set_cursor_shape(int32_t shape) override;

    std::unique_ptr<PexaPlatformSoundStream> open_sound_stream() override;
    uint32_t millisecs() override;

    // The X events of the program's windows, one per call: keys (a key pressed again before its
    // release repeats it), buttons, exposures, focus (leaving the program suspends it, coming
    // back resumes it), moves and sizes, and the window manager's close requests. A lost
    // display gives one "connection lost" event, after one log line.
    bool next_event(PexaPlatformEvent& event) override;
    void get_keys(uint8_t keys[16]) override;
    void get_mouse(int32_t& x, int32_t& y) override;
    // A decorated top-level, or a borderless full-screen window (_NET_WM_STATE_FULLSCREEN).
    std::unique_ptr<PexaPlatformWindow> create_window(PexaWindow* owner, bool full_screen, PexaRect const& content,
                                                      std::string const& title, bool visible) override;
    // Each X screen's outputs through XRandR, the primary output first; keys count from 1.
    std::vector<PexaPlatformDisplay> displays() override;
    bool current_display_mode(uintptr_t key, PexaPlatformDisplayMode& mode) override;
    bool set_display_mode(uintptr_t key, PexaPlatformDisplayMode const& mode) override;
    // One OpenGL renderer per display, described by GLX_MESA_query_renderer (cached per
    // display); no information without that extension.
    bool query_renderers(uintptr_t key, std::vector<PexaPlatformRenderer>& renderers) override;
    // Replaces the display modes (tests use a stand-in).
    void use_display_modes(std::unique_ptr<VexaloDisplayModes> modes);
    // The window registry of the port's windows.
    void forget_window(unsigned long xid);

    // Whether a display is open.
    bool has_display() const { return display != nullptr; }
    _XDisplay* x_display() const { return display; }

private:
    void serve_x_events();
    void handle_event(void* event);
    void deliver(uint32_t event_class, uint32_t event_id, PexaAppleEventDesc const& desc);
    // Converts the CLIPBOARD selection to the target into bytes; false on no answer in time.
    bool convert_clipboard(unsigned long target, std::vector<unsigned char>& bytes, unsigned long& type);
    // Forgets the own text when another client owns the selection now.
    void check_ownership();
    void install_signals();
    void remove_signals();

    bool translate(void* x_event, PexaPlatformEvent& event);
    bool focus_in_program();

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    std::atomic<bool> lost{false};
    bool loss_reported = false;
    std::deque<std::array<long, 24>> window_events;
    std::map<unsigned long, PexaWindow*> x_windows;
    std::set<unsigned> held_x_keys;
    bool program_focused = false;
    unsigned long atom_protocols = 0;
    unsigned long atom_delete = 0;
    unsigned long atom_state = 0;
    unsigned long atom_fullscreen = 0;
    unsigned long atom_net_name = 0;
    std::unique_ptr<VexaloDisplayModes> display_modes;
    std::map<uintptr_t, std::pair<bool, std::vector<PexaPlatformRenderer>>> renderer_cache;
    unsigned long cursor = 0;
    unsigned long atom_clipboard = 0;
    unsigned long atom_utf8 = 0;
    unsigned long atom_targets = 0;
    unsigned long atom_text = 0;
    unsigned long atom_property = 0;
    bool have_xfixes = false;
    // The text this port offers (the whole clipboard without a display).
    std::string own_text;
    bool owns_clipboard = false;

    std::map<std::pair<uint32_t, uint32_t>, std::pair<PexaAppleEventEntry, long>> handlers;
    std::vector<std::string> paths;
    bool paths_delivered = false;
    bool signals_installed = false;
};
