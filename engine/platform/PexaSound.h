// A sampled sound of the object database (chunk type 'Wave'), stored as a PCM WAVE image and kept
// in memory as read: 8-bit unsigned or 16-bit signed samples, interleaved by channel.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaDBObject.h"
#include "PexaEngine.h"
#include "PexaRetarget.h"

// The 16-byte format record of a WAVE file.
struct PexaWaveFormat
{
    uint16_t format_tag = 1;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint32_t byte_rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
};

// The sound's samples and format (retarget id 5).
class PexaMacRtgSound : public PexaRetarget
{
public:
    PexaMacRtgSound() : PexaRetarget(5) {}

    // Frames held (samples per channel).
    long frame_count() const;
    // The sample of one channel of one frame, from -1 to 1; 0 outside the sound.
    float sample(long frame, int channel) const;

    PexaWaveFormat format;
    // The data chunk as stored: 8-bit unsigned, or 16-bit signed little-endian.
    std::vector<uint8_t> data;
    uint16_t bits = 0;
    // The format's rate as read, in 16.16 fixed point.
    uint32_t recorded_rate = 0;
};

class PexaSound : public PexaDBObject, public PexaEngineImpMaster
{
public:
    static constexpr unsigned long object_type = 0x57617665; // "Wave"

    PexaSound();
    PexaSound(PexaSound const&) = delete;
    PexaSound& operator=(PexaSound const&) = delete;
    // Writes itself back to its chunk when modified.
    ~PexaSound() override;

    // The database part, then the RIFF WAVE image. An image whose sizes run past the stream, or
    // whose format has no channels, rate or bits, or bits other than 8 and 16, reads as an empty
    // sound.
    void read_class(PexaStreamOperators& s) override;
    // The database part, then the RIFF WAVE image when the sound holds samples.
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override { return object_type; }
    // 124 plus the samples held.
    long get_approximate_size() override;

    // Drops the samples; duration 0.
    virtual void purge();
    virtual void init_retarget();

    // Replaces the samples (interleaved, as stored in a WAVE data chunk) and the format; a format
    // that cannot be played leaves the sound empty.
    void set_samples(uint16_t channels, uint32_t rate, uint16_t bits, std::vector<uint8_t> data);
    // Whether the sound holds samples.
    bool has_data() const;

    static PexaDBObject* db_builder();

    PexaMacRtgSound* retarget = nullptr;
    // Seconds of sound; 0 when empty.
    float duration = 0.0f;
};
