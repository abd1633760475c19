/*
 * Loads the chunks of a container as objects on demand, keeps them while memory allows and writes
 * modified ones back before destroying them. Builders are looked up by chunk type in a
 * process-wide table; get_object_ck builds the object, links it to its chunk and lets it read
 * itself through the database's own stream, which may load further objects through stored links. A
 * finished load marks the size stale and applies the shared budget, which destroys unused objects
 * of all live databases by age. Uses counted in ref_count protect objects from that, while
 * full_purge and full_purge_type disregard them. Mirrors are kept in a separate list and are not
 * written back.
 */
#include "PexaDataBase.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "PexaError.h"

namespace
{

// The registry and the broadcaster that reaches every database. They are made on first use,
// together with the object that frees them at program exit; whatever runs after that (a database
// that is itself a static object) finds them null.
std::vector<PexaDBBuilderRecord>* registered_builders = nullptr;
PexaBroadcaster* database_broadcaster = nullptr;
bool statics_freed = false;

struct StaticsReaper
{
    ~StaticsReaper()
    {
        delete registered_builders;
        registered_builders = nullptr;
        delete database_broadcaster;
        database_broadcaster = nullptr;
        // The flag outlives both pointers, so a later call to statics_alive cannot mistake the
        // nulls for a first use and allocate them again.
        statics_freed = true;
    }
};

// Makes the statics unless they were freed already; false once they are gone.
bool statics_alive()
{
    if (statics_freed)
        return false;
    static StaticsReaper reaper;
    if (!registered_builders)
        registered_builders = new std::vector<PexaDBBuilderRecord>();
    if (!database_broadcaster)
        database_broadcaster = new PexaBroadcaster();
    return true;
}

// Loads nested through stored links are bounded, so a chain of links in a file cannot run the
// reader out of stack.
constexpr int kMaxLoadDepth = 256;
// Counts get_object_ck and mirror_object_ck calls together, since either may lead to the other
// through links.
thread_local int load_depth = 0;

struct LoadDepthGuard
{
    LoadDepthGuard()
    {
        // Tested before the count is raised: a constructor that throws gets no destructor call, so
        // a raised count would never come down again. With the limit at 256, the 256th nested load
        // sees 255 and passes, and the 257th sees 256 and throws.
        if (load_depth >= kMaxLoadDepth)
            throw PexaError(pxerr_BadFormattedStream);
        load_depth++;
    }
    ~LoadDepthGuard() { load_depth--; }
    LoadDepthGuard(LoadDepthGuard const&) = delete;
    LoadDepthGuard& operator=(LoadDepthGuard const&) = delete;
};

// Set while apply_cache_budget runs. Writing back or destroying objects can lead into
// apply_cache_budget again, and the inner call then returns at once.
bool budget_running = false;

// Every live database, in the order they were created.
std::vector<PexaDataBase*> all_databases()
{
    std::vector<PexaDataBase*> out;
    if (PexaBroadcaster* b = PexaDataBase::get_database_broadcaster())
        for (PexaListener* l : b->listeners)
            if (auto* db = dynamic_cast<PexaDataBase*>(l))
                out.push_back(db);
    return out;
}

void report(char const* what, PexaError const& e)
{
    std::fprintf(stderr, "Database: %s (%s)\n", what, PexaError::errortype_to_string(e.id));
}

} // namespace

std::atomic<unsigned long> PexaDataBase::cache_size{PexaDataBase::cache_size_unset};

// ---------------------------------------------------------------- statics

std::vector<PexaDBBuilderRecord>* PexaDataBase::get_registred_builders()
{
    return statics_alive() ? registered_builders : nullptr;
}

PexaBroadcaster* PexaDataBase::get_database_broadcaster()
{
    return statics_alive() ? database_broadcaster : nullptr;
}

// Keeps the table sorted by type with one record per type, which the binary searches here and in
// find_builder rely on.
void PexaDataBase::register_object(unsigned long type, pxt_DBBuilder builder, long flags)
{
    std::vector<PexaDBBuilderRecord>* records = get_registred_builders();
    if (!records)
        return;
    // Finds the first record whose type is not less than the wanted one, which is also where a new
    // record belongs. With types 10 and 30 stored, 20 lands on 30, is not present, and is inserted
    // before it.
    auto at = std::lower_bound(records->begin(), records->end(), uint32_t(type),
                               [](PexaDBBuilderRecord const& r, uint32_t t) { return r.type < t; });
    bool const present = at != records->end() && at->type == uint32_t(type);
    if (!builder)
    {
        if (present)
            records->erase(at);
        return;
    }
    PexaDBBuilderRecord record{builder, uint32_t(type), int32_t(flags)};
    if (present)
        *at = record;
    else
        records->insert(at, record);
}

