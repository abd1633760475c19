/*
 * Keeps many typed, numbered chunks inside one source stream and makes the open chunk readable and
 * writable as a stream of its own. Loading checks the whole header before filling the tables. From
 * then on the per-type indexes find chunks, while flat_list (chunks by offset) and free_blocks
 * (gaps between them) decide where data goes. Plain chunks are accessed in place; compressed ones
 * go through a memory buffer that is packed back on close. Table changes reach the source when
 * save_header runs, from write_header or the destructor.
 */
#include "PexaFormattedStream.h"

#include <zlib.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PexaCompression.h"
#include "PexaError.h"
#include "PexaTimeCounter.h"

namespace
{

// The three versions differ in the chunk record: the first holds id, offset and size, the second
// adds a name, the third a compression level. All three load, but saving writes the third, so an
// older container is upgraded by its first save.
constexpr uint32_t kMagic1 = pexa_fourcc('0', 'P', 'F', 'S');
constexpr uint32_t kMagic2 = pexa_fourcc('0', 'P', 'F', '2');
constexpr uint32_t kMagic3 = pexa_fourcc('0', 'P', 'F', '3');
// The first 8 bytes are the magic and the offset of the header, 4 bytes each. No chunk or free
// block may start below this, which leaves offset 0 free to mean "no place in the file".
constexpr uint32_t kDataStart = 8;
// Pieces in which chunk data is moved, imported and exported.
constexpr uint32_t kMovePiece = 16384;
constexpr unsigned long kCopyPiece = 2048;
// deflate never packs more than 1032 bytes into one; a stored size beyond that is a lie.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr pxt_ErrorId kOutOfRange = 3;
constexpr pxt_ErrorId kInvalidParameter = 45;
constexpr pxt_ErrorId kCompressionError = 51;

[[noreturn]] void fail(pxt_ErrorId id)
{
    throw PexaError(id);
}

// Big-endian whatever the machine's byte order: 0x01020304 is stored as 01 02 03 04. get_u32 is
// the exact inverse.
void put_u32(unsigned char* out, uint32_t v)
{
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
}

uint32_t get_u32(unsigned char const* in)
{
    return (uint32_t(in[0]) << 24) | (uint32_t(in[1]) << 16) | (uint32_t(in[2]) << 8) | uint32_t(in[3]);
}

// Ids are stored in 32 bits while callers pass a long. Refusing here keeps a wide id from being
// cut down to the id of a different chunk.
int32_t to_chunk_id(long id)
{
    if (id < INT32_MIN || id > INT32_MAX)
        fail(kOutOfRange);
    return int32_t(id);
}

// Compares offsets alone, so the empty chunks, all at offset 0, count as equal; find_flatiterator
// has to tell them apart by address.
bool by_offset(PexaFSChunk const* a, PexaFSChunk const* b)
{
    return a->offset < b->offset;
}

// Reads the source's typed values big-endian whatever its flag says, for the span of a scope.
struct BigEndian
{
    explicit BigEndian(PexaStreamOperators& s) : stream(s), saved(s.swap_bytes) { s.swap_bytes = true; }
    // Runs on a throw as well, so a header rejected halfway through loading does not leave the
    // source with a changed byte order.
    ~BigEndian() { stream.swap_bytes = saved; }
    BigEndian(BigEndian const&) = delete;
    BigEndian& operator=(BigEndian const&) = delete;
    PexaStreamOperators& stream;
    bool saved;
};

} // namespace

// ---------------------------------------------------------------- buffered contents

void PexaFSBufferedChunk::write(const void* data, unsigned long count)
{
    PexaMemStream::write(data, count);
    // flush_buffer_chunk packs the contents again only when this is set; a chunk that was just
    // read closes without being rewritten.
    modified = true;
}

void PexaFSBufferedChunk::setsize(unsigned long size)
{
    PexaMemStream::setsize(size);
    modified = true;
}

// ---------------------------------------------------------------- life

PexaFormattedStream::PexaFormattedStream(PexaStream* from) : source(from)
{
    // Throws when the source holds something that is not a well-formed container; an empty source
    // becomes a new container instead.
    open_formatstream();
}

// Saves what is still pending. The source is flushed but not deleted, and it must still be alive
// here. Errors are printed and not passed on, because an exception leaving a destructor would end
// the program.
PexaFormattedStream::~PexaFormattedStream()
{
    try
    {
        // Comes before the header: closing may pack a buffer and so resize or move its chunk, and
        // the header has to list the final offsets.
        close_chunk();
        if (header_dirty)
        {
            // Chunks are moved down into gaps before the header is placed, so the header lands
            // behind the shortened data.
            compress();
            save_header();
        }
        source->flush_buffer();
    }
    catch (PexaError const& e)
    {
        std::fprintf(stderr, "Container: the header could not be saved (%s)\n", PexaError::errortype_to_string(e.id));
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "Container: the header could not be saved (%s)\n", e.what());
    }
    // Reached with a buffer still set when closing threw. A buffer that the chunk also holds in
    // buffered is left to the loop below, otherwise it would be deleted twice.
    if (buffer_chunk && (!current_chunk || current_chunk->buffered != buffer_chunk))
        delete buffer_chunk;
    for (auto& node : chunk_types)
        for (auto& chunk : node.get_chunk_list())
            delete chunk.buffered;
}

// Takes the version from the magic and loads the header. An empty source gets its 8 starting bytes
// here, with header offset 0.
void PexaFormattedStream::open_formatstream()
{
    BigEndian order(*source);
    unsigned long const size = source->getsize();
    if (size == 0)
    {
        unsigned char start[8];
        put_u32(start, kMagic3);
        put_u32(start + 4, 0);
        source->setposition(0, 0);
        source->write(start, sizeof start);
        file_version = 3;
        // Makes the destructor write a real header even if no chunk is ever created.
        header_dirty = true;
        return;
    }
    if (size < 4)
        fail(pxerr_NoFormattedStreamHeader);
    unsigned char magic[4];
    source->setposition(0, 0);
    source->read(magic, 4);
    switch (get_u32(magic))
    {
    case kMagic1:
        file_version = 1;
        break;
    case kMagic2:
        file_version = 2;
        break;
    case kMagic3:
        file_version = 3;
        break;
    default:
        fail(pxerr_NoFormattedStreamHeader);
    }
    load_header();
}

// ---------------------------------------------------------------- header

void PexaFormattedStream::goto_header()
{
    unsigned char field[4];
    source->setposition(4, 0);
    source->read(field, 4);
    source->setposition(long(get_u32(field)), 0);
}

