/*
 * Builds image files in memory together with the pixels they should decode to, and holds the
 * helpers that run them through the canvas reader. The PNG and giflib fixtures draw their samples
 * from the mix hash, so the same layout gives the same file and picture on every run. Files made
 * by hand pass through lzw_data and gif_file, or are written field by field to a PexaMemStream
 * whose contents stream_bytes copies out. Library failures while writing a fixture become
 * exceptions, so that a test does not go on with half a file.
 */
#include "ImageFixtures.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"

// An empty vector becomes an empty stream, without handing its data pointer to write. Only a
// PexaError is turned into a result; other exceptions pass through to the test.
int read_canvas(PexaCanvas& canvas, Bytes const& bytes)
{
    PexaMemStream s;
    if (!bytes.empty())
        s.write(bytes.data(), bytes.size());
    s.setposition(0, 0);
    try {
        canvas.read_class(s);
    } catch (PexaError const& e) {
        return e.id;
    }
    return -1;
}

Picture canvas_picture(PexaCanvas& canvas)
{
    Picture p;
    p.width = canvas.width;
    p.height = canvas.height;
    // The pixels are read between lock and unlock, and rows are stepped by row_pixels, which may
    // exceed the width. The picture itself holds no padding.
    canvas.lock(1);
    for (long y = 0; y < p.height; ++y)
        for (long x = 0; x < p.width; ++x)
            p.pixels.push_back(canvas.pixels[y * canvas.row_pixels + x]);
    canvas.unlock();
    return p;
}

// ---- PNG ----

namespace {

// The io pointer is the Bytes vector given to png_set_write_fn, so each piece libpng writes is
// added at its end.
void png_write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Memory needs no flushing, but a null callback would select libpng's default one, which treats
// the io pointer as a FILE.
void png_flush_nothing(png_structp) {}

// Samples per pixel. Grey (0) and palette (3) images have one and share the default.
int channels_of(int color_type)
{
    switch (color_type) {
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 1;
    }
}

// A hash of position and channel in place of random numbers. Unsigned arithmetic wraps, so the
// result does not depend on the platform.
uint32_t mix(uint32_t x, uint32_t y, uint32_t c)
{
    uint32_t h = x * 73856093u ^ y * 19349663u ^ c * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

} // namespace

Fixture png_fixture(PngLayout const& layout)
{
    int const channels = channels_of(layout.color_type);
    int const depth = layout.bit_depth;
    // The number of values a sample can take. It is also the palette size for colour type 3, so
    // each index the hash yields has an entry.
    uint32_t const levels = depth == 16 ? 65536u : 1u << depth;
    std::vector<png_color> palette;
    if (layout.color_type == 3)
        for (uint32_t i = 0; i < levels; ++i)
            palette.push_back(png_color{static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i),
                                        static_cast<png_byte>(i * 11 + 3)});

