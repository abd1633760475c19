/*
 * Ties an engine to the card of one display and looks after its mode, renderer and full-screen
 * state. The constructor turns the port's displays into cards and marks the accelerated ones;
 * link_card then finds the current mode and builds the renderer definitions, and unlink undoes all
 * of it. Listeners are told of each step by broadcast. The renderer lists and acceleration results
 * are static and shared by all engines, while each engine owns its copies of the definitions.
 */
#include "PexaMacVideoEngine.h"

#include <algorithm>
#include <string>

#include "PexaGLRenderer.h"
#include "PexaMouseCursor.h"
#include "PexaPlatformPort.h"
#include "PexaRect.h"
#include "PexaRenderPort.h"
#include "PexaWindow.h"
#include "PexaWindows.h"

// Keyed by the display's key; emptied as a whole at a mode switch.
std::map<uintptr_t, std::vector<PexaRendererDef>> PexaMacVideoEngine::renderer_map;
// One entry per card, in the order of the card list.
std::vector<bool> PexaMacVideoEngine::accel_cache;

namespace
{

void set_masks(PexaVideoMode& mode)
{
    // 16-bit pixels have five bits per color, with the top bit unused. Every other depth gets the
    // masks of eight bits per color.
    if (mode.pixel_depth == 16)
    {
        mode.red_mask = 0x7C00;
        mode.green_mask = 0x3E0;
        mode.blue_mask = 0x1F;
        return;
    }
    mode.red_mask = 0xFF0000;
    mode.green_mask = 0xFF00;
    mode.blue_mask = 0xFF;
}

// Turns the device pointer back into the display key that create_video_cards stored in it.
uintptr_t key_of(PexaVideoCard const* card) { return reinterpret_cast<uintptr_t>(card->device); }

} // namespace

bool PexaMacVideoEngine::use_display_manager() { return PexaPlatformPort::port() != nullptr; }

PexaMacVideoEngine::PexaMacVideoEngine(PexaWindow* window, pxt_EngineID id) : PexaVideoEngine(window, id)
{
    display_manager = use_display_manager();
    // The cards must exist before the search, which compares their number with the cache and sets
    // their flags.
    create_video_cards();
    search_accelerated_cards();
}

PexaMacVideoEngine::~PexaMacVideoEngine()
{
    // Comes first because restoring the display's mode still needs the linked card.
    PexaMacVideoEngine::unlink();
    clear_definitions();
    video_cards.clear();
}

void PexaMacVideoEngine::create_video_cards()
{
    PexaPlatformPort* port = PexaPlatformPort::port();
    if (!port)
        return;
    int number = 0;
    for (PexaPlatformDisplay const& display : port->displays())
    {
        PexaVideoCard card;
        card.name = "Monitor " + std::to_string(++number);
        card.flags = display.main ? pxcard_MainDevice : 0;
        card.left = display.left;
        card.top = display.top;
        card.device = reinterpret_cast<void*>(display.key);
        cards.push_back(card);
        // The modes are added to the stored card, not to the local one, because each mode points
        // back at its card. These pointers and those in video_cards require that `cards` does not
        // move its elements while it grows.
        PexaVideoCard& added = cards.back();
        for (PexaPlatformDisplayMode const& m : display.modes)
        {
            PexaVideoMode mode;
            mode.width = int16_t(m.width);
            mode.height = int16_t(m.height);
            mode.pixel_depth = int16_t(m.depth);
            mode.refresh = m.refresh;
            mode.display_mode_id = m.mode_id;
            mode.depth_mode = uint32_t(m.depth);
            mode.card = &added;
            set_masks(mode);
            added.modes.push_back(mode);
        }
        video_cards.push_back(&added);
    }
}

void PexaMacVideoEngine::search_accelerated_cards()
{
    // Results from an earlier engine are reused when the number of cards is the same.
    if (accel_cache.size() == cards.size())
    {
        std::size_t i = 0;
        for (PexaVideoCard& card : cards)
            if (accel_cache[i++])
                card.flags |= pxcard_Accelerated;
        return;
    }
    accel_cache.clear();
    PexaPlatformPort* port = PexaPlatformPort::port();
    for (PexaVideoCard& card : cards)
    {
        std::vector<PexaPlatformRenderer> renderers;
        // A card whose query fails gets no entry, so with the same displays the cache stays short
        // and the next engine asks again.
        if (!port || !port->query_renderers(key_of(&card), renderers))
            continue;
        bool accelerated = false;
        for (PexaPlatformRenderer const& r : renderers)
            accelerated = accelerated || r.accelerated;
        if (accelerated)
            card.flags |= pxcard_Accelerated;
        accel_cache.push_back(accelerated);
    }
}