// Works in two stages: everything is read into local records and checked, then the tables are
// built. A bad header therefore throws with the tables empty, never half filled.
void PexaFormattedStream::load_header()
{
    BigEndian order(*source);
    chunk_types.clear();
    type_nodes.clear();
    flat_list.clear();
    free_blocks.clear();
    current_chunk = nullptr;

    uint64_t const file_size = source->getsize();
    if (file_size < kDataStart)
        fail(pxerr_BadFormattedStream);
    unsigned char field[4];
    source->setposition(4, 0);
    source->read(field, 4);
    uint64_t const header_offset = get_u32(field);
    if (header_offset == 0)
    {
        // A container whose header was never saved holds nothing, and nothing else may follow.
        if (file_size > kDataStart)
            fail(pxerr_BadFormattedStream);
        header_dirty = false;
        return;
    }
    // The header must start behind the 8 starting bytes and have at least one byte in the file.
    if (header_offset < kDataStart || header_offset >= file_size)
        fail(pxerr_BadFormattedStream);
    goto_header();

    struct Record
    {
        uint32_t type;
        int32_t id;
        uint32_t offset;
        uint32_t size;
        std::string name;
        uint16_t level;
    };
    std::vector<Record> records;
    std::vector<PexaFSBlock> blocks;
    // The smallest chunk record: id, offset and size; a name adds at least one byte, a level two.
    unsigned long const record_size = file_version == 1 ? 12 : file_version == 2 ? 13 : 15;
    try
    {
        uint32_t types = 0;
        *source >> types;
        // A type entry takes at least 8 bytes, its type and its chunk count. Checking the count
        // against that comes before the reserve, so a wild number does not turn into a huge
        // allocation.
        source->check_count(types, 8);
        std::vector<uint32_t> seen_types;
        seen_types.reserve(types);
        for (uint32_t t = 0; t < types; t++)
        {
            uint32_t type = 0;
            uint32_t count = 0;
            *source >> type >> count;
            source->check_count(count, record_size);
            seen_types.push_back(type);
            records.reserve(records.size() + count);
            for (uint32_t c = 0; c < count; c++)
            {
                Record r{type, 0, 0, 0, std::string(), 0};
                *source >> r.id >> r.offset >> r.size;
                if (file_version >= 2)
                    *source >> r.name;
                if (file_version >= 3)
                    *source >> r.level;
                records.push_back(std::move(r));
            }
        }
        // A type listed twice, or two chunks of one type and id, would be ambiguous.
        std::sort(seen_types.begin(), seen_types.end());
        if (std::adjacent_find(seen_types.begin(), seen_types.end()) != seen_types.end())
            fail(pxerr_BadFormattedStream);
        std::vector<std::pair<uint32_t, int32_t>> keys;
        keys.reserve(records.size());
        for (Record const& r : records)
            keys.emplace_back(r.type, r.id);
        std::sort(keys.begin(), keys.end());
        if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
            fail(pxerr_BadFormattedStream);
        uint32_t count = 0;
        *source >> count;
        source->check_count(count, 8);
        blocks.reserve(count);
        for (uint32_t f = 0; f < count; f++)
        {
            PexaFSBlock b;
            *source >> b.offset >> b.size;
            // Empty blocks are dropped: they describe no space and would only share an offset with
            // a real block.
            if (b.size != 0)
                blocks.push_back(b);
        }
    }
    catch (PexaError const& e)
    {
        // A header cut short is a bad container, not a bad record.
        if (e.id == 4)
            fail(pxerr_BadFormattedStream);
        throw;
    }
    // The source now stands just behind the last free block, which gives the end of the header
    // without a stored length.
    uint64_t header_end = uint64_t(source->getposition());

    // Every span of data must lie inside the file and apart from every other.
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    // Checks each record and collects the half-open range of bytes it claims. The sum is made in
    // 64 bits, since offset plus size can pass the 32-bit range.
    for (Record& r : records)
    {
        if (r.level > 9)
            fail(pxerr_BadFormattedStream);
        if (r.size == 0)
        {
            // An empty chunk owns no bytes, so its stored offset is ignored. Offset 0 sorts it to
            // the front of flat_list, where last_chunk expects the empty chunks to be.
            r.offset = 0;
            continue;
        }
        if (r.offset < kDataStart || uint64_t(r.offset) + r.size > file_size)
            fail(pxerr_BadFormattedStream);
        if (r.type == header_type && r.id == header_id)
        {
            // The header's own record describes the bytes just read (or a larger chunk holding them).
            if (r.offset != header_offset || r.offset + uint64_t(r.size) < header_end)
                fail(pxerr_BadFormattedStream);
            // The header's range is added once after the loop, with this end; adding it here too
            // would make the header overlap itself.
            header_end = uint64_t(r.offset) + r.size;
            continue;
        }
        spans.emplace_back(r.offset, uint64_t(r.offset) + r.size);
    }
    spans.emplace_back(header_offset, header_end);
    for (PexaFSBlock const& b : blocks)
    {
        if (b.offset < kDataStart || uint64_t(b.offset) + b.size > file_size)
            fail(pxerr_BadFormattedStream);
        spans.emplace_back(b.offset, uint64_t(b.offset) + b.size);
    }
    // Once sorted by start, comparing neighbours is enough. Ranges 8-20 and 20-30 pass because the
    // end is exclusive; 8-20 and 16-30 fail because 16 is below 20.
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); i++)
        if (spans[i].first < spans[i - 1].second)
            fail(pxerr_BadFormattedStream);

    // The header holds: build the tables.
    for (Record& r : records)
    {
        PexaFSChunkTypeNode* node = create_chunktype(r.type);
        PexaFSChunk& chunk = node->get_chunk_list().emplace_back();
        chunk.id = r.id;
        chunk.offset = r.offset;
        chunk.size = r.size;
        chunk.compression = r.level;
        node->get_id_indexes()[chunk.id] = &chunk;
        if (!r.name.empty())
        {
            chunk.name = std::move(r.name);
            // Names need not be unique. When two chunks of a type share one, the index points to
            // the one loaded last.
            node->get_name_indexes()[chunk.name] = &chunk;
        }
    }
    // flat_list and free_blocks must both be in order before the header chunk is purged, because
    // remove_chunk searches the one and may insert into the other.
    rebuild_flat_list();
    std::sort(blocks.begin(), blocks.end(),
              [](PexaFSBlock const& a, PexaFSBlock const& b) { return a.offset < b.offset; });
    free_blocks = std::move(blocks);
    // The header is not kept as a chunk while the container is in use. Its bytes become free
    // space, or simply lie behind the data, and the next save creates a new header chunk.
    purge_loaded_header();
    // Still needed when the header had no record of its own: the purge then did nothing, and
    // blocks behind the last chunk would remain.
    drop_trailing_free_blocks();
    header_dirty = false;
}

// Does not set header_dirty, since dropping this record is no change to the contents. The type
// node disappears too if the header was its only chunk, so pointers to it must not be kept.
void PexaFormattedStream::purge_loaded_header()
{
    PexaFSChunkTypeNode* node = get_chunk_type_node(header_type);
    if (PexaFSChunk* chunk = node ? get_chunk(node, header_id) : nullptr)
        remove_chunk(node, chunk, false);
}