    // Rounds up to whole bytes: 13 pixels of one channel at 1 bit take (13 + 7) / 8 = 2 bytes.
    size_t const row_bytes = (static_cast<size_t>(layout.width) * channels * depth + 7) / 8;
    std::vector<Bytes> rows(static_cast<size_t>(layout.height), Bytes(row_bytes, 0));
    Fixture f;
    f.picture.width = layout.width;
    f.picture.height = layout.height;
    for (long y = 0; y < layout.height; ++y) {
        for (long x = 0; x < layout.width; ++x) {
            uint32_t v[4] = {0, 0, 0, 0};
            for (int c = 0; c < channels; ++c) {
                v[c] = mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(c)) % levels;
                // The sample's bit offset in its row. At 16 bits it falls on a byte boundary, and
                // the high byte is stored first as PNG demands.
                long const bit = (x * channels + c) * depth;
                Bytes& row = rows[static_cast<size_t>(y)];
                if (depth == 16) {
                    row[static_cast<size_t>(bit / 8)] = static_cast<unsigned char>(v[c] >> 8);
                    row[static_cast<size_t>(bit / 8) + 1] = static_cast<unsigned char>(v[c]);
                } else {
                    // Samples below 8 bits fill a byte from the top. At depth 4, pixel 0 is
                    // shifted by 8 - 4 - 0 = 4 and pixel 1 by 8 - 4 - 4 = 0. The row began as
                    // zeros, so OR is enough.
                    row[static_cast<size_t>(bit / 8)] |= static_cast<unsigned char>(v[c] << (8 - depth - bit % 8));
                }
            }
            // The canvas holds 8 bits a channel, so a 16-bit sample is expected to keep its high
            // byte: 0x1234 gives 0x12.
            auto high = [depth](uint32_t s) { return depth == 16 ? s >> 8 : s; };
            uint32_t word = 0;
            switch (layout.color_type) {
            case 0: {
                // Shallow grey is stretched over the full range: at depth 2 the value 2 becomes 2
                // * 255 / 3 = 170, and the largest value becomes 255.
                uint32_t const g = depth < 8 ? v[0] * 255 / (levels - 1) : high(v[0]);
                word = rgba(g, g, g, 255);
                break;
            }
            case 2:
                word = rgba(high(v[0]), high(v[1]), high(v[2]), 255);
                break;
            case 3:
                word = rgba(palette[v[0]].red, palette[v[0]].green, palette[v[0]].blue, 255);
                break;
            case 4:
                word = rgba(high(v[0]), high(v[0]), high(v[0]), high(v[1]));
                break;
            case 6:
                word = rgba(high(v[0]), high(v[1]), high(v[2]), high(v[3]));
                break;
            }
            f.picture.pixels.push_back(word);
        }
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // These pointers lead into rows, which must not be resized before the image is written.
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows)
        pointers.push_back(row.data());
    // With no error handler given, libpng reports a failure by jumping back here. The writer is
    // freed before the exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the fixture");
    }
    png_set_write_fn(png, &f.bytes, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width), static_cast<png_uint_32>(layout.height), depth,
                 layout.color_type, layout.adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (layout.filters)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, layout.filters);
    png_set_compression_buffer_size(png, layout.idat_bytes);
    // The header, palette and filter choice must be set before this call, which writes the chunks
    // that precede the image data.
    png_write_info(png, info);
    // Rows are handed over once, top to bottom; for Adam7 libpng makes the passes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return f;
}

// Walks the chunks in file order and copies the stored CRC without computing it. The file must
// hold as many bytes as each length field claims.
std::vector<PngChunk> png_chunks(Bytes const& file)
{
    std::vector<PngChunk> chunks;
    auto be32 = [&file](size_t at) {
        return (uint32_t(file[at]) << 24) | (uint32_t(file[at + 1]) << 16) | (uint32_t(file[at + 2]) << 8) |
               file[at + 3];
    };
    // Begins after the 8-byte signature. A chunk takes 12 bytes besides its data (length, type,
    // CRC), so an IHDR of 13 bytes at 8 puts the next chunk at 33. Fewer than 12 remaining bytes
    // end the walk.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t const length = be32(at);
        PngChunk c;
        c.type.assign(reinterpret_cast<char const*>(&file[at + 4]), 4);
        c.data.assign(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length));
        c.crc = be32(at + 8 + length);
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

// ---- GIF through giflib ----

