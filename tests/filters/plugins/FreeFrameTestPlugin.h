// What the FreeFrame test plug-ins record: every call of their entry point,
// read by the tests through dlsym on the plug-in's own handle.
#pragma once

#include <cstddef>
#include <cstdint>

struct FreeFrameTestCall {
    uint32_t code;
    uint64_t value;  // the mixed value's bits
    void* instance;
    // Set-parameter calls: the index and the value sent.
    int32_t paramIndex;
    float number;
    char text[32];
    // Instantiations: the frame size asked for.
    uint32_t width;
    uint32_t height;
};

extern "C" {
// The calls so far (the pointer stays valid until the next call of the
// plug-in); answers their number.
typedef size_t (*FreeFrameTestCallsFunction)(const FreeFrameTestCall** calls);
// Forgets the calls so far.
typedef void (*FreeFrameTestClearFunction)();
// The next count instantiations fail, answering null (-1: all of them,
// answering all bits).
typedef void (*FreeFrameTestFailInstancesFunction)(int count);
}

inline constexpr const char* freeFrameTestCallsName = "freeFrameTestCalls";
inline constexpr const char* freeFrameTestClearName = "freeFrameTestClear";
inline constexpr const char* freeFrameTestFailInstancesName = "freeFrameTestFailInstances";

// The gain every test plug-in applies to red, green and blue (alpha stays):
// a gain g from 0 to 1 gives the factor f = g x 512 (truncated, clamped to
// 0..1024) and each channel c becomes min(255, (c x f) >> 8).
inline uint32_t freeFrameTestGain(uint32_t pixel, float gain)
{
    float scaled = gain * 512.0f;
    if (!(scaled > 0.0f))
        scaled = 0.0f;
    if (scaled > 1024.0f)
        scaled = 1024.0f;
    const uint32_t factor = static_cast<uint32_t>(scaled);
    uint32_t result = pixel & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t channel = ((pixel >> shift) & 0xFFu) * factor >> 8;
        if (channel > 255)
            channel = 255;
        result |= channel << shift;
    }
    return result;
}
