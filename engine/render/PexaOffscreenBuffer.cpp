/*
 * Keeps a pixel buffer registered with its video engine and fills rectangles in it. fill packs the
 * colour with fill_pattern, then writes row by row through the address the subclass supplies
 * between lock and unlock.
 */
#include "PexaOffscreenBuffer.h"

#include <algorithm>

#include "PexaARGBColor.h"
#include "PexaBlitter.h"
#include "PexaRect.h"

PexaOffscreenBuffer::PexaOffscreenBuffer(PexaVideoEngine* engine, long buffer_width, long buffer_height,
                                         pxt_OffscreenBufferPixelFormat format)
    : width(buffer_width), height(buffer_height), pixel_format(format), video_engine(engine)
{
    // The kept iterator lets the destructor erase this entry without a search; it stays valid
    // while other buffers join or leave the std::list.
    if (video_engine != nullptr)
        position_in_engine = video_engine->offscreen_buffers.insert(video_engine->offscreen_buffers.end(), this);
}

PexaOffscreenBuffer::~PexaOffscreenBuffer()
{
    // Sent while the buffer is still in the engine's list, but the subclass part is already
    // destroyed by now.
    broadcast_message(kPexaMsgOffscreenBufferDeleted, nullptr);
    if (video_engine != nullptr)
        video_engine->offscreen_buffers.erase(position_in_engine);
}

uint32_t PexaOffscreenBuffer::fill_pattern(const PexaRGBColor& color, pxt_OffscreenBufferPixelFormat format)
{
    if (format == pxob_16Bits)
    {
        // Each channel keeps its top five bits: full red gives 31 << 10 = 0x7C00, doubled to
        // 0x7C007C00.
        const uint32_t pixel =
            (uint32_t(color.red >> 11) << 10) | (uint32_t(color.green >> 11) << 5) | uint32_t(color.blue >> 11);
        return pixel << 16 | pixel;
    }
    return (uint32_t(color.red >> 8) << 16) | (uint32_t(color.green) & 0xFF00u) | uint32_t(color.blue >> 8);
}

void PexaOffscreenBuffer::fill(PexaRGBColor& color, PexaRect* rect)
{
    lock();
    void* pixels = nullptr;
    long row_bytes = 0;
    get_pixmap(pixels, row_bytes);
    const long bytes_per_pixel = pixel_format == pxob_16Bits ? 2 : 4;
    const uint32_t pattern = fill_pattern(color, pixel_format);
    long left = 0;
    long top = 0;
    long right = width;
    long bottom = height;
    if (rect != nullptr)
    {
        left = std::max<long>(rect->left, 0);
        top = std::max<long>(rect->top, 0);
        right = std::min<long>(rect->right, width);
        bottom = std::min<long>(rect->bottom, height);
    }
    // A rectangle wholly outside the buffer ends up with left >= right or top >= bottom and writes
    // nothing, yet unlock still runs.
    if (pixels != nullptr && left < right && top < bottom)
    {
        for (long y = top; y < bottom; ++y)
        {
            auto* row = static_cast<unsigned char*>(pixels) + y * row_bytes + left * bytes_per_pixel;
            PexaBlitter::raw_fill(row, pattern, (right - left) * bytes_per_pixel);
        }
    }
    unlock();
}
