/*
 * Decodes an image whose channels are split over packets, raw or run-length coded. convert() reads
 * the packet list, creates the canvas and loads the rest of the stream into memory; each row is
 * then built by applying the packets in their order, one after another across the full width. The
 * decoders share position as their read cursor, so a row can be read only after the rows and
 * packets before it.
 */
#include "PexaPICConverter.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaImportCanvas.h"
#include "PexaStreamOperators.h"

namespace {

constexpr pxt_ErrorId kBadFormat = 4;

// The channels of a packet's mask, in the order their bytes come.
constexpr uint8_t channel_bits[4] = {0x80, 0x40, 0x20, 0x10};

// Sets one channel byte of a pixel word.
inline void put_channel(uint32_t& word, int shift, uint8_t value)
{
    // Clears the old byte first, so the other channels stay: 0x11223344 with shift 8 and value
    // 0xAB gives 0x1122AB44.
    word = (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

} // namespace

void PexaPICConverter::convert()
{
    canvas->purge();
    // Version and comment.
    pxf_skip_bytes(*stream, 84);
    char id[4];
    pxf_read_bytes(*stream, id, 4);
    if (std::memcmp(id, "PICT", 4) != 0)
        return;
    short width = 0, height = 0, fields = 0, padding = 0;
    unsigned int ratio = 0;
    *stream >> width >> height >> ratio >> fields;
    if (fields == 0)
        return;
    *stream >> padding;
    bool has_alpha = false;
    unsigned char chained = 0;
    // Each packet starts with the flag that tells whether another follows, so there is at least
    // one.
    do {
        Packet p{};
        *stream >> chained >> p.size >> p.type >> p.mask;
        // Only 8-bit channels are defined by this reader.
        if (p.size != 8)
            throw PexaError(kBadFormat);
        has_alpha = has_alpha || (p.mask & 0x10) != 0;
        packets.push_back(p);
    } while (chained != 0);
    PexaImportCanvas target(canvas, width, height);
    if (target.empty())
        return;
    output = &target;
    long const left = stream->bytes_left();
    bytes.resize(static_cast<size_t>(left));
    pxf_read_bytes(*stream, bytes.data(), static_cast<unsigned long>(left));
    position = 0;
    end = bytes.size();
    read_scan_lines(has_alpha);
    // Mode 2 moves from the current position: with 100 bytes loaded and 60 used, the stream goes
    // back 40.
    stream->setposition(-static_cast<long>(end - position), 2);
    output = nullptr;
}

void PexaPICConverter::read_scan_lines(bool has_alpha)
{
    // Must come before decoding: put_channel leaves the other channels of a word untouched, so the
    // 255 survives.
    if (!has_alpha)
        output->set_opaque();
    for (long y = 0; y < output->height; ++y)
        if (!read_scan_line(output->row(y), output->width))
            break;
}

bool PexaPICConverter::read_scan_line(uint32_t* row, long width)
{
    // The shift of each named channel in the canvas's pixel word, found from the packing.
    int const shift_of[4] = {
        std::countr_zero(output->pixel(255, 0, 0, 0)), std::countr_zero(output->pixel(0, 255, 0, 0)),
        std::countr_zero(output->pixel(0, 0, 255, 0)), std::countr_zero(output->pixel(0, 0, 0, 255))};
    for (Packet const& p : packets) {
        int shifts[4];
        int channels = 0;
        for (int c = 0; c < 4; ++c)
            if (p.mask & channel_bits[c])
                shifts[channels++] = shift_of[c];
        // A packet of no channel decodes nothing.
        if (channels == 0)
            continue;
        bool ok = true;
        // The low four bits select the coding; an unknown one reads nothing and leaves the
        // packet's channels as they are.
        switch (p.type & 0x0F) {
        case 0:
            ok = channel_read_raw(row, width, channels, shifts);
            break;
        case 1:
            ok = channel_read_pure(row, width, channels, shifts);
            break;
        case 2:
            ok = channel_read_mixed(row, width, channels, shifts);
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

bool PexaPICConverter::take_pixels(uint32_t* row, long count, int channels, int const* shifts, bool run)
{
    // A run stores one value for all its pixels: 5 pixels of 3 channels need 3 bytes as a run and
    // 15 otherwise. The check comes before the first write.
    size_t const needed = static_cast<size_t>(run ? channels : count * channels);
    if (end - position < needed)
        return false;
    uint8_t const* value = bytes.data() + position;
    for (long i = 0; i < count; ++i) {
        for (int c = 0; c < channels; ++c)
            put_channel(row[i], shifts[c], value[c]);
        if (!run)
            value += channels;
    }
    position += needed;
    return true;
}

bool PexaPICConverter::channel_read_raw(uint32_t* row, long width, int channels, int const* shifts)
{
    return take_pixels(row, width, channels, shifts, false);
}

bool PexaPICConverter::channel_read_pure(uint32_t* row, long width, int channels, int const* shifts)
{
    for (long x = 0; x < width;) {
        if (endofile())
            return false;
        // A count past the row's end is cut to fit. A count of 0 writes nothing but still consumes
        // its value, so the loop ends at the latest with the data.
        long const count = std::min<long>(bytes[position++], width - x);
        if (!take_pixels(row + x, count, channels, shifts, true))
            return false;
        x += count;
    }
    return true;
}

bool PexaPICConverter::channel_read_mixed(uint32_t* row, long width, int channels, int const* shifts)
{
    for (long x = 0; x < width;) {
        if (endofile())
            return false;
        // A byte of 3 means 4 literal pixels, 130 a run of 3, and 128 followed by 0x01 0x2C a run
        // of 300.
        long count = bytes[position++];
        bool const run = count >= 128;
        if (count < 128) {
            // count + 1 literal pixels.
            ++count;
        } else if (count == 128) {
            // A run with a 16-bit count.
            if (end - position < 2)
                return false;
            count = (bytes[position] << 8) | bytes[position + 1];
            position += 2;
        } else {
            count -= 127;
        }
        // Unlike in channel_read_pure, a count past the row's end fails.
        if (count > width - x || !take_pixels(row + x, count, channels, shifts, run))
            return false;
        x += count;
    }
    return true;
}
