/*
 * Turns raw window-system events into engine events and messages. A pass of spend_time lets the
 * port run its own events, then takes at most one raw event, offers it to the filters, translates
 * it and sends what still has a kind to the main supervisor. Key downs that were not menu
 * shortcuts are remembered in held_keys, and the end of each pass compares that list with the
 * port's key state to make the key ups. The list and the suspend count are static, so they are
 * shared by all instances.
 */
#include "PexaPlatformEventManager.h"

#include <algorithm>

#include "PexaAnimPeriodical.h"
#include "PexaPlatformPort.h"
#include "PexaSupervisor.h"
#include "PexaWindow.h"

std::vector<PexaMacKeyDown> PexaPlatformEventManager::held_keys;
int32_t PexaPlatformEventManager::suspend_count = 0;

namespace
{

bool known_window(PexaWindow* window)
{
    // The pointer is only compared with the list, never followed, so an event that names a window
    // no longer listed is treated as having no window.
    return window && std::find(PexaWindow::window_list.begin(), PexaWindow::window_list.end(), window) !=
                         PexaWindow::window_list.end();
}

void fill_position(PexaPlatformEvent const& raw, PexaEvent& event)
{
    event.modifiers = raw.modifiers;
    event.x = raw.x;
    event.y = raw.y;
}

void set_window(PexaWindow* window, PexaEvent& event)
{
    event.window = window;
    // Screen to window coordinates: a mouse at x 150 over a window at x 100 gives 50.
    event.window_x = event.x - window->x;
    event.window_y = event.y - window->y;
}

void send_to_main(long message, void* param)
{
    if (PexaSupervisor::main_supervisor)
        PexaSupervisor::main_supervisor->listen_to_message(message, param);
}

} // namespace

int32_t PexaPlatformEventManager::special_key(char char_code, uint8_t key_code)
{
    int32_t key = pxkey_None;
    switch (char_code)
    {
    case 3: key = pxkey_Enter; break;
    case 8: key = pxkey_Backspace; break;
    case 9: key = pxkey_Tab; break;
    case 13: key = pxkey_Return; break;
    case 28: key = pxkey_LeftArrow; break;
    case 29: key = pxkey_RightArrow; break;
    case 30: key = pxkey_TopArrow; break;
    case 31: key = pxkey_BottomArrow; break;
    case 127: key = pxkey_Delete; break;
    default: break;
    }
    // Escape and F1 to F15 by their key codes.
    static constexpr uint8_t function_keys[] = {0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64,
                                                0x65, 0x6D, 0x67, 0x6F, 0x69, 0x6B, 0x71};
    // Key codes are tested after the character and return at once, so they override what the
    // switch found.
    if (key_code == 0x35)
        return pxkey_Escape;
    // The table index is the distance from F1, which needs the F key constants to be consecutive:
    // code 0x63 stands at index 2 and gives pxkey_F1 + 2.
    for (int i = 0; i < 15; ++i)
        if (function_keys[i] == key_code)
            return pxkey_F1 + i;
    return key;
}

void PexaPlatformEventManager::handle_menu(long menu_result)
{
    // The high half is the menu and the low half the item: 0x00810003 is menu 129, item 3. Menu 0
    // means that nothing was chosen.
    auto const menu_id = uint16_t(uint32_t(menu_result) >> 16);
    if (menu_id == 0)
        return;
    PexaWindow* window = PexaWindow::find_active();
    int32_t message = 0;
    if (window && window->menu_to_message(menu_id, uint16_t(menu_result & 0xFFFF), message) && message != 0)
        send_to_main(message, window);
}

void PexaPlatformEventManager::update_menu_states()
{
    if (PexaWindow* window = PexaWindow::find_active())
        window->update_menu_states();
}