namespace {

// UserData is the Bytes vector passed to EGifOpen. Returning the full length tells giflib that the
// write succeeded.
int gif_write_bytes(GifFileType* gif, GifByteType const* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

void check_gif(int result)
{
    if (result != GIF_OK)
        throw std::runtime_error("giflib could not write the fixture");
}

} // namespace

// The products wrap to 8 bits, but 255 - index alone keeps the colours of indices 0 to 255
// distinct, so a wrong index shows up as a wrong pixel.
RGB gif_color(int index)
{
    return RGB{static_cast<uint8_t>(index * 53 + 7), static_cast<uint8_t>(index * 97),
               static_cast<uint8_t>(255 - index)};
}

// The result lies in 0 to colors - 1. Both the encoder loop and the expected picture call this,
// which keeps them in step.
int gif_index(long x, long y, int colors)
{
    return static_cast<int>(mix(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 9) % static_cast<uint32_t>(colors));
}

Fixture gif_fixture(GifLayout const& layout)
{
    Fixture f;
    int error = 0;
    GifFileType* gif = EGifOpen(&f.bytes, gif_write_bytes, &error);
    if (!gif)
        throw std::runtime_error("giflib could not open a writer");
    EGifSetGifVersion(gif, true);
    std::vector<GifColorType> colors;
    for (int i = 0; i < layout.colors; ++i) {
        RGB const c = gif_color(i);
        colors.push_back(GifColorType{c[0], c[1], c[2]});
    }
    // giflib accepts only a power of two as the number of colours, so layout.colors must be one.
    ColorMapObject* map = GifMakeMapObject(layout.colors, colors.data());
    int const width = static_cast<int>(layout.width), height = static_cast<int>(layout.height);
    check_gif(EGifPutScreenDesc(gif, width, height, 8, layout.background, map));
    // The control block applies to the image that follows, so it is written before the image
    // descriptor. A negative index writes none.
    if (layout.transparent >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = layout.transparent;
        GifByteType extension[4];
        size_t const n = EGifGCBToExtension(&gcb, extension);
        check_gif(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), extension));
    }
    if (layout.comment)
        check_gif(EGifPutComment(gif, "a comment, with commas, in it"));
    check_gif(EGifPutImageDesc(gif, 0, 0, width, height, layout.interlace, nullptr));
    std::vector<long> order;
    // giflib takes lines in the order they are stored, so the interlaced order is made here. Three
    // rows give 0, 2, 1: the pass starting at 4 has no row.
    if (layout.interlace) {
        int const start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (long y = start[p]; y < layout.height; y += step[p])
                order.push_back(y);
    } else {
        for (long y = 0; y < layout.height; ++y)
            order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<size_t>(layout.width));
    for (long y : order) {
        for (long x = 0; x < layout.width; ++x)
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>(gif_index(x, y, layout.colors));
        check_gif(EGifPutLine(gif, line.data(), width));
    }
    // Shares the screen and global table with the first image. The expected picture below leaves
    // it out.
    if (layout.second_image) {
        check_gif(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr));
        std::fill(line.begin(), line.end(), 1);
        for (long y = 0; y < layout.height; ++y)
            check_gif(EGifPutLine(gif, line.data(), width));
    }
    // Closing writes the trailer and frees the writer. The colour map is freed separately, because
    // the writer worked on its own copy.
    check_gif(EGifCloseFile(gif, &error));
    GifFreeMapObject(map);

    f.picture.width = layout.width;
    f.picture.height = layout.height;
    for (long y = 0; y < layout.height; ++y)
        for (long x = 0; x < layout.width; ++x) {
            int const i = gif_index(x, y, layout.colors);
            RGB const c = gif_color(i);
            // A transparent pixel keeps its colour and loses only its alpha. The default of -1
            // matches no index.
            f.picture.pixels.push_back(rgba(c[0], c[1], c[2], i == layout.transparent ? 0 : 255));
        }
    return f;
}

// ---- GIF by hand ----

