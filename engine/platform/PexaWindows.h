// The platform layer's engine windows: document windows with a menu model of their own and
// full-screen windows that cover the display of their one video engine and sleep (hide) while
// it is not linked; their platform part (the window-system window, the menus, painting what no
// render port covers); the easy display that builds a window, video engines and a renderer in
// one step; the monitor map (one linked video engine per display); and the periodical that
// deletes windows asked to close.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PexaPeriodical.h"
#include "PexaPlatformPort.h"
#include "PexaRetarget.h"
#include "PexaWindow.h"

class PexaVideoEngine;
struct PexaRendererDef;

// Kinds of menu items.
enum : uint32_t
{
    pxmenu_Title = 0,
    pxmenu_Item = 1,
    pxmenu_Separator = 2,
    pxmenu_HelpTitle = 3, // no help menu on this platform: ignored
    pxmenu_AppItem = 4,
    pxmenu_End = 5,
};

// One item of a menu array; the array ends with an item of kind 5. Flag bit 0: checked.
struct PexaMenuItem
{
    uint32_t kind = pxmenu_End;
    char const* text = nullptr;
    int32_t message = 0;
    uint8_t key = 0;
    uint8_t flags = 0;
};

// Message ids of the default menus.
enum : int32_t
{
    pxmsg_New = -110,
    pxmsg_Open = -111,
    pxmsg_Close = -112,
    pxmsg_Save = -113,
    pxmsg_SaveAs = -114,
    pxmsg_Revert = -115,
    pxmsg_PageSetup = -116,
    pxmsg_Print = -117,
    pxmsg_Undo = -120,
    pxmsg_Cut = -121,
    pxmsg_Copy = -122,
    pxmsg_Paste = -123,
    pxmsg_Clear = -124,
    pxmsg_SelectAll = -125,
    pxmsg_About = -130,
};

// The menus a window gets when given none: File, Edit, and About in the application menu.
extern PexaMenuItem const pxc_DefaultMenus[];

// Text for the window system, which keeps at most 255 bytes: longer text is cut at the last
// UTF-8 character boundary at or before 255 bytes.
std::string pxf_platform_text(std::string const& text);

class PexaWindowBase;

// The platform part of an engine window (retarget id 8): the window-system window, the menu
// model and the painting of the update region.
class PexaMacRtgWindow : public PexaRetarget
{
public:
    struct Item
    {
        std::string text;
        int32_t message = 0;
        uint8_t key = 0;
        bool separator = false;
        bool checked = false;
        bool enabled = true;
    };
    struct Menu
    {
        uint16_t id = 0;
        std::string title;
        std::vector<Item> items;
    };
    // One item of a menu: its message, its number from 1 within its menu and the menu's id.
    struct Entry
    {
        int32_t message = 0;
        uint16_t item = 0;
        uint16_t menu_id = 0;
    };

    explicit PexaMacRtgWindow(PexaWindowBase* owner_window);

    // Rebuilds the menus: the application menu (id 1) from the items of kind 4, then one menu
    // per title (ids 2, 3, ...) with its items and separators. With `drop_quit`, items of kind
    // 1 sending -100 and a separator right before one are left out.
    virtual void create_menus(PexaMenuItem const* items);
    virtual void delete_menus();
    // There is no menu bar to put the menus in: the model is the menu.
    virtual void relink_menu() {}
    virtual bool menu_to_message(uint16_t menu_id, uint16_t item, int32_t& message);
    // (menu id << 16 | item) of the first enabled item with that command key (letters match
    // either case); 0 for none.
    virtual long menu_key(char c);
    // Each item asks the focus, then (when the focus does not know it) the main supervisor.
    virtual void update_menu_states();
    // Paints the back colour outside the render ports of every link's target; nothing while a
    // link has no target.
    virtual void process_update_region();

    Item* find_item(uint16_t menu_id, uint16_t item);

    std::unique_ptr<PexaPlatformWindow> window;
    void* full_screen_port = nullptr;
    std::vector<Menu> menus;
    std::vector<Entry> entries;
    PexaWindowBase* owner;
    bool drop_quit = false;
};

// What document and full-screen windows share: the platform part, the links to video engines
// with their renderers and render targets, and the messages of engines, renderers and targets.
class PexaWindowBase : public PexaWindow
{
public:
    explicit PexaWindowBase(PexaSupervisor* parent);
    // Deletes the platform part.
    ~PexaWindowBase() override;

    // -703 renews the renderer of the engine's link, -701 and -700 forget a deleted renderer
    // or target, -506 removes a deleted engine's link, -112 closes; the rest goes up the chain.
    void listen_to_message(long message, void* param) override;
    void link_video_engine(PexaVideoEngine* engine) override;
    void unlink_video_engine(PexaVideoEngine* engine) override;
    void update_renderer(PexaWin2Engine& link) override;
    void destroy_dependencies() override;
    void erase_contexts() override;
    void update_contexts() override;
    bool is_active() override;
    void activate() override;
    void activated() override;
    void set_backcolor(uint16_t red, uint16_t green, uint16_t blue) override;
    // Reads the content bounds from the window system, then tells the listeners.
    void bounds_changed() override;
    bool has_menus() override { return !platform->menus.empty(); }
    bool menu_to_message(uint16_t menu_id, uint16_t item, int32_t& message) override;
    long menu_key(char c) override;
    void update_menu_states() override;
    void process_update_region() override;
    uintptr_t get_drawable() override;

