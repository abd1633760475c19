// A video engine whose displays the test lists: linking, unlinking, mode switches and renderer
// selection broadcast as a video engine does, and the selected renderer is a plain renderer.
#pragma once

#include <array>
#include <list>
#include <vector>

#include "PexaRenderer.h"
#include "PexaVideoEngine.h"

// Keeps its own copies of the displays and records what was linked, selected and switched, so a
// test can read the outcome from the public fields.
class ScriptedVideoEngine : public PexaVideoEngine
{
public:
    ScriptedVideoEngine(PexaWindow* window, std::vector<PexaVideoCard> const& displays) : PexaVideoEngine(window, 1)
    {
        for (PexaVideoCard const& d : displays)
        {
            own_cards.push_back(d);
            // The copy's modes must point to the stored card, not to the caller's. A list keeps
            // its elements in place, so these pointers survive later additions.
            for (PexaVideoMode& mode : own_cards.back().modes)
                mode.card = &own_cards.back();
            video_cards.push_back(&own_cards.back());
        }
    }
    ~ScriptedVideoEngine() override
    {
        // Broadcasts if a card is linked, so listeners must still be alive here. Without a link it
        // returns early, hence the separate delete of the renderer.
        ScriptedVideoEngine::unlink();
        delete renderer;
        renderer = nullptr;
        for (PexaRendererDef* def : renderer_defs)
            delete def;
    }
    PexaVideoMode* get_current_video_mode() override { return current; }
    void link(PexaVideoCard* card) override
    {
        if (card == linked)
            return;
        // The state is complete before the broadcast, so listeners can already read the new card
        // and mode.
        linked = card;
        link_flags |= linked_to_card;
        current = card->modes.empty() || no_current_mode ? nullptr : &card->modes.front();
        broadcast_message(kPexaMsgVideoEngineLinked, this);
    }
    void unlink() override
    {
        if (!linked)
            return;
        // Sent while the card and mode are still set, so listeners can read what is going away.
        // The renderer message that follows comes after they are cleared.
        broadcast_message(kPexaMsgVideoEngineUnlinked, this);
        linked = nullptr;
        current = nullptr;
        link_flags = 0;
        deselect_renderer();
    }
    void set_mode(PexaVideoMode* mode) override
    {
        current = mode;
        ++mode_switches;
        broadcast_message(-500, this);
    }
    void get_bounds(PexaRect& bounds) override
    {
        // A card at left 100 with a mode 640 wide ends at 740. Without a mode the rectangle is
        // empty.
        bounds = current ? PexaRect{linked->left, linked->top, linked->left + current->width,
                                    linked->top + current->height}
                         : PexaRect{};
    }
    void select_renderer(PexaRendererDef* def, unsigned short zbuffer) override
    {
        // This broadcasts too, so each selection sends -703 twice: first without a renderer, then
        // with the new one.
        deselect_renderer();
        renderer = new PexaRenderer(this);
        selected = def;
        selected_zbuffer = zbuffer;
        broadcast_message(-703, this);
    }
    void deselect_renderer() override
    {
        delete renderer;
        // Cleared before the broadcast so that no listener sees the deleted renderer.
        renderer = nullptr;
        broadcast_message(-703, this);
    }
    // Adds a definition (owned).
    void add_definition(char const* name, uint32_t attributes, uint16_t zbuffer)
    {
        auto* def = new PexaRendererDef;
        def->name = name;
        def->attributes = attributes;
        def->zbuffer_depths = zbuffer;
        renderer_defs.push_back(def);
    }

    std::list<PexaVideoCard> own_cards;
    PexaVideoCard* linked = nullptr;
    PexaVideoMode* current = nullptr;
    bool no_current_mode = false;
    // Keeps the last selected definition even after the renderer is deselected.
    PexaRendererDef* selected = nullptr;
    unsigned short selected_zbuffer = 0;
    int mode_switches = 0;
};

// A display card with modes of (width, height, depth, refresh).
inline PexaVideoCard display(char const* name, uint32_t flags, int32_t left, int32_t top,
                             std::vector<std::array<int, 4>> const& modes)
{
    PexaVideoCard card;
    card.name = name;
    card.flags = flags;
    card.left = left;
    card.top = top;
    for (auto const& m : modes)
    {
        PexaVideoMode mode;
        mode.width = int16_t(m[0]);
        mode.height = int16_t(m[1]);
        mode.pixel_depth = int16_t(m[2]);
        mode.refresh = uint32_t(m[3]);
        // The mode's card stays unset here, because the card is returned by value; the engine's
        // constructor fills it in.
        card.modes.push_back(mode);
    }
    return card;
}
