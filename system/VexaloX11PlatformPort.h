// The engine platform layer's port on this machine: application events from the command line
// and from SIGINT and SIGTERM, the X11 CLIPBOARD selection as the text clipboard, the cursor
// hidden through XFixes, the program's sound output (VexaloSoundOutput) for sound and the
// engine clock for time. Without a display the clipboard lives in the process and the cursor
// calls do nothing.
//
// The port belongs to the thread that runs the engine's event loop; the selection is served
// there, in process_events.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "PexaPlatformPort.h"

struct _XDisplay;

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

    _XDisplay* display = nullptr;
    unsigned long window = 0;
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
