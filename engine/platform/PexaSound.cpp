/*
 * Converts between a RIFF WAVE image in a stream and samples held in memory by the retarget
 * object. read_class checks the image, picks out the format and the data, and passes them to
 * set_samples, which is where samples enter the sound and the duration is worked out. write_class
 * builds the same kind of image again from what the retarget holds. Both loading and setting purge
 * first, so a failure at any later step leaves an empty sound.
 */
#include "PexaSound.h"

#include <cstring>
#include <string>

#include "PexaStreamOperators.h"

namespace
{

// Putting the number together byte by byte makes the result independent of the machine's byte
// order and of the pointer's alignment.
uint32_t le32(uint8_t const* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(uint8_t const* p) { return uint16_t(p[0] | p[1] << 8); }

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_tag(std::vector<uint8_t>& out, char const* tag) { out.insert(out.end(), tag, tag + 4); }

bool playable(uint16_t channels, uint32_t rate, uint16_t bits)
{
    // These conditions also keep the frame size and the bytes per second above 0, and set_samples
    // divides by both.
    return channels > 0 && rate > 0 && (bits == 8 || bits == 16);
}

} // namespace

long PexaMacRtgSound::frame_count() const
{
    if (format.channels == 0 || (bits != 8 && bits != 16))
        return 0;
    // A 16-bit stereo frame takes 4 bytes, so 400 bytes make 100 frames. An incomplete frame at
    // the end isn't counted, which keeps sample() inside the data.
    return long(data.size() / (std::size_t(bits / 8) * format.channels));
}

float PexaMacRtgSound::sample(long frame, int channel) const
{
    if (frame < 0 || frame >= frame_count() || channel < 0 || channel >= format.channels)
        return 0.0f;
    // Channels are interleaved: frame 3, channel 1 of a stereo sound is sample 7, which at 16 bits
    // starts at byte 14.
    std::size_t const index = std::size_t(frame) * format.channels + std::size_t(channel);
    // Unsigned 8-bit sound has its zero at 128, so byte 0 gives -1 and byte 255 about 0.99.
    if (bits == 8)
        return (float(data[index]) - 128.0f) / 128.0f;
    return float(int16_t(le16(&data[2 * index]))) / 32768.0f;
}

PexaSound::PexaSound() { PexaSound::init_retarget(); }

PexaSound::~PexaSound()
{
    // Must come before the delete, and can't be left to a base destructor: write_class takes the
    // samples from retarget, and once this destructor has ended the override is no longer reached.
    db_update();
    delete retarget;
    retarget = nullptr;
}

void PexaSound::init_retarget()
{
    delete retarget;
    retarget = new PexaMacRtgSound();
}

PexaDBObject* PexaSound::db_builder() { return new PexaSound(); }

bool PexaSound::has_data() const { return retarget && !retarget->data.empty(); }

long PexaSound::get_approximate_size() { return 124 + (retarget ? long(retarget->data.size()) : 0); }

void PexaSound::purge()
{
    if (retarget)
    {
        retarget->data.clear();
        retarget->data.shrink_to_fit();
        retarget->format = PexaWaveFormat{};
        retarget->bits = 0;
        retarget->recorded_rate = 0;
    }
    duration = 0.0f;
}

void PexaSound::set_samples(uint16_t channels, uint32_t rate, uint16_t bits, std::vector<uint8_t> data)
{
    // The data parameter is the function's own vector, so purging can't empty it even if the
    // caller passed the sound's present samples.
    purge();
    if (!retarget || !playable(channels, rate, bits))
        return;
    std::size_t const block = std::size_t(channels) * (bits / 8);
    // Drops an incomplete last frame: 10 bytes of 16-bit stereo, with a block of 4, become 8.
    data.resize(data.size() / block * block);
    retarget->format.format_tag = 1;
    retarget->format.channels = channels;
    retarget->format.sample_rate = rate;
    retarget->format.byte_rate = uint32_t(rate * block);
    retarget->format.block_align = uint16_t(block);
    retarget->format.bits = bits;
    retarget->bits = bits;
    retarget->recorded_rate = rate << 16;
    retarget->data = std::move(data);
    // Bytes held divided by bytes per second: 88200 bytes of 16-bit stereo at 22050 Hz last 1
    // second.
    duration = float(double(retarget->data.size()) / (double(channels) * bits * 0.125 * rate));
}

void PexaSound::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    if (!has_data())
        return;
    PexaWaveFormat const& f = retarget->format;
    uint32_t const size = uint32_t(retarget->data.size());
    std::vector<uint8_t> image;
    // The header takes 44 bytes: 12 for RIFF, its size and WAVE, 24 for the format chunk and 8 for
    // the head of the data chunk.
    image.reserve(44 + size);
    put_tag(image, "RIFF");
    // The RIFF size leaves out the tag and the size field themselves, hence 44 - 8 = 36 plus the
    // samples.
    put32(image, size + 36);
    put_tag(image, "WAVE");
    put_tag(image, "fmt ");
    put32(image, 16);
    put16(image, f.format_tag);
    put16(image, f.channels);
    put32(image, f.sample_rate);
    put32(image, f.byte_rate);
    put16(image, f.block_align);
    put16(image, f.bits);
    put_tag(image, "data");
    put32(image, size);
    image.insert(image.end(), retarget->data.begin(), retarget->data.end());
    s.write(image.data(), image.size());
}