PexaVideoMode* PexaMacVideoEngine::find_current_vmode(PexaVideoCard* card)
{
    PexaPlatformPort* port = PexaPlatformPort::port();
    PexaPlatformDisplayMode now;
    if (!card || !port || !port->current_display_mode(key_of(card), now))
        return nullptr;
    // Without the display manager only modes listed with refresh 0 can match.
    uint32_t const refresh = display_manager ? now.refresh : 0;
    for (PexaVideoMode& mode : card->modes)
        if (mode.width == now.width && mode.height == now.height && mode.pixel_depth == now.depth &&
            mode.refresh == refresh)
            return &mode;
    return nullptr;
}

void PexaMacVideoEngine::link_card(PexaVideoCard* card, bool enter)
{
    if (!card)
        return;
    if (link_flags & linked_to_card)
    {
        if (card == linked_card)
            return;
        // The old card is let go completely first, which puts back its mode before linked_card
        // changes.
        unlink();
    }
    linked_card = card;
    link_flags |= linked_to_card;
    // initial_mode is what set_mode(nullptr) and unlink return to. Both are null when no listed
    // mode matches the display.
    initial_mode = current_mode = find_current_vmode(card);
    update_renderer_defs();
    // link_quiet differs only here: it skips full screen but still sends the message below.
    if (enter && window && window->get_style() == pxwin_FullScreen)
        enter_fullscreen();
    broadcast_message(kPexaMsgVideoEngineLinked, this);
}

void PexaMacVideoEngine::link(PexaVideoCard* card) { link_card(card, true); }

void PexaMacVideoEngine::link_quiet(PexaVideoCard* card) { link_card(card, false); }

void PexaMacVideoEngine::unlink()
{
    if (!(link_flags & linked_to_card))
        return;
    exit_fullscreen();
    // Sent while card, mode and renderer are still in place, so listeners can use them a last
    // time.
    broadcast_message(kPexaMsgVideoEngineUnlinked, this);
    delete_offscreen_buffers();
    // Has to run before linked_card is cleared, since set_mode does nothing without a card.
    if (link_flags & mode_changed)
        set_mode(nullptr);
    initial_mode = current_mode = nullptr;
    linked_card = nullptr;
    link_flags = 0;
    deselect_renderer();
    // With no card linked this only empties the list.
    update_renderer_defs();
}

void PexaMacVideoEngine::set_mode(PexaVideoMode* mode)
{
    if (!linked_card)
        return;
    PexaVideoMode* const wanted = mode ? mode : initial_mode;
    if (wanted == current_mode)
        return;
    // The renderer was made from a definition that update_renderer_defs deletes below, so it must
    // go first. After the switch a renderer has to be selected again, from the new definitions.
    deselect_renderer();
    broadcast_message(kPexaMsgModeSwitching, this);
    if (PexaPlatformPort* port = PexaPlatformPort::port(); port && wanted)
    {
        PexaPlatformDisplayMode target;
        target.width = wanted->width;
        target.height = wanted->height;
        target.depth = wanted->pixel_depth;
        target.refresh = wanted->refresh;
        target.mode_id = wanted->display_mode_id;
        port->set_display_mode(key_of(linked_card), target);
    }
    current_mode = wanted;
    // unlink reads this flag to learn whether there is a mode to put back.
    if (current_mode != initial_mode)
        link_flags |= mode_changed;
    else
        link_flags &= uint16_t(~mode_changed);
    renderer_map.clear();
    update_renderer_defs();
    broadcast_message(kPexaMsgModeSwitched, this);
}

void PexaMacVideoEngine::get_bounds(PexaRect& bounds)
{
    if (!linked_card || !current_mode)
    {
        bounds = PexaRect{};
        return;
    }
    // A card at 1920, 0 in a mode of 1280 by 1024 gives 1920, 0, 3200, 1024.
    bounds = PexaRect{linked_card->left, linked_card->top, linked_card->left + current_mode->width,
                      linked_card->top + current_mode->height};
}

void PexaMacVideoEngine::select_renderer(PexaRendererDef* definition, unsigned short zbuffer)
{
    deselect_renderer();
    // Null or a definition of another kind leaves the engine without a renderer. Listeners get the
    // change message twice, once from deselect_renderer and once from here.
    if (definition && definition->kind == pxrdef_OpenGL)
    {
        renderer = new PexaGLRenderer(this, definition, zbuffer);
        // Lets listen_to_message hear when the renderer is deleted.
        renderer->addlistener(this);
    }
    broadcast_message(kPexaMsgRendererChanged, this);
}

void PexaMacVideoEngine::deselect_renderer()
{
    PexaRenderer* old = renderer;
    // Cleared before the delete, so that anything running meanwhile finds no renderer instead of a
    // dying one.
    renderer = nullptr;
    delete old;
    broadcast_message(kPexaMsgRendererChanged, this);
}

