#include "PexaCRC.h"

#include <zlib.h>

uint32_t PexaCRC::crc(unsigned char const* data, int length)
{
    uLong value = crc32(0L, Z_NULL, 0);
    if (data && length > 0)
        value = crc32(value, data, static_cast<uInt>(length));
    return static_cast<uint32_t>(value);
}
