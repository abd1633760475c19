// The chunked container file: a stream over another stream that holds typed, numbered and named
// chunks anywhere in the file, a header describing them, free-space management and optional zlib
// compression per chunk. Reading and writing go to the open chunk.
//
// File layout (numbers big-endian):
//   0  magic "0PFS" (version 1), "0PF2" (version 2) or "0PF3" (version 3); new and rewritten
//      files are "0PF3"
//   4  unsigned 32-bit offset of the header chunk's data (0 while no header was ever saved)
//   8  chunk data; the first chunk that gets space is placed at 8
// The header is the chunk '0HDR'/'0HID' and lists itself: a type count, per type the type, a
// chunk count and per chunk id, offset, size, then (version 2 on) the name and (version 3) the
// 16-bit compression level; then a free-block count and per block offset and size. A compressed
// chunk holds a signed 32-bit uncompressed size and a zlib stream. A chunk of size 0 has offset 0.
//
// A container that is not well formed is refused when opened, before anything is allocated:
// an unknown magic is "Can't find formatted stream header" (27); a header whose counts, offsets
// or sizes lie outside the file, or whose chunks overlap each other or the header, is "Bad
// formatted stream" (26), as is a compressed chunk whose contents do not inflate to their stored
// size. The stream is used by one thread at a time; the source is not owned.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "PexaMemStream.h"
#include "PexaStream.h"

class PexaDBObject;