void PexaMacVideoEngine::listen_to_message(long message, void* param)
{
    // Covers a renderer deleted from elsewhere: the pointer is dropped so that deselect_renderer
    // does not delete it again.
    if (message == kPexaMsgRendererDeleted && param == renderer && renderer)
        renderer = nullptr;
}

PexaOffscreenBuffer* PexaMacVideoEngine::create_offscreen_buffer(long width, long height,
                                                                 pxt_OffscreenBufferPixelFormat format)
{
    return new PexaMacOffscreenBuffer(this, width, height, format);
}

void PexaMacVideoEngine::enter_fullscreen()
{
    // Only the main device's card goes full screen. The flag pairs each hide of the menu bar with
    // one show, even when this is called twice.
    if (full_screen || !linked_card || !(linked_card->flags & pxcard_MainDevice))
        return;
    full_screen = true;
    PexaMacHideMBar::hide();
}

void PexaMacVideoEngine::exit_fullscreen()
{
    if (!full_screen)
        return;
    full_screen = false;
    PexaMacHideMBar::show();
}

// Pointers taken from renderer_defs are invalid after this.
void PexaMacVideoEngine::clear_definitions()
{
    for (PexaRendererDef* def : renderer_defs)
        delete def;
    renderer_defs.clear();
}

void PexaMacVideoEngine::update_renderer_defs()
{
    clear_definitions();
    if (!linked_card)
        return;
    uintptr_t const key = key_of(linked_card);
    auto cached = renderer_map.find(key);
    if (cached == renderer_map.end())
    {
        std::vector<PexaRendererDef> built;
        PexaRendererDef software;
        software.kind = pxrdef_Software;
        software.name = "Pexa Toolkit";
        software.attributes = 0x1CC;
        software.zbuffer_depths = 2;
        software.pixel_formats = 0x1D;
        // The software definition comes first and does not depend on the query. If the query
        // fails, it is the sole entry cached until a mode switch empties the map.
        built.push_back(software);
        std::vector<PexaPlatformRenderer> renderers;
        PexaPlatformPort* port = PexaPlatformPort::port();
        if (port && port->query_renderers(key, renderers))
        {
            int accelerated = 0, software_count = 0;
            for (PexaPlatformRenderer const& r : renderers)
            {
                PexaRendererDef def;
                def.kind = pxrdef_OpenGL;
                def.renderer_id = int32_t(r.renderer_id);
                def.attributes = 0x3FC | (r.accelerated ? 1u : 0u);
                def.zbuffer_depths = r.zbuffer_depths;
                def.pixel_formats = r.pixel_formats;
                // Accelerated and software renderers are numbered separately, and the first of
                // each has no number: the second accelerated one is "OpenGL Accelerated Renderer
                // 2".
                int const count = r.accelerated ? ++accelerated : ++software_count;
                def.name = r.accelerated ? "OpenGL Accelerated Renderer" : "OpenGL Software Renderer";
                if (count > 1)
                    def.name += " " + std::to_string(count);
                built.push_back(def);
            }
        }
        cached = renderer_map.emplace(key, built).first;
    }
    // Copies, because clear_definitions deletes them while the shared list lives on.
    for (PexaRendererDef const& def : cached->second)
        renderer_defs.push_back(new PexaRendererDef(def));
}

// --- Offscreen buffer ------------------------------------------------------------------------

PexaMacOffscreenBuffer::PexaMacOffscreenBuffer(PexaVideoEngine* engine, long buffer_width, long buffer_height,
                                               pxt_OffscreenBufferPixelFormat format)
    : PexaOffscreenBuffer(engine, std::max(buffer_width, 0L), std::max(buffer_height, 0L), format)
{
    // A negative width or height has become 0, which leaves the block empty, and draw then returns
    // early.
    memory.assign(std::size_t(row_bytes() * height), 0);
}

// Locks nest: after two locks and one unlock get_pixmap still gives the pixels.
void PexaMacOffscreenBuffer::lock() { ++lock_count; }

void PexaMacOffscreenBuffer::unlock()
{
    // A surplus unlock is ignored, so the count cannot go below 0 and spoil the next lock.
    if (lock_count > 0)
        --lock_count;
}

void PexaMacOffscreenBuffer::get_pixmap(void*& pixels, long& row)
{
    if (lock_count <= 0)
    {
        pixels = nullptr;
        row = 0;
        return;
    }
    pixels = memory.data();
    row = row_bytes();
}

void PexaMacOffscreenBuffer::draw(PexaWindow* window, long x, long y)
{
    auto* owner = dynamic_cast<PexaWindowBase*>(window);
    // A null window, one of another class or one without a platform window draws nothing.
    if (!owner || !owner->platform->window || memory.empty())
        return;
    lock();
    owner->platform->window->draw_pixels(x, y, memory.data(), width, height, row_bytes(), bits());
    unlock();
}
