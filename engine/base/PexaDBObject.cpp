#include "PexaDBObject.h"

#include "PexaStreamOperators.h"

namespace {

uint32_t next_serial()
{
    static uint32_t counter = 0;
    return ++counter;
}

} // namespace

PexaDBObject::PexaDBObject() : serial(next_serial()) {}

PexaDBObject::PexaDBObject(PexaDBObject const& other)
    : PexaClassStreamer(), skip_chunk_io(other.skip_chunk_io), serial(next_serial()), compression(other.compression)
{
}

PexaDBObject::~PexaDBObject() = default;

void PexaDBObject::read_class(PexaStreamOperators&) {}
void PexaDBObject::write_class(PexaStreamOperators&) {}
void PexaDBObject::db_destruct() {}
unsigned long PexaDBObject::db_get_type() const { return 0; }
long PexaDBObject::get_approximate_size() { return 36; }
void PexaDBObject::approximate_size_changed() {}
void PexaDBObject::set_chunk_name(std::string) {}
void PexaDBObject::db_update() {}

void PexaDBObject::db_link(PexaDataBase* db, PexaFSChunk* c, unsigned long type, bool as_mirror)
{
    database = db;
    chunk = c;
    chunk_type = static_cast<uint32_t>(type);
    mirror = as_mirror;
}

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
    if (object && object->ref_count > 0)
        --object->ref_count;
    object = target;
    if (object)
        ++object->ref_count;
}

void PexaDBObjectStreamLink::write_class(PexaStreamOperators& s)
{
    // Only an object of the same database as the object being written can be linked.
    s << false;
}

void PexaDBObjectStreamLink::read_class(PexaStreamOperators& s)
{
    set(nullptr);
    bool linked = false;
    s >> linked;
    if (linked) {
        uint32_t type = 0;
        int32_t id = 0;
        s >> type >> id;
    }
}
