// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320, initial value and final inversion).
#pragma once

#include <cstdint>

class PexaCRC
{
public:
    // The CRC of length bytes; a length below 1 gives the CRC of no bytes (0).
    static uint32_t crc(unsigned char const* data, int length);
};
