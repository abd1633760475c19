// Base of the engine resources that can live in a chunk of an object database, and the stored
// link from one such object to another.
//
// An object outside any database is an ordinary streamable object: its database part reads and
// writes nothing. Inside a database (linked to a chunk by PexaDataBase) reading and writing through
// the database's own stream act on its chunk, and stored links to objects of the same database
// resolve to those objects, loading them on demand.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "PexaClassStreamer.h"
#include "PexaError.h"

class PexaDataBase;
class PexaStreamOperators;
struct PexaFSChunk;

class PexaDBObject : public virtual PexaClassStreamer
{
public:
    PexaDBObject();
    // A copy is a new object outside any database.
    PexaDBObject(PexaDBObject const& other);
    PexaDBObject& operator=(PexaDBObject const&) { return *this; }
    // A mirror leaves its database's mirror list; any other linked object leaves its chunk. The
    // fields of a derived class are gone by the time this runs, so every class with stored fields
    // writes itself back (db_update) in its own destructor.
    ~PexaDBObject() override;

    // Through its database's own stream: reading opens the object's chunk and throws "Empty DB
    // Chunk" (43) when it is empty; writing opens the chunk, cuts it to 0 and clears `modified`.
    // The derived class then reads or writes its fields. Any other stream: nothing.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    virtual void db_destruct();
    // The four-character chunk type of the object's class (0 for the base).
    virtual unsigned long db_get_type() const;
    // Bytes the object holds, for the database's memory budget.
    virtual long get_approximate_size();
    // Tells the database to measure its objects again.
    virtual void approximate_size_changed();
    // Renames the object's chunk (the database's name map follows); nothing when unlinked.
    virtual void set_chunk_name(std::string name);
    // Writes a modified, linked object (not a mirror) back into its chunk, first storing the chunk
    // at the wanted `compression` when that differs.
    virtual void db_update();
    virtual void db_link(PexaDataBase* db, PexaFSChunk* chunk, unsigned long type, bool as_mirror);

    // The chunk's name, empty when unlinked.
    void get_chunk_name(std::string& name) const;
    // The chunk's id, 0 when unlinked.
    long get_chunk_id() const;

    bool modified = false;
    bool skip_chunk_io = false;
    bool mirror = false;
    PexaFSChunk* chunk = nullptr;
    uint32_t chunk_type = 0x6E756C6C; // 'null'
    // Holders' uses: each holder adds one and takes it back (never below 0). A database destroys
    // only objects nobody uses.
    int32_t ref_count = 0;
    // Process-wide order of construction: the age by which the cache is purged.
    uint32_t serial = 0;
    PexaDataBase* database = nullptr;
    // The zlib level (0: plain) wanted for the object's chunk.
    uint16_t compression = 0;
    std::list<PexaDBObject*>::iterator mirror_position;

private:
    // Whether `s` is this object's database's own stream and chunk I/O applies.
    bool acts_on(PexaStreamOperators& s) const;
};

// A stored reference to a database object: a bool, then, only when it is true, the 32-bit chunk
// type and the 32-bit chunk id of the object. A link holds one use of its object.
//
// Written: true with the type and id only when the linked object lives in the same database as
// the stream's `current_object`; false otherwise. Read: when the stream's `current_object` belongs
// to a database holding that chunk, the object is loaded (or found) there; otherwise no object.
class PexaDBObjectStreamLink : public PexaClassStreamer
{
public:
    PexaDBObjectStreamLink() = default;
    explicit PexaDBObjectStreamLink(PexaDBObject* target);
    PexaDBObjectStreamLink(PexaDBObjectStreamLink const&) = delete;
    PexaDBObjectStreamLink& operator=(PexaDBObjectStreamLink const&) = delete;
    ~PexaDBObjectStreamLink() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;

    PexaDBObject* get() const { return object; }
    // The linked object as the kind the holder expects; a stored link to an object of another kind
    // is refused as "Bad format" (4).
    template <class T>
    T* as() const
    {
        if (!object)
            return nullptr;
        T* typed = dynamic_cast<T*>(object);
        if (!typed)
            throw PexaError(4);
        return typed;
    }
    // Replaces the link; the old object's use count is lowered, the new one's raised.
    void set(PexaDBObject* target);

    // The stored form of a link to `target` (null: none).
    static void write_link(PexaStreamOperators& s, PexaDBObject const* target);
    // Reads a stored link and hands its object (or null) to `setter`, which takes its own use.
    template <class T, class Setter>
    static void read_link(PexaStreamOperators& s, Setter&& setter)
    {
        PexaDBObjectStreamLink link;
        link.read_class(s);
        setter(link.as<T>());
    }

    PexaDBObject* object = nullptr;
};
