// The PNG importer: greyscale, truecolour and indexed images, with or without alpha, at every
// bit depth the PNG standard allows (16-bit samples give their high byte), interlaced or not.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaCanvasConverter.h"

class PexaPNGConverter : public PexaCanvasConverter
{
public:
    PexaPNGConverter(PexaStreamOperators* stream, PexaCanvas* canvas);

    // Walks the chunks up to IEND (IHDR, PLTE and IDAT are read, every other chunk skipped;
    // CRCs are not checked), then builds the canvas from the image data of all IDAT chunks.
    // An image of a colour type or depth that PNG does not define leaves the canvas empty.
    void convert() override;

    // Reverses the filter of one row of length bytes in place: 0 None, 1 Sub, 2 Up, 3 Average,
    // 4 Paeth (ties: left, then up, then upper left), with bpp bytes to the left neighbour and
    // previous the row above, already unfiltered. Other filter types leave the row as it is.
    static void filter_row(int type, unsigned long length, unsigned long bpp, unsigned char* row,
                           unsigned char const* previous);

protected:
    void read_header(long length);
    void read_palette(long length);
    void read_data(long length);
    void create_canvas();

    // Red, green, blue and 255 for entries a PLTE chunk sets; entry 0 starts white, the others
    // black.
    uint8_t palette[256][4] = {};
    uint8_t bit_depth = 0;
    uint8_t color_type = 0;
    uint8_t compression_method = 0;
    uint8_t filter_method = 0;
    uint8_t interlace_method = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    // The compressed image data of every IDAT chunk, in file order.
    std::vector<unsigned char> data;
};
