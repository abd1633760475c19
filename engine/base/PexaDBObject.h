// Base of the engine resources that can live in a chunk of an object database, and the stored
// link from one such object to another.
//
// No object database is ever opened here: every object is built in memory and stored through its
// own write_class inside documents, so the database part of an object stays unlinked, reads and
// writes nothing, and a stored link always reads back as no object.
#pragma once

#include <cstdint>
#include <string>

#include "PexaClassStreamer.h"

class PexaDataBase;
struct PexaFSChunk;

class PexaDBObject : public virtual PexaClassStreamer
{
public:
    PexaDBObject();
    PexaDBObject(PexaDBObject const& other);
    PexaDBObject& operator=(PexaDBObject const&) { return *this; }
    ~PexaDBObject() override;

    // The database part: acts only inside a database, so it reads and writes nothing here.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    virtual void db_destruct();
    // The four-character chunk type of the object's class (0 for the base).
    virtual unsigned long db_get_type() const;
    // Bytes the object holds, for the database's memory budget.
    virtual long get_approximate_size();
    virtual void approximate_size_changed();
    virtual void set_chunk_name(std::string name);
    // Writes a modified, linked object back into its chunk.
    virtual void db_update();
    virtual void db_link(PexaDataBase* db, PexaFSChunk* chunk, unsigned long type, bool as_mirror);

    bool modified = false;
    bool skip_chunk_io = false;
    bool mirror = false;
    PexaFSChunk* chunk = nullptr;
    uint32_t chunk_type = 0x6E756C6C; // 'null'
    int32_t ref_count = 0;
    uint32_t serial = 0;
    PexaDataBase* database = nullptr;
    uint16_t compression = 0;
};

// A stored reference to a database object: a bool, then, only when it is true, the 32-bit chunk
// type and the 32-bit chunk id of the object. Without a database a link is written as false and
// a stored link resolves to no object.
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
    // Replaces the link; the old object's use count is lowered, the new one's raised.
    void set(PexaDBObject* target);

    PexaDBObject* object = nullptr;
};
