// The CRC-32 of PNG chunks (ISO 3309 / ITU-T V.42: reflected polynomial 0xEDB88320, initial
// value all ones, final complement), from a table of 256 values built once on first use.
#pragma once

#include <cstdint>

class PexaCRC
{
public:
    // Builds the table (once; later calls and concurrent first uses find it built).
    static void make_crc_table();
    // Continues the running value crc over length bytes (none when length is below 1) and
    // returns it, without the initial value or the final complement.
    static uint32_t update_crc(uint32_t crc, unsigned char const* data, int length);
    // The CRC of length bytes: update_crc from 0xFFFFFFFF, complemented. No bytes give 0.
    static uint32_t crc(unsigned char const* data, int length);
};
