/*
 * Turns one run-length coded image of the engine's own format into canvas pixels. convert reads
 * the header, lets read_palette fill the palette and the colour table, settles which pixel value
 * is transparent, then unpacks row after row and hands each to convert_row. These steps share the
 * class's fields, so their order matters: the transparent colour of an indexed image is searched
 * for in the palette just read, and convert_row relies on the row size tested before the loop.
 */
#include "PexaPXTConverter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaImportCanvas.h"
#include "PexaRLEPacker.h"
#include "PexaStreamOperators.h"

namespace {

constexpr pxt_ErrorId kBadFormat = 4;

// Bytes of the extra table that follows the entries of a "PPa2" palette block.
constexpr unsigned long ppa2_table_bytes = 4096;

// Bytes a row of width pixels needs at depth, or 0 for a depth this reader does not convert.
long pixel_bytes(long width, int depth)
{
    // Depths 1 and 4 round up to whole bytes: 9 pixels take 2 bytes at depth 1 and 5 at depth 4.
    switch (depth) {
    case 1:
        return (width + 7) / 8;
    case 4:
        return (width + 1) / 2;
    case 8:
        return width;
    case 16:
        return width * 2;
    case 32:
        return width * 4;
    // 0 passes the row size test in convert, so such an image is read through while convert_row
    // writes none of its pixels.
    default:
        return 0;
    }
}

// Reverses the bytes of every unit of size bytes (2 or 4) in place.
void reverse_units(unsigned char* bytes, size_t length, size_t size)
{
    // Bytes at the end that make no full unit stay as they are: of 7 bytes in units of 4, the last
    // 3.
    for (size_t i = 0; i + size <= length; i += size)
        std::reverse(bytes + i, bytes + i + size);
}

} // namespace

void PexaPXTConverter::convert()
{
    canvas->purge();
    unsigned int reserved1 = 0, reserved2 = 0;
    char transparent_kind = 0;
    bool has_transparency = false, has_palette = false;
    *stream >> reserved1 >> reserved2 >> width >> height >> depth >> pack_mode >> transparent_kind >> row_bytes >>
        has_transparency;
    PexaRGBColor transparent_color;
    unsigned int transparent_field = 0;
    if (transparent_kind == 0)
        *stream >> transparent_color.red >> transparent_color.green >> transparent_color.blue;
    else if (transparent_kind > 0 && has_transparency)
        *stream >> transparent_field;
    *stream >> has_palette;
    use_white_and_black();
    if (has_palette)
        read_palette();

    transparent_value = no_transparency;
    if (has_transparency && transparent_kind == 0) {
        switch (depth) {
        case 1:
        case 4:
        case 8:
            for (long i = 0; i < palette_count; ++i) {
                PexaRGBColor const& p = palette[i];
                if (p.red == transparent_color.red && p.green == transparent_color.green &&
                    p.blue == transparent_color.blue) {
                    // The first matching entry wins; a later entry of the same colour stays
                    // opaque.
                    transparent_value = i;
                    break;
                }
            }
            break;
        case 16:
            transparent_value = transparent_color.getrgb16bits();
            break;
        case 32:
            transparent_value = transparent_color.getrgb32bits();
            break;
        default:
            break;
        }
    } else if (has_transparency && transparent_kind > 0) {
        // Taken as it stands: a palette index in indexed images, the whole pixel value at 16 and
        // 32 bits.
        transparent_value = transparent_field;
    }

    unsigned int packed_size = 0;
    *stream >> packed_size;
    // Modes 0 to 2 keep the unit below at 1, 2 or 4 bytes, and the size test keeps convert_row
    // inside the row buffer, which may be longer than the pixels need.
    if (pack_mode > 2 || row_bytes < 0 || row_bytes < pixel_bytes(std::max<long>(width, 0), depth))
        throw PexaError(kBadFormat);
    PexaImportCanvas target(canvas, width, height);
    if (target.empty())
        return;
    // Every row brings at least its 16-bit length.
    stream->check_count(height, 2);
    auto const mode = static_cast<pxt_RLEPackMode>(pack_mode);
    size_t const unit = size_t(1) << pack_mode;
    std::vector<unsigned char> packed;
    std::vector<unsigned char> row(static_cast<size_t>(row_bytes));
    for (long y = 0; y < height; ++y) {
        unsigned short length = 0;
        *stream >> length;
        packed.resize(length);
        pxf_read_bytes(*stream, packed.data(), length);
        // The run-length units are big-endian like the rest of the file: the coder reads them in
        // the machine's order, and the unpacked row goes back to the file's byte sequence.
        if (unit > 1)
            reverse_units(packed.data(), packed.size(), unit);
        // The buffer serves every row, so without this a short row would show pixels of the row
        // above.
        std::fill(row.begin(), row.end(), 0);
        char* src = reinterpret_cast<char*>(packed.data());
        char* dst = reinterpret_cast<char*>(row.data());
        // A row that unpacks short keeps zeros after what it holds.
        PexaRLEPacker::rle_unpack(&src, &dst, static_cast<long>(packed.size()), row_bytes, mode);
        if (unit > 1)
            reverse_units(row.data(), row.size(), unit);
        convert_row(target, y, row.data());
    }
    if (!has_transparency)
        target.set_opaque();
}

