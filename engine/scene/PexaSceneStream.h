// Small helpers shared by the scene's stream readers and writers: typed reads, colours
// and the engine errors the readers throw.
#pragma once

#include <cstdint>

#include "PexaARGBColor.h"
#include "PexaDBObject.h"
#include "PexaError.h"
#include "PexaFormattedStream.h"
#include "PexaStreamOperators.h"

// Error ids of the engine's error table used by the scene readers (with those of the
// object database, PexaFormattedStream.h).
enum : int
{
    pxerr_BadFormat = 4,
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

// A colour as stored in records: alpha first, then red, green, blue.
void pexa_write_color_argb(PexaStreamOperators& s, PexaFARGBColor const& c);
void pexa_read_color_argb(PexaStreamOperators& s, PexaFARGBColor& c);
