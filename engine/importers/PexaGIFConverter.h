// The GIF importer (GIF87a and GIF89a): the first image of the file into a canvas of its size.
#pragma once

#include <cstdint>

#include "PexaARGBColor.h"
#include "PexaCanvasConverter.h"

class PexaImportCanvas;

class PexaGIFConverter : public PexaCanvasConverter
{
public:
    using PexaCanvasConverter::PexaCanvasConverter;

    // Reads the header, the blocks before the first image, its descriptor and its data. GIF
    // numbers are little-endian: the stream reads them so for the import and gets its own byte
    // order back on every exit. An error thrown on the way leaves the canvas unlocked with the
    // pixels decoded so far.
    void convert() override;

    // Codes are at most 12 bits wide, so the code table has 4096 entries.
    static constexpr int max_codes = 4096;

protected:
    void read_global_header();
    // Reads up to the image separator: graphic control blocks set the transparency, every other
    // extension is skipped with all its data sub-blocks.
    void scan_special_blocks();
    void read_image_header();
    // Decodes the image data that follows the minimum code size into the canvas.
    void decompress(PexaImportCanvas& target);

    // The LZW decoder.
    void init_table();
    void clear_table();
    // The next code of the data, or the end code when the data sub-blocks end.
    int get_code();
    // Decodes code (an entry of the table) to its pixels.
    void get_next_entry(int code);
    void add_to_table(int prefix, uint8_t suffix);
    // Stores one pixel and moves to the next place (the interlace passes, rows at their padded
    // starts); pixels past the image are dropped.
    void process_data(uint8_t index);

    void read_color_table(int entries);
    void skip_sub_blocks();
    void next_row();

    // The header and the first image's descriptor.
    uint16_t screen_width = 0;
    uint16_t screen_height = 0;
    bool global_table = false;
    uint8_t color_resolution = 0;
    uint8_t table_size_bits = 0;
    uint8_t aspect = 0;
    uint8_t background = 0;
    int global_colors = 0;
    // Entries no colour table sets are opaque black.
    PexaARGBColor palette[256];
    uint16_t image_left = 0;
    uint16_t image_top = 0;
    uint16_t image_width = 0;
    uint16_t image_height = 0;
    bool interlaced = false;
    bool transparent = false;
    uint8_t transparent_index = 0;

    // The code table: prefix code (-1 for the root codes), last byte and first byte of each
    // code's string.
    struct Entry
    {
        int16_t prefix;
        uint8_t suffix;
        uint8_t first;
    };
    Entry table[max_codes];
    uint8_t stack[max_codes];
    uint32_t bit_buffer = 0;
    int bit_count = 0;
    uint8_t block[255];
    int block_size = 0;
    int block_pos = 0;
    bool data_ended = false;
    int min_code_size = 0;
    int code_size = 0;
    int clear_code = 0;
    int end_code = 0;
    int code_limit = 0;
    int next_code = 0;

    // The output place.
    uint32_t words[256];
    PexaImportCanvas* output = nullptr;
    uint32_t* row = nullptr;
    long column = 0;
    long current_row = 0;
    int row_step = 1;
    int pass = 0;
};