void PexaPlatformEventManager::osevent_to_pxtevent(void* os_event, PexaEvent* event)
{
    auto const& raw = *static_cast<PexaPlatformEvent const*>(os_event);
    PexaWindow* const window = known_window(raw.window) ? raw.window : nullptr;
    switch (raw.kind)
    {
    case pxpe_KeyDown:
    case pxpe_AutoKey:
    {
        event->kind = pxevt_KeyDown;
        event->char_code = raw.char_code;
        PexaWindow* active = nullptr;
        // A Command key is first offered to the active window's menus. The signed comparison lets
        // through characters 33 to 127; control characters, the space and those from 128 up, which
        // are negative here, go on as plain keys.
        if ((raw.modifiers & pxmod_Command) && static_cast<signed char>(raw.char_code) > 32 &&
            (active = PexaWindow::find_active()) != nullptr && active->has_menus())
        {
            // Item states are brought up to date before the shortcut is looked up.
            update_menu_states();
            long const result = active->menu_key(raw.char_code);
            if ((uint32_t(result) >> 16) != 0)
            {
                // A shortcut ends here: with no kind the record is not sent on, and since the key
                // never enters held_keys, no key up follows it.
                event->kind = pxevt_None;
                handle_menu(result);
                return;
            }
        }
        event->special_key = special_key(raw.char_code, raw.key_code);
        fill_position(raw, *event);
        send_key_message(kPexaMsgKeyDown, event);
        // Repeats are not added, so one press held down yields one key up however often it
        // repeated.
        if (raw.kind == pxpe_KeyDown)
            held_keys.push_back({raw.modifiers, raw.key_code, raw.char_code});
        return;
    }
    case pxpe_MouseDown:
        // The kind stays none until the click is known to be in an active window; a click in an
        // inactive one is used up by activating it.
        event->kind = pxevt_None;
        fill_position(raw, *event);
        // Only content clicks reach the program: the window manager owns the frame.
        if (!window)
            return;
        set_window(window, *event);
        if (!window->is_active())
        {
            window->activate();
            return;
        }
        event->kind = pxevt_MouseDown;
        send_click_message(event, true, true);
        return;
    case pxpe_MouseUp:
        event->kind = pxevt_MouseUp;
        fill_position(raw, *event);
        send_click_message(event, false, false);
        if (window)
            set_window(window, *event);
        return;
    case pxpe_Update:
        if (!window)
            break;
        window->process_update_region();
        event->kind = pxevt_WindowRefresh;
        event->window = window;
        fill_position(raw, *event);
        return;
    case pxpe_Activate:
    case pxpe_Deactivate:
        if (!window)
            break;
        event->window = window;
        event->kind = raw.kind == pxpe_Activate ? pxevt_WindowActivated : pxevt_WindowDeactivated;
        fill_position(raw, *event);
        return;
    case pxpe_CloseRequest:
        if (!window)
            break;
        event->window = window;
        event->kind = pxevt_WindowClose;
        fill_position(raw, *event);
        return;
    case pxpe_BoundsChanged:
        if (window)
            window->bounds_changed();
        break;
    case pxpe_Suspend:
    case pxpe_Resume:
    {
        // Sleep and wake apply only while the first window in the list is full screen; otherwise
        // the event changes nothing.
        if (PexaWindow::window_list.empty() || PexaWindow::window_list.front()->get_style() != pxwin_FullScreen)
            break;
        // The list is copied: a window may not leave it while it sleeps or wakes, but nothing
        // here relies on that.
        std::vector<PexaWindow*> const windows(PexaWindow::window_list.begin(), PexaWindow::window_list.end());
        if (raw.kind == pxpe_Resume)
        {
            // A resume without a suspend before it is ignored. One resume ends all outstanding
            // suspends, since the count goes straight to 0.
            if (suspend_count <= 0)
                break;
            PexaAnimPeriodical::get_anim_periocial()->paused = false;
            for (PexaWindow* w : windows)
                w->exit_sleep_mode();
            suspend_count = 0;
            break;
        }
        ++suspend_count;
        PexaAnimPeriodical::get_anim_periocial()->paused = true;
        for (PexaWindow* w : windows)
        {
            w->erase_contexts();
            w->enter_sleep_mode();
        }
        break;
    }
    case pxpe_ConnectionLost:
        // The window system is gone: the program is asked to quit instead of being ended.
        send_to_main(kPexaMsgQuit, nullptr);
        break;
    default:
        break;
    }
    if (event->kind != pxevt_None)
        fill_position(raw, *event);
}

void PexaPlatformEventManager::synthesise_key_ups(PexaEvent& event)
{
    if (held_keys.empty())
        return;
    PexaPlatformPort* port = PexaPlatformPort::port();
    uint8_t keys[16] = {};
    int32_t mouse_x = 0, mouse_y = 0;
    if (port)
    {
        port->get_keys(keys);
        port->get_mouse(mouse_x, mouse_y);
    }
    std::vector<PexaMacKeyDown> still;
    std::vector<PexaMacKeyDown> released;
    // Each key code has one bit: code 0x35 (53) is bit 5 of byte 6. Without a port the array stays
    // zero, so all held keys count as released.
    for (PexaMacKeyDown const& held : held_keys)
        ((keys[held.key_code / 8] >> (held.key_code % 8)) & 1 ? still : released).push_back(held);
    // The list is settled before any message: a listener may press keys of its own.
    held_keys = still;
    for (PexaMacKeyDown const& key : released)
    {
        // The record is shared by all the released keys, so its kind is set anew for each;
        // send_key_message gets a pointer to it, and the kind is tested again afterwards.
        event.kind = pxevt_KeyUp;
        event.char_code = key.char_code;
        event.modifiers = key.modifiers;
        event.special_key = special_key(key.char_code, key.key_code);
        event.x = mouse_x;
        event.y = mouse_y;
        send_key_message(kPexaMsgKeyUp, &event);
        if (event.kind != pxevt_None)
            send_to_main(kPexaMsgSystemEvent, &event);
    }
}

void PexaPlatformEventManager::spend_time()
{
    PexaEvent event;
    PexaPlatformPort* port = PexaPlatformPort::port();
    if (port)
    {
        port->process_events();
        PexaPlatformEvent raw;
        // An event taken by a filter is dropped before translation, so a filtered key down is not
        // remembered as held.
        if (port->next_event(raw) && !filter_event(&raw))
        {
            osevent_to_pxtevent(&raw, &event);
            if (event.kind != pxevt_None)
                send_to_main(kPexaMsgSystemEvent, &event);
        }
    }
    // Runs on passes without an event too, because a release is found by polling the keys and not
    // from an event.
    synthesise_key_ups(event);
}