// Writes the number of types, then for each type its chunks with names and levels, then the free
// blocks. The order has to match what load_header reads for version 3.
void PexaFormattedStream::save_header_data(PexaStreamOperators& out, uint32_t header_offset)
{
    (void)header_offset;
    out << (unsigned int)chunk_types.size();
    for (PexaFSChunkTypeNode& node : chunk_types)
    {
        out << (unsigned int)node.type << (unsigned int)node.get_chunk_list().size();
        for (PexaFSChunk& chunk : node.get_chunk_list())
        {
            out << int(chunk.id) << (unsigned int)chunk.offset << (unsigned int)chunk.size << chunk.name
                << (unsigned short)chunk.compression;
        }
    }
    out << (unsigned int)free_blocks.size();
    for (PexaFSBlock const& b : free_blocks)
        out << (unsigned int)b.offset << (unsigned int)b.size;
}

// Places the header behind the last chunk, writes it, cuts the source off after it and then points
// the start of the file to it. The header chunk stays in the tables afterwards; write_header
// purges it again.
void PexaFormattedStream::save_header()
{
    close_chunk();
    // A header chunk left from an earlier save would otherwise be listed twice and keep its old
    // space occupied.
    purge_loaded_header();
    PexaFSChunkTypeNode* node = create_chunktype(header_type);
    PexaFSChunk* header = create_chunk(node, header_id);
    // The new chunk is still empty and so does not count as data; this is the end of the real
    // chunks, or 8 when there are none.
    uint32_t const header_offset = end_of_data();
    header->offset = header_offset;

    // The header lists itself, so its own size is known only once it is written: every record
    // has a fixed width for the header chunk (no name, level 0), so write, measure and rewrite.
    PexaMemStream data;
    save_header_data(data, header_offset);
    header->size = uint32_t(data.getsize());
    data.setposition(0, 0);
    data.setsize(0);
    save_header_data(data, header_offset);
    uint64_t const header_end = uint64_t(header_offset) + data.getsize();
    // The second pass must come out as long as the first, or the size recorded in the header would
    // be wrong. Its end must also fit the 32-bit offsets.
    if (data.getsize() != header->size || header_end > UINT32_MAX)
    {
        // Takes the half-made header out again. header_dirty stays set from create_chunk, so the
        // container still counts as unsaved.
        remove_chunk(node, header, false);
        fail(pxerr_FormattedStreamWrite);
    }
    // The header chunk was created at the front as an empty chunk but now has the highest offset;
    // sorting moves it to the back, as flat_list requires.
    std::stable_sort(flat_list.begin(), flat_list.end(), by_offset);

    std::vector<unsigned char> bytes(header->size);
    data.setposition(0, 0);
    data.read(bytes.data(), bytes.size());
    source->setposition(long(header_offset), 0);
    source->write(bytes.data(), bytes.size());
    // Cuts off whatever lay behind the new end, such as a longer earlier header or data of deleted
    // chunks.
    source->setsize(header_end);

    unsigned char start[8];
    // Written after the header itself, so the start of the file is not pointed to a header that
    // has yet to be written.
    put_u32(start, kMagic3);
    put_u32(start + 4, header_offset);
    source->setposition(0, 0);
    source->write(start, sizeof start);
    file_version = 3;
    header_dirty = false;
}

// Saves in the middle of use. The open chunk is closed and stays closed, and the header chunk is
// purged afterwards so that new data can use its place.
void PexaFormattedStream::write_header()
{
    close_chunk();
    source->flush_buffer();
    save_header();
    purge_loaded_header();
    source->flush_buffer();
}

// ---------------------------------------------------------------- tables

PexaFSChunkTypeNode* PexaFormattedStream::get_chunk_type_node(unsigned long type)
{
    auto it = type_nodes.find(uint32_t(type));
    return it == type_nodes.end() ? nullptr : it->second;
}

// Returns the existing node or adds one. Pointers to nodes and chunks are kept in the indexes and
// in flat_list, so chunk_types and the chunk lists must be containers that do not move their
// elements when they grow.
PexaFSChunkTypeNode* PexaFormattedStream::create_chunktype(unsigned long type)
{
    if (PexaFSChunkTypeNode* node = get_chunk_type_node(type))
        return node;
    PexaFSChunkTypeNode* node = &chunk_types.emplace_back(uint32_t(type));
    type_nodes[node->type] = node;
    return node;
}

void PexaFormattedStream::delete_chunktype(PexaFSChunkTypeNode* node)
{
    while (!node->get_chunk_list().empty())
        remove_chunk(node, &node->get_chunk_list().front(), true);
}

// Gives null for a null node and for an id outside 32 bits, so callers can pass on the result of a
// failed type lookup unchecked.
PexaFSChunk* PexaFormattedStream::get_chunk(PexaFSChunkTypeNode* node, long id)
{
    if (!node || id < INT32_MIN || id > INT32_MAX)
        return nullptr;
    auto& ids = node->get_id_indexes();
    auto it = ids.find(int32_t(id));
    return it == ids.end() ? nullptr : it->second;
}

// An empty name means "unnamed" and finds nothing, even if the type has unnamed chunks.
PexaFSChunk* PexaFormattedStream::get_chunk(PexaFSChunkTypeNode* node, std::string name)
{
    if (!node || name.empty())
        return nullptr;
    auto& names = node->get_name_indexes();
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
}

PexaFSChunk* PexaFormattedStream::get_chunk(unsigned long type, long id)
{
    return get_chunk(get_chunk_type_node(type), id);
}

PexaFSChunk* PexaFormattedStream::get_chunk(unsigned long type, std::string const& name)
{
    return get_chunk(get_chunk_type_node(type), name);
}

// The caller must have checked that the id is unused, because an existing entry in the index would
// be replaced. The chunk gets no space yet; resize_chunk finds a place when it first receives
// data.
PexaFSChunk* PexaFormattedStream::create_chunk(PexaFSChunkTypeNode* node, long id)
{
    PexaFSChunk& chunk = node->get_chunk_list().emplace_back();
    chunk.id = to_chunk_id(id);
    node->get_id_indexes()[chunk.id] = &chunk;
    // An empty chunk belongs at the front, with the others at offset 0.
    flat_list.insert(flat_list.begin(), &chunk);
    header_dirty = true;
    return &chunk;
}