pxt_DBBuilder PexaDataBase::find_builder(unsigned long type)
{
    std::vector<PexaDBBuilderRecord>* records = get_registred_builders();
    if (!records)
        return nullptr;
    auto at = std::lower_bound(records->begin(), records->end(), uint32_t(type),
                               [](PexaDBBuilderRecord const& r, uint32_t t) { return r.type < t; });
    return at != records->end() && at->type == uint32_t(type) ? at->builder : nullptr;
}

// Passing cache_size_unset counts as no budget, and the next database constructed replaces it with
// the default.
void PexaDataBase::set_cache_size(unsigned long bytes)
{
    cache_size = bytes;
    apply_cache_budget();
}

// ---------------------------------------------------------------- life

PexaDataBase::PexaDataBase(PexaStream* from) : PexaFormattedStream(from)
{
    unsigned long expected = cache_size_unset;
    // Replaces the value only while it is still unset, so a budget chosen before the first
    // database, including 0, survives.
    cache_size.compare_exchange_strong(expected, cache_size_default);
    if (PexaBroadcaster* b = get_database_broadcaster())
        b->addlistener(this);
}

PexaDataBase::~PexaDataBase()
{
    // Out of the budget's reach before anything goes.
    remove_all();
    // An exception must not leave a destructor, so failures to write back are reported and the
    // destruction goes on.
    try
    {
        free_all_mirrors();
        full_purge();
    }
    catch (PexaError const& e)
    {
        report("objects could not be written back", e);
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "Database: objects could not be written back (%s)\n", e.what());
    }
    // Whatever a failed write-back left is destroyed unwritten.
    for (PexaFSChunk* chunk : flat_list)
        if (PexaDBObject* object = chunk->object)
        {
            // Cleared first, because classes with stored fields write themselves back in their own
            // destructors when modified, and that would repeat the failed write.
            object->modified = false;
            delete object;
        }
}

PexaDataBase* PexaDataBase::get_database()
{
    return this;
}

// ---------------------------------------------------------------- loading

PexaDBObject* PexaDataBase::get_object_ck(unsigned long type, PexaFSChunk* chunk)
{
    // An object already loaded is returned whatever `type` says; the type matters just for
    // choosing a builder.
    if (chunk->object)
        return chunk->object;
    pxt_DBBuilder builder = find_builder(type);
    if (!builder)
        throw PexaError(pxerr_UnregisteredChunkType);
    LoadDepthGuard depth;
    PexaDBObject* object = builder();
    // A temporary use, held through the read and the budget run below. Without it, a nested load
    // that exceeds the budget could destroy this object while it is still being read.
    object->ref_count++;
    // Linking comes before reading, because read_class acts on the chunk only when the stream
    // belongs to the object's own database.
    object->db_link(this, chunk, type, false);
    // Stored links resolve against current_object, and a nested load replaces it, so the outer
    // value is kept and put back on success and on failure.
    PexaDBObject* const outer = current_object;
    current_object = object;
    // A half-read object goes, unless an object it links to already took a use of it.
    auto abandon = [&] {
        current_object = outer;
        close_chunk();
        if (--object->ref_count <= 0)
        {
            // Keeps the destructor from writing half-read fields over the chunk.
            object->modified = false;
            delete object;
        }
    };
    try
    {
        object->read_class(*this);
    }
    catch (PexaError const& e)
    {
        // An empty chunk is no failure: the object stays linked, as its builder made it.
        if (e.id != pxerr_EmptyDBChunk)
        {
            abandon();
            throw;
        }
    }
    catch (...)
    {
        abandon();
        throw;
    }
    current_object = outer;
    close_chunk();
    // Must precede the budget run, or get_memory_used would return its stored total without the
    // new object.
    size_dirty = true;
    apply_cache_budget();
    if (object->ref_count > 0)
        object->ref_count--;
    return object;
}

// Callers check that a builder exists before they create the chunk, so the builder is not tested
// here. The use added is the one get_object hands to its caller. The budget is not applied, only
// the size marked stale.
PexaDBObject* PexaDataBase::build_empty(unsigned long type, PexaFSChunk* chunk)
{
    pxt_DBBuilder builder = find_builder(type);
    PexaDBObject* object = builder();
    object->db_link(this, chunk, type, false);
    object->ref_count++;
    size_dirty = true;
    return object;
}

