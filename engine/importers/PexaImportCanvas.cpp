/*
 * Gives the importers a write-locked canvas of a checked size and raw stream access that is
 * bounds-checked first. The constructor creates, locks and clears the canvas, the importer writes
 * through row() and pixel(), and the destructor unlocks it. A non-null pixels pointer is the sign
 * that the lock is held.
 */
#include "PexaImportCanvas.h"

#include <algorithm>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"

namespace {

constexpr pxt_ErrorId kOutOfMemory = 1;
constexpr pxt_ErrorId kBadFormat = 4;

} // namespace

void pxf_check_import_size(long width, long height)
{
    // Testing the sides first bounds the product to 2^28, so it fits even a 32-bit long; 16384 x
    // 4096 is just allowed.
    if (width < 0 || height < 0 || width > pxc_ImportMaxSide || height > pxc_ImportMaxSide ||
        width * height > pxc_ImportMaxPixels)
        throw PexaError(kBadFormat);
}

void pxf_read_bytes(PexaStreamOperators& stream, void* data, unsigned long count)
{
    if (count == 0)
        return;
    stream.check_count(static_cast<long long>(count), 1);
    stream.read(data, count);
}

void pxf_skip_bytes(PexaStreamOperators& stream, unsigned long count)
{
    if (count == 0)
        return;
    stream.check_count(static_cast<long long>(count), 1);
    stream.setposition(static_cast<long>(count), 2);
}

PexaImportCanvas::PexaImportCanvas(PexaCanvas* target, long w, long h) : width(w), height(h), canvas(target)
{
    pxf_check_import_size(w, h);
    canvas->create(w, h, nullptr, 1);
    if (w == 0 || h == 0)
        return;
    if (canvas->width != w || canvas->height != h)
        throw PexaError(kOutOfMemory);
    canvas->lock(2);
    if (!canvas->pixels) {
        // The destructor does not run when the constructor throws, so the lock is released here.
        canvas->unlock();
        throw PexaError(kOutOfMemory);
    }
    pixels = canvas->pixels;
    row_pixels = canvas->row_pixels;
    argb = canvas->is_argb();
    std::fill(pixels, pixels + row_pixels * height, 0u);
}

PexaImportCanvas::~PexaImportCanvas()
{
    if (pixels)
        canvas->unlock();
}

void PexaImportCanvas::fill(uint32_t word)
{
    for (long y = 0; y < height && pixels; ++y)
        std::fill(row(y), row(y) + width, word);
}

void PexaImportCanvas::set_opaque()
{
    // ORing just the alpha byte keeps the colours.
    uint32_t const alpha = pixel(0, 0, 0, 255);
    for (long y = 0; y < height && pixels; ++y) {
        uint32_t* p = row(y);
        for (long x = 0; x < width; ++x)
            p[x] |= alpha;
    }
}