    virtual void init_window(bool shown) = 0;
    virtual void cleanup_window();
    // Links every engine of the map, in order.
    void link_monitor_map(class PexaMonitorMap* map);

    PexaMacRtgWindow* platform;

protected:
    void make_window(bool full_screen, PexaRect const& content, bool shown);
};

// A document window: decorated, titled, with a close box and menus of its own.
class PexaSingleWindow : public PexaWindowBase
{
public:
    PexaSingleWindow(PexaSupervisor* parent, bool shown, bool defer);
    // Deletes its engines and render targets and closes the window-system window.
    ~PexaSingleWindow() override;

    int32_t get_style() override { return pxwin_Single; }
    // Asks to be deleted; the only window left sends itself -100 (quit) as well.
    void close() override;
    bool update_message_state(long command, bool& enabled, bool& checked) override;
    void set_menu(PexaMenuItem const* menu) override;
    void place(long x, long y) override;
    void set_size(long w, long h) override;
    void set_max_size(long w, long h) override;
    void set_min_size(long w, long h) override;
    void get_max_size(long& w, long& h) override;
    void get_min_size(long& w, long& h) override;
    void set_title(std::string const& new_title) override;
    void show() override;
    void hide() override;
    // Content 320 x 320 at (16, 50).
    void init_window(bool shown) override;

    int16_t max_width = 30000;
    int16_t max_height = 30000;
    int16_t min_width = 100;
    int16_t min_height = 80;
};

// A borderless window that covers the display of its one video engine at the engine's current
// mode while the engine is linked, and sleeps (hidden) otherwise.
class PexaFullscreenWindow : public PexaWindowBase
{
public:
    PexaFullscreenWindow(PexaSupervisor* parent, bool shown);
    ~PexaFullscreenWindow() override;

    int32_t get_style() override { return pxwin_FullScreen; }
    // -504 wakes, -505 puts to sleep, -500 places the window again; each then as the base.
    void listen_to_message(long message, void* param) override;
    void set_title(std::string const&) override {}
    void show() override;
    void hide() override;
    void enter_sleep_mode() override;
    void exit_sleep_mode() override;
    // Only one engine: a second is refused.
    void link_video_engine(PexaVideoEngine* engine) override;
    void unlink_video_engine(PexaVideoEngine* engine) override;
    // 640 x 480 at (0, 0), hidden.
    void init_window(bool shown) override;
    virtual void update_video_engine_connection();
    // Covers the card of the linked engine at its current mode; without a current mode the
    // window stays asleep.
    virtual void update_window_posiz();

    bool sleeping = false;

private:
    bool engine_linked();
};

// One video engine per display, each linked to its display; owns the engines (an engine deleted
// by other hands leaves the map).
class PexaMonitorMap : public PexaListener
{
public:
    PexaMonitorMap(int32_t engine_id, PexaWindow* window);
    ~PexaMonitorMap() override;
    void listen_to_message(long message, void* param) override;

    std::vector<PexaVideoEngine*> engines;
};

// A wanted display mode of the full-screen easy display.
struct PexaEasyDisplayVideoMode
{
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t depth = 0;
};

// A ready window with video engines and a selected renderer: a hidden document window linked
// to every display, or a full-screen window on the main display in the first wanted mode that
// display offers.
class PexaEasyDisplay : public PexaSupervisor, public PexaListener
{
public:
    // A z-buffer set of 0xFFFF takes every depth the chosen definition offers.
    PexaEasyDisplay(PexaSupervisor* parent, bool full_screen, std::vector<PexaEasyDisplayVideoMode> const* modes,
                    uint16_t zbuffer);
    // Deletes the monitor map and the video engine; the window stays until it is closed.
    ~PexaEasyDisplay() override;
    // Forgets a video engine that is deleted by other hands; the rest as a supervisor.
    void listen_to_message(long message, void* param) override;
    bool update_message_state(long command, bool& enabled, bool& checked) override;

    // The last accelerated definition, else the first; null for an empty list.
    static PexaRendererDef* choose_renderer(PexaVideoEngine& engine);

    PexaMonitorMap* monitor_map = nullptr;
    PexaVideoEngine* video_engine = nullptr;
    PexaWindow* window = nullptr;
    bool full_screen = false;
};

// Deletes the windows asked to close, once per pass of the periodicals.
class PexaAutoCloseWindows : public PexaPeriodical
{
public:
    void spend_time() override;
    static PexaAutoCloseWindows auto_close;
};
