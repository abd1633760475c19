/*
 * Decodes a PNG image with zlib. convert() walks the chunks and at first only collects: the header
 * fields, the palette and the compressed bytes of the IDAT chunks, joined in data. Once IEND is
 * reached, create_canvas() picks a sample layout, inflates the joined stream row by row, undoes
 * each row's filter against the row above and writes the pixels. With interlacing the same loop
 * runs for seven reduced images that share one zlib stream, so rows must be inflated strictly in
 * order.
 */
#include "PexaPNGConverter.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaImportCanvas.h"
#include "PexaStreamOperators.h"

namespace {

constexpr pxt_ErrorId kBadFormat = 4;

// Packs a four-letter name into the big-endian number it forms in the file, so "IEND" is
// 0x49454E44.
constexpr uint32_t chunk(char const (&name)[5])
{
    return (uint32_t(uint8_t(name[0])) << 24) | (uint32_t(uint8_t(name[1])) << 16) |
           (uint32_t(uint8_t(name[2])) << 8) | uint32_t(uint8_t(name[3]));
}

// One reduced image of the interlacing (the whole image without interlacing): its first
// column and row and the steps between its columns and rows.
struct Pass
{
    long x0, y0, dx, dy;
};
constexpr Pass whole_image[1] = {{0, 0, 1, 1}};
constexpr Pass adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the columns or rows of a pass that fall inside the image, rounding up: size 10, start 4,
// step 8 gives (10 - 4 + 7) / 8 = 1, and size 4 gives 0.
long pass_extent(long size, long start, long step) { return size > start ? (size - start + step - 1) / step : 0; }

// Inflates the zlib stream of the image data row by row.
class RowInflater
{
public:
    // Keeps a pointer into data, which must stay alive and unresized as long as the inflater.
    explicit RowInflater(std::vector<unsigned char>& data)
    {
        stream.next_in = data.data();
        stream.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT_MAX));
        initialised = inflateInit(&stream) == Z_OK;
        working = initialised;
    }
    ~RowInflater()
    {
        if (initialised)
            inflateEnd(&stream);
    }
    // zlib's inflate state points back to its z_stream and must be freed once, so copies are ruled
    // out.
    RowInflater(RowInflater const&) = delete;
    RowInflater& operator=(RowInflater const&) = delete;

    // Fills length bytes; false when the stream ends, breaks or runs out of data first.
    bool next(unsigned char* out, size_t length)
    {
        if (!working)
            return false;
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(length);
        while (stream.avail_out > 0) {
            // Z_STREAM_END also stops the loop, but a row that the last call filled completely
            // still counts, because the result looks at avail_out. Later calls then fail at once.
            if (inflate(&stream, Z_NO_FLUSH) != Z_OK) {
                working = false;
                break;
            }
        }
        return stream.avail_out == 0;
    }

private:
    z_stream stream{};
    bool initialised = false;
    bool working = false;
};

// How the bytes of a row become pixels.
enum class Samples
{
    Indices, // palette indices (or grey levels) of 1, 2, 4 or 8 bits
    Grey,
    GreyAlpha,
    RGB,
    RGBA,
};

} // namespace

PexaPNGConverter::PexaPNGConverter(PexaStreamOperators* s, PexaCanvas* c) : PexaCanvasConverter(s, c)
{
    palette[0][0] = palette[0][1] = palette[0][2] = palette[0][3] = 255;
}

void PexaPNGConverter::convert()
{
    canvas->purge();
    uint8_t signature[4];
    pxf_read_bytes(*stream, signature, 4);
    for (;;) {
        unsigned int length = 0, type = 0;
        *stream >> length >> type;
        if (length > 0x7FFFFFFFu)
            throw PexaError(kBadFormat);
        // The chunk's data and its CRC must be in the stream before any of it is read.
        stream->check_count(static_cast<long long>(length) + 4, 1);
        long const size = static_cast<long>(length);
        if (type == chunk("IEND")) {
            unsigned int crc = 0;
            *stream >> crc;
            break;
        }
        if (type == chunk("IHDR"))
            read_header(size);
        else if (type == chunk("PLTE"))
            read_palette(size);
        else if (type == chunk("IDAT"))
            read_data(size);
        else
            pxf_skip_bytes(*stream, length);
        unsigned int crc = 0;
        *stream >> crc;
    }
    create_canvas();
}

