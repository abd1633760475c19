// What every image importer shares: the size limits of imported images, the canvas being
// filled (created, cleared and write-locked for the importer's life) and checked raw reads.
#pragma once

#include <cstdint>

class PexaCanvas;
class PexaStreamOperators;

// Imported images may be at most this many pixels a side and this many pixels in all; larger
// sizes are refused before anything is allocated for them.
constexpr long pxc_ImportMaxSide = 16384;
constexpr long pxc_ImportMaxPixels = 1L << 26;

// Throws PexaError "Bad format" for a negative side or a size over the limits; 0 is allowed.
void pxf_check_import_size(long width, long height);

// Reads exactly count raw bytes, or throws "Bad format" when fewer are left in the stream.
void pxf_read_bytes(PexaStreamOperators& stream, void* data, unsigned long count);

// Skips count bytes by moving the position, or throws "Bad format" when fewer are left.
void pxf_skip_bytes(PexaStreamOperators& stream, unsigned long count);

// The canvas an importer fills. The constructor checks the size (pxf_check_import_size),
// creates the canvas (one frame), clears every pixel to 0 and write-locks it; the destructor
// unlocks it, also when an error passes through the importer. A side of 0 leaves the canvas
// empty and unlocked (`empty()`). A size that cannot be allocated throws "Out of memory".
class PexaImportCanvas
{
public:
    PexaImportCanvas(PexaCanvas* canvas, long width, long height);
    ~PexaImportCanvas();
    PexaImportCanvas(PexaImportCanvas const&) = delete;
    PexaImportCanvas& operator=(PexaImportCanvas const&) = delete;

    bool empty() const { return pixels == nullptr; }
    // The first pixel of row y (0 .. height - 1); rows are padded to a multiple of 8 pixels.
    uint32_t* row(long y) const { return pixels + y * row_pixels; }
    // The canvas's pixel word of four 8-bit channels, in the canvas's pixel order.
    uint32_t pixel(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) const
    {
        return argb ? (alpha << 24) | (red << 16) | (green << 8) | blue
                    : (red << 24) | (green << 16) | (blue << 8) | alpha;
    }
    // Sets every pixel of the image to word.
    void fill(uint32_t word);
    // Sets the alpha of every pixel of the image to 255.
    void set_opaque();

    long const width;
    long const height;

private:
    PexaCanvas* canvas;
    uint32_t* pixels = nullptr;
    long row_pixels = 0;
    bool argb = false;
};
