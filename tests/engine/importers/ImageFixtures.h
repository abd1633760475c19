// Image files for the importer tests, made by the tests themselves: PNGs written by libpng, GIFs
// written by giflib or put together from a small LZW code writer, and Softimage PIC and engine
// format files laid out field by field. Each fixture comes with the pixels the canvas should
// hold, as native words 0xRRGGBBAA.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class PexaCanvas;

using Bytes = std::vector<unsigned char>;
using RGB = std::array<uint8_t, 3>;

inline uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (r << 24) | (g << 16) | (b << 8) | a; }

// width x height native words, row by row without padding.
struct Picture
{
    long width = 0;
    long height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(long x, long y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

struct Fixture
{
    Bytes bytes;
    Picture picture;
};

// Reads bytes into the canvas through the canvas reader; the PexaError id, or -1 when none.
int read_canvas(PexaCanvas& canvas, Bytes const& bytes);
// The canvas's pixels as native words (read under a lock).
Picture canvas_picture(PexaCanvas& canvas);

// ---- PNG, written by libpng ----
struct PngLayout
{
    int color_type = 6;
    int bit_depth = 8;
    long width = 13;
    long height = 11;
    bool adam7 = false;
    // One PNG_FILTER_* flag forces that filter on every row; 0 lets libpng choose.
    int filters = 0;
    // libpng's compression buffer: each IDAT chunk holds at most this many bytes.
    size_t idat_bytes = 8192;
};
Fixture png_fixture(PngLayout const& layout);
// The chunks of a PNG file: type, data and stored CRC.
struct PngChunk
{
    std::string type;
    Bytes data;
    uint32_t crc;
};
std::vector<PngChunk> png_chunks(Bytes const& file);

// ---- GIF, written by giflib ----
struct GifLayout
{
    long width = 10;
    long height = 7;
    int colors = 16;
    bool interlace = false;
    int transparent = -1;
    int background = 0;
    bool comment = false;
    // A second image after the first one (all of index 1), which the reader must not show.
    bool second_image = false;
};
RGB gif_color(int index);
// The index of pixel (x, y) in the images giflib writes.
int gif_index(long x, long y, int colors);
Fixture gif_fixture(GifLayout const& layout);

// ---- GIF, put together by hand ----
// The image data of a code list: the minimum code size byte, the codes packed least
// significant bit first in the widths a decoder expects, in sub-blocks of at most 255 bytes,
// and the empty terminating sub-block. The list names the clear and end codes itself.
Bytes lzw_data(int min_code_size, std::vector<int> const& codes);
// A graphic control extension block.
Bytes gif_graphic_control(bool transparent, uint8_t index);
struct GifBuild
{
    char const* version = "89a";
    uint16_t width = 4;
    uint16_t height = 2;
    std::vector<RGB> global;
    uint8_t background = 0;
    // Bytes between the header and the image separator (extensions).
    Bytes blocks;
    bool interlace = false;
    std::vector<RGB> local;
    Bytes data;
};
Bytes gif_file(GifBuild const& build);

// ---- Softimage PIC ----
struct PicPacket
{
    uint8_t chained;
    uint8_t size;
    uint8_t type;
    uint8_t mask;
};
Bytes pic_file(short width, short height, std::vector<PicPacket> const& packets, Bytes const& data,
               short fields = 3, char const* id = "PICT");

// ---- The engine image format ----
struct PxtLayout
{
    char const* signature = "PxCv";
    short width = 0;
    short height = 0;
    short depth = 8;
    uint8_t pack_mode = 0;
    // -1: nothing follows; 0: a transparent colour follows; 1: a transparent value follows.
    char transparent_kind = -1;
    // 0 computes the bytes the pixels need.
    short row_bytes = 0;
    bool has_transparency = false;
    uint16_t transparent_color[3] = {0, 0, 0};
    uint32_t transparent_value = 0;
    bool has_palette = false;
    char const* palette_tag = "PxPa";
    std::vector<std::array<uint16_t, 3>> palette;
    // Unpacked rows in the file's byte order (big-endian pixel units).
    std::vector<Bytes> rows;
};
// Packs a row in run-length packets of big-endian units of unit bytes (1, 2 or 4).
Bytes pxt_pack(Bytes const& row, size_t unit);
Bytes pxt_file(PxtLayout const& layout);
