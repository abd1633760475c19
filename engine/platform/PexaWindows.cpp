/*
 * Builds the engine's windows over a native platform window, with their menus, their links to
 * video engines and the ready-made displays on top. A window listens to the engines it links; it
 * has a render target made when a renderer appears and clears its pointers when a deletion message
 * comes. Menu choices are looked up as messages, while the enabled state is asked of the focus and
 * then of the main supervisor. The full-screen window sleeps, hidden, while its engine has no
 * card. The derived destructors must drop targets and engines before the native window.
 */
#include "PexaWindows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "PexaEngineFactory.h"
#include "PexaEventManager.h"
#include "PexaRenderPort.h"
#include "PexaRenderTarget.h"
#include "PexaRenderer.h"
#include "PexaVideoEngine.h"
#include "PexaWidgetBase.h"

namespace
{
constexpr long kPexaMsgRendererChanged = -703;
constexpr long kPexaMsgModeChanged = -500;
} // namespace

// The pxmenu_End row stops both walks of create_menus, so a table must end with it. Items belong
// to the last title above them; the pxmenu_HelpTitle row makes no menu there, and pxmenu_AppItem
// rows go to the application menu wherever they stand.
PexaMenuItem const pxc_DefaultMenus[] = {
    {pxmenu_Title, "File", 0, 0, 0},
    {pxmenu_Item, "New", pxmsg_New, 'N', 0},
    {pxmenu_Item, "Open...", pxmsg_Open, 'O', 0},
    {pxmenu_Item, "Close", pxmsg_Close, 'W', 0},
    {pxmenu_Separator, nullptr, 0, 0, 0},
    {pxmenu_Item, "Save", pxmsg_Save, 'S', 0},
    {pxmenu_Item, "Save As...", pxmsg_SaveAs, 0, 0},
    {pxmenu_Item, "Revert", pxmsg_Revert, 0, 0},
    {pxmenu_Separator, nullptr, 0, 0, 0},
    {pxmenu_Item, "Page Setup...", pxmsg_PageSetup, 0, 0},
    {pxmenu_Item, "Print...", pxmsg_Print, 'P', 0},
    {pxmenu_Separator, nullptr, 0, 0, 0},
    {pxmenu_Item, "Quit", int32_t(kPexaMsgQuit), 'Q', 0},
    {pxmenu_Title, "Edit", 0, 0, 0},
    {pxmenu_Item, "Undo", pxmsg_Undo, 'Z', 0},
    {pxmenu_Separator, nullptr, 0, 0, 0},
    {pxmenu_Item, "Copy", pxmsg_Copy, 'C', 0},
    {pxmenu_Item, "Cut", pxmsg_Cut, 'X', 0},
    {pxmenu_Item, "Paste", pxmsg_Paste, 'V', 0},
    {pxmenu_Item, "Clear", pxmsg_Clear, 0, 0},
    {pxmenu_Separator, nullptr, 0, 0, 0},
    {pxmenu_Item, "Select All", pxmsg_SelectAll, 'A', 0},
    {pxmenu_HelpTitle, "Help", 0, 0, 0},
    {pxmenu_AppItem, "About...", pxmsg_About, 0, 0},
    {pxmenu_End, nullptr, 0, 0, 0},
};