void PexaPNGConverter::read_header(long length)
{
    if (length < 13)
        throw PexaError(kBadFormat);
    unsigned int w = 0, h = 0;
    *stream >> w >> h >> bit_depth >> color_type >> compression_method >> filter_method >> interlace_method;
    width = w;
    height = h;
    pxf_skip_bytes(*stream, static_cast<unsigned long>(length - 13));
}

void PexaPNGConverter::read_palette(long length)
{
    // Only whole entries count and at most 256 fit: of 770 bytes, 768 are read and 2 skipped.
    // Entries beyond the chunk's keep their earlier values.
    long const entries = std::min(length / 3, 256L);
    uint8_t rgb[3 * 256];
    pxf_read_bytes(*stream, rgb, static_cast<unsigned long>(3 * entries));
    for (long i = 0; i < entries; ++i) {
        palette[i][0] = rgb[3 * i];
        palette[i][1] = rgb[3 * i + 1];
        palette[i][2] = rgb[3 * i + 2];
        palette[i][3] = 255;
    }
    pxf_skip_bytes(*stream, static_cast<unsigned long>(length - 3 * entries));
}

void PexaPNGConverter::read_data(long length)
{
    size_t const start = data.size();
    data.resize(start + static_cast<size_t>(length));
    pxf_read_bytes(*stream, data.data() + start, static_cast<unsigned long>(length));
}

// Undoes one row's filter in place, left to right, since row[i - bpp] must already be decoded;
// previous is the decoded row above. Sums wrap modulo 256. Type 0 and unknown types leave the row
// as it is.
void PexaPNGConverter::filter_row(int type, unsigned long length, unsigned long bpp, unsigned char* row,
                                  unsigned char const* previous)
{
    // The first bpp bytes have no left neighbour, which counts as 0.
    unsigned long const left = std::min(bpp, length);
    switch (type) {
    case 1:
        for (unsigned long i = bpp; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + row[i - bpp]);
        break;
    case 2:
        for (unsigned long i = 0; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + previous[i]);
        break;
    case 3:
        for (unsigned long i = 0; i < left; ++i)
            row[i] = static_cast<unsigned char>(row[i] + previous[i] / 2);
        // The sum is an int, so it does not wrap before halving: 200 and 100 give 150.
        for (unsigned long i = bpp; i < length; ++i)
            row[i] = static_cast<unsigned char>(row[i] + (row[i - bpp] + previous[i]) / 2);
        break;
    case 4:
        // With a and c zero the predictor below comes out as b, so b is added directly.
        for (unsigned long i = 0; i < left; ++i)
            row[i] = static_cast<unsigned char>(row[i] + previous[i]);
        for (unsigned long i = bpp; i < length; ++i) {
            int const a = row[i - bpp], b = previous[i], c = previous[i - bpp];
            int const p = a + b - c;
            int const pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Takes the neighbour closest to a + b - c, ties in the order a, b, c. With a = 10, b
            // = 20, c = 12, p is 18, the distances are 8, 2 and 6, and b wins.
            int const predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            row[i] = static_cast<unsigned char>(row[i] + predictor);
        }
        break;
    default:
        break;
    }
}