// Takes the chunk out of flat_list and both indexes, destroys it and frees its bytes. With its
// last chunk the type node goes as well, so neither pointer may be used afterwards unless the type
// is known to have other chunks.
void PexaFormattedStream::remove_chunk(PexaFSChunkTypeNode* node, PexaFSChunk* chunk, bool dirty)
{
    // Copied first, because the space is freed after the chunk has been destroyed.
    uint32_t const offset = chunk->offset;
    uint32_t const size = chunk->size;
    auto flat = find_flatiterator(chunk);
    if (flat != flat_list.end())
        flat_list.erase(flat);
    remove_chkname_FMNames(node, chunk);
    node->get_id_indexes().erase(chunk->id);
    auto& chunks = node->get_chunk_list();
    for (auto it = chunks.begin(); it != chunks.end(); ++it)
        if (&*it == chunk)
        {
            chunks.erase(it);
            break;
        }
    // Comes after the removal from flat_list, since the new last chunk decides whether these bytes
    // are a gap or just lie behind the data.
    create_free_block(offset, size);
    // Removing the last chunk exposes the gap before it. With chunks at 8 (10 bytes) and 50 and a
    // free block at 18, removing the second drops that block, and new data is appended at 18.
    drop_trailing_free_blocks();
    if (chunks.empty())
    {
        type_nodes.erase(node->type);
        for (auto it = chunk_types.begin(); it != chunk_types.end(); ++it)
            if (&*it == node)
            {
                chunk_types.erase(it);
                break;
            }
    }
    if (dirty)
        header_dirty = true;
}

long PexaFormattedStream::get_unique_chunkid(unsigned long type)
{
    return get_unique_chunkid(type, 0);
}

// Gives the lowest unused id from start upwards, or -1 when none is left in 32 bits. The ids are
// sorted, so the walk ends at the first gap: with 0, 1 and 3 in use, start 0 gives 2 and start 3
// gives 4.
long PexaFormattedStream::get_unique_chunkid(unsigned long type, long start)
{
    if (start < INT32_MIN || start > INT32_MAX)
        return -1;
    PexaFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node)
        return start;
    auto& ids = node->get_id_indexes();
    long candidate = start;
    for (auto it = ids.lower_bound(int32_t(start)); it != ids.end() && it->first == candidate; ++it)
        candidate++;
    return candidate > INT32_MAX ? -1 : candidate;
}

// If another chunk of the type already has the name, the index moves to this one; the other keeps
// its name but is no longer found by it.
void PexaFormattedStream::update_chkname_FMNames(PexaFSChunkTypeNode* node, PexaFSChunk* chunk, std::string name)
{
    // Must run before the name is replaced, because the old name is the key of the entry to
    // remove.
    remove_chkname_FMNames(node, chunk);
    chunk->name = std::move(name);
    if (!chunk->name.empty())
        node->get_name_indexes()[chunk->name] = chunk;
    header_dirty = true;
}

void PexaFormattedStream::remove_chkname_FMNames(PexaFSChunkTypeNode* node, PexaFSChunk* chunk)
{
    auto& names = node->get_name_indexes();
    auto it = names.find(chunk->name);
    // The entry may belong to another chunk of the same name, or be absent for an unnamed chunk;
    // then there is nothing to take away.
    if (it == names.end() || it->second != chunk)
        return;
    names.erase(it);
    // Hands the name to the first other chunk that bears it, so that chunk can be found by name
    // again.
    for (PexaFSChunk& other : node->get_chunk_list())
        if (&other != chunk && other.name == chunk->name)
        {
            names[other.name] = &other;
            break;
        }
}

void PexaFormattedStream::set_chunk_name(unsigned long type, long id, std::string const& name)
{
    PexaFSChunkTypeNode* node = get_chunk_type_node(type);
    if (PexaFSChunk* chunk = get_chunk(node, id))
        update_chkname_FMNames(node, chunk, name);
}

// The result is the same empty string for an unnamed chunk and for one that does not exist.
std::string PexaFormattedStream::get_chunk_name(unsigned long type, long id)
{
    PexaFSChunk* chunk = get_chunk(type, id);
    return chunk ? chunk->name : std::string();
}

void PexaFormattedStream::rebuild_flat_list()
{
    flat_list.clear();
    for (PexaFSChunkTypeNode& node : chunk_types)
        for (PexaFSChunk& chunk : node.get_chunk_list())
            flat_list.push_back(&chunk);
    std::stable_sort(flat_list.begin(), flat_list.end(), by_offset);
}

// Finds by the offset the chunk has now, so callers that move a chunk must look it up and erase it
// before they change its offset.
std::vector<PexaFSChunk*>::iterator PexaFormattedStream::find_flatiterator(PexaFSChunk* chunk)
{
    // Offsets of chunks with data are unique; only the empty chunks at 0 share one.
    auto it = std::lower_bound(flat_list.begin(), flat_list.end(), chunk, by_offset);
    for (; it != flat_list.end() && (*it)->offset == chunk->offset; ++it)
        if (*it == chunk)
            return it;
    // The binary search relies on sorted order, which save_header breaks for a while by giving the
    // header an offset while it still stands at the front. This full search covers that case.
    return std::find(flat_list.begin(), flat_list.end(), chunk);
}

// ---------------------------------------------------------------- free space

PexaFSChunk* PexaFormattedStream::last_chunk() const
{
    if (flat_list.empty() || flat_list.back()->size == 0)
        return nullptr;
    return flat_list.back();
}

uint32_t PexaFormattedStream::end_of_data() const
{
    PexaFSChunk const* last = last_chunk();
    return last ? last->offset + last->size : kDataStart;
}

// Keeps the rule that free blocks lie before the last chunk. Space behind it is not tracked,
// because appending starts at end_of_data anyway.
void PexaFormattedStream::drop_trailing_free_blocks()
{
    PexaFSChunk const* last = last_chunk();
    if (!last)
    {
        free_blocks.clear();
        return;
    }
    while (!free_blocks.empty() && free_blocks.back().offset >= last->offset)
        free_blocks.pop_back();
}

// Records a gap and joins it to its neighbours. Bytes at or behind the last chunk are ignored, as
// are empty ranges. That early return also skips the trimming in union_free_block, which is why
// some callers trim again themselves.
void PexaFormattedStream::create_free_block(unsigned long offset, unsigned long size)
{
    PexaFSChunk const* last = last_chunk();
    if (size == 0 || offset == 0 || !last || offset >= last->offset)
        return;
    PexaFSBlock block{uint32_t(offset), uint32_t(size)};
    auto at = std::lower_bound(free_blocks.begin(), free_blocks.end(), block,
                               [](PexaFSBlock const& a, PexaFSBlock const& b) { return a.offset < b.offset; });
    free_blocks.insert(at, block);
    union_free_block(block);
}

// Joins the block with the one after it, then with the one before. In that order the index stays
// valid: offset 8 size 4, 12 size 8 and 20 size 5 first become 12 size 13, then 8 size 17.
void PexaFormattedStream::union_free_block(PexaFSBlock block)
{
    long index = search_freeblock_offset(block.offset);
    if (index >= 0)
    {
        size_t i = size_t(index);
        if (i + 1 < free_blocks.size() && free_blocks[i].offset + free_blocks[i].size == free_blocks[i + 1].offset)
        {
            free_blocks[i].size += free_blocks[i + 1].size;
            free_blocks.erase(free_blocks.begin() + long(i) + 1);
        }
        if (i > 0 && free_blocks[i - 1].offset + free_blocks[i - 1].size == free_blocks[i].offset)
        {
            free_blocks[i - 1].size += free_blocks[i].size;
            free_blocks.erase(free_blocks.begin() + long(i));
        }
    }
    drop_trailing_free_blocks();
}

