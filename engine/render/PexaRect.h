// Integer rectangles of the canvas and the blitters: right and bottom are exclusive, y grows downwards.
#pragma once

#include <algorithm>
#include <cstdint>

struct PexaRect
{
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool empty() const { return right <= left || bottom <= top; }
    // In 64 bits: a rectangle spanning the whole 32-bit range is still measured exactly.
    int64_t width() const { return int64_t(right) - left; }
    int64_t height() const { return int64_t(bottom) - top; }
};

// A coordinate held to the 32-bit range of a rectangle.
inline int32_t pexa_clamp_coord(long v)
{
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// Float rectangle of panel frames and script rectangles: left, top, right, bottom in that order.
struct PexaFloatRect
{
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

struct PexaShortRect
{
    int16_t left = 0;
    int16_t top = 0;
    int16_t right = 0;
    int16_t bottom = 0;
};