PexaDBObject* PexaDataBase::take_object(unsigned long type, PexaFSChunk* chunk)
{
    PexaDBObject* object = get_object_ck(type, chunk);
    object->ref_count++;
    return object;
}

PexaDBObject* PexaDataBase::get_object(unsigned long type, long id)
{
    if (PexaFSChunk* chunk = get_chunk(type, id))
        return take_object(type, chunk);
    // Checked before anything is created, so an unregistered type leaves no new chunk behind.
    if (!find_builder(type))
        throw PexaError(pxerr_UnregisteredChunkType);
    PexaFSChunkTypeNode* node = create_chunktype(type);
    return build_empty(type, create_chunk(node, id));
}

PexaDBObject* PexaDataBase::get_object(unsigned long type, std::string name)
{
    if (PexaFSChunk* chunk = get_chunk(type, name))
        return take_object(type, chunk);
    if (!find_builder(type))
        throw PexaError(pxerr_UnregisteredChunkType);
    long const id = get_unique_chunkid(type);
    // A negative id means that none could be found for the new chunk.
    if (id < 0)
        throw PexaError(pxerr_FormattedStreamWrite);
    PexaFSChunkTypeNode* node = create_chunktype(type);
    PexaFSChunk* chunk = create_chunk(node, id);
    update_chkname_FMNames(node, chunk, std::move(name));
    return build_empty(type, chunk);
}

void PexaDataBase::set_object(PexaDBObject* object, unsigned long type, long id)
{
    if (!object)
        return;
    PexaFSChunk* chunk = get_chunk(type, id);
    // The object already sits in this chunk: nothing is written, even if it is modified.
    if (chunk && chunk->object == object)
        return;
    if (object->database)
        throw PexaError(12); // "Can't link": it already lives in a database
    if (chunk && chunk->object)
    {
        if (chunk->object->ref_count > 0)
            throw PexaError(pxerr_LockedDBObject);
        PexaDBObject* old = chunk->object;
        // The replaced object must not write its fields into the chunk that the new object is
        // about to take.
        old->modified = false;
        delete old;
    }
    if (!chunk)
    {
        PexaFSChunkTypeNode* node = create_chunktype(type);
        chunk = create_chunk(node, id);
    }
    // Linking may set the compression, so the level the caller asked for is carried across it for
    // db_update to apply.
    uint16_t const wanted = object->compression;
    object->db_link(this, chunk, type, false);
    object->compression = wanted;
    // db_update writes modified objects only, so the flag is raised to force the first write.
    object->modified = true;
    size_dirty = true;
    object->db_update();
}

bool PexaDataBase::object_exists(unsigned long type, long id)
{
    return get_chunk(type, id) != nullptr;
}

bool PexaDataBase::object_exists(unsigned long type, std::string name)
{
    return get_chunk(type, name) != nullptr;
}

bool PexaDataBase::object_loaded(unsigned long type, long id)
{
    PexaFSChunk* chunk = get_chunk(type, id);
    return chunk && chunk->object;
}

// Expects a chunk that holds an object. Returning false refuses the release because the object is
// in use; otherwise db_destruct runs while the object is still whole, and the cleared flag keeps
// it from being written back.
bool PexaDataBase::release_chunk_object(PexaFSChunk* chunk)
{
    PexaDBObject* object = chunk->object;
    if (object->ref_count > 0)
        return false;
    object->db_destruct();
    object->modified = false;
    delete object;
    return true;
}

void PexaDataBase::delete_chunk(unsigned long type, long id)
{
    PexaFSChunk* chunk = get_chunk(type, id);
    if (!chunk)
        return;
    // The mirrors are collected while the chunk still exists, but lose their pointer to it only
    // once the deletion is known to have happened. If the chunk is still found afterwards, its
    // object was in use and the mirrors keep it.
    std::vector<PexaDBObject*> copies;
    for (PexaDBObject* m : mirrors)
        if (m->chunk == chunk)
            copies.push_back(m);
    PexaFormattedStream::delete_chunk(type, id);
    if (get_chunk(type, id))
        return;
    for (PexaDBObject* m : copies)
        m->chunk = nullptr;
}

void PexaDataBase::delete_object(unsigned long type, long id)
{
    delete_chunk(type, id);
}