// Picks the largest block that is big enough, not the tightest fit; the first one wins a tie. Of
// blocks with 10, 40 and 25 bytes, a request for 20 gets the 40. Returns -1 when none fits.
long PexaFormattedStream::search_freeblock_minsize(unsigned long size)
{
    long best = -1;
    for (size_t i = 0; i < free_blocks.size(); i++)
        if (free_blocks[i].size >= size && (best < 0 || free_blocks[i].size > free_blocks[size_t(best)].size))
            best = long(i);
    return best;
}

// Takes the first block that fits and stops at the given offset, so a chunk moved there always
// moves towards the start of the file.
long PexaFormattedStream::search_freeblock_minsize_before(unsigned long size, unsigned long offset)
{
    for (size_t i = 0; i < free_blocks.size() && free_blocks[i].offset < offset; i++)
        if (free_blocks[i].size >= size)
            return long(i);
    return -1;
}

// Wants a block that starts exactly at the offset; one that merely contains it gives -1.
// resize_chunk uses this to see whether the bytes right behind a chunk are free.
long PexaFormattedStream::search_freeblock_offset(unsigned long offset)
{
    auto it = std::lower_bound(free_blocks.begin(), free_blocks.end(), offset,
                               [](PexaFSBlock const& b, unsigned long o) { return b.offset < o; });
    if (it == free_blocks.end() || it->offset != offset)
        return -1;
    return long(it - free_blocks.begin());
}

// Copies from low to high through one shared buffer: 40000 bytes go as 16384, 16384 and 7232. If
// the target began inside the source range, later bytes would be overwritten before they were
// read; both callers pass ranges that do not overlap.
void PexaFormattedStream::move_block(unsigned long from, unsigned long to, unsigned long count)
{
    if (count == 0 || from == to)
        return;
    move_buffer.resize(kMovePiece);
    for (unsigned long done = 0; done < count;)
    {
        unsigned long const piece = std::min<unsigned long>(kMovePiece, count - done);
        source->setposition(long(from + done), 0);
        source->read(move_buffer.data(), piece);
        source->setposition(long(to + done), 0);
        source->write(move_buffer.data(), piece);
        done += piece;
    }
}

// Moves the chunk to the start of the block and reserves size bytes there, which may be more than
// the chunk holds. Only the old bytes are copied and chunk->size is left alone; a caller that
// grows the chunk sets it afterwards. The block must have at least size bytes.
void PexaFormattedStream::move_chunk_to_free_block(PexaFSChunk* chunk, size_t block, unsigned long size)
{
    PexaFSBlock const target = free_blocks[block];
    uint32_t const old_offset = chunk->offset;
    uint32_t const old_size = chunk->size;
    if (target.size <= size)
        free_blocks.erase(free_blocks.begin() + long(block));
    else
    {
        // The rest of the block stays free: taking 30 bytes from a block at 100 with 50 leaves one
        // at 130 with 20.
        free_blocks[block].offset += uint32_t(size);
        free_blocks[block].size -= uint32_t(size);
    }
    move_block(old_offset, target.offset, old_size);
    // Erased under the old offset and inserted under the new one; changing the offset in place
    // would break the sort order that the searches need.
    auto flat = find_flatiterator(chunk);
    flat_list.erase(flat);
    chunk->offset = target.offset;
    flat_list.insert(std::lower_bound(flat_list.begin(), flat_list.end(), chunk, by_offset), chunk);
    create_free_block(old_offset, old_size);
    // If the moved chunk was the last one, its old bytes are no gap and the call above returned
    // early, yet blocks may now lie behind the new last chunk.
    drop_trailing_free_blocks();
    header_dirty = true;
}

// A chunk that is already last can grow where it stands, so nothing is moved. Otherwise the old
// place becomes a gap, and the chunk can go to the back of flat_list without a search.
void PexaFormattedStream::move_chunk_to_end(PexaFSChunk* chunk)
{
    if (chunk == last_chunk())
        return;
    uint32_t const old_offset = chunk->offset;
    uint32_t const old_size = chunk->size;
    uint32_t const new_offset = end_of_data();
    move_block(old_offset, new_offset, old_size);
    auto flat = find_flatiterator(chunk);
    flat_list.erase(flat);
    chunk->offset = new_offset;
    flat_list.push_back(chunk);
    create_free_block(old_offset, old_size);
    header_dirty = true;
}

// Expects size to be below the current size. Cutting a chunk at 200 from 100 bytes to 30 frees 70
// bytes from 230 on.
void PexaFormattedStream::truncate_chunk(PexaFSChunk* chunk, unsigned long size)
{
    uint32_t const tail = chunk->offset + uint32_t(size);
    uint32_t const tail_size = chunk->size - uint32_t(size);
    chunk->size = uint32_t(size);
    if (size == 0)
    {
        // A chunk cut to nothing gives up its place and joins the empty chunks at the front. This
        // happens before the bytes are freed, so that the chunk no longer counts as the last one.
        auto flat = find_flatiterator(chunk);
        flat_list.erase(flat);
        chunk->offset = 0;
        flat_list.insert(flat_list.begin(), chunk);
    }
    create_free_block(tail, tail_size);
    drop_trailing_free_blocks();
    header_dirty = true;
}

