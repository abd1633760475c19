// Helpers shared by the container and database tests: the bytes of a memory stream, and a
// container whose tables the tests may look into.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "PexaFormattedStream.h"
#include "PexaMemStream.h"

using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(PexaMemStream& s)
{
    Bytes out(s.getsize());
    if (!out.empty())
    {
        std::memcpy(out.data(), s.lock(), out.size());
        s.unlock();
    }
    return out;
}

inline void set_bytes(PexaMemStream& s, Bytes const& bytes)
{
    s.setsize(bytes.size());
    if (!bytes.empty())
    {
        std::memcpy(s.lock(), bytes.data(), bytes.size());
        s.unlock();
    }
    s.setposition(0, 0);
}

inline Bytes text_bytes(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}

// Deterministic bytes that deflate cannot shrink.
inline Bytes noise(size_t n, uint32_t seed = 1)
{
    Bytes out(n);
    for (auto& b : out)
    {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return out;
}

class TestContainer : public PexaFormattedStream
{
public:
    using PexaFormattedStream::PexaFormattedStream;
    using PexaFormattedStream::flat_list;
    using PexaFormattedStream::free_blocks;
    using PexaFormattedStream::header_dirty;

    // Writes the bytes as the whole contents of a chunk and closes it.
    void put(unsigned long type, long id, Bytes const& bytes)
    {
        open_chunk(type, id);
        setposition(0, 0);
        setsize(0);
        write(bytes.data(), bytes.size());
        close_chunk();
    }
    Bytes get(unsigned long type, long id)
    {
        open_chunk(type, id);
        Bytes out(getsize());
        setposition(0, 0);
        read(out.data(), out.size());
        close_chunk();
        return out;
    }
    uint32_t offset_of(unsigned long type, long id) { return get_chunk(type, id)->offset; }
};