Bytes lzw_data(int min_code_size, std::vector<int> const& codes)
{
    int const clear = 1 << min_code_size, end = clear + 1;
    int size = min_code_size + 1, next = clear + 2;
    bool have_previous = false;
    Bytes packed;
    uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
        buffer |= static_cast<uint32_t>(code) << bits;
        bits += size;
        while (bits >= 8) {
            packed.push_back(static_cast<unsigned char>(buffer));
            buffer >>= 8;
            bits -= 8;
        }
        // The clear code itself goes out in the old width; the reset takes effect from the next
        // code.
        if (code == clear) {
            size = min_code_size + 1;
            next = clear + 2;
            have_previous = false;
            continue;
        }
        // Codes listed after the end code are dropped.
        if (code == end)
            break;
        // The first code after a clear has no predecessor to extend, so it adds no table entry. At
        // 4096 the table is full and the count stays.
        if (have_previous && next < 4096)
            ++next;
        have_previous = true;
        // The width grows as soon as the next free code no longer fits: when next reaches 8, 3
        // bits become 4. It stops at 12.
        if (next >= (1 << size) && size < 12)
            ++size;
    }
    // The last byte is filled up with zero bits.
    if (bits > 0)
        packed.push_back(static_cast<unsigned char>(buffer));
    Bytes out{static_cast<unsigned char>(min_code_size)};
    // 300 packed bytes become one sub-block of 255 and one of 45, each led by its length.
    for (size_t at = 0; at < packed.size(); at += 255) {
        size_t const n = std::min<size_t>(255, packed.size() - at);
        out.push_back(static_cast<unsigned char>(n));
        out.insert(out.end(), packed.begin() + static_cast<long>(at), packed.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
    return out;
}

Bytes gif_graphic_control(bool transparent, uint8_t index)
{
    return Bytes{0x21, 0xF9, 4, static_cast<unsigned char>(transparent ? 1 : 0), 0, 0, index, 0};
}

namespace {

// GIF numbers are little-endian, unlike those the engine stream writes below.
void put_le16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// The flags bits of a colour table of n entries (a power of two from 2 to 256).
unsigned char table_bits(size_t n)
{
    // The field stands for 2 << bits entries, so 2 gives 0, 4 gives 1 and 16 gives 3.
    unsigned char bits = 0;
    while ((size_t(2) << bits) < n)
        ++bits;
    return bits;
}

void put_table(Bytes& b, std::vector<RGB> const& table)
{
    // A table whose size is not a power of two is filled up with black: three colours are written
    // as four entries.
    size_t const n = size_t(2) << table_bits(table.size());
    for (size_t i = 0; i < n; ++i) {
        RGB const c = i < table.size() ? table[i] : RGB{0, 0, 0};
        b.insert(b.end(), c.begin(), c.end());
    }
}

} // namespace

Bytes gif_file(GifBuild const& g)
{
    Bytes b{'G', 'I', 'F'};
    // The version must have at least three characters; the terminator is not written.
    for (int i = 0; i < 3; ++i)
        b.push_back(static_cast<unsigned char>(g.version[i]));
    put_le16(b, g.width);
    put_le16(b, g.height);
    // The top bit announces a global table and the low three bits give its size, so 16 colours
    // give 0xF3. Without a table the byte is 0, but the background index is still written.
    b.push_back(g.global.empty() ? 0 : static_cast<unsigned char>(0xF0 | table_bits(g.global.size())));
    b.push_back(g.background);
    b.push_back(0);
    if (!g.global.empty())
        put_table(b, g.global);
    // Extensions go in as given, ahead of the image separator, so the caller must supply complete
    // blocks.
    b.insert(b.end(), g.blocks.begin(), g.blocks.end());
    b.push_back(',');
    put_le16(b, 0);
    put_le16(b, 0);
    put_le16(b, g.width);
    put_le16(b, g.height);
    // Bit 0x40 marks interlacing only; the rows in g.data must already be in pass order. A local
    // table of two colours adds 0x80 with size bits 0.
    unsigned char flags = g.interlace ? 0x40 : 0;
    if (!g.local.empty())
        flags |= static_cast<unsigned char>(0x80 | table_bits(g.local.size()));
    b.push_back(flags);
    if (!g.local.empty())
        put_table(b, g.local);
    b.insert(b.end(), g.data.begin(), g.data.end());
    b.push_back(';');
    return b;
}

// ---- PIC and the engine format, through the engine's big-endian stream ----

namespace {

Bytes stream_bytes(PexaMemStream& s)
{
    Bytes out(s.getsize());
    auto* p = static_cast<unsigned char*>(s.lock());
    // The bytes are copied while the stream is locked, so the result does not depend on the
    // stream's memory afterwards.
    if (!out.empty())
        std::memcpy(out.data(), p, out.size());
    s.unlock();
    return out;
}

} // namespace

Bytes pic_file(short width, short height, std::vector<PicPacket> const& packets, Bytes const& data, short fields,
               char const* id)
{
    PexaMemStream s;
    unsigned char const magic[4] = {0x53, 0x80, 0xF6, 0x34};
    s.write(magic, 4);
    s << 3.71f;
    // The comment field has a fixed length of 80 bytes; the initializer fills the rest of the
    // array with zeros.
    char comment[80] = "written for the tests";
    s.write(comment, 80);
    s.write(id, 4);
    s << width << height << 1.0f << fields << static_cast<short>(0);
    // Packets and data are written exactly as given. The caller marks the end of the list through
    // chained and packs the scanlines to match.
    for (PicPacket const& p : packets)
        s << p.chained << p.size << p.type << p.mask;
    if (!data.empty())
        s.write(data.data(), data.size());
    return stream_bytes(s);
}

// Cuts the row into pieces of up to 128 units and stores a piece as a run only if all its units
// are equal; 5, 5, 5, 6 is therefore a literal piece. The row length should be a multiple of unit,
// since only whole units are packed.
Bytes pxt_pack(Bytes const& row, size_t unit)
{
    Bytes out;
    size_t const units = row.size() / unit;
    // The control value is as wide as a pixel unit, high byte first: -3 is FD for one-byte units
    // and FF FD for two-byte units.
    auto put_control = [&](long value) {
        for (size_t i = unit; i-- > 0;)
            out.push_back(static_cast<unsigned char>(static_cast<unsigned long>(value) >> (8 * i)));
    };
    for (size_t at = 0; at < units;) {
        size_t const n = std::min<size_t>(128, units - at);
        // A single unit is stored as a literal with control 0, as a run of one would have the same
        // control value.
        bool same = n > 1;
        for (size_t i = 1; i < n && same; ++i)
            same = std::memcmp(&row[(at + i) * unit], &row[at * unit], unit) == 0;
        if (same) {
            // A run stores 1 - n and the unit once: four bytes of 7 become FD 07. With n at most
            // 128 the value is at least -127, so it fits a signed byte.
            put_control(1 - static_cast<long>(n));
            out.insert(out.end(), row.begin() + static_cast<long>(at * unit),
                       row.begin() + static_cast<long>((at + 1) * unit));
        } else {
            // A literal stores n - 1 and then all its units: 1, 2, 3 becomes 02 01 02 03.
            put_control(static_cast<long>(n) - 1);
            out.insert(out.end(), row.begin() + static_cast<long>(at * unit),
                       row.begin() + static_cast<long>((at + n) * unit));
        }
        at += n;
    }
    return out;
}

Bytes pxt_file(PxtLayout const& p)
{
    PexaMemStream s;
    s.write(p.signature, 4);
    short row_bytes = p.row_bytes;
    // Ten pixels at depth 1 need (10 + 7) / 8 = 2 bytes. A nonzero row_bytes is written unchanged,
    // so a test can state a size that differs from its rows.
    if (row_bytes == 0)
        row_bytes = static_cast<short>((static_cast<long>(p.width) * p.depth + 7) / 8);
    s << 0u << 0u << p.width << p.height << p.depth << p.pack_mode << p.transparent_kind << row_bytes
      << p.has_transparency;
    // A transparent colour is written for kind 0 whatever has_transparency says, while a value
    // needs that flag as well.
    if (p.transparent_kind == 0)
        s << p.transparent_color[0] << p.transparent_color[1] << p.transparent_color[2];
    else if (p.transparent_kind > 0 && p.has_transparency)
        s << p.transparent_value;
    s << p.has_palette;
    if (p.has_palette) {
        s.write(p.palette_tag, 4);
        s << std::string("colours");
        s << static_cast<unsigned int>(p.palette.size());
        for (auto const& e : p.palette)
            s << e[0] << e[1] << e[2];
        // This palette tag has 4096 more bytes after its entries. They are nonzero so that a
        // reader that does not step over them takes wrong values for the row data.
        if (std::strncmp(p.palette_tag, "PPa2", 4) == 0) {
            Bytes const table(4096, 0xEE);
            s.write(table.data(), table.size());
        }
    }
    // Pack modes 0, 1 and 2 give units of 1, 2 and 4 bytes.
    size_t const unit = size_t(1) << p.pack_mode;
    std::vector<Bytes> packed;
    // The total stands before the rows, so all rows are packed first. It counts the two length
    // bytes of each row: packed sizes 5 and 2 give 7 + 4 = 11.
    unsigned int total = 0;
    for (Bytes const& row : p.rows) {
        packed.push_back(pxt_pack(row, unit));
        total += static_cast<unsigned int>(2 + packed.back().size());
    }
    s << total;
    for (Bytes const& row : packed) {
        // The length field has 16 bits, so a packed row must stay below 65536 bytes. An empty row
        // is a length of 0 with nothing after it.
        s << static_cast<unsigned short>(row.size());
        if (!row.empty())
            s.write(row.data(), row.size());
    }
    return stream_bytes(s);
}