// Returns without creating a canvas when there is no image data or the depth and colour type have
// no decoder here; a size over the limits throws.
void PexaPNGConverter::create_canvas()
{
    if (data.empty())
        return;
    int const depth = bit_depth;
    Samples samples;
    int channels = 1;
    if (depth == 1 || depth == 2 || depth == 4) {
        // Below 8 bits only indices and grey levels exist.
        samples = Samples::Indices;
    } else if (depth == 8 || depth == 16) {
        switch (color_type) {
        case 0:
            samples = Samples::Grey;
            break;
        case 2:
            samples = Samples::RGB;
            channels = 3;
            break;
        case 3:
            if (depth != 8)
                return;
            samples = Samples::Indices;
            break;
        case 4:
            samples = Samples::GreyAlpha;
            channels = 2;
            break;
        case 6:
            samples = Samples::RGBA;
            channels = 4;
            break;
        default:
            return;
        }
    } else {
        return;
    }
    long const w = static_cast<long>(width), h = static_cast<long>(height);
    pxf_check_import_size(w, h);
    unsigned long const pixel_bits = static_cast<unsigned long>(channels * depth);
    // Filters work on whole bytes, so below 8 bits the left neighbour is the byte before: 1 bit
    // per pixel gives 1, 16-bit RGBA gives 8.
    unsigned long const bpp = std::max(pixel_bits / 8, 1ul);
    // A 16-bit sample comes high byte first and just that byte is used: 0x12FF becomes 0x12.
    size_t const sample_bytes = depth == 16 ? 2 : 1;

    Pass const* passes = interlace_method == 1 ? adam7 : whole_image;
    int const npasses = interlace_method == 1 ? 7 : 1;
    unsigned long widest = 0;
    for (int p = 0; p < npasses; ++p)
        if (pass_extent(h, passes[p].y0, passes[p].dy) > 0)
            widest = std::max(widest, (static_cast<unsigned long>(pass_extent(w, passes[p].x0, passes[p].dx)) *
                                           pixel_bits + 7) / 8);

    PexaImportCanvas target(canvas, w, h);
    if (target.empty())
        return;
    // Indices are turned into finished pixel words once, before the rows. Grey levels are
    // stretched to 0..255: at 2 bits, 0, 1, 2 and 3 give 0, 85, 170 and 255; min() limits the
    // entries no index reaches.
    uint32_t words[256];
    if (color_type == 0 && depth < 8) {
        int const top = (1 << depth) - 1;
        for (int i = 0; i < 256; ++i) {
            uint32_t const level = static_cast<uint32_t>(std::min(i, top) * 255 / top);
            words[i] = target.pixel(level, level, level, 255);
        }
    } else {
        for (int i = 0; i < 256; ++i)
            words[i] = target.pixel(palette[i][0], palette[i][1], palette[i][2], 255);
    }
    // Rows are inflated one at a time into the two row buffers: the row and the one above it.
    RowInflater inflater(data);
    // The extra byte per row is the filter type in front of the data.
    std::vector<unsigned char> buffers(2 * (widest + 1), 0);
    for (int p = 0; p < npasses; ++p) {
        Pass const& pass = passes[p];
        long const pw = pass_extent(w, pass.x0, pass.dx);
        long const ph = pass_extent(h, pass.y0, pass.dy);
        // An empty pass has no bytes in the stream, not even filter types, so nothing may be
        // inflated for it.
        if (pw == 0 || ph == 0)
            continue;
        // Each row starts on a new byte: 10 pixels of 1 bit take 2 bytes.
        unsigned long const row_bytes = (static_cast<unsigned long>(pw) * pixel_bits + 7) / 8;
        unsigned char* current = buffers.data();
        unsigned char* previous = buffers.data() + widest + 1;
        // The row above the first row of a pass is all zero.
        std::fill(previous, previous + row_bytes + 1, 0);
        for (long j = 0; j < ph; ++j) {
            // A stream that ends early or breaks gives the rows it produced; the others stay empty.
            if (!inflater.next(current, row_bytes + 1))
                return;
            unsigned char* line = current + 1;
            filter_row(current[0], row_bytes, bpp, line, previous + 1);
            // line still points to the decoded row, which now serves as previous for the next one;
            // the older row's buffer gets overwritten.
            std::swap(current, previous);
            // In the second interlace pass, {4, 0, 8, 8}, row j = 1 and pixel i = 1 land on row 8,
            // column 12.
            uint32_t* out = target.row(pass.y0 + j * pass.dy) + pass.x0;
            long const step = pass.dx;
            unsigned char const* s = line;
            switch (samples) {
            case Samples::Indices:
                if (depth == 8) {
                    for (long i = 0; i < pw; ++i)
                        out[i * step] = words[s[i]];
                } else {
                    // The leftmost pixel in the highest bits of its byte.
                    int const mask = (1 << depth) - 1;
                    for (long i = 0; i < pw; ++i) {
                        long const bit = i * depth;
                        // At 2 bits, pixel 5 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4.
                        int const shift = 8 - depth - static_cast<int>(bit % 8);
                        out[i * step] = words[(s[bit / 8] >> shift) & mask];
                    }
                }
                break;
            case Samples::Grey:
                for (long i = 0; i < pw; ++i, s += sample_bytes)
                    out[i * step] = target.pixel(s[0], s[0], s[0], 255);
                break;
            case Samples::GreyAlpha:
                for (long i = 0; i < pw; ++i, s += 2 * sample_bytes)
                    out[i * step] = target.pixel(s[0], s[0], s[0], s[sample_bytes]);
                break;
            case Samples::RGB:
                for (long i = 0; i < pw; ++i, s += 3 * sample_bytes)
                    out[i * step] = target.pixel(s[0], s[sample_bytes], s[2 * sample_bytes], 255);
                break;
            case Samples::RGBA:
                for (long i = 0; i < pw; ++i, s += 4 * sample_bytes)
                    out[i * step] = target.pixel(s[0], s[sample_bytes], s[2 * sample_bytes], s[3 * sample_bytes]);
                break;
            }
        }
    }
}