// Makes `object` the stream's current_object for the read, so links in a foreign stream resolve in
// the object's database. The previous value returns even when reading throws.
void PexaDataBase::generate_from_stream(PexaStreamOperators& s, PexaDBObject* object)
{
    PexaDBObject* const outer = s.current_object;
    s.current_object = object;
    try
    {
        object->read_class(s);
    }
    catch (...)
    {
        s.current_object = outer;
        throw;
    }
    s.current_object = outer;
}

void PexaDataBase::write_objects_all()
{
    // Gathered before writing, so that nothing db_update does to the chunks can disturb the walk
    // over flat_list.
    std::vector<PexaDBObject*> loaded;
    for (PexaFSChunk* chunk : flat_list)
        if (chunk->object)
            loaded.push_back(chunk->object);
    for (PexaDBObject* object : loaded)
        object->db_update();
}

PexaDBObject* PexaDataBase::get_first_object(unsigned long type, pxt_DBIterator& it)
{
    it.type = uint32_t(type);
    it.node = get_chunk_type_node(type);
    if (!it.node)
        return nullptr;
    it.position = it.node->get_chunk_list().begin();
    return get_next_object(it);
}

PexaDBObject* PexaDataBase::get_next_object(pxt_DBIterator& it)
{
    if (!it.node || it.position == it.node->get_chunk_list().end())
        return nullptr;
    PexaFSChunk* chunk = &*it.position;
    // Advanced before loading, so a caller that catches a load error can go on with the next
    // chunk. The returned object carries no use: the next call may load another and purge this
    // one, so a caller that keeps it must raise ref_count.
    ++it.position;
    return get_object_ck(it.type, chunk);
}

// ---------------------------------------------------------------- purging

void PexaDataBase::do_purge_object(PexaFSChunk* chunk)
{
    PexaDBObject* object = chunk->object;
    if (!object)
        return;
    // Written while the derived fields still exist. If this throws, the object stays loaded and
    // modified. Uses are not checked here; that is up to the callers.
    object->db_update();
    delete object;
}

bool PexaDataBase::purge_object(PexaDBObject* object, bool force)
{
    if (!object || object->database != this || (object->ref_count > 0 && !force))
        return false;
    if (object->mirror)
    {
        // A mirror is destroyed without a write-back, and its destructor takes it off the mirror
        // list.
        delete object;
        return true;
    }
    if (!object->chunk)
        return false;
    do_purge_object(object->chunk);
    return true;
}

// Works in rounds: collect the unused objects, destroy them by ascending serial, then collect
// again. It may free more than asked: with 500,000 bytes wanted and objects of 300,000 each, it
// stops after the second, at 600,000.
unsigned long PexaDataBase::purge_unused(std::vector<PexaDataBase*> const& databases, unsigned long bytes)
{
    unsigned long freed = 0;
    for (;;)
    {
        struct Candidate
        {
            uint32_t serial;
            PexaDataBase* db;
            PexaFSChunk* chunk;
        };
        std::vector<Candidate> candidates;
        for (PexaDataBase* db : databases)
            for (PexaFSChunk* chunk : db->flat_list)
                if (chunk->object && chunk->object->ref_count <= 0)
                    candidates.push_back(Candidate{chunk->object->serial, db, chunk});
        if (candidates.empty())
            return freed;
        std::sort(candidates.begin(), candidates.end(),
                  [](Candidate const& a, Candidate const& b) { return a.serial < b.serial; });
        bool any = false;
        for (Candidate const& c : candidates)
        {
            if (bytes != 0 && freed >= bytes)
                return freed;
            // An earlier destruction may have changed what the chunk holds.
            PexaDBObject* object = c.chunk->object;
            // The serial tells whether the chunk still holds the object that was collected; an
            // object loaded into it since then has another serial and is passed over.
            if (!object || object->serial != c.serial || object->ref_count > 0)
                continue;
            // Measured before the purge, as the object is gone afterwards. Negative sizes count as
            // 0.
            long const size = object->get_approximate_size();
            c.db->do_purge_object(c.chunk);
            freed += size > 0 ? static_cast<unsigned long>(size) : 0;
            any = true;
        }
        // Destroyed objects may have let go of others: look again.
        if (!any || (bytes != 0 && freed >= bytes))
            return freed;
    }
}

void PexaDataBase::apply_cache_budget()
{
    unsigned long const budget = cache_size;
    if (budget_running || budget == 0 || budget == cache_size_unset)
        return;
    budget_running = true;
    try
    {
        std::vector<PexaDataBase*> const databases = all_databases();
        unsigned long total = 0;
        for (PexaDataBase* db : databases)
            total += db->get_memory_used();
        // The strict comparison matters: a difference of 0 would tell purge_unused to destroy
        // every unused object.
        if (total > budget)
            purge_unused(databases, total - budget);
    }
    catch (...)
    {
        budget_running = false;
        throw;
    }
    budget_running = false;
}

