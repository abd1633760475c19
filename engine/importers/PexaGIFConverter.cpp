/*
 * Decodes the first image of a GIF stream into the canvas. The headers and colour tables fill the
 * palette, which convert turns into ready pixel words; decompress then draws codes from the
 * sub-blocks, expands each into a string of colour indices and hands these one by one to the pixel
 * writer, which also places the interlaced rows. The bit buffer, the string table and the row
 * position are members shared by these steps and are set up at the start of decompress. The steps
 * must run in stream order, as each begins where the one before stopped reading.
 */
#include "PexaGIFConverter.h"

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaImportCanvas.h"
#include "PexaStreamOperators.h"

namespace {

constexpr pxt_ErrorId kBadFormat = 4;

// First row and row step of the four interlace passes.
constexpr int pass_start[4] = {0, 4, 2, 1};
constexpr int pass_step[4] = {8, 8, 4, 2};

// Switches the stream to the host's own byte order (little-endian on this platform's
// processors) and gives it its own order back when the import ends, by error or not.
class LittleEndianReads
{
public:
    // The old setting is saved in the initializer list, before the body changes it.
    explicit LittleEndianReads(PexaStreamOperators& s) : stream(s), saved(s.swap_bytes) { stream.swap_bytes = false; }
    ~LittleEndianReads() { stream.swap_bytes = saved; }
    LittleEndianReads(LittleEndianReads const&) = delete;
    LittleEndianReads& operator=(LittleEndianReads const&) = delete;

private:
    PexaStreamOperators& stream;
    bool saved;
};

uint8_t read_byte(PexaStreamOperators& s)
{
    unsigned char b = 0;
    s >> b;
    return b;
}

uint16_t read_word(PexaStreamOperators& s)
{
    unsigned short w = 0;
    s >> w;
    return w;
}

} // namespace

void PexaGIFConverter::convert()
{
    canvas->purge();
    LittleEndianReads const order(*stream);
    background = 0;
    transparent = false;
    // Opaque black stands for the indices that no colour table of the file fills.
    for (PexaARGBColor& c : palette)
        c = PexaARGBColor(0, 0, 0, 0xFFFF);
    read_global_header();
    read_image_header();
    min_code_size = read_byte(*stream);
    // Codes are at most 12 bits wide: the clear and end codes must fit below 4096 with room.
    if (min_code_size < 1 || min_code_size > 11)
        throw PexaError(kBadFormat);
    PexaImportCanvas target(canvas, image_width, image_height);
    if (target.empty())
        return;
    // This must follow both colour tables, because read_color_table sets every entry it reads to
    // opaque.
    if (transparent)
        palette[transparent_index].alpha = 0;
    // Each index is converted once here, so writing a pixel is a plain lookup. The shift undoes
    // the widening of read_color_table: 0x80 became 0x8080 and is 0x80 again.
    for (int i = 0; i < 256; ++i)
        words[i] = target.pixel(palette[i].red >> 8, palette[i].green >> 8, palette[i].blue >> 8,
                                palette[i].alpha >> 8);
    // Rows that the data does not reach keep the background colour.
    target.fill(words[background]);
    decompress(target);
}

void PexaGIFConverter::read_color_table(int entries)
{
    // Callers pass 2 << n with n from 0 to 7, so at most 256 entries, which the buffer just holds.
    uint8_t rgb[3 * 256];
    pxf_read_bytes(*stream, rgb, static_cast<unsigned long>(3 * entries));
    // The factor 257 spreads 8 bits over the full 16-bit range: 0 stays 0 and 255 becomes 65535.
    for (int i = 0; i < entries; ++i)
        palette[i] = PexaARGBColor(rgb[3 * i] * 257, rgb[3 * i + 1] * 257, rgb[3 * i + 2] * 257, 0xFFFF);
}

void PexaGIFConverter::read_global_header()
{
    // Only the last two characters of the six-character signature are read, so the stream must
    // already stand behind "GIF8".
    uint8_t version[2];
    pxf_read_bytes(*stream, version, 2);
    screen_width = read_word(*stream);
    screen_height = read_word(*stream);
    uint8_t const flags = read_byte(*stream);
    background = read_byte(*stream);
    aspect = read_byte(*stream);
    global_table = (flags & 0x80) != 0;
    color_resolution = (flags >> 4) & 7;
    table_size_bits = flags & 7;
    global_colors = global_table ? 2 << table_size_bits : 0;
    if (global_table)
        read_color_table(global_colors);
    scan_special_blocks();
}

void PexaGIFConverter::skip_sub_blocks()
{
    for (uint8_t size = read_byte(*stream); size != 0; size = read_byte(*stream))
        pxf_skip_bytes(*stream, size);
}

void PexaGIFConverter::scan_special_blocks()
{
    for (;;) {
        uint8_t const b = read_byte(*stream);
        if (b == ',')
            return;
        if (b != '!')
            continue;
        uint8_t const label = read_byte(*stream);
        if (label == 0xF9) {
            // Graphic control: its first sub-block holds the packed byte, the delay and the index.
            uint8_t const size = read_byte(*stream);
            // The four bytes read here are the packed byte, two of delay and the index; a longer
            // sub-block has its remainder skipped.
            if (size >= 4) {
                uint8_t const packed = read_byte(*stream);
                read_word(*stream);
                uint8_t const index = read_byte(*stream);
                transparent = (packed & 1) != 0;
                transparent_index = index;
                pxf_skip_bytes(*stream, size - 4u);
            } else {
                pxf_skip_bytes(*stream, size);
            }
            // A size of 0 was already the end of the chain. Skipping further would take the next
            // block's first byte for a size.
            if (size == 0)
                continue;
        }
        skip_sub_blocks();
    }
}

