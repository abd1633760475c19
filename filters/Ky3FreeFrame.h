// The FreeFrame 1.0 video effect plug-in interface as this host uses it: the
// one entry point every plug-in library exports, the function codes, and the
// records that travel through it.
//
// The entry takes a function code, a mixed value and a pointer-sized
// instance, and answers a mixed value. A mixed value is a union of a 32-bit
// number and a pointer: numbers travel in the low 32 bits of a zeroed value
// and are read from the low 32 bits ("all bits set" is 0xFFFFFFFF there);
// float values travel as their bits. Record fields are 32 bits wide except
// pointers, which are pointer-sized.
#pragma once

#include <cstdint>
#include <cstring>

union Ky3FreeFrameMixed {
    uint32_t number;
    void* pointer;
};

using Ky3FreeFrameInstance = void*;

extern "C" {
typedef Ky3FreeFrameMixed (*Ky3FreeFramePlugMain)(uint32_t code, Ky3FreeFrameMixed value,
                                                  Ky3FreeFrameInstance instance);
}

// The exported name of the entry point.
inline constexpr const char* ky3_FreeFramePlugMainName = "plugMain";

enum Ky3FreeFrameCode : uint32_t {
    ky3_FFGetInfo = 0,
    ky3_FFInitialise = 1,
    ky3_FFDeInitialise = 2,
    ky3_FFProcessFrame = 3,
    ky3_FFGetNumParameters = 4,
    ky3_FFGetParameterName = 5,
    ky3_FFGetParameterDefault = 6,
    ky3_FFSetParameter = 8,
    ky3_FFGetPluginCaps = 10,
    ky3_FFInstantiate = 11,
    ky3_FFDeInstantiate = 12,
    ky3_FFProcessFrameCopy = 14,
    ky3_FFGetParameterType = 15,
};

// Capabilities asked with ky3_FFGetPluginCaps.
enum Ky3FreeFrameCapability : uint32_t {
    ky3_FFCap32BitVideo = 2,
    ky3_FFCapProcessFrameCopy = 3,
    ky3_FFCapMinimumInputFrames = 10,
};

inline constexpr uint32_t ky3_FFSuccess = 0;
inline constexpr uint32_t ky3_FFAllBits = 0xFFFFFFFFu;
inline constexpr uint32_t ky3_FFDepth32Bits = 2;
inline constexpr uint32_t ky3_FFOrientationTopFirst = 1;
inline constexpr uint32_t ky3_FFParameterTypeText = 100;
// Names and parameter default texts are read up to this many bytes.
inline constexpr int ky3_FFNameLength = 16;

struct Ky3FreeFramePlugInfo {
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint8_t uniqueId[4];
    uint8_t name[16];  // not necessarily terminated
    uint32_t pluginType;  // 0 effect, 1 source
};

struct Ky3FreeFrameVideoInfo {
    uint32_t frameWidth;
    uint32_t frameHeight;
    uint32_t bitDepth;
    uint32_t orientation;
};

struct Ky3FreeFrameSetParameter {
    uint32_t index;
    Ky3FreeFrameMixed value;  // float bits, or a pointer to a terminated text
};

struct Ky3FreeFrameProcessCopy {
    uint32_t numInputFrames;
    void** inputFrames;
    void* outputFrame;
};

// A zeroed mixed value carrying a number in its low 32 bits.
inline Ky3FreeFrameMixed ky3_FFNumber(uint32_t number)
{
    Ky3FreeFrameMixed value;
    value.pointer = nullptr;
    value.number = number;
    return value;
}

inline Ky3FreeFrameMixed ky3_FFPointer(void* pointer)
{
    Ky3FreeFrameMixed value;
    value.pointer = pointer;
    return value;
}

inline Ky3FreeFrameMixed ky3_FFFloat(float number)
{
    uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    return ky3_FFNumber(bits);
}

inline float ky3_FFToFloat(Ky3FreeFrameMixed value)
{
    float number;
    std::memcpy(&number, &value.number, sizeof number);
    return number;
}
