/*
 * Computes the checksum one byte per table lookup; crc goes through update_crc, which makes sure
 * the table exists.
 */
#include "PexaCRC.h"

#include <mutex>

namespace {

uint32_t crc_table[256];
std::once_flag crc_table_built;

void fill_table()
{
    for (uint32_t n = 0; n < 256; ++n) {
        // Each entry is one byte value pushed through eight bit steps: 128 shifts down to 1 in
        // seven, and the eighth yields 0xEDB88320.
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

} // namespace

void PexaCRC::make_crc_table()
{
    std::call_once(crc_table_built, fill_table);
}

uint32_t PexaCRC::update_crc(uint32_t crc, unsigned char const* data, int length)
{
    make_crc_table();
    if (!data)
        return crc;
    for (int i = 0; i < length; ++i)
        crc = crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t PexaCRC::crc(unsigned char const* data, int length)
{
    return update_crc(0xFFFFFFFFu, data, length) ^ 0xFFFFFFFFu;
}