// Shrinks in place, or grows by the cheapest way open: into a free block right behind, past the
// end if it is the last chunk, else by moving. The chunk's offset may change, so callers must not
// hold one across the call. Bytes gained are not cleared here.
void PexaFormattedStream::resize_chunk(PexaFSChunk* chunk, uint32_t size, bool extend_source)
{
    if (size == chunk->size)
        return;
    // Offsets are 32-bit: refuse before anything moves what could not be addressed.
    if (size > chunk->size && uint64_t(end_of_data()) + size > UINT32_MAX)
        fail(pxerr_FormattedStreamWrite);
    if (size < chunk->size)
        truncate_chunk(chunk, size);
    else if (chunk->size > 0)
    {
        // A chunk at 8 with 100 bytes growing to 120 needs 20 more. A free block at 108 with 50
        // bytes supplies them and becomes one at 128 with 30.
        long const next = search_freeblock_offset(chunk->offset + chunk->size);
        uint32_t const need = size - chunk->size;
        if (next >= 0 && free_blocks[size_t(next)].size >= need)
        {
            PexaFSBlock& b = free_blocks[size_t(next)];
            if (b.size == need)
                free_blocks.erase(free_blocks.begin() + next);
            else
            {
                b.offset += need;
                b.size -= need;
            }
        }
        else if (chunk != last_chunk())
        {
            // The search is for the full new size, not just the growth, because the whole chunk
            // moves.
            long const block = search_freeblock_minsize(size);
            if (block < 0)
                move_chunk_to_end(chunk);
            else
                move_chunk_to_free_block(chunk, size_t(block), size);
        }
    }
    else
    {
        // A chunk without a place yet: the largest free block that holds it, else the end.
        long const block = search_freeblock_minsize(size);
        auto flat = find_flatiterator(chunk);
        flat_list.erase(flat);
        if (block >= 0)
        {
            PexaFSBlock& b = free_blocks[size_t(block)];
            chunk->offset = b.offset;
            if (b.size == size)
                free_blocks.erase(free_blocks.begin() + block);
            else
            {
                b.offset += size;
                b.size -= size;
            }
        }
        else
            chunk->offset = end_of_data();
        flat_list.insert(std::lower_bound(flat_list.begin(), flat_list.end(), chunk, by_offset), chunk);
    }
    // Set before last_chunk is asked again: a chunk just placed at the end still has size 0, and
    // last_chunk would report no data at all.
    chunk->size = size;
    if (size != 0 && chunk == last_chunk())
    {
        // The file ends with its last chunk. A write that follows makes the new bytes itself, so
        // the file is only extended here when nothing will be written.
        uint64_t const end = uint64_t(chunk->offset) + size;
        uint64_t const file_size = source->getsize();
        if (end < file_size || (end > file_size && extend_source))
            source->setsize(end);
    }
    header_dirty = true;
}

// Fills gaps by moving chunks from the back of the file into free blocks nearer the start, for
// about compress_seconds at most. It does nothing when that is 0 or less. Every move lowers a
// chunk's offset, so the loop ends even without the time limit.
void PexaFormattedStream::compress()
{
    if (compress_seconds <= 0 || flat_list.empty() || free_blocks.empty())
        return;
    flush_buffer_chunk();
    source->flush_buffer();
    uint32_t const start = PexaTimeCounter::get_millisecs();
    uint64_t const budget = uint64_t(compress_seconds) * 1000;
    bool moved = true;
    while (moved && !free_blocks.empty())
    {
        moved = false;
        for (size_t i = flat_list.size(); i-- > 0;)
        {
            PexaFSChunk* chunk = flat_list[i];
            // The list is walked from the back, so everything before an empty chunk is empty too.
            if (chunk->size == 0)
                break;
            long const block = search_freeblock_minsize_before(chunk->size, chunk->offset);
            if (block >= 0)
            {
                move_chunk_to_free_block(chunk, size_t(block), chunk->size);
                moved = true;
                // The move has reordered flat_list and changed the gaps, so the search starts
                // again from the back.
                break;
            }
        }
        // The unsigned difference stays right when the counter wraps: from 4294967290 to 10 is 16
        // ms. The time is checked between moves, so one long move can run past the limit.
        if (uint32_t(PexaTimeCounter::get_millisecs() - start) >= budget)
            break;
    }
}

// ---------------------------------------------------------------- raw bytes of a chunk

void PexaFormattedStream::read_chunk_bytes(PexaFSChunk* chunk, uint32_t position, void* data, uint32_t count)
{
    if (count == 0)
        return;
    source->setposition(long(chunk->offset) + position, 0);
    source->read(data, count);
}

void PexaFormattedStream::write_chunk_bytes(PexaFSChunk* chunk, uint32_t position, const void* data,
                                            uint32_t count)
{
    if (count == 0)
        return;
    source->setposition(long(chunk->offset) + position, 0);
    source->write(data, count);
}

// ---------------------------------------------------------------- the open chunk

void PexaFormattedStream::do_read(void* data, unsigned long count)
{
    if (buffer_chunk)
    {
        buffer_chunk->read(data, count);
        return;
    }
    if (!current_chunk || count == 0 || uint64_t(chunk_position) + count > current_chunk->size)
        return;
    read_chunk_bytes(current_chunk, chunk_position, data, uint32_t(count));
    chunk_position += uint32_t(count);
}

// A plain chunk is grown to fit first. That may move it, but chunk_position is relative to the
// chunk and stays right, and write_chunk_bytes takes the new offset.
void PexaFormattedStream::do_write(const void* data, unsigned long count)
{
    if (buffer_chunk)
    {
        buffer_chunk->write(data, count);
        return;
    }
    if (!current_chunk || count == 0)
        return;
    uint64_t const end = uint64_t(chunk_position) + count;
    if (end > UINT32_MAX)
        fail(pxerr_FormattedStreamWrite);
    if (end > current_chunk->size)
        resize_chunk(current_chunk, uint32_t(end), false);
    write_chunk_bytes(current_chunk, chunk_position, data, uint32_t(count));
    chunk_position = uint32_t(end);
}

// Mode 1 counts back from the end, mode 2 from the current position, other modes from the start.
// With size 100, mode 1 and offset 10 give 90. A plain chunk's position is held between 0 and its
// size, so a later write cannot leave a hole.
void PexaFormattedStream::do_setposition(long offset, short mode)
{
    if (buffer_chunk)
    {
        buffer_chunk->setposition(offset, mode);
        return;
    }
    if (!current_chunk)
        return;
    int64_t const size = current_chunk->size;
    int64_t target = offset;
    if (mode == 1)
        target = size - offset;
    else if (mode == 2)
        target = int64_t(chunk_position) + offset;
    chunk_position = uint32_t(std::clamp<int64_t>(target, 0, size));
}

long PexaFormattedStream::do_getposition()
{
    if (buffer_chunk)
        return buffer_chunk->getposition();
    return current_chunk ? long(chunk_position) : 0;
}

unsigned long PexaFormattedStream::do_getsize()
{
    if (buffer_chunk)
        return buffer_chunk->getsize();
    return current_chunk ? current_chunk->size : 0;
}

// Unlike a write, this grows the source as well when the chunk is last, as no bytes need follow. A
// position beyond the new size is pulled back to it.
void PexaFormattedStream::do_setsize(unsigned long size)
{
    if (buffer_chunk)
    {
        // The contents are stored with a 32-bit signed size.
        if (size > INT32_MAX)
            fail(pxerr_FormattedStreamWrite);
        buffer_chunk->setsize(size);
        return;
    }
    if (!current_chunk)
        return;
    if (size > UINT32_MAX)
        fail(pxerr_FormattedStreamWrite);
    resize_chunk(current_chunk, uint32_t(size), true);
    chunk_position = std::min(chunk_position, uint32_t(size));
}

// ---------------------------------------------------------------- opening and closing

