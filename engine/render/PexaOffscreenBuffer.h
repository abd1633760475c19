// An offscreen pixel buffer of a video engine. The platform subclass owns the pixels (lock,
// unlock, pixel address and row bytes, drawing into a window); the base fills rectangles.
#pragma once

#include <list>

#include "PexaBroadcaster.h"
#include "PexaVideoEngine.h"

class PexaWindow;
struct PexaRGBColor;
struct PexaRect;

// Message an offscreen buffer broadcasts while it is being deleted (null parameter).
constexpr long kPexaMsgOffscreenBufferDeleted = -351;

class PexaOffscreenBuffer : public PexaBroadcaster
{
public:
    // Stores the values and joins the engine's buffer list (none without an engine).
    PexaOffscreenBuffer(PexaVideoEngine* engine, long buffer_width, long buffer_height,
                        pxt_OffscreenBufferPixelFormat format);
    // Broadcasts -351 and leaves the engine's list.
    ~PexaOffscreenBuffer() override;

    virtual void lock() = 0;
    virtual void unlock() = 0;
    virtual void get_pixmap(void*& pixels, long& row_bytes) = 0;
    virtual void draw(PexaWindow* window, long x, long y) = 0;
    // Fills the rectangle (the whole buffer for null), clipped to the buffer, with the colour's
    // 16-bit channels packed into the buffer's pixel format.
    virtual void fill(PexaRGBColor& color, PexaRect* rect);

    // The colour as the pixel pattern of a format: two 1-5-5-5 pixels or one 0x00RRGGBB pixel.
    static uint32_t fill_pattern(const PexaRGBColor& color, pxt_OffscreenBufferPixelFormat format);

    long width;
    long height;
    pxt_OffscreenBufferPixelFormat pixel_format;
    std::list<PexaOffscreenBuffer*>::iterator position_in_engine;
    PexaVideoEngine* video_engine;
};
