// The platform layer's video engine: the displays of the machine as cards with their modes,
// linking to one display, switching its mode and back, the renderer definitions that can draw
// on the linked display (cached per display), the OpenGL renderer of a chosen definition, and
// offscreen buffers in memory drawn into windows.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "PexaOffscreenBuffer.h"
#include "PexaVideoEngine.h"

// Messages of a video engine around a mode switch and a change of its renderer (parameter the
// engine).
constexpr long kPexaMsgModeSwitching = -501;
constexpr long kPexaMsgModeSwitched = -500;
constexpr long kPexaMsgRendererChanged = -703;

class PexaMacVideoEngine : public PexaVideoEngine
{
public:
    static constexpr uint16_t mode_changed = 2;

    // Lists the displays as cards "Monitor 1", "Monitor 2", ... with their modes and flags.
    PexaMacVideoEngine(PexaWindow* window, pxt_EngineID id);
    // Unlinks (restoring a switched mode) and frees its cards.
    ~PexaMacVideoEngine() override;

    PexaVideoMode* get_current_video_mode() override { return current_mode; }
    // Links to a card of its own list; a full-screen window's engine on the main display
    // enters full screen. Broadcasts -504.
    void link(PexaVideoCard* card) override;
    // As link, without entering full screen.
    void link_quiet(PexaVideoCard* card) override;
    // -505, buffers deleted, the initial mode restored (-501, -500), the renderer deselected.
    void unlink() override;
    // Switches the linked display to a mode of its card, or back to the initial mode for null:
    // the renderer is deselected, -501, the switch, the definitions rebuilt, -500.
    void set_mode(PexaVideoMode* mode) override;
    void get_bounds(PexaRect& bounds) override;
    void select_renderer(PexaRendererDef* definition, unsigned short zbuffer) override;
    void deselect_renderer() override;
    PexaOffscreenBuffer* create_offscreen_buffer(long width, long height,
                                                 pxt_OffscreenBufferPixelFormat format) override;
    // -701: the selected renderer is being deleted by other hands.
    void listen_to_message(long message, void* param) override;

    void* get_full_screen_port() { return nullptr; }
    void enter_fullscreen();
    void exit_fullscreen();
    // The first mode of the card equal to what its display shows now; null when none.
    PexaVideoMode* find_current_vmode(PexaVideoCard* card);
    void search_accelerated_cards();
    void create_video_cards();
    void update_renderer_defs();
    // Whether the window system reports refresh rates and switches modes by id.
    static bool use_display_manager();

    PexaVideoMode* initial_mode = nullptr;
    PexaVideoMode* current_mode = nullptr;
    PexaVideoCard* linked_card = nullptr;
    bool display_manager = false;
    bool full_screen = false;

    // The definitions built per display, emptied by every mode switch.
    static std::map<uintptr_t, std::vector<PexaRendererDef>> renderer_map;
    // One accelerated flag per card, reused while the number of cards is unchanged.
    static std::vector<bool> accel_cache;

private:
    void link_card(PexaVideoCard* card, bool enter);
    void clear_definitions();
    std::list<PexaVideoCard> cards;
};

// An offscreen buffer in memory: 16 bits (1-5-5-5) per pixel for format 0, 32 bits otherwise.
class PexaMacOffscreenBuffer : public PexaOffscreenBuffer
{
public:
    PexaMacOffscreenBuffer(PexaVideoEngine* engine, long buffer_width, long buffer_height,
                           pxt_OffscreenBufferPixelFormat format);
    ~PexaMacOffscreenBuffer() override = default;

    // Counted; only the first lock maps the pixels.
    void lock() override;
    void unlock() override;
    // While locked the pixels and the bytes of a row; null and 0 otherwise.
    void get_pixmap(void*& pixels, long& row_bytes) override;
    // Copies the whole buffer into the window's content at (x, y).
    void draw(PexaWindow* window, long x, long y) override;

    int bits() const { return pixel_format == pxob_16Bits ? 16 : 32; }
    long row_bytes() const { return width * (bits() / 8); }

    int32_t lock_count = 0;
    std::vector<uint8_t> memory;
};