void PexaGIFConverter::read_image_header()
{
    image_left = read_word(*stream);
    image_top = read_word(*stream);
    image_width = read_word(*stream);
    image_height = read_word(*stream);
    uint8_t const flags = read_byte(*stream);
    interlaced = (flags & 0x40) != 0;
    // A local table overwrites the palette from entry 0; entries beyond its length keep their
    // global colours.
    if (flags & 0x80)
        read_color_table(2 << (flags & 7));
}

void PexaGIFConverter::init_table()
{
    for (int i = 0; i < max_codes; ++i)
        table[i] = Entry{-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
}

void PexaGIFConverter::clear_table()
{
    // With min_code_size 8 this gives 9-bit codes, limit 512 and first free code 258. Old strings
    // may stay in the table, because decompress stops at codes above next_code and new entries
    // overwrite them.
    code_size = min_code_size + 1;
    code_limit = 1 << code_size;
    next_code = clear_code + 2;
}

int PexaGIFConverter::get_code()
{
    while (bit_count < code_size) {
        if (block_pos == block_size) {
            // Codes may run across sub-blocks. When the data ends, the caller gets the end code,
            // and data_ended records that the closing zero size has already been read.
            if (data_ended)
                return end_code;
            block_size = read_byte(*stream);
            block_pos = 0;
            if (block_size == 0) {
                data_ended = true;
                return end_code;
            }
            pxf_read_bytes(*stream, block, static_cast<unsigned long>(block_size));
        }
        bit_buffer |= static_cast<uint32_t>(block[block_pos++]) << bit_count;
        bit_count += 8;
    }
    // The lowest bits come first: with 9-bit codes the bytes 0x05 and 0x02 form 0x0205, which
    // gives code 5 and leaves 7 bits for the next one.
    int const code = static_cast<int>(bit_buffer & ((1u << code_size) - 1));
    bit_buffer >>= code_size;
    bit_count -= code_size;
    return code;
}

void PexaGIFConverter::add_to_table(int prefix, uint8_t suffix)
{
    // A full table stays as it is until a clear code; the codes keep their 12 bits.
    if (next_code >= max_codes)
        return;
    // Copying the prefix's first index spares decompress a walk down the chain.
    table[next_code] = Entry{static_cast<int16_t>(prefix), suffix, table[prefix].first};
    ++next_code;
}

void PexaGIFConverter::get_next_entry(int code)
{
    // Every entry's prefix is an earlier entry, so a string is never longer than the table.
    int depth = 0;
    // The chain runs from the last index of the string to the first, so the stack turns it round.
    for (int c = code; c >= 0 && depth < max_codes; c = table[c].prefix)
        stack[depth++] = table[c].suffix;
    while (depth > 0)
        process_data(stack[--depth]);
}

void PexaGIFConverter::next_row()
{
    column = 0;
    if (!interlaced) {
        ++current_row;
    } else {
        // For a height of 10 the rows come as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. The
        // loop also passes over a pass whose first row lies below a low image.
        current_row += row_step;
        while (current_row >= output->height && pass < 3) {
            ++pass;
            current_row = pass_start[pass];
            row_step = pass_step[pass];
        }
    }
    // After the last row the null pointer makes process_data drop surplus pixels.
    row = current_row < output->height ? output->row(current_row) : nullptr;
}

void PexaGIFConverter::process_data(uint8_t index)
{
    if (!row)
        return;
    row[column] = words[index];
    if (++column == output->width)
        next_row();
}

void PexaGIFConverter::decompress(PexaImportCanvas& target)
{
    output = &target;
    column = 0;
    current_row = 0;
    pass = 0;
    row_step = interlaced ? pass_step[0] : 1;
    row = target.row(0);
    bit_buffer = 0;
    bit_count = 0;
    block_size = block_pos = 0;
    data_ended = false;
    // Must be set before clear_table, which derives the first free code from it.
    clear_code = 1 << min_code_size;
    end_code = clear_code + 1;
    init_table();
    clear_table();
    int previous = -1;
    for (;;) {
        int const code = get_code();
        if (code == clear_code) {
            clear_table();
            previous = -1;
            continue;
        }
        // The rest of the current sub-block is already in the buffer, so only those after it
        // remain to be skipped below.
        if (code == end_code)
            break;
        if (previous < 0) {
            // The first code after a clear code names a root.
            if (code > clear_code)
                break;
            get_next_entry(code);
        } else {
            // A code above the next free one has no string: the data is corrupt.
            if (code > next_code)
                break;
            // A code equal to next_code names the string about to be added, which is the previous
            // one followed by its own first index. With previous 5 and next_code 258, code 258
            // becomes 5, 5.
            uint8_t const first = code < next_code ? table[code].first : table[previous].first;
            add_to_table(previous, first);
            get_next_entry(code);
        }
        previous = code;
        // Once entry 511 is added, next_code reaches 512 and the next code is read with 10 bits;
        // widening stops at 12.
        if (next_code >= code_limit && code_size < 12) {
            ++code_size;
            code_limit <<= 1;
        }
    }
    // Leave the stream after the image data.
    if (!data_ended)
        skip_sub_blocks();
    output = nullptr;
    row = nullptr;
}
