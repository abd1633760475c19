// The importer of the engine's own image format ("PxCv" or "PxMC"): indexed (1, 4 or 8 bits),
// 16-bit (5-5-5) or 32-bit images, rows run-length coded, with an optional palette block and an
// optional transparent colour. All numbers are big-endian, the stream's own order.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaARGBColor.h"
#include "PexaCanvasConverter.h"

class PexaImportCanvas;

class PexaPXTConverter : public PexaCanvasConverter
{
public:
    using PexaCanvasConverter::PexaCanvasConverter;

    // Reads the header fields, the palette block and the packed rows and fills the canvas row by
    // row; a stream that ends early keeps the rows read before. Rows shorter than the image's
    // pixels need, unknown pack modes and sizes over the import limits are refused as
    // "Bad format".
    void convert() override;

    // No value can match: the image has no transparent pixels.
    static constexpr int64_t no_transparency = -1;

protected:
    // Reads a palette block ("PxPa", or "PPa2" with a 4096-byte table after the entries, which
    // is skipped). Entries past 256 are read and dropped.
    virtual void read_palette();
    // Converts one unpacked row (big-endian pixel units) into canvas row y.
    void convert_row(PexaImportCanvas& target, long y, unsigned char const* row);
    // Sets colour table entries 0 and 1 to white and black, as palettes of two entries or fewer
    // are shown.
    void use_white_and_black();

    short width = 0;
    short height = 0;
    short depth = 0;
    uint8_t pack_mode = 0;
    short row_bytes = 0;
    int64_t transparent_value = no_transparency;
    // The file's palette (16-bit channels) and the colour table shown (the low byte of each).
    PexaRGBColor palette[256];
    uint8_t colors[256][3] = {};
    long palette_count = 0;
};