// Cuts a text to at most 255 bytes without splitting a UTF-8 character. If a two-byte character
// sits at bytes 254 and 255, the cut moves from 255 back to 254 and the whole character is
// dropped.
std::string pxf_platform_text(std::string const& text)
{
    if (text.size() <= 255)
        return text;
    std::size_t end = 255;
    // Step back over continuation bytes to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// --- Platform part ---------------------------------------------------------------------------

PexaMacRtgWindow::PexaMacRtgWindow(PexaWindowBase* owner_window) : PexaRetarget(8), owner(owner_window) {}

// Both lists go together, because an entry names its item by menu number and position.
void PexaMacRtgWindow::delete_menus()
{
    menus.clear();
    entries.clear();
}

// Replaces the menus by those of a table, in two walks: the first gathers the application items
// into menu 1, the second makes a menu for each title and fills it. A null table just leaves no
// menus.
void PexaMacRtgWindow::create_menus(PexaMenuItem const* items)
{
    delete_menus();
    if (!items)
        return;
    auto append = [this](Menu& menu, PexaMenuItem const& item) {
        Item added;
        added.separator = item.kind == pxmenu_Separator;
        added.text = added.separator ? std::string() : pxf_platform_text(item.text ? item.text : "");
        added.message = item.message;
        added.key = item.key;
        added.checked = (item.flags & 1) != 0;
        added.enabled = !added.separator;
        menu.items.push_back(added);
        // The size is read after the push, so item numbers start at 1. Separators count too: in
        // the default File menu New is item 1, the first separator 4 and Save 5.
        entries.push_back({item.message, uint16_t(menu.items.size()), menu.id});
    };
    Menu application;
    application.id = 1;
    // A string, not a literal: GCC 12 warns falsely (-Wrestrict) on assigning this one.
    application.title = std::string(1, '\x14');
    menus.push_back(application);
    for (PexaMenuItem const* item = items; item->kind != pxmenu_End; ++item)
        if (item->kind == pxmenu_AppItem)
            append(menus.front(), *item);
    // Number 1 is taken by the application menu, so the first title gets 2.
    uint16_t next_id = 2;
    Menu* current = nullptr;
    for (PexaMenuItem const* item = items; item->kind != pxmenu_End; ++item)
    {
        switch (item->kind)
        {
        case pxmenu_Title:
        {
            Menu menu;
            menu.id = next_id++;
            menu.title = pxf_platform_text(item->text ? item->text : "");
            menus.push_back(menu);
            // Points at the copy in the list; the local menu ends with this case, and items
            // appended to it would be lost.
            current = &menus.back();
            break;
        }
        case pxmenu_Item:
            // Items above the first title have no menu to go to and are dropped.
            if (current && !(drop_quit && item->message == kPexaMsgQuit))
                append(*current, *item);
            break;
        case pxmenu_Separator:
            // Looks one row ahead, which exists because a separator is never the end row. With
            // drop_quit the separator before Quit goes as well, so the default File menu ends at
            // Print.
            if (current && !(drop_quit && item[1].kind == pxmenu_Item && item[1].message == kPexaMsgQuit))
                append(*current, *item);
            break;
        default:
            break;
        }
    }
}

// Gives null for an unknown menu or a number outside 1 to the item count. The pointer leads into
// menus and must not be kept across create_menus or delete_menus.
PexaMacRtgWindow::Item* PexaMacRtgWindow::find_item(uint16_t menu_id, uint16_t item)
{
    for (Menu& menu : menus)
        if (menu.id == menu_id && item >= 1 && item <= menu.items.size())
            return &menu.items[item - 1];
    return nullptr;
}

// A separator is found as well and yields its row's message, 0 in the default table; the return
// value tells that from a choice that does not exist.
bool PexaMacRtgWindow::menu_to_message(uint16_t menu_id, uint16_t item, int32_t& message)
{
    for (Entry const& entry : entries)
        if (entry.menu_id == menu_id && entry.item == item)
        {
            message = entry.message;
            return true;
        }
    message = 0;
    return false;
}

// Finds the first enabled item with this key, ignoring case, and packs menu number and item into
// one value: Save in the default table is menu 2, item 5, so 's' gives 0x20005. As numbers start
// at 1, 0 can mean no match. The enabled state is the one last set by update_menu_states.
long PexaMacRtgWindow::menu_key(char c)
{
    int const wanted = std::toupper(static_cast<unsigned char>(c));
    for (Entry const& entry : entries)
    {
        Item* item = find_item(entry.menu_id, entry.item);
        if (item && item->key != 0 && item->enabled && std::toupper(item->key) == wanted)
            return long(entry.menu_id) << 16 | entry.item;
    }
    return 0;
}

// Without a main supervisor the items keep their present state.
void PexaMacRtgWindow::update_menu_states()
{
    PexaSupervisor* main = PexaSupervisor::main_supervisor;
    if (!main)
        return;
    for (Entry const& entry : entries)
    {
        Item* item = find_item(entry.menu_id, entry.item);
        if (!item || item->separator)
            continue;
        // Both start false for each item, so one whose flags nobody sets ends up disabled and
        // unchecked.
        bool enabled = false, checked = false;
        // The focus answers first, so that a text field, for example, decides about copy and
        // paste; the main supervisor is asked just when the focus is missing or returns false.
        bool handled = PexaFocus::focus && PexaFocus::focus->update_message_state(entry.message, enabled, checked);
        if (!handled)
            main->update_message_state(entry.message, enabled, checked);
        item->enabled = enabled;
        item->checked = checked;
    }
}

// Has the native window paint its background, passing along the rectangles of the render ports in
// its targets.
void PexaMacRtgWindow::process_update_region()
{
    if (!owner || !window)
        return;
    std::vector<PexaRect> covered;
    for (PexaWin2Engine const& link : owner->links)
    {
        // With a target missing the list of covered rectangles would be incomplete, so nothing is
        // painted.
        if (!link.target)
            return;
        for (PexaRenderPort* port : link.target->ports)
            covered.push_back(port->bounds);
    }
    window->paint_back(owner->back_red, owner->back_green, owner->back_blue, covered);
}

// --- Shared window ---------------------------------------------------------------------------

PexaWindowBase::PexaWindowBase(PexaSupervisor* parent) : PexaWindow(parent), platform(new PexaMacRtgWindow(this)) {}

// Runs after the derived destructors, whose cleanup_window still needs platform.
PexaWindowBase::~PexaWindowBase() { delete platform; }

// Creates the native window, if there is a platform port, and takes position and size from the
// content rectangle either way. A full-screen window is given an empty title.
void PexaWindowBase::make_window(bool full_screen, PexaRect const& content, bool shown)
{
    if (PexaPlatformPort* port = PexaPlatformPort::port())
        platform->window = port->create_window(this, full_screen, content, full_screen ? std::string() : title, shown);
    x = int16_t(content.left);
    y = int16_t(content.top);
    width = int16_t(content.right - content.left);
    height = int16_t(content.bottom - content.top);
    // Comes last because it repaints through process_update_region, which needs the native window
    // to exist.
    set_backcolor(back_red, back_green, back_blue);
}

void PexaWindowBase::cleanup_window() { platform->window.reset(); }

// Parameters are compared by address and not followed, since the object in a deletion message may
// already be partly destroyed.
void PexaWindowBase::listen_to_message(long message, void* param)
{
    switch (message)
    {
    case kPexaMsgRendererChanged:
        // link_video_engine keeps one link per engine, so the search can stop at the first match.
        for (PexaWin2Engine& link : links)
            if (static_cast<void*>(link.engine) == param)
            {
                update_renderer(link);
                break;
            }
        return;
    case kPexaMsgRendererDeleted:
        for (PexaWin2Engine& link : links)
            if (static_cast<void*>(link.renderer) == param)
                link.renderer = nullptr;
        return;
    case kPexaMsgRenderTargetDeleted:
        for (PexaWin2Engine& link : links)
            if (static_cast<void*>(link.target) == param)
                link.target = nullptr;
        return;
    case kPexaMsgVideoEngineDeleted:
        for (auto it = links.begin(); it != links.end(); ++it)
            if (static_cast<void*>(it->engine) == param)
            {
                // Erasing ends the walk, as the iterator may not be used afterwards.
                links.erase(it);
                break;
            }
        return;
    case pxmsg_Close:
        close();
        return;
    default:
        PexaWindow::listen_to_message(message, param);
    }
}

// Links an engine once; null and repeated engines are ignored. An engine without a renderer is
// linked too, with a null target, and gets its target when the renderer message arrives.
void PexaWindowBase::link_video_engine(PexaVideoEngine* engine)
{
    if (!engine)
        return;
    for (PexaWin2Engine const& link : links)
        if (link.engine == engine)
            return;
    engine->addlistener(this);
    links.push_back({engine, nullptr, nullptr});
    // Works on the stored link, so that the renderer and target are kept in the list.
    update_renderer(links.back());
}

void PexaWindowBase::unlink_video_engine(PexaVideoEngine* engine)
{
    for (auto it = links.begin(); it != links.end(); ++it)
        if (it->engine == engine)
        {
            // The window deletes the target itself, and does so before the link that holds the
            // pointer goes.
            delete it->target;
            links.erase(it);
            return;
        }
}

void PexaWindowBase::link_monitor_map(PexaMonitorMap* map)
{
    if (map)
        for (PexaVideoEngine* engine : map->engines)
            link_video_engine(engine);
}

// Takes over the engine's present renderer and has it make a target for this window. Runs when an
// engine is linked and again when its renderer changes; the broadcast follows even if there is no
// renderer.
void PexaWindowBase::update_renderer(PexaWin2Engine& link)
{
    link.renderer = link.engine ? link.engine->renderer : nullptr;
    if (link.renderer)
    {
        link.target = link.renderer->new_target();
        link.target->target_window = this;
        // Listening to target and renderer lets listen_to_message clear the link's pointers when
        // either is deleted elsewhere.
        link.target->addlistener(this);
        link.renderer->addlistener(this);
    }
    else
        link.target = nullptr;
    broadcast_message(kPexaMsgWindowTargetsChanged, this);
}

// Deletes the targets, then the engines. The derived destructors call it before cleanup_window,
// while the native window still exists.
void PexaWindowBase::destroy_dependencies()
{
    for (PexaWin2Engine& link : links)
    {
        PexaRenderTarget* target = link.target;
        // Cleared first, so that code running during the deletion finds no pointer to a
        // half-destroyed target.
        link.target = nullptr;
        delete target;
    }
    links.clear();
    // The loop ends only because a deleted engine leaves the list; an engine that stayed in it
    // would be deleted again.
    while (!engines.empty())
        delete engines.front();
}

void PexaWindowBase::erase_contexts()
{
    for (PexaWin2Engine& link : links)
        if (link.target)
            link.target->erase_context();
}

void PexaWindowBase::update_contexts()
{
    for (PexaWin2Engine& link : links)
        if (link.target)
            link.target->update_context();
}

bool PexaWindowBase::is_active() { return platform->window && platform->window->is_front(); }

void PexaWindowBase::activate()
{
    if (!is_active() && platform->window)
        platform->window->select();
}

void PexaWindowBase::activated()
{
    platform->relink_menu();
    PexaWindow::activated();
}

void PexaWindowBase::set_backcolor(uint16_t red, uint16_t green, uint16_t blue)
{
    PexaWindow::set_backcolor(red, green, blue);
    // Follows the base call, because the painting reads the window's colour fields.
    process_update_region();
}

// Reads position and size back from the native window rather than trusting what was asked for, as
// the system may have changed them. Without a native window the old values stay.
void PexaWindowBase::bounds_changed()
{
    PexaRect content;
    if (platform->window && platform->window->content_bounds(content))
    {
        x = int16_t(content.left);
        y = int16_t(content.top);
        width = int16_t(content.right - content.left);
        height = int16_t(content.bottom - content.top);
    }
    PexaWindow::bounds_changed();
}

bool PexaWindowBase::menu_to_message(uint16_t menu_id, uint16_t item, int32_t& message)
{
    return platform->menu_to_message(menu_id, item, message);
}

long PexaWindowBase::menu_key(char c) { return platform->menu_key(c); }

void PexaWindowBase::update_menu_states() { platform->update_menu_states(); }

void PexaWindowBase::process_update_region() { platform->process_update_region(); }

uintptr_t PexaWindowBase::get_drawable() { return platform->window ? platform->window->drawable() : 0; }

// --- Document window -------------------------------------------------------------------------

PexaSingleWindow::PexaSingleWindow(PexaSupervisor* parent, bool shown, bool defer) : PexaWindowBase(parent)
{
    visible = shown;
    // A deferred window has no native window until init_window is called; until then place, show
    // and the like skip the native part.
    if (!defer)
        init_window(shown);
}

PexaSingleWindow::~PexaSingleWindow()
{
    destroy_dependencies();
    cleanup_window();
}

// The content starts at (16, 50) and measures 320 by 320 pixels, from 336 - 16 and 370 - 50.
void PexaSingleWindow::init_window(bool shown) { make_window(false, PexaRect{16, 50, 336, 370}, shown); }

void PexaSingleWindow::close()
{
    PexaWindow::close();
    // Closing the last window in the list also quits; with two windows listed, closing one leaves
    // the program running. The window must still be alive here, after the base call.
    if (window_list.size() == 1 && window_list.front() == this)
        listen_to_message(kPexaMsgQuit, nullptr);
}

bool PexaSingleWindow::update_message_state(long command, bool& enabled, bool& checked)
{
    if (command == pxmsg_Close)
    {
        enabled = true;
        return true;
    }
    return PexaWindowBase::update_message_state(command, enabled, checked);
}

// Null chooses the default menus. The old menus are replaced in either case.
void PexaSingleWindow::set_menu(PexaMenuItem const* menu) { platform->create_menus(menu ? menu : pxc_DefaultMenus); }

// The position is not stored here: bounds_changed reads it back from the native window, and
// without one x and y stay as they were.
void PexaSingleWindow::place(long new_x, long new_y)
{
    if (platform->window)
        platform->window->move(new_x, new_y);
    bounds_changed();
}

void PexaSingleWindow::set_size(long w, long h)
{
    if (platform->window)
        platform->window->resize(w, h);
    // Targets take up the native window's new size before bounds_changed passes the news on.
    update_contexts();
    bounds_changed();
}

// Just stores the limits, without resizing the window to fit them; they are kept in 16 bits, so
// larger values do not survive.
void PexaSingleWindow::set_max_size(long w, long h)
{
    max_width = int16_t(w);
    max_height = int16_t(h);
}

void PexaSingleWindow::set_min_size(long w, long h)
{
    min_width = int16_t(w);
    min_height = int16_t(h);
}

void PexaSingleWindow::get_max_size(long& w, long& h)
{
    w = max_width;
    h = max_height;
}

void PexaSingleWindow::get_min_size(long& w, long& h)
{
    w = min_width;
    h = min_height;
}

void PexaSingleWindow::set_title(std::string const& new_title)
{
    // Kept even without a native window, since make_window hands the stored title over on
    // creation.
    title = pxf_platform_text(new_title);
    if (platform->window)
        platform->window->set_title(title);
}

void PexaSingleWindow::show()
{
    if (platform->window)
        platform->window->show(true);
    visible = true;
}

void PexaSingleWindow::hide()
{
    if (platform->window)
        platform->window->show(false);
    visible = false;
}

// --- Full-screen window ----------------------------------------------------------------------

PexaFullscreenWindow::PexaFullscreenWindow(PexaSupervisor* parent, bool shown) : PexaWindowBase(parent)
{
    visible = false;
    init_window(false);
    // No engine is linked yet, so this puts the window to sleep. A window asked to be shown then
    // merely records the wish in visible, and appears once an engine with a card wakes it.
    update_video_engine_connection();
    if (shown)
    {
        if (!sleeping && platform->window)
            platform->window->show(true);
        visible = true;
    }
}

PexaFullscreenWindow::~PexaFullscreenWindow()
{
    destroy_dependencies();
    cleanup_window();
}

// Ignores its argument and creates the window hidden; 640 by 480 holds until update_window_posiz
// takes the size from the video mode.
void PexaFullscreenWindow::init_window(bool) { make_window(true, PexaRect{0, 0, 640, 480}, false); }

// True when the first link has an engine that is itself linked to a card; an engine alone is not
// enough.
bool PexaFullscreenWindow::engine_linked()
{
    return !links.empty() && links.front().engine && (links.front().engine->link_flags & PexaVideoEngine::linked_to_card);
}

void PexaFullscreenWindow::listen_to_message(long message, void* param)
{
    if (message == kPexaMsgVideoEngineLinked)
        exit_sleep_mode();
    else if (message == kPexaMsgVideoEngineUnlinked)
        enter_sleep_mode();
    else if (message == kPexaMsgModeChanged)
        update_window_posiz();
    // The base class gets these messages as well, because it looks after the links.
    PexaWindowBase::listen_to_message(message, param);
}

void PexaFullscreenWindow::show()
{
    visible = true;
    // A sleeping window stays hidden and just remembers visible for its waking.
    if (!sleeping && platform->window)
        platform->window->show(true);
}

void PexaFullscreenWindow::hide()
{
    visible = false;
    if (!sleeping && platform->window)
        platform->window->show(false);
}

// Hides the native window but leaves visible alone, so that waking can restore what was asked for.
void PexaFullscreenWindow::enter_sleep_mode()
{
    if (sleeping)
        return;
    sleeping = true;
    if (platform->window)
        platform->window->show(false);
}

void PexaFullscreenWindow::exit_sleep_mode()
{
    if (!engine_linked() || !sleeping)
        return;
    // Cleared before the placing, which may put the window back to sleep when the engine has no
    // mode; in the other order that would be lost.
    sleeping = false;
    update_window_posiz();
}

void PexaFullscreenWindow::update_video_engine_connection()
{
    if (engine_linked())
    {
        // Forced on because exit_sleep_mode does nothing for a window that is awake, and the
        // placing has to run.
        sleeping = true;
        exit_sleep_mode();
    }
    else
    {
        // Forced off for the same reason: enter_sleep_mode would otherwise return without hiding
        // the native window.
        sleeping = false;
        enter_sleep_mode();
    }
}

// Lays the window over the display: position from the card, size from the current video mode. It
// is moved and resized before it is shown.
void PexaFullscreenWindow::update_window_posiz()
{
    platform->full_screen_port = nullptr;
    if (!engine_linked())
        return;
    PexaVideoEngine* engine = links.front().engine;
    PexaVideoMode* mode = engine->get_current_video_mode();
    if (!mode || !mode->card)
    {
        // Nothing says where or how large the display is: the window sleeps.
        enter_sleep_mode();
        return;
    }
    if (platform->window)
    {
        platform->window->move(mode->card->left, mode->card->top);
        platform->window->resize(mode->width, mode->height);
        if (visible)
        {
            platform->window->show(true);
            platform->window->select();
        }
        else
            platform->window->show(false);
    }
    // These values count when there is no native window; otherwise bounds_changed reads them again
    // from it.
    x = int16_t(mode->card->left);
    y = int16_t(mode->card->top);
    width = mode->width;
    height = mode->height;
    bounds_changed();
}

void PexaFullscreenWindow::link_video_engine(PexaVideoEngine* engine)
{
    // A full-screen window takes a single engine; further ones are ignored while it is linked.
    if (!links.empty())
        return;
    PexaWindowBase::link_video_engine(engine);
    update_video_engine_connection();
}

void PexaFullscreenWindow::unlink_video_engine(PexaVideoEngine* engine)
{
    PexaWindowBase::unlink_video_engine(engine);
    // With the link gone, this sends the window to sleep.
    update_video_engine_connection();
}

// --- Monitor map, easy display, auto close --------------------------------------------------

namespace
{
// Makes an engine through the factory, or gives null if that fails or the result is not a video
// engine, which is then deleted. The caller owns the engine.
PexaVideoEngine* make_video_engine(int32_t id, PexaWindow* window)
{
    PexaEngine* made = PexaEngineFactory::get_factory()->create_video_engine(id, window);
    auto* engine = dynamic_cast<PexaVideoEngine*>(made);
    if (made && !engine)
        delete made;
    return engine;
}
} // namespace

// Makes one engine per display. A first engine serves just to count the cards and is deleted; with
// two cards three engines are made and two are kept, the first linked to card 0 and the second to
// card 1.
PexaMonitorMap::PexaMonitorMap(int32_t engine_id, PexaWindow* window)
{
    PexaVideoEngine* counter = make_video_engine(engine_id, window);
    std::size_t const displays = counter ? counter->video_cards.size() : 0;
    delete counter;
    for (std::size_t i = 0; i < displays; ++i)
    {
        PexaVideoEngine* engine = make_video_engine(engine_id, window);
        if (!engine)
            break;
        // Each engine has its own list of cards, which could be shorter than the one counted.
        if (i < engine->video_cards.size())
            engine->link(*std::next(engine->video_cards.begin(), long(i)));
        engine->addlistener(this);
        engines.push_back(engine);
    }
}

PexaMonitorMap::~PexaMonitorMap()
{
    std::vector<PexaVideoEngine*> owned;
    // Emptied first, because deleting an engine can call listen_to_message, which would erase from
    // the vector being walked.
    owned.swap(engines);
    for (PexaVideoEngine* engine : owned)
        delete engine;
}

void PexaMonitorMap::listen_to_message(long message, void* param)
{
    // An engine deleted elsewhere leaves the map, so the destructor does not delete it a second
    // time.
    if (message == kPexaMsgVideoEngineDeleted)
        engines.erase(std::remove(engines.begin(), engines.end(), static_cast<PexaVideoEngine*>(param)), engines.end());
}

// Prefers the last definition whose lowest attribute bit is set, and falls back to the first one:
// with attributes 0, 1, 1, 0 the third is chosen. Null when there are none.
PexaRendererDef* PexaEasyDisplay::choose_renderer(PexaVideoEngine& engine)
{
    if (engine.renderer_defs.empty())
        return nullptr;
    for (auto it = engine.renderer_defs.rbegin(); it != engine.renderer_defs.rend(); ++it)
        if ((*it)->attributes & 1)
            return *it;
    return engine.renderer_defs.front();
}

namespace
{
void select_chosen_renderer(PexaVideoEngine& engine, uint16_t zbuffer)
{
    PexaRendererDef* chosen = PexaEasyDisplay::choose_renderer(engine);
    // 0xFFFF stands for no wish and passes all the depths the renderer offers.
    if (chosen)
        engine.select_renderer(chosen, zbuffer == 0xFFFF ? chosen->zbuffer_depths : zbuffer);
}
} // namespace

// Sets up a complete display. In a window it links one engine per monitor and ignores modes; full
// screen uses a single engine, whose card and mode are chosen before the renderer.
PexaEasyDisplay::PexaEasyDisplay(PexaSupervisor* parent, bool wants_full_screen,
                                 std::vector<PexaEasyDisplayVideoMode> const* modes, uint16_t zbuffer)
    : PexaSupervisor(parent), full_screen(wants_full_screen)
{
    int32_t const engine_id = PexaEngineFactory::get_factory()->video_engines.empty()
                                  ? 1
                                  : PexaEngineFactory::get_factory()->video_engines.front();
    if (!full_screen)
    {
        auto* single = new PexaSingleWindow(this, false, false);
        window = single;
        single->set_menu(nullptr);
        single->set_size(600, 400);
        single->place(40, 80);
        monitor_map = new PexaMonitorMap(engine_id, single);
        // Linked before the renderers are chosen, so the window is already listening when one
        // changes.
        single->link_monitor_map(monitor_map);
        for (PexaVideoEngine* engine : monitor_map->engines)
            select_chosen_renderer(*engine, zbuffer);
        return;
    }
    auto* screen = new PexaFullscreenWindow(this, false);
    window = screen;
    video_engine = make_video_engine(engine_id, screen);
    // Without an engine the full-screen window remains, asleep and with no renderer.
    if (!video_engine)
        return;
    video_engine->addlistener(this);
    // The window is linked before the card, so that it hears the engine being linked and can wake.
    screen->link_video_engine(video_engine);
    PexaVideoCard* card = nullptr;
    for (PexaVideoCard* c : video_engine->video_cards)
        if (c->flags & pxcard_MainDevice)
        {
            card = c;
            break;
        }
    // Without a card marked as the main device the first one serves.
    if (!card && !video_engine->video_cards.empty())
        card = video_engine->video_cards.front();
    if (card)
        video_engine->link(card);
    if (card && modes && !modes->empty())
    {
        PexaVideoMode* current = video_engine->get_current_video_mode();
        PexaVideoMode* found = nullptr;
        // First the same size and depth at the present refresh rate (only with a present mode),
        // then the same size and depth at any rate.
        for (int pass = current ? 0 : 1; pass < 2 && !found; ++pass)
            for (PexaVideoMode& mode : card->modes)
            {
                // The card's order decides, not that of the wishes: if 800 by 600 is wished for
                // before 640 by 480 but the card lists the smaller first, the smaller is taken
                // when both match in the same pass.
                for (PexaEasyDisplayVideoMode const& wanted : *modes)
                    if (mode.width == wanted.width && mode.height == wanted.height && mode.pixel_depth == wanted.depth &&
                        (pass == 1 || mode.refresh == current->refresh))
                    {
                        found = &mode;
                        break;
                    }
                if (found)
                    break;
            }
        // Without a match the present mode stays.
        if (found)
            video_engine->set_mode(found);
    }
    select_chosen_renderer(*video_engine, zbuffer);
}

PexaEasyDisplay::~PexaEasyDisplay()
{
    // The window outlives the easy display: while it lives it goes to the easy display's
    // parent instead of being deleted with its children.
    PexaSupervisor* const as_child = window;
    // Compares the address alone, so a window that has already left the children is not touched.
    if (window && std::find(children.begin(), children.end(), as_child) != children.end())
        window->set_supervisor(supervisor);
    delete monitor_map;
    PexaVideoEngine* engine = video_engine;
    // Cleared before the deletion, so that no pointer to a half-destroyed engine stays in the
    // member.
    video_engine = nullptr;
    delete engine;
}

void PexaEasyDisplay::listen_to_message(long message, void* param)
{
    if (message == kPexaMsgVideoEngineDeleted)
    {
        // An engine deleted elsewhere is forgotten, and the destructor then deletes null, which
        // does nothing.
        if (param == video_engine)
            video_engine = nullptr;
        return;
    }
    PexaSupervisor::listen_to_message(message, param);
}

bool PexaEasyDisplay::update_message_state(long command, bool& enabled, bool& checked)
{
    return PexaSupervisor::update_message_state(command, enabled, checked);
}

PexaAutoCloseWindows PexaAutoCloseWindows::auto_close;

// Deletes the windows marked close_requested, so the marking code itself need not destroy a window
// whose method is still running.
void PexaAutoCloseWindows::spend_time()
{
    auto it = PexaWindow::window_list.begin();
    while (it != PexaWindow::window_list.end())
    {
        PexaWindow* window = *it;
        // Moves on before the deletion, which may take the window's entry out of the list.
        ++it;
        if (window->close_requested)
            delete window;
    }
}