void PexaSound::read_class(PexaStreamOperators& s)
{
    purge();
    PexaDBObject::read_class(s);
    // What is left of the stream bounds every size read from it.
    long const left = s.bytes_left();
    if (left < 8)
        return;
    uint8_t head[8];
    s.read(head, 8);
    if (std::memcmp(head, "RIFF", 4) != 0)
        return;
    uint32_t const riff_size = le32(head + 4);
    // Checked before the buffer is allocated, so a damaged size can't ask for more memory than the
    // stream has bytes. At least 4 are needed for the WAVE tag compared below.
    if (riff_size < 4 || riff_size > uint64_t(left - 8))
        return;
    std::vector<uint8_t> body(riff_size);
    s.read(body.data(), riff_size);
    if (std::memcmp(body.data(), "WAVE", 4) != 0)
        return;
    PexaWaveFormat format;
    bool have_format = false;
    uint8_t const* samples = nullptr;
    uint32_t data_size = 0;
    std::size_t at = 4;
    // Format and data may come in either order, and the search ends once both are found. Other
    // chunks aren't skipped by their size: the loop passes over them four bytes at a time until it
    // meets one of the two tags.
    while (at + 4 <= body.size() && !(have_format && samples))
    {
        uint8_t const* word = &body[at];
        at += 4;
        if (std::memcmp(word, "fmt ", 4) == 0)
        {
            if (at + 4 + 16 > body.size())
                return;
            // Steps over the chunk's own size field; the 16 bytes after it are the record,
            // whatever that size says.
            uint8_t const* r = &body[at + 4];
            format.format_tag = le16(r);
            format.channels = le16(r + 2);
            format.sample_rate = le32(r + 4);
            format.byte_rate = le32(r + 8);
            format.block_align = le16(r + 12);
            format.bits = le16(r + 14);
            have_format = true;
            at += 4 + 16;
        }
        else if (std::memcmp(word, "data", 4) == 0)
        {
            if (at + 4 > body.size())
                return;
            data_size = le32(&body[at]);
            at += 4;
            // The check above guarantees that at is not beyond the end, so this subtraction can't
            // wrap round.
            if (data_size > body.size() - at)
                return;
            samples = &body[at];
            at += data_size;
        }
    }
    if (!have_format || !samples || !playable(format.channels, format.sample_rate, format.bits))
        return;
    set_samples(format.channels, format.sample_rate, format.bits, std::vector<uint8_t>(samples, samples + data_size));
    // set_samples has worked out its own tag, byte rate and block size. Putting back the record as
    // read makes write_class store those fields unchanged.
    retarget->format = format;
}