// Four-character codes as 32-bit numbers ('0HDR', 'Canv', ...).
constexpr uint32_t pexa_fourcc(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

// Error ids of the container and the object database.
enum : int32_t
{
    pxerr_BadFormattedStream = 26,
    pxerr_NoFormattedStreamHeader = 27,
    pxerr_FormattedStreamAccess = 28,
    pxerr_FormattedStreamWrite = 29,
    pxerr_CantDeleteOpenChunk = 30,
    pxerr_UnregisteredChunkType = 33,
    pxerr_LockedDBObject = 34,
    pxerr_EmptyDBChunk = 43,
};

// The uncompressed contents of an open compressed chunk.
class PexaFSBufferedChunk : public PexaMemStream
{
public:
    void write(const void* data, unsigned long count) override;
    void setsize(unsigned long size) override;

    // Written or resized since it was loaded or last written back.
    bool modified = false;
};

// One chunk of the container.
struct PexaFSChunk
{
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t id = 0;
    // The database object loaded from the chunk, or null.
    PexaDBObject* object = nullptr;
    std::string name;
    uint16_t compression = 0;
    // Buffered contents kept for the chunk while saved contexts hold them.
    PexaFSBufferedChunk* buffered = nullptr;
    int32_t context_count = 0;
};

// A free block between chunks.
struct PexaFSBlock
{
    uint32_t offset = 0;
    uint32_t size = 0;
};

// All chunks of one type: the chunks in the order they were read or created (they own the
// chunks, whose addresses never change), and the maps by id and by name. A name maps to the last
// chunk read, created or renamed with it; when that chunk goes, to the first remaining one.
// Chunks without a name are not in the name map.
class PexaFSChunkTypeNode
{
public:
    explicit PexaFSChunkTypeNode(uint32_t chunk_type) : type(chunk_type) {}

    std::map<std::string, PexaFSChunk*>& get_name_indexes() { return names; }
    std::map<int32_t, PexaFSChunk*>& get_id_indexes() { return ids; }
    std::list<PexaFSChunk>& get_chunk_list() { return chunks; }

    uint32_t type;

private:
    std::map<std::string, PexaFSChunk*> names;
    std::map<int32_t, PexaFSChunk*> ids;
    std::list<PexaFSChunk> chunks;
};

class PexaFormattedStream : public PexaStream
{
public:
    // Opens the container held by `source` (not owned). An empty source becomes a new container.
    // Throws PexaError 26 or 27 for a source that is not a well-formed container.
    explicit PexaFormattedStream(PexaStream* source);
    // Flushes; a changed header is defragmented (within `compress_seconds`) and saved. Errors are
    // reported as one line on standard error. The source is not destroyed.
    ~PexaFormattedStream() override;

    // Raw access to the open chunk: with no chunk open nothing is read or written and the size and
    // position are 0. Positions are clamped to the chunk (0 .. size). A read that would pass the
    // chunk's end reads nothing; a write that would pass it first grows the chunk to
    // position + count.
    void do_read(void* data, unsigned long count) override;
    void do_write(const void* data, unsigned long count) override;
    void do_setposition(long offset, short mode) override;
    long do_getposition() override;
    unsigned long do_getsize() override;
    // Resizes the open chunk: into the free block right after it, at the file's end when it is the
    // last chunk, else into the largest free block that holds it, else moved to the end.
    void do_setsize(unsigned long size) override;

    // Opens the chunk of that type and id, creating it (empty) when it does not exist.
    virtual void open_chunk(unsigned long type, long id);
    // Opens the chunk of that type and name; a missing one is created under the smallest free id.
    // `id` receives the chunk's id, or -1 when no chunk could be had.
    virtual void open_chunk(unsigned long type, std::string name, long* id);
    // Writes back buffered contents and forgets the open chunk.
    virtual void close_chunk();
    // Removes a chunk and gives its space back. A chunk held by a saved context cannot go (30);
    // one whose database object is still referenced stays (see release_chunk_object).
    virtual void delete_chunk(unsigned long type, long id);
    // Copies one chunk's contents into another (created if missing) with the same compression.
    virtual void duplicate_chunk(unsigned long type, long id, unsigned long new_type, long new_id);
    // The chunk becomes `count` bytes copied from the source's position.
    virtual void import_chunk(PexaStream* from, long count, unsigned long type, long id);
    // Appends the chunk's whole (uncompressed) contents to the target at its position.
    virtual void export_chunk(unsigned long type, long id, PexaStream* target);
    // Stores the chunk in its new form at once (0: plain, 1..9: zlib level).
    virtual void set_chunk_compression(unsigned long type, long id, unsigned short level);
    // Saves and restores the open chunk, its position, its buffered contents and current_object.
    virtual void store_stream_context();
    virtual void restore_stream_context();
    // Runs `work` between a store and a restore of the context, also when it throws.
    template <class Work>
    void with_stream_context(Work&& work)
    {
        store_stream_context();
        try
        {
            work();
        }
        catch (...)
        {
            try
            {
                restore_stream_context();
            }
            catch (...)
            {
                // The error already travelling is the one to report.
            }
            throw;
        }
        restore_stream_context();
    }
    virtual PexaFSChunkTypeNode* get_chunk_type_node(unsigned long type);
    virtual PexaFSChunk* get_chunk(PexaFSChunkTypeNode* node, long id);
    virtual PexaFSChunk* get_chunk(PexaFSChunkTypeNode* node, std::string name);
    // The smallest id from 0 (or from `start`) up that no chunk of the type has; -1 if none.
    virtual long get_unique_chunkid(unsigned long type);
    virtual long get_unique_chunkid(unsigned long type, long start);
    // Writes back the open chunk, saves the header and closes the chunk; the file is then whole.
    virtual void write_header();
    virtual void rebuild_flat_list();
    // Defragments: moves chunks, highest first, into the lowest free block before them that holds
    // them, for at most `compress_seconds`.
    virtual void compress();

    // By type rather than by type node.
    PexaFSChunk* get_chunk(unsigned long type, long id);
    PexaFSChunk* get_chunk(unsigned long type, std::string const& name);
    // Renames a chunk; the name map follows. Nothing when the chunk does not exist.
    void set_chunk_name(unsigned long type, long id, std::string const& name);
    // The chunk's name, or the empty string.
    std::string get_chunk_name(unsigned long type, long id);
    // The open chunk, or null.
    PexaFSChunk* get_current_chunk() const { return current_chunk; }
    int32_t get_file_version() const { return file_version; }

    static constexpr uint32_t header_type = pexa_fourcc('0', 'H', 'D', 'R');
    static constexpr int32_t header_id = int32_t(pexa_fourcc('0', 'H', 'I', 'D'));

    // Time budget of defragmenting, in seconds.
    long compress_seconds = 4;

protected:
    // Called before a chunk holding a database object is deleted: false keeps the chunk.
    virtual bool release_chunk_object(PexaFSChunk* chunk);

    virtual void open_formatstream();
    virtual void save_header();
    virtual void save_header_data(PexaStreamOperators& out, uint32_t header_offset);
    virtual void load_header();
    virtual void purge_loaded_header();
    virtual void goto_header();
    virtual void delete_chunktype(PexaFSChunkTypeNode* node);
    virtual void truncate_chunk(PexaFSChunk* chunk, unsigned long size);
    virtual void move_chunk_to_end(PexaFSChunk* chunk);
    virtual void create_free_block(unsigned long offset, unsigned long size);
    virtual void move_chunk_to_free_block(PexaFSChunk* chunk, size_t block, unsigned long size);
    virtual void flush_buffer_chunk();
    virtual void init_buffer_chunk();
    // The type's node, made (last in file order) when there is none.
    virtual PexaFSChunkTypeNode* create_chunktype(unsigned long type);
    virtual PexaFSChunk* create_chunk(PexaFSChunkTypeNode* node, long id);
    virtual std::vector<PexaFSChunk*>::iterator find_flatiterator(PexaFSChunk* chunk);
    // Index of the largest free block of at least `size` bytes (the first of equal ones), or -1.
    virtual long search_freeblock_minsize(unsigned long size);
    // Index of the lowest free block before `offset` of at least `size` bytes, or -1.
    virtual long search_freeblock_minsize_before(unsigned long size, unsigned long offset);
    // Index of the free block starting at `offset`, or -1.
    virtual long search_freeblock_offset(unsigned long offset);
    virtual void union_free_block(PexaFSBlock block);
    // Copies `count` bytes of the source from `from` to `to`, front to back.
    virtual void move_block(unsigned long from, unsigned long to, unsigned long count);
    virtual void update_chkname_FMNames(PexaFSChunkTypeNode* node, PexaFSChunk* chunk, std::string name);
    virtual void remove_chkname_FMNames(PexaFSChunkTypeNode* node, PexaFSChunk* chunk);

    PexaFSChunk* current_chunk = nullptr;
    PexaStream* source = nullptr;
    PexaFSBufferedChunk* buffer_chunk = nullptr;
    bool header_dirty = false;
    std::list<PexaFSChunkTypeNode> chunk_types;
    // Every chunk, sorted by offset (chunks without data, at offset 0, first).
    std::vector<PexaFSChunk*> flat_list;
    // Sorted by offset; none lies after the last chunk.
    std::vector<PexaFSBlock> free_blocks;
    int32_t file_version = 0;

private:
    struct Context
    {
        PexaFSChunk* chunk;
        long position;
        PexaDBObject* object;
    };

    // Resizes a chunk by the allocation policy. `extend_source` makes the file's new bytes at once
    // (a pure resize); without it the caller writes them.
    void resize_chunk(PexaFSChunk* chunk, uint32_t size, bool extend_source);
    // Raw bytes of a chunk, bypassing buffered contents.
    void read_chunk_bytes(PexaFSChunk* chunk, uint32_t position, void* data, uint32_t count);
    void write_chunk_bytes(PexaFSChunk* chunk, uint32_t position, const void* data, uint32_t count);
    // The offset one past the last chunk's data (8 when no chunk has data).
    uint32_t end_of_data() const;
    PexaFSChunk* last_chunk() const;
    // Drops free blocks at or after the last chunk (all of them when no chunk has data).
    void drop_trailing_free_blocks();
    // Removes a chunk from every table; with `dirty` the header is marked changed.
    void remove_chunk(PexaFSChunkTypeNode* node, PexaFSChunk* chunk, bool dirty);
    // Frees the open chunk's buffered contents unless a saved context holds them.
    void release_buffer_chunk();
    // Copies a chunk's whole (uncompressed) contents out.
    std::vector<unsigned char> chunk_contents(unsigned long type, long id);
    // The chunk becomes exactly these bytes.
    void set_chunk_contents(unsigned long type, long id, unsigned char const* data, size_t count);

    std::vector<Context> contexts;
    // The nodes of chunk_types by type.
    std::map<uint32_t, PexaFSChunkTypeNode*> type_nodes;
    // The position inside the open chunk when it has no buffered contents.
    uint32_t chunk_position = 0;
    std::vector<unsigned char> move_buffer;
};
