/*
 * Connects a persistent object to its chunk in a database and stores references between such
 * objects. Base read_class and write_class position the database on the object's chunk, so a
 * derived class calls them before handling its own fields. Links are written as chunk type and id,
 * and resolved through the stream's current_object, which must therefore be set while an object is
 * written or read.
 */
#include "PexaDBObject.h"

#include <atomic>

#include "PexaDataBase.h"
#include "PexaStreamOperators.h"

namespace
{

uint32_t next_serial()
{
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

} // namespace

PexaDBObject::PexaDBObject() : serial(next_serial()) {}

// The copy takes over only the two settings: it gets a serial of its own and no link to the
// original's database or chunk.
PexaDBObject::PexaDBObject(PexaDBObject const& other)
    : PexaClassStreamer(), skip_chunk_io(other.skip_chunk_io), serial(next_serial()), compression(other.compression)
{
}

PexaDBObject::~PexaDBObject()
{
    if (!database)
        return;
    if (mirror)
    {
        database->unlink_mirror(this);
        return;
    }
    database->set_dbsize_dirty();
    // The chunk may refer to another object by now, and that reference must survive.
    if (chunk && chunk->object == this)
        chunk->object = nullptr;
}

// True only for the object's own database. On any other stream the base methods do nothing, and
// the fields are read or written where that stream stands.
bool PexaDBObject::acts_on(PexaStreamOperators& s) const
{
    return database && chunk && !skip_chunk_io && &s == static_cast<PexaStreamOperators*>(database);
}

void PexaDBObject::read_class(PexaStreamOperators& s)
{
    if (!acts_on(s))
        return;
    database->open_chunk(chunk_type, chunk->id);
    if (database->getsize() == 0)
        throw PexaError(pxerr_EmptyDBChunk);
}

void PexaDBObject::write_class(PexaStreamOperators& s)
{
    // A mirror never writes: its chunk belongs to the object loaded from it.
    if (!acts_on(s) || mirror)
        return;
    database->open_chunk(chunk_type, chunk->id);
    // Emptied before writing, so that shorter new content leaves no tail of the old.
    database->setsize(0);
    modified = false;
}

void PexaDBObject::db_destruct() {}

unsigned long PexaDBObject::db_get_type() const
{
    return 0;
}

long PexaDBObject::get_approximate_size()
{
    return 36;
}

void PexaDBObject::approximate_size_changed()
{
    if (database)
        database->set_dbsize_dirty();
}

void PexaDBObject::set_chunk_name(std::string name)
{
    if (database && chunk)
        database->set_chunk_name(chunk_type, chunk->id, name);
}

void PexaDBObject::get_chunk_name(std::string& name) const
{
    name = chunk ? chunk->name : std::string();
}

long PexaDBObject::get_chunk_id() const
{
    return chunk ? chunk->id : 0;
}

void PexaDBObject::db_update()
{
    // Without modified nothing happens here, so a changed compression reaches the chunk only along
    // with a write.
    if (!database || !chunk || !modified || mirror)
        return;
    PexaDataBase* db = database;
    if (compression != chunk->compression)
        db->set_chunk_compression(chunk_type, chunk->id, compression);
    db->with_stream_context([&] {
        // write_link compares databases through current_object; without it, links would be written
        // as empty.
        db->current_object = this;
        write_class(*db);
    });
}

void PexaDBObject::db_link(PexaDataBase* db, PexaFSChunk* c, unsigned long type, bool as_mirror)
{
    database = db;
    chunk = c;
    chunk_type = static_cast<uint32_t>(type);
    mirror = as_mirror;
    if (!c)
        return;
    // A mirror shares the chunk without becoming its object.
    if (!as_mirror)
        c->object = this;
    // Starts out equal to the chunk's value, so db_update sees a difference only after a later
    // change.
    compression = c->compression;
}

// ---------------------------------------------------------------- links

PexaDBObjectStreamLink::PexaDBObjectStreamLink(PexaDBObject* target)
{
    set(target);
}

PexaDBObjectStreamLink::~PexaDBObjectStreamLink()
{
    set(nullptr);
}

void PexaDBObjectStreamLink::set(PexaDBObject* target)
{
    if (object == target)
        return;
    // Releasing the old target only lowers its count; nothing is deleted here at zero.
    if (object && object->ref_count > 0)
        --object->ref_count;
    object = target;
    if (object)
        ++object->ref_count;
}

void PexaDBObjectStreamLink::write_link(PexaStreamOperators& s, PexaDBObject const* target)
{
    PexaDBObject const* from = s.current_object;
    // A target in another database, or without a chunk, is stored as a single false, which reads
    // back as no link.
    if (target && target->chunk && from && from->database && target->database == from->database)
        s << true << (unsigned int)target->chunk_type << int(target->chunk->id);
    else
        s << false;
}

void PexaDBObjectStreamLink::write_class(PexaStreamOperators& s)
{
    write_link(s, object);
}

void PexaDBObjectStreamLink::read_class(PexaStreamOperators& s)
{
    set(nullptr);
    bool linked = false;
    s >> linked;
    if (!linked)
        return;
    unsigned int type = 0;
    int id = 0;
    // Both values are consumed before any check, so the stream stands behind the link even when it
    // cannot be resolved and stays null.
    s >> type >> id;
    PexaDBObject* from = s.current_object;
    PexaDataBase* db = from ? from->database : nullptr;
    if (!db || !db->get_chunk(type, long(id)))
        return;
    // The database's use becomes the link's.
    db->with_stream_context([&] { object = db->get_object(type, long(id)); });
}
