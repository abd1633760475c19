// The keyboard and pointer of the X display as the engine's input engine reads them: keyboard
// snapshots (XQueryKeymap through the Mac key table), key translation with the current layout
// (XkbKeycodeToKeysym, then xkbcommon from keysym to character) and the pointer (XQueryPointer
// on the root window). Each source has a connection of its own and is used by one thread. A
// display that vanishes leaves the source as one without a display: nothing down, typed or moved.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "PexaMacInputEngine.h"

struct _XDisplay;

class VexaloX11KeyboardSource : public PexaKeyboardSource
{
public:
    // Opens a connection to the display (null: $DISPLAY). Without one it logs one line and
    // reports no key, no button and the mouse at (0, 0).
    explicit VexaloX11KeyboardSource(const char* display_name = nullptr);
    ~VexaloX11KeyboardSource() override;

    VexaloX11KeyboardSource(const VexaloX11KeyboardSource&) = delete;
    VexaloX11KeyboardSource& operator=(const VexaloX11KeyboardSource&) = delete;

    bool has_display() const { return display_ != nullptr; }

    // A snapshot taken less than a millisecond ago is handed out again: one poll reads every
    // key element, and each read would otherwise be a round trip to the server.
    void get_keys(uint8_t keys[16]) override;
    // Shift selects the key's second shift level, Option its third (what AltGr types), both
    // its fourth, in the keyboard's current group.
    uint32_t translate_key(uint8_t key_code, int32_t modifiers) override;
    // Root window coordinates of the pointer's screen.
    void get_mouse_position(int& x, int& y) override;
    // Whether the first (left) button is down.
    bool mouse_button_down() override;
    // The keyboard's current group and how many keymap changes this connection was told of
    // (a new keyboard or a changed map); never 0 while the display is readable, 0 once it is gone.
    uint32_t keyboard_layout() override;

    // Makes the engine factory's input maker give platform input engines that read the X
    // display through a source of their own.
    static void install();

private:
    bool query_pointer(int& x, int& y, unsigned& mask);

    // Whether the display can be read: open, and its connection not broken.
    bool readable() const { return display_ != nullptr && !lost_; }

    _XDisplay* display_ = nullptr;
    std::atomic<bool> lost_{false}; // the display vanished: nothing more is read from it
    bool has_xkb_ = false;
    int xkb_event_ = 0;
    uint32_t keymap_changes_ = 0;
    uint8_t keys_[16] = {};
    std::chrono::steady_clock::time_point keys_time_{};
    bool keys_valid_ = false;
};
