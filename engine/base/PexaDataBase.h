// The object database: a container file (PexaFormattedStream) whose chunks are loaded on demand as
// objects, built by the builder registered for their chunk type, and kept in a cache bounded by a
// process-wide memory budget.
//
// Objects are reached by chunk type and id or name. `get_object` raises the object's `ref_count`,
// which the caller lowers when done; objects nobody uses may be destroyed (written back first when
// modified) whenever the budget is exceeded, oldest first across all databases. Destroying the
// database writes every modified object back and saves the header.
//
// Databases, their objects and the process-wide budget belong to one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "PexaBroadcaster.h"
#include "PexaDBObject.h"
#include "PexaFormattedStream.h"

// Builds an empty object for a chunk type.
typedef PexaDBObject* (*pxt_DBBuilder)();

// The builder of one chunk type.
struct PexaDBBuilderRecord
{
    pxt_DBBuilder builder = nullptr;
    uint32_t type = 0;
    int32_t flags = 0;
};

// Walks the chunks of one type, loading each.
struct pxt_DBIterator
{
    PexaFSChunkTypeNode* node = nullptr;
    uint32_t type = 0;
    std::list<PexaFSChunk>::iterator position;
};

class PexaDataBase : public PexaListener, public PexaFormattedStream
{
public:
    // Opens the container held by `source` (not owned); see PexaFormattedStream.
    explicit PexaDataBase(PexaStream* source);
    // Destroys the mirrors and every object (writing modified ones back), then saves the header.
    ~PexaDataBase() override;

    // The object of that chunk, its ref_count raised. A missing chunk is created (by name: under
    // the smallest free id) with an empty object built for it. A type without builder is
    // "Unregistred chunk type required by database" (33); an error of the object's own reading
    // passes on, except "Empty DB Chunk" (43), which leaves the object empty.
    virtual PexaDBObject* get_object(unsigned long type, long id);
    virtual PexaDBObject* get_object(unsigned long type, std::string name);
    // Puts an object (outside any database) into the chunk and writes it there. The object loaded
    // from that chunk is destroyed unwritten; one still in use is "Can't replace locked database
    // object" (34).
    virtual void set_object(PexaDBObject* object, unsigned long type, long id);
    virtual bool object_exists(unsigned long type, long id);
    virtual bool object_exists(unsigned long type, std::string name);
    // Destroys the object (unwritten) and deletes its chunk; nothing while the object is in use.
    virtual void delete_object(unsigned long type, long id);
    virtual bool object_loaded(unsigned long type, long id);
    // Reads `object` from any stream, its stored links resolving in the object's database.
    virtual void generate_from_stream(PexaStreamOperators& s, PexaDBObject* object);
    // Writes every modified object back.
    virtual void write_objects_all();
    // The objects of one type in chunk order, each loaded (without a use taken); null at the end.
    virtual PexaDBObject* get_first_object(unsigned long type, pxt_DBIterator& it);
    virtual PexaDBObject* get_next_object(pxt_DBIterator& it);
    // Destroys one object (written back when modified) unless it is in use and `force` is false.
    virtual bool purge_object(PexaDBObject* object, bool force);
    // Destroys unused objects, oldest first, until `bytes` are freed (0: every unused object).
    virtual void purge_objects(unsigned long bytes);
    // Destroys every object: the unused ones first, then the rest.
    virtual void full_purge();
    // Destroys every loaded object of one type.
    virtual void full_purge_type(unsigned long type);
    // The summed approximate size of the loaded objects.
    virtual unsigned long get_memory_used();
    virtual void set_dbsize_dirty();
    PexaDataBase* get_database() override;
    // A separate copy of a chunk's object, never written back, destroyed with the database unless
    // unlinked first; null when the chunk does not exist.
    virtual PexaDBObject* mirror_object(unsigned long type, std::string name);
    virtual PexaDBObject* mirror_object(unsigned long type, long id);
    // Detaches a mirror: it leaves the database and becomes its holder's.
    virtual void unlink_mirror(PexaDBObject* object);
    virtual void free_all_mirrors();
    virtual PexaDBObject* mirror_object_ck(unsigned long type, PexaFSChunk* chunk);
    // Destroys the chunk's object, written back first when modified.
    virtual void do_purge_object(PexaFSChunk* chunk);
    // The chunk's object, loaded when it is not yet; its ref_count is left as it was.
    virtual PexaDBObject* get_object_ck(unsigned long type, PexaFSChunk* chunk);

    // The builder registry: adds or replaces the builder of a type (a null builder removes it).
    static void register_object(unsigned long type, pxt_DBBuilder builder, long flags = 0);
    static pxt_DBBuilder find_builder(unsigned long type);
    // Sets the memory budget of all databases (0: none) and applies it at once.
    static void set_cache_size(unsigned long bytes);

    // The process-wide budget in bytes: unset (all ones) until the first database sets it to
    // 2,000,000; 0 switches purging off. Importers set 0 while they work and restore it after.
    static constexpr unsigned long cache_size_unset = ~0UL;
    static constexpr unsigned long cache_size_default = 2000000;
    static std::atomic<unsigned long> cache_size;

    // Freed at program exit, after which both are null.
    static std::vector<PexaDBBuilderRecord>* get_registred_builders();
    static PexaBroadcaster* get_database_broadcaster();

    // Mirrors of a deleted chunk stay, without a chunk.
    void delete_chunk(unsigned long type, long id) override;

protected:
    bool release_chunk_object(PexaFSChunk* chunk) override;

private:
    // Destroys unused objects of the given databases, oldest first, until `bytes` are freed
    // (0: all of them); returns the bytes freed.
    static unsigned long purge_unused(std::vector<PexaDataBase*> const& databases, unsigned long bytes);
    // Applies the budget across all databases; does not re-enter itself.
    static void apply_cache_budget();
    PexaDBObject* build_empty(unsigned long type, PexaFSChunk* chunk);
    // The chunk's object, loaded if need be, with a use taken.
    PexaDBObject* take_object(unsigned long type, PexaFSChunk* chunk);

    unsigned long memory_used = 0;
    bool size_dirty = true;
    std::list<PexaDBObject*> mirrors;
};
