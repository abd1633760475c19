// Run-length packing of 8-, 16- and 32-bit units. A packed stream is a sequence of packets: a
// control unit of the data width, read as a signed number (for 32-bit units its low 16 bits),
// then data units: 0 to 127 means c + 1 literal units follow, -1 to -127 means the next unit is
// repeated 1 - c times, -128 is no packet.
#pragma once

enum pxt_RLEPackMode : int
{
    pxt_RLEPack8 = 0,
    pxt_RLEPack16 = 1,
    pxt_RLEPack32 = 2,
};

class PexaRLEPacker
{
public:
    // Worst-case packed size in bytes of n bytes; 0 for an unknown mode.
    static long rle_max_pack_size(long n, pxt_RLEPackMode mode);
    // Packs n source bytes (n / unit size units), advancing both pointers past what was read and
    // written; returns the bytes written (0 for an unknown mode or no whole unit). The destination
    // must hold rle_max_pack_size(n) bytes.
    static long rle_pack(char** src, char** dst, long n, pxt_RLEPackMode mode);
    // Unpacks from src_bytes of packed data until dst_bytes are filled, advancing both pointers;
    // 1 when the destination was filled exactly, 0 when the source ran out or a run would pass the
    // destination's end (nothing is written past it) or for an unknown mode.
    static int rle_unpack(char** src, char** dst, long src_bytes, long dst_bytes, pxt_RLEPackMode mode);
};