void PexaPXTConverter::use_white_and_black()
{
    colors[0][0] = colors[0][1] = colors[0][2] = 255;
    colors[1][0] = colors[1][1] = colors[1][2] = 0;
}

void PexaPXTConverter::read_palette()
{
    char tag[4];
    pxf_read_bytes(*stream, tag, 4);
    std::string name;
    *stream >> name;
    unsigned int count = 0;
    *stream >> count;
    stream->check_count(count, 6);
    for (unsigned int i = 0; i < count; ++i) {
        PexaRGBColor c;
        *stream >> c.red >> c.green >> c.blue;
        if (i < 256)
            palette[i] = c;
    }
    if (std::memcmp(tag, "PPa2", 4) == 0)
        pxf_skip_bytes(*stream, ppa2_table_bytes);
    palette_count = std::min<long>(count, 256);
    for (long i = 0; i < palette_count; ++i) {
        // A channel of 0x1280 is shown as 0x80. The full 16 bits stay in palette, which convert
        // compares with the transparent colour.
        colors[i][0] = static_cast<uint8_t>(palette[i].red & 0xFF);
        colors[i][1] = static_cast<uint8_t>(palette[i].green & 0xFF);
        colors[i][2] = static_cast<uint8_t>(palette[i].blue & 0xFF);
    }
    // Just the colour table changes: palette keeps the file's entries, so the transparent colour
    // is still matched against those.
    if (count <= 2)
        use_white_and_black();
}

void PexaPXTConverter::convert_row(PexaImportCanvas& target, long y, unsigned char const* row)
{
    uint32_t* out = target.row(y);
    // The 64-bit comparison keeps a pixel of 0xFFFFFFFF apart from no_transparency, which is -1.
    auto alpha = [this](uint32_t value) { return static_cast<int64_t>(value) == transparent_value ? 0u : 255u; };
    auto indexed = [&](long x, unsigned index) {
        out[x] = target.pixel(colors[index][0], colors[index][1], colors[index][2], alpha(index));
    };
    switch (depth) {
    case 1:
        // The leftmost pixel is the highest bit: x = 10 is bit 5 of byte 1.
        for (long x = 0; x < width; ++x)
            indexed(x, (row[x / 8] >> (7 - x % 8)) & 1);
        break;
    case 4:
        // The pixel at an even x in the low four bits.
        for (long x = 0; x < width; ++x)
            indexed(x, (x % 2 == 0 ? row[x / 2] : row[x / 2] >> 4) & 0x0F);
        break;
    case 8:
        for (long x = 0; x < width; ++x)
            indexed(x, row[x]);
        break;
    case 16:
        for (long x = 0; x < width; ++x) {
            // At 0x7C1F red and blue are 31, shown as 248, and green is 0. The top bit gives no
            // colour but counts in the transparency comparison.
            uint32_t const v = (uint32_t(row[2 * x]) << 8) | row[2 * x + 1];
            out[x] = target.pixel(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3, alpha(v));
        }
        break;
    case 32:
        for (long x = 0; x < width; ++x) {
            unsigned char const* p = row + 4 * x;
            uint32_t const v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
            out[x] = target.pixel(p[1], p[2], p[3], alpha(v));
        }
        break;
    default:
        break;
    }
}
