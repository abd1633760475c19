// The engine's generic video engine: the display cards it may link to, the renderer definitions
// it offers, the renderer it selected and its offscreen buffers. The platform layer's engine
// (made by the factory's video maker) fills in the display side; the base knows no display.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "PexaEngine.h"

class PexaOffscreenBuffer;
class PexaRenderer;
class PexaWindow;
struct PexaRect;

// Messages of a video engine; the parameter is the engine.
constexpr long kPexaMsgVideoEngineLinked = -504;
constexpr long kPexaMsgVideoEngineUnlinked = -505;
constexpr long kPexaMsgVideoEngineDeleted = -506;

struct PexaVideoCard;

// A display mode: size in pixels, pixel depth in bits, the colour masks of that depth, the
// refresh rate in whole hertz (0 when unknown), the card that shows it and the window system's
// ids of the mode.
struct PexaVideoMode
{
    int16_t width = 0;
    int16_t height = 0;
    int16_t pixel_depth = 32;
    PexaVideoCard* card = nullptr;
    uint16_t flags = 0;
    uint32_t red_mask = 0xFF0000;
    uint32_t green_mask = 0xFF00;
    uint32_t blue_mask = 0xFF;
    uint32_t refresh = 0;
    uint32_t display_mode_id = 0;
    uint32_t depth_mode = 0;
};

// Card flags: the display has an accelerated OpenGL renderer; the display is the main one.
constexpr uint32_t pxcard_Accelerated = 1u << 0;
constexpr uint32_t pxcard_MainDevice = 1u << 2;

// A display with the graphics device that drives it: its name, flags, modes and the top left
// corner on the screen.
struct PexaVideoCard
{
    std::string name;
    void* device = nullptr;
    uint32_t flags = 0;
    std::vector<PexaVideoMode> modes;
    int32_t left = 0;
    int32_t top = 0;
};

// Kinds of renderer definitions.
constexpr uint32_t pxrdef_OpenGL = 3;
constexpr uint32_t pxrdef_Software = 5;

// A renderer the video engine offers: its name, the window system's renderer id, its kind, its
// attributes (bit 0 accelerated), the depth buffers (bit 0 8-bit to bit 4 64-bit) and pixel
// formats (bit 0 RGB 5-5-5, 1 RGB 5-6-5, 2 ARGB 1-5-5-5, 3 RGB 8-8-8, 4 ARGB 8-8-8-8) it offers.
struct PexaRendererDef
{
    std::string name;
    int32_t renderer_id = 0;
    uint32_t kind = 0;
    uint32_t attributes = 0;
    uint16_t zbuffer_depths = 0;
    uint32_t pixel_formats = 0;
    uint32_t reserved[4] = {0, 0, 0, 0};
};

// Pixel formats of offscreen buffers: 16-bit pixels of 5 bits per channel, or 32-bit 0x00RRGGBB.
enum pxt_OffscreenBufferPixelFormat : int32_t
{
    pxob_16Bits = 0,
    pxob_32Bits = 1,
};

class PexaVideoEngine : public PexaEngine
{
public:
    static constexpr uint16_t linked_to_card = 1;

    explicit PexaVideoEngine(PexaWindow* window = nullptr, pxt_EngineID id = 1);
    // Unlinks, broadcasts -506 with itself and forgets its buffers; buffers still alive no
    // longer reach the engine.
    ~PexaVideoEngine() override;

    PexaVideoEngine(const PexaVideoEngine&) = delete;
    PexaVideoEngine& operator=(const PexaVideoEngine&) = delete;

    // The current display mode; null in the base.
    virtual PexaVideoMode* get_current_video_mode();
    virtual void link(PexaVideoCard* card);
    // Broadcasts -505 with itself, then deselects the renderer.
    virtual void unlink();
    virtual void link_quiet(PexaVideoCard* card);
    virtual void set_mode(PexaVideoMode* mode);
    // The screen rectangle of the linked display; all zero in the base.
    virtual void get_bounds(PexaRect& bounds);
    virtual void select_renderer(PexaRendererDef* definition, unsigned short flags);
    virtual void deselect_renderer();
    // Null in the base.
    virtual PexaOffscreenBuffer* create_offscreen_buffer(long width, long height, pxt_OffscreenBufferPixelFormat format);
    virtual void flip_page();
    // Deletes every buffer (each leaves the list as it goes).
    virtual void delete_offscreen_buffers();

    uint16_t link_flags = 0;
    std::list<PexaVideoCard*> video_cards;
    std::vector<PexaRendererDef*> renderer_defs;
    PexaRenderer* renderer = nullptr;
    std::list<PexaOffscreenBuffer*> offscreen_buffers;
};
