/*
 * Packs and unpacks runs of equal units, with one template each way and the width picked from the
 * mode. The packer collects units in `pending` until it sees a run worth a packet or more literals
 * than one packet holds, then writes a packet and starts afresh. The unpacker is driven by the
 * destination: it takes packets until that is full, so any source left over stays unread. Units
 * are copied with memcpy, so the buffers need no alignment, and they keep the machine's byte
 * order.
 */
#include "PexaRLEPacker.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

// The working state of one packing: pending literal units and the position in both buffers.
template <class Unit>
class PexaRLEPackTemplate
{
public:
    PexaRLEPackTemplate(char* src, char* dst) : src(src), dst(dst) {}

    long pack(long units)
    {
        if (units < 1)
            return 0;
        pending[0] = take();
        count = 1;
        sequence_start = 0;
        in_run = false;
        for (long i = 1; i < units; ++i) {
            Unit const u = take();
            if (in_run) {
                // The limit of 128 keeps the control at -127 or above, clear of -128, which is no
                // packet.
                if (u == run_unit && run_length < 128) {
                    ++run_length;
                    continue;
                }
                emit_run();
                restart(u);
                continue;
            }
            pending[count++] = u;
            // One unit more than a literal packet can hold: 128 go out and the newest starts the
            // next packet.
            if (count == 129) {
                emit_literal(128);
                restart(u);
            } else if (u != pending[count - 2]) {
                // `sequence_start` marks where the equal units at the end of `pending` begin; a
                // differing unit moves it to itself.
                sequence_start = count - 1;
            } else if (sequence_start == 0) {
                // Only equal units are pending, so a run starts at once, from two units on, with
                // no literal before it.
                start_run(u, count);
            } else if (count - sequence_start == 6) {
                // After literals a run must reach six units to be split off: 1 2 2 2 2 2 2 gives
                // the literal packet 0 1 and then a run, which is written as -5 2 if it grows no
                // further.
                emit_literal(sequence_start);
                start_run(u, 6);
            }
        }
        if (in_run)
            emit_run();
        else
            emit_literal(count);
        return written;
    }

    char* src;
    char* dst;
    long written = 0;

private:
    Unit take()
    {
        Unit u;
        std::memcpy(&u, src, sizeof(Unit));
        src += sizeof(Unit);
        return u;
    }
    void put(Unit u)
    {
        std::memcpy(dst, &u, sizeof(Unit));
        dst += sizeof(Unit);
        written += static_cast<long>(sizeof(Unit));
    }
    void put_control(long c) { put(static_cast<Unit>(static_cast<std::make_signed_t<Unit>>(c))); }
    void emit_literal(long n)
    {
        if (n <= 0)
            return;
        put_control(n - 1);
        for (long i = 0; i < n; ++i)
            put(pending[i]);
    }
    void emit_run()
    {
        put_control(1 - run_length);
        put(run_unit);
    }
    void start_run(Unit u, long length)
    {
        in_run = true;
        run_unit = u;
        run_length = length;
    }
    void restart(Unit u)
    {
        pending[0] = u;
        count = 1;
        sequence_start = 0;
        in_run = false;
    }

    Unit pending[129];
    long count = 0;
    long sequence_start = 0;
    bool in_run = false;
    Unit run_unit = 0;
    long run_length = 0;
};

template <class Unit>
long control_value(Unit u)
{
    if constexpr (sizeof(Unit) == 4)
        return static_cast<int16_t>(static_cast<uint16_t>(u & 0xFFFFu));
    else
        return static_cast<std::make_signed_t<Unit>>(u);
}

template <class Unit>
int unpack(char*& src, char*& dst, long src_bytes, long dst_bytes)
{
    constexpr long size = static_cast<long>(sizeof(Unit));
    // Bytes beyond the last whole unit are ignored on both sides.
    long s = src_bytes / size, d = dst_bytes / size;
    auto take = [&src] {
        Unit u;
        std::memcpy(&u, src, sizeof(Unit));
        src += sizeof(Unit);
        return u;
    };
    auto put = [&dst](Unit u) {
        std::memcpy(dst, &u, sizeof(Unit));
        dst += sizeof(Unit);
    };
    while (d >= 1) {
        if (s < 1)
            return 0;
        --s;
        long const c = control_value(take());
        if (c == -128)
            continue;
        if (c < 0) {
            long const repeat = 1 - c;
            // Checked before writing, so a failure leaves the earlier packets in place and both
            // pointers where they stopped, the source just after this control unit.
            if (s < 1 || repeat > d)
                return 0;
            --s;
            Unit const u = take();
            for (long i = 0; i < repeat; ++i)
                put(u);
            d -= repeat;
        } else {
            long const n = c + 1;
            if (n > s || n > d)
                return 0;
            for (long i = 0; i < n; ++i)
                put(take());
            s -= n;
            d -= n;
        }
    }
    return 1;
}

long unit_size(pxt_RLEPackMode mode)
{
    switch (mode) {
    case pxt_RLEPack8:
        return 1;
    case pxt_RLEPack16:
        return 2;
    case pxt_RLEPack32:
        return 4;
    }
    return 0;
}

} // namespace

long PexaRLEPacker::rle_max_pack_size(long n, pxt_RLEPackMode mode)
{
    long const size = unit_size(mode);
    if (size == 0 || n <= 0)
        return 0;
    // Allows one control unit per 128 bytes begun: 300 bytes of 8-bit units give 303. Wider units
    // need no more packets than this counts, so the result is an upper bound for them too.
    return n + (n + 127) / 128 * size;
}

long PexaRLEPacker::rle_pack(char** src, char** dst, long n, pxt_RLEPackMode mode)
{
    long const size = unit_size(mode);
    if (size == 0 || !src || !dst || n < size)
        return 0;
    auto run = [&](auto packer) {
        long const w = packer.pack(n / size);
        *src = packer.src;
        *dst = packer.dst;
        return w;
    };
    switch (mode) {
    case pxt_RLEPack8:
        return run(PexaRLEPackTemplate<uint8_t>(*src, *dst));
    case pxt_RLEPack16:
        return run(PexaRLEPackTemplate<uint16_t>(*src, *dst));
    case pxt_RLEPack32:
        return run(PexaRLEPackTemplate<uint32_t>(*src, *dst));
    }
    return 0;
}

int PexaRLEPacker::rle_unpack(char** src, char** dst, long src_bytes, long dst_bytes, pxt_RLEPackMode mode)
{
    if (!src || !dst)
        return 0;
    switch (mode) {
    case pxt_RLEPack8:
        return unpack<uint8_t>(*src, *dst, src_bytes, dst_bytes);
    case pxt_RLEPack16:
        return unpack<uint16_t>(*src, *dst, src_bytes, dst_bytes);
    case pxt_RLEPack32:
        return unpack<uint32_t>(*src, *dst, src_bytes, dst_bytes);
    }
    return 0;
}
