// Small helpers shared by the scene's stream readers and writers: checked counts,
// the stored form of object links, and the engine errors the readers throw.
#pragma once

#include <cstdint>

#include "PexaARGBColor.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"

// Four-character codes as 32-bit numbers.
constexpr uint32_t pexa_fourcc(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Error ids of the engine's error table used by the scene readers.
enum : int
{
    pxerr_BadFormat = 4,
    pxerr_UnregisteredChunkType = 33,
};

[[noreturn]] void pexa_throw_error(int id);


// A typed read of one value of the stored width of T.
template <typename T>
T pexa_read(PexaStreamOperators& s)
{
    T v{};
    s >> v;
    return v;
}

inline uint32_t pexa_read_u32(PexaStreamOperators& s) { return pexa_read<unsigned int>(s); }
inline int32_t pexa_read_i32(PexaStreamOperators& s) { return pexa_read<int>(s); }
inline uint16_t pexa_read_u16(PexaStreamOperators& s) { return pexa_read<unsigned short>(s); }
inline int16_t pexa_read_i16(PexaStreamOperators& s) { return pexa_read<short>(s); }
inline float pexa_read_float(PexaStreamOperators& s) { return pexa_read<float>(s); }
inline bool pexa_read_bool(PexaStreamOperators& s) { return pexa_read<bool>(s); }

// A stored object link. Without an object database every link is written as absent and
// a stored link (flag, then chunk type and id when set) reads back as no object.
void pexa_write_link(PexaStreamOperators& s, void const* target);
void pexa_read_link(PexaStreamOperators& s);

// A colour as stored in records: alpha first, then red, green, blue.
void pexa_write_color_argb(PexaStreamOperators& s, PexaFARGBColor const& c);
void pexa_read_color_argb(PexaStreamOperators& s, PexaFARGBColor& c);
