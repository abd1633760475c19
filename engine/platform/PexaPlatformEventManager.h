// The platform layer's event manager: each pass of the application's loop is one pass of the
// platform's event loop, which answers application events and clipboard requests and then
// translates at most one window-system event into engine messages; key ups are made by
// watching the held keys go up.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaEventManager.h"

struct PexaPlatformEvent;

// A key held down: modifiers (engine bits), key code and character.
struct PexaMacKeyDown
{
    uint16_t modifiers = 0;
    uint8_t key_code = 0;
    char char_code = 0;
};

class PexaPlatformEventManager : public PexaEventManager
{
public:
    // Serves the port's pass, fetches one event (filters first, then translation, then -101 to
    // the main supervisor when the record still has a kind) and sends the key ups of released
    // keys.
    void spend_time() override;
    // `os_event` is a PexaPlatformEvent.
    void osevent_to_pxtevent(void* os_event, PexaEvent* event) override;
    // The active window's menu states.
    void update_menu_states() override;

    // The special key of a character, then of a key code (which wins): 0 for none.
    static int32_t special_key(char char_code, uint8_t key_code);
    // Sends the message of a menu item (menu id << 16 | item) of the active window to the main
    // supervisor with the window.
    static void handle_menu(long menu_result);

    // Keys held down, newest last; suspensions not yet resumed. Both outlive an instance.
    static std::vector<PexaMacKeyDown> held_keys;
    static int32_t suspend_count;

private:
    void synthesise_key_ups(PexaEvent& event);
};
