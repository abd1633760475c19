// Samples of sine tones in the stored form of a WAVE data chunk, for the sound tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

// Interleaved frames of a sine of `frequency` Hz and `amplitude` (of 1) in every channel:
// 8-bit unsigned or 16-bit signed little-endian samples.
inline std::vector<uint8_t> wave_sine(uint16_t channels, uint32_t rate, uint16_t bits, double frequency, long frames,
                                      double amplitude = 0.5)
{
    std::vector<uint8_t> data;
    for (long f = 0; f < frames; ++f)
    {
        double const v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(f) / rate);
        for (uint16_t c = 0; c < channels; ++c)
        {
            if (bits == 8)
                data.push_back(uint8_t(std::lround(128.0 + 127.0 * v)));
            else
            {
                auto const s = int16_t(std::lround(32767.0 * v));
                data.push_back(uint8_t(s & 0xFF));
                data.push_back(uint8_t((s >> 8) & 0xFF));
            }
        }
    }
    return data;
}
