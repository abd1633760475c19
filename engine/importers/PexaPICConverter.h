// The Softimage PIC importer: 8-bit channels in packets, uncompressed or run-length coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "PexaCanvasConverter.h"

class PexaImportCanvas;

class PexaPICConverter : public PexaCanvasConverter
{
public:
    using PexaCanvasConverter::PexaCanvasConverter;

    // Reads the header and the channel packets, creates the canvas and decodes its rows. A file
    // whose identifier is not "PICT", or whose fields value is 0, leaves the canvas empty.
    void convert() override;

protected:
    struct Packet
    {
        uint8_t size;
        uint8_t type;
        uint8_t mask;
    };

    // Decodes the rows from the top; at the first row that fails (the data ends, a run passes
    // the end of the row) decoding stops and the rows above stay. Without an alpha packet every
    // pixel is opaque.
    virtual void read_scan_lines(bool has_alpha);
    bool read_scan_line(uint32_t* row, long width);
    // Each decodes one row of one packet's channels (shifts: the channels' places in the pixel
    // word), false on failure.
    bool channel_read_raw(uint32_t* row, long width, int channels, int const* shifts);
    bool channel_read_pure(uint32_t* row, long width, int channels, int const* shifts);
    bool channel_read_mixed(uint32_t* row, long width, int channels, int const* shifts);
    // Sets count pixels to one value (a run) or to count values one after another, read from the
    // image data; false when the data ends first.
    bool take_pixels(uint32_t* row, long count, int channels, int const* shifts, bool run);
    // True when the image data is used up.
    bool endofile() const { return position >= end; }

    std::vector<Packet> packets;
    PexaImportCanvas* output = nullptr;
    // The image data: everything after the packets, read at once; the stream is set back to
    // just after the bytes decoding used.
    std::vector<unsigned char> bytes;
    size_t position = 0;
    size_t end = 0;
};