void PexaDataBase::purge_objects(unsigned long bytes)
{
    purge_unused({this}, bytes);
}

// Each turn destroys at least one object or ends. For two objects that hold each other, neither is
// unused, so the older is destroyed by force; once it lets go, the other falls to the next
// purge_unused. Holders outside must not touch their objects afterwards.
void PexaDataBase::full_purge()
{
    for (;;)
    {
        purge_unused({this}, 0);
        // What is left is in use from outside or held in a ring: the oldest goes, which lets go
        // of what it holds, and the unused are looked at again.
        PexaFSChunk* oldest = nullptr;
        for (PexaFSChunk* chunk : flat_list)
            if (chunk->object && (!oldest || chunk->object->serial < oldest->object->serial))
                oldest = chunk;
        if (!oldest)
            return;
        do_purge_object(oldest);
    }
}

// Destroys objects even while they are in use, writing modified ones back through do_purge_object.
void PexaDataBase::full_purge_type(unsigned long type)
{
    PexaFSChunkTypeNode* node = get_chunk_type_node(type);
    if (!node)
        return;
    for (PexaFSChunk& chunk : node->get_chunk_list())
        do_purge_object(&chunk);
}

unsigned long PexaDataBase::get_memory_used()
{
    // The sum is taken anew only when marked stale, so an object whose size changes has to report
    // it through set_dbsize_dirty, or the budget works with the old total.
    if (size_dirty)
    {
        unsigned long total = 0;
        for (PexaFSChunk* chunk : flat_list)
            if (chunk->object)
            {
                long const size = chunk->object->get_approximate_size();
                total += size > 0 ? static_cast<unsigned long>(size) : 0;
            }
        memory_used = total;
        size_dirty = false;
    }
    return memory_used;
}

void PexaDataBase::set_dbsize_dirty()
{
    size_dirty = true;
}

// ---------------------------------------------------------------- mirrors

PexaDBObject* PexaDataBase::mirror_object(unsigned long type, std::string name)
{
    PexaFSChunk* chunk = get_chunk(type, name);
    return chunk ? mirror_object_ck(type, chunk) : nullptr;
}

PexaDBObject* PexaDataBase::mirror_object(unsigned long type, long id)
{
    PexaFSChunk* chunk = get_chunk(type, id);
    return chunk ? mirror_object_ck(type, chunk) : nullptr;
}

PexaDBObject* PexaDataBase::mirror_object_ck(unsigned long type, PexaFSChunk* chunk)
{
    pxt_DBBuilder builder = find_builder(type);
    if (!builder)
        throw PexaError(pxerr_UnregisteredChunkType);
    LoadDepthGuard depth;
    // Owned here until the read succeeds: if reading throws, the mirror is destroyed and its
    // destructor takes it off the list it has just joined.
    std::unique_ptr<PexaDBObject> object(builder());
    object->db_link(this, chunk, type, true);
    mirrors.push_back(object.get());
    // The position lets the mirror be erased later without a search; list iterators stay valid
    // while other mirrors come and go.
    object->mirror_position = std::prev(mirrors.end());
    with_stream_context([&] {
        current_object = object.get();
        try
        {
            object->read_class(*this);
        }
        catch (PexaError const& e)
        {
            if (e.id != pxerr_EmptyDBChunk)
                throw;
        }
    });
    // Each call builds a new object, even when the chunk's own object is loaded, and no use is
    // taken for the caller. The mirror list does the final cleanup unless unlink_mirror comes
    // first.
    return object.release();
}

void PexaDataBase::unlink_mirror(PexaDBObject* object)
{
    if (!object || !object->mirror || object->database != this)
        return;
    // Erased through the stored position before the links are cleared. With `database` null, a
    // second call returns early instead of erasing again, and the holder now has to delete the
    // object.
    mirrors.erase(object->mirror_position);
    object->mirror_position = {};
    object->database = nullptr;
    object->chunk = nullptr;
}

void PexaDataBase::free_all_mirrors()
{
    // Relies on each mirror's destructor removing its own entry, which is what makes the list
    // shrink. Taking the front anew each time avoids holding an iterator to an erased entry.
    while (!mirrors.empty())
        delete mirrors.front();
}