void PexaFormattedStream::open_chunk(unsigned long type, long id)
{
    // Checked before closing, so an id out of range throws with the current chunk still open.
    int32_t const chunk_id = to_chunk_id(id);
    close_chunk();
    PexaFSChunkTypeNode* node = create_chunktype(type);
    PexaFSChunk* chunk = get_chunk(node, chunk_id);
    if (!chunk)
        chunk = create_chunk(node, chunk_id);
    current_chunk = chunk;
    chunk_position = 0;
    if (chunk->compression == 0)
        return;
    // A stored context still holds this chunk's contents. Sharing that buffer, not reading a
    // second copy, keeps edits made here visible when the context is restored.
    if (chunk->buffered)
    {
        buffer_chunk = chunk->buffered;
        buffer_chunk->setposition(0, 0);
        return;
    }
    try
    {
        init_buffer_chunk();
    }
    catch (...)
    {
        // Contents that cannot be read leave no chunk open.
        current_chunk = nullptr;
        throw;
    }
}

// Opens the chunk with that name, or creates one under the lowest free id from 0 upwards. The id
// is reported through the pointer if there is one; when no id is free it gets -1 and the open
// chunk stays as it was.
void PexaFormattedStream::open_chunk(unsigned long type, std::string name, long* id)
{
    PexaFSChunk* chunk = get_chunk(type, name);
    if (!chunk)
    {
        long const unique = get_unique_chunkid(type);
        if (unique < 0)
        {
            if (id)
                *id = -1;
            return;
        }
        close_chunk();
        PexaFSChunkTypeNode* node = create_chunktype(type);
        chunk = create_chunk(node, unique);
        update_chkname_FMNames(node, chunk, std::move(name));
    }
    if (id)
        *id = chunk->id;
    open_chunk(type, chunk->id);
}

// Packs a changed buffer into the source, then lets go of it. If packing throws, the chunk stays
// open with its buffer intact.
void PexaFormattedStream::close_chunk()
{
    if (!current_chunk)
        return;
    flush_buffer_chunk();
    // Needs current_chunk to be still set, because it compares the buffer with the one the chunk
    // holds for its contexts.
    release_buffer_chunk();
    current_chunk = nullptr;
    chunk_position = 0;
    source->flush_buffer();
}

// buffer_chunk owns its buffer unless the open chunk also has it in buffered; then it is kept for
// the stored contexts and only the pointer is cleared.
void PexaFormattedStream::release_buffer_chunk()
{
    if (buffer_chunk && (!current_chunk || current_chunk->buffered != buffer_chunk))
        delete buffer_chunk;
    buffer_chunk = nullptr;
}

// Unpacks the current chunk into memory. Its bytes are the unpacked length in 4 big-endian bytes,
// then the zlib data; a chunk of size 0 simply gives empty contents. buffer_chunk is set only on
// success, and on a throw the unique_ptr frees the contents.
void PexaFormattedStream::init_buffer_chunk()
{
    PexaFSChunk* chunk = current_chunk;
    auto contents = std::make_unique<PexaFSBufferedChunk>();
    if (chunk->size > 0)
    {
        if (chunk->size <= 4)
            fail(pxerr_BadFormattedStream);
        unsigned char field[4];
        read_chunk_bytes(chunk, 0, field, 4);
        int32_t const stored = int32_t(get_u32(field));
        uint64_t const packed = chunk->size - 4;
        // Limits the allocation before any unpacking: a chunk of 104 bytes has 100 packed ones and
        // may claim 103200 at most.
        if (stored < 0 || uint64_t(stored) > packed * kMaxInflateRatio)
            fail(pxerr_BadFormattedStream);
        std::vector<unsigned char> input(packed);
        read_chunk_bytes(chunk, 4, input.data(), uint32_t(packed));
        contents->PexaMemStream::setsize(uint32_t(stored));
        // Contents of length 0 have no memory to lock, but uncompress still needs a valid place to
        // point to.
        unsigned char spare = 0;
        void* room = stored > 0 ? contents->lock() : &spare;
        // Goes in as the room available and comes back as the bytes produced, which must match the
        // stored length exactly.
        long produced = stored;
        int const result = PexaCompression::uncompress(input.data(), long(packed), room, produced);
        if (stored > 0)
            contents->unlock();
        if (result != Z_OK || produced != stored)
            fail(pxerr_BadFormattedStream);
        contents->PexaMemStream::setposition(0, 0);
    }
    contents->modified = false;
    buffer_chunk = contents.release();
}

// Writes changed contents back and does nothing otherwise. Contents of 1000 bytes that pack into
// 300 give a chunk of 304, starting with the number 1000.
void PexaFormattedStream::flush_buffer_chunk()
{
    if (!buffer_chunk || !current_chunk || !buffer_chunk->modified)
        return;
    PexaFSChunk* chunk = current_chunk;
    unsigned long const length = buffer_chunk->getsize();
    // Empty contents are stored as a chunk of size 0 with no length field, which init_buffer_chunk
    // accepts.
    if (length == 0)
        resize_chunk(chunk, 0, false);
    else
    {
        // compressBound is the most deflate can produce, so incompressible contents fit too.
        uLong const bound = compressBound(uLong(length));
        std::vector<unsigned char> packed(4 + size_t(bound));
        long produced = long(bound);
        void* contents = buffer_chunk->lock();
        int const result = PexaCompression::compress(contents, long(length), packed.data() + 4, produced,
                                                     chunk->compression);
        buffer_chunk->unlock();
        if (result != Z_OK)
            fail(kCompressionError);
        put_u32(packed.data(), uint32_t(length));
        uint64_t const total = 4 + uint64_t(produced);
        if (total > UINT32_MAX)
            fail(pxerr_FormattedStreamWrite);
        // Packing is complete by now, so a compression error leaves the old chunk untouched. The
        // resize must come before the write because it may move the chunk.
        resize_chunk(chunk, uint32_t(total), false);
        write_chunk_bytes(chunk, 0, packed.data(), uint32_t(total));
    }
    // Cleared last, so that contents whose write failed still count as unsaved.
    buffer_chunk->modified = false;
}

// ---------------------------------------------------------------- contexts

void PexaFormattedStream::store_stream_context()
{
    contexts.push_back(Context{current_chunk, getposition(), current_object});
    if (current_chunk)
    {
        // Keeps the buffer alive when another chunk is opened: release_buffer_chunk leaves a
        // buffer alone that its chunk refers to.
        if (buffer_chunk)
            current_chunk->buffered = buffer_chunk;
        // While this is above 0, delete_chunk refuses the chunk, so the pointer in the context
        // stays valid.
        current_chunk->context_count++;
    }
}

// Returns to the most recently stored state, reopening its chunk if another is open now. With no
// stored context it does nothing.
void PexaFormattedStream::restore_stream_context()
{
    if (contexts.empty())
        return;
    Context const saved = contexts.back();
    contexts.pop_back();
    current_object = saved.object;
    PexaFSChunk* chunk = saved.chunk;
    if (current_chunk != chunk)
    {
        close_chunk();
        current_chunk = chunk;
        chunk_position = 0;
        if (chunk && chunk->compression != 0)
        {
            if (chunk->buffered)
                buffer_chunk = chunk->buffered;
            else
            {
                // No buffer was kept, for example because the chunk was plain when stored and has
                // been given a compression level since. Its contents are then read from the
                // source.
                try
                {
                    init_buffer_chunk();
                }
                catch (...)
                {
                    current_chunk = nullptr;
                    // The context is already off the stack, so its count must go down on this path
                    // too, or the chunk could never be deleted.
                    if (--chunk->context_count == 0)
                        chunk->buffered = nullptr;
                    throw;
                }
            }
        }
    }
    if (!chunk)
        return;
    // After the last context the chunk gives up its claim, and buffer_chunk, which refers to the
    // same contents, becomes the owner that frees them on close.
    if (--chunk->context_count == 0)
        chunk->buffered = nullptr;
    setposition(saved.position, 0);
}

// ---------------------------------------------------------------- whole chunks

bool PexaFormattedStream::release_chunk_object(PexaFSChunk*)
{
    return true;
}

// A missing chunk is ignored, one held by a stored context is an error, and a false result from
// release_chunk_object leaves the chunk in place. The open chunk itself may be deleted.
void PexaFormattedStream::delete_chunk(unsigned long type, long id)
{
    PexaFSChunkTypeNode* node = get_chunk_type_node(type);
    PexaFSChunk* chunk = get_chunk(node, id);
    if (!chunk)
        return;
    if (chunk->context_count > 0)
        fail(pxerr_CantDeleteOpenChunk);
    if (chunk->object && !release_chunk_object(chunk))
        return;
    if (chunk == current_chunk)
    {
        // Its buffered contents go with it, unwritten.
        release_buffer_chunk();
        current_chunk = nullptr;
        chunk_position = 0;
    }
    source->flush_buffer();
    remove_chunk(node, chunk, true);
}

// Returns the contents unpacked. The chunk stays open afterwards and is created if it is missing.
std::vector<unsigned char> PexaFormattedStream::chunk_contents(unsigned long type, long id)
{
    open_chunk(type, id);
    std::vector<unsigned char> bytes(getsize());
    setposition(0, 0);
    read(bytes.data(), bytes.size());
    return bytes;
}

void PexaFormattedStream::set_chunk_contents(unsigned long type, long id, unsigned char const* data, size_t count)
{
    open_chunk(type, id);
    setposition(0, 0);
    // Emptying first matters when the new data is shorter; the end of the old contents would
    // otherwise remain. The chunk also stays open afterwards.
    setsize(0);
    write(data, count);
}

// Copies contents and compression level but not the name, and replaces what the target held. A
// missing source is caught first, because chunk_contents would create it.
void PexaFormattedStream::duplicate_chunk(unsigned long type, long id, unsigned long new_type, long new_id)
{
    PexaFSChunk const* from = get_chunk(type, id);
    if (!from || (type == new_type && id == new_id))
        return;
    unsigned short const level = from->compression;
    with_stream_context([&] {
        std::vector<unsigned char> const bytes = chunk_contents(type, id);
        // Set before the contents are written, so they go straight into the target's final form.
        // This call also creates the target when it does not exist.
        set_chunk_compression(new_type, new_id, level);
        set_chunk_contents(new_type, new_id, bytes.data(), bytes.size());
    });
}

// Replaces the chunk's contents with up to count bytes from the other stream's position. The count
// is cut to what is left there; 0 or less just empties the chunk.
void PexaFormattedStream::import_chunk(PexaStream* from, long count, unsigned long type, long id)
{
    with_stream_context([&] {
        open_chunk(type, id);
        setposition(0, 0);
        setsize(0);
        unsigned char piece[kCopyPiece];
        unsigned long left = count > 0 ? std::min<unsigned long>(count, from->bytes_left()) : 0;
        while (left > 0)
        {
            unsigned long const n = std::min(left, kCopyPiece);
            from->read(piece, n);
            write(piece, n);
            left -= n;
        }
    });
}

// Writes the unpacked contents, whatever the level. The check comes first because open_chunk would
// create a missing chunk.
void PexaFormattedStream::export_chunk(unsigned long type, long id, PexaStream* target)
{
    if (!get_chunk(type, id))
        return;
    with_stream_context([&] {
        open_chunk(type, id);
        setposition(0, 0);
        unsigned char piece[kCopyPiece];
        for (unsigned long left = getsize(); left > 0;)
        {
            unsigned long const n = std::min(left, kCopyPiece);
            read(piece, n);
            target->write(piece, n);
            left -= n;
        }
    });
}

// Changes how a chunk is stored while its contents stay the same, and creates a missing chunk.
// Positions in stored contexts remain right, as they count unpacked bytes.
void PexaFormattedStream::set_chunk_compression(unsigned long type, long id, unsigned short level)
{
    if (level > 9)
        fail(kInvalidParameter);
    with_stream_context([&] {
        open_chunk(type, id);
        PexaFSChunk* chunk = current_chunk;
        if (chunk->compression != level)
        {
            if (chunk->compression == 0)
            {
                // Plain to compressed: the plain bytes become the buffered contents, written
                // back compressed when the chunk closes.
                auto contents = std::make_unique<PexaFSBufferedChunk>();
                std::vector<unsigned char> bytes(chunk->size);
                read_chunk_bytes(chunk, 0, bytes.data(), chunk->size);
                contents->write(bytes.data(), bytes.size());
                contents->PexaMemStream::setposition(0, 0);
                contents->modified = true;
                // Until the chunk closes, the source still holds the plain bytes while the level
                // already says compressed; the modified flag set above guarantees the packing.
                buffer_chunk = contents.release();
            }
            else if (level == 0)
            {
                // Compressed to plain: the contents are written out as they are.
                std::vector<unsigned char> bytes(buffer_chunk->getsize());
                // Read from the buffer and not from the source, so that edits not yet packed are
                // included.
                buffer_chunk->PexaMemStream::setposition(0, 0);
                buffer_chunk->PexaMemStream::read(bytes.data(), bytes.size());
                // Stored contexts may refer to this buffer too. Clearing the pointer keeps them
                // from using it after the delete; a plain chunk needs none.
                if (chunk->buffered == buffer_chunk)
                    chunk->buffered = nullptr;
                delete buffer_chunk;
                buffer_chunk = nullptr;
                resize_chunk(chunk, uint32_t(bytes.size()), false);
                write_chunk_bytes(chunk, 0, bytes.data(), uint32_t(bytes.size()));
            }
            else
                buffer_chunk->modified = true;
            // Set before the chunk is closed, because flush_buffer_chunk packs with the level it
            // finds here.
            chunk->compression = level;
            header_dirty = true;
        }
    });
}
