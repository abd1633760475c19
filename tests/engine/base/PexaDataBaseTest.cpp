/*
 * Checks a database that keeps objects in the chunks of a stream, found by type and by id or name.
 * An object is built by its type's registered builder, read from its chunk, shared through a use
 * count, and written back if modified when it is purged or the database closes. Most tests
 * therefore fill a memory stream with one database and open a second one on it to see what was
 * stored. Builders and cache budget are static and shared by all databases, so the fixture sets
 * them before each test and restores them afterwards.
 */
#include "PexaDataBase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ContainerTestSupport.h"
#include "PexaError.h"

namespace
{

// A database object with a payload and a link to another blob.
class BlobObject : public PexaDBObject
{
public:
    static constexpr uint32_t type = pexa_fourcc('B', 'l', 'o', 'b');
    // Static, so it also counts objects of databases that are already closed. SetUp sets it to 0.
    static inline int destroyed = 0;

    std::string payload;
    PexaDBObjectStreamLink other;

    ~BlobObject() override
    {
        // Has to happen in this destructor. Once the base destructor runs, virtual calls no longer
        // reach this class, and its payload and link would be missing from the write.
        db_update();
        destroyed++;
    }
    void write_class(PexaStreamOperators& s) override
    {
        // Base part, payload, link: read_class must take them in the same order.
        PexaDBObject::write_class(s);
        s << payload;
        other.write_class(s);
    }
    void read_class(PexaStreamOperators& s) override
    {
        PexaDBObject::read_class(s);
        s >> payload;
        other.read_class(s);
        // Lets a test store a blob that writes normally and fails only when it is read back.
        if (payload == "unreadable")
            throw PexaError(4);
    }
    unsigned long db_get_type() const override { return type; }
    // The budget tests calculate with this value: a payload of 1000 characters counts as 1036
    // bytes.
    long get_approximate_size() override { return 36 + long(payload.size()); }

    static PexaDBObject* build() { return new BlobObject(); }
};

BlobObject* blob(PexaDBObject* object)
{
    // A failed expectation does not end the test, so a wrong type comes back as null.
    auto* b = dynamic_cast<BlobObject*>(object);
    EXPECT_NE(b, nullptr);
    return b;
}

// Takes back the use a get_object call gave.
void release(PexaDBObject* object)
{
    // Lowers the count and nothing more. The object stays loaded until it is purged, replaced,
    // deleted or its database goes.
    object->ref_count--;
}

class PexaDataBaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PexaDataBase::register_object(BlobObject::type, &BlobObject::build);
        saved_budget = PexaDataBase::cache_size;
        // 0 switches purging off, so objects leave the cache only when a test asks for it.
        PexaDataBase::cache_size = 0;
        BlobObject::destroyed = 0;
    }
    void TearDown() override
    {
        // Registering null takes the builder away again.
        PexaDataBase::register_object(BlobObject::type, nullptr);
        PexaDataBase::cache_size = saved_budget;
    }

    // Writes blobs with these payloads under ids 1, 2, ... into a new container.
    static void fill(PexaMemStream& file, std::vector<std::string> const& payloads)
    {
        PexaDataBase db(&file);
        long id = 1;
        for (std::string const& p : payloads)
        {
            // Asking for an id that has no chunk yet creates the chunk and an empty object for it.
            BlobObject* b = blob(db.get_object(BlobObject::type, id++));
            b->payload = p;
            b->modified = true;
            // The payload is not written here; that happens when db is destroyed at the end of the
            // function.
            release(b);
        }
    }

    unsigned long saved_budget = 0;
};

} // namespace

TEST_F(PexaDataBaseTest, ObjectsAndTheirLinksComeBackFromTheirChunks)
{
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        // The stream is empty, so this makes chunk 3 along with the object and counts the caller
        // as its first user.
        BlobObject* three = blob(db.get_object(BlobObject::type, 3));
        EXPECT_EQ(three->ref_count, 1);
        EXPECT_TRUE(db.object_exists(BlobObject::type, 3));
        EXPECT_EQ(three->get_chunk_id(), 3);
        three->payload = "three";
        three->modified = true;
        three->set_chunk_name("third");
        EXPECT_EQ(db.get_chunk(BlobObject::type, std::string("third")), three->chunk);
        BlobObject* named = blob(db.get_object(BlobObject::type, std::string("named")));
        EXPECT_EQ(named->get_chunk_id(), 0) << "the smallest free id";
        EXPECT_TRUE(db.object_exists(BlobObject::type, std::string("named")));
        // A second request returns the same object and adds a use, which is given back at once.
        EXPECT_EQ(db.get_object(BlobObject::type, std::string("named")), named);
        release(named);
        named->payload = "named";
        // The link takes a use of its own on three, in addition to the one held by the test.
        named->other.set(three);
        named->modified = true;
        release(named);
        release(three);
    }
    EXPECT_EQ(BlobObject::destroyed, 2) << "destroying the database destroys its objects";
    PexaDataBase db(&file);
    // Opening the database loads no object by itself. The blob named "named" has id 0, given to it
    // above.
    EXPECT_FALSE(db.object_loaded(BlobObject::type, 0));
    BlobObject* named = blob(db.get_object(BlobObject::type, std::string("named")));
    std::string name;
    named->get_chunk_name(name);
    EXPECT_EQ(name, "named");
    EXPECT_EQ(named->payload, "named");
    ASSERT_NE(named->other.get(), nullptr);
    EXPECT_TRUE(db.object_loaded(BlobObject::type, 3)) << "loaded through the link";
    BlobObject* three = blob(db.get_object(BlobObject::type, 3));
    EXPECT_EQ(named->other.get(), three) << "one object per chunk";
    EXPECT_EQ(three->payload, "three");
    three->get_chunk_name(name);
    EXPECT_EQ(name, "third");
    EXPECT_EQ(three->ref_count, 2) << "the link's use and ours";
    release(three);
    release(named);
}

TEST_F(PexaDataBaseTest, TypesWithoutBuilderAreRefused)
{
    constexpr uint32_t unknown = pexa_fourcc('N', 'o', 'n', 'e');
    PexaMemStream file;
    fill(file, {"kept"});
    PexaDataBase db(&file);
    // Written as try and catch because the error id matters, and EXPECT_THROW checks only the
    // type.
    try
    {
        db.get_object(unknown, 1);
        ADD_FAILURE();
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(e.id, pxerr_UnregisteredChunkType);
    }
    EXPECT_THROW(db.get_object(unknown, std::string("x")), PexaError);
    EXPECT_FALSE(db.object_exists(unknown, 1)) << "no chunk is made for a type nobody can build";
    // The chunk with id 1 exists and was written by fill. Without its builder it can be neither
    // loaded nor mirrored.
    PexaDataBase::register_object(BlobObject::type, nullptr);
    EXPECT_THROW(db.get_object(BlobObject::type, 1), PexaError);
    EXPECT_THROW(db.mirror_object(BlobObject::type, 1), PexaError);
    EXPECT_FALSE(db.object_loaded(BlobObject::type, 1));
}

TEST_F(PexaDataBaseTest, EmptyChunksGiveEmptyObjectsAndOtherReadErrorsPassOn)
{
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        release(db.get_object(BlobObject::type, 1)); // never written: its chunk stays empty
        BlobObject* bad = blob(db.get_object(BlobObject::type, 2));
        bad->payload = "unreadable";
        bad->modified = true;
        release(bad);
    }
    PexaDataBase db(&file);
    BlobObject* empty = blob(db.get_object(BlobObject::type, 1));
    EXPECT_TRUE(empty->payload.empty());
    release(empty);
    // The second attempt must fail just like the first. If a half-read object had stayed in the
    // cache, it would be returned instead of the error.
    for (int attempt = 0; attempt < 2; attempt++)
    {
        try
        {
            db.get_object(BlobObject::type, 2);
            ADD_FAILURE();
        }
        catch (PexaError const& e)
        {
            EXPECT_EQ(e.id, 4);
        }
        EXPECT_FALSE(db.object_loaded(BlobObject::type, 2)) << "no half-read object stays";
        EXPECT_EQ(db.current_object, nullptr);
    }
}

TEST_F(PexaDataBaseTest, SetAndDeleteRespectObjectsInUse)
{
    PexaMemStream file;
    PexaDataBase db(&file);
    auto* given = new BlobObject();
    given->payload = "given";
    given->compression = 6;
    // The database takes the object over: it deletes it later, when it is replaced or its chunk is
    // deleted.
    db.set_object(given, BlobObject::type, 7);
    EXPECT_EQ(given->database, &db);
    EXPECT_FALSE(given->modified) << "written at once";
    EXPECT_EQ(db.get_chunk(BlobObject::type, 7)->compression, 6) << "at the level it asked for";
    EXPECT_GT(db.get_chunk(BlobObject::type, 7)->size, 0u);

    auto* other = new BlobObject();
    // Plays the part of a user holding the object. Both the replacement and the deletion below
    // must leave it in place.
    given->ref_count = 1;
    try
    {
        // The refused object stays with the caller, which is why it can be offered again further
        // down.
        db.set_object(other, BlobObject::type, 7);
        ADD_FAILURE();
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(e.id, pxerr_LockedDBObject);
    }
    db.delete_object(BlobObject::type, 7);
    EXPECT_TRUE(db.object_exists(BlobObject::type, 7)) << "an object in use is not deleted";
    given->ref_count = 0;
    // With no user left the replacement goes through, and given is destroyed by it.
    db.set_object(other, BlobObject::type, 7);
    EXPECT_EQ(BlobObject::destroyed, 1);
    // The object already belongs to id 7, so it cannot be placed under a second id.
    EXPECT_THROW(db.set_object(other, BlobObject::type, 8), PexaError) << "already in a database";
    db.delete_object(BlobObject::type, 7);
    EXPECT_FALSE(db.object_exists(BlobObject::type, 7));
    EXPECT_EQ(BlobObject::destroyed, 2);
}

TEST_F(PexaDataBaseTest, IterationAndWriteObjectsAll)
{
    PexaMemStream file;
    fill(file, {"a", "b", "c"});
    PexaDataBase db(&file);
    pxt_DBIterator it;
    std::string seen;
    for (PexaDBObject* o = db.get_first_object(BlobObject::type, it); o; o = db.get_next_object(it))
        seen += blob(o)->payload;
    // One letter per blob, so the string shows that ids 1, 2 and 3 were visited once and in that
    // order.
    EXPECT_EQ(seen, "abc");
    EXPECT_EQ(db.get_first_object(pexa_fourcc('N', 'o', 'n', 'e'), it), nullptr);

    blob(db.get_object(BlobObject::type, 2))->payload = "B";
    db.get_object(BlobObject::type, 2)->modified = true;
    // Blob 2 is still in use here. Unlike a purge, this writes modified objects whether or not
    // they have users.
    db.write_objects_all();
    db.write_header();
    PexaMemStream copy;
    // The reader works on a copy taken while db is still open. The "B" it finds can only come from
    // the two explicit writes, not from db closing.
    set_bytes(copy, bytes_of(file));
    PexaDataBase reader(&copy);
    BlobObject* b = blob(reader.get_object(BlobObject::type, 2));
    EXPECT_EQ(b->payload, "B");
    release(b);
    release(db.get_object(BlobObject::type, 2));
    release(db.get_object(BlobObject::type, 2));
}

TEST_F(PexaDataBaseTest, TheBudgetPurgesTheOldestUnusedObjectsOfAllDatabases)
{
    PexaMemStream file_a, file_b;
    std::string const kilobyte(1000, 'x');
    fill(file_a, {kilobyte, kilobyte});
    fill(file_b, {kilobyte, kilobyte});
    PexaDataBase a(&file_a), b(&file_b);
    // The loading order is a1, b1, a2, b2 across the two databases, and that order decides who is
    // purged first.
    release(a.get_object(BlobObject::type, 1));
    release(b.get_object(BlobObject::type, 1));
    release(a.get_object(BlobObject::type, 2));
    BlobObject* b2 = blob(b.get_object(BlobObject::type, 2));
    b2->payload = kilobyte + "changed";
    b2->modified = true;
    release(b2);
    // Three blobs count 36 + 1000 = 1036 and the changed one 1043, seven more for "changed", which
    // makes 4151.
    EXPECT_EQ(a.get_memory_used() + b.get_memory_used(), 4 * 1036u + 7);

    // The budget is 2172. Dropping a1 leaves 3115, still too much; dropping b1 leaves 2079, which
    // fits, so the two younger objects stay.
    PexaDataBase::set_cache_size(2 * 1036 + 100);
    EXPECT_FALSE(a.object_loaded(BlobObject::type, 1)) << "oldest first";
    EXPECT_FALSE(b.object_loaded(BlobObject::type, 1));
    EXPECT_TRUE(a.object_loaded(BlobObject::type, 2));
    EXPECT_TRUE(b.object_loaded(BlobObject::type, 2));

    // Objects in use stay whatever the budget; a purged object is written back first.
    PexaDBObject* held = a.get_object(BlobObject::type, 2);
    // A budget of 1 cannot be met while a2 is held, so the total stays above it. The unused b2
    // goes, and its changed payload must be in its chunk for the reload below.
    PexaDataBase::set_cache_size(1);
    EXPECT_TRUE(a.object_loaded(BlobObject::type, 2));
    EXPECT_FALSE(b.object_loaded(BlobObject::type, 2));
    BlobObject* back = blob(b.get_object(BlobObject::type, 2));
    EXPECT_EQ(back->payload, kilobyte + "changed");
    release(back);
    release(held);

    // No budget, no purging.
    PexaDataBase::set_cache_size(0);
    for (long id : {1, 2})
    {
        release(a.get_object(BlobObject::type, id));
        release(b.get_object(BlobObject::type, id));
    }
    EXPECT_TRUE(a.object_loaded(BlobObject::type, 1));
    EXPECT_TRUE(b.object_loaded(BlobObject::type, 1));

    // Purging one database by bytes (the oldest: object 2, loaded before 1 came back), then all
    // its unused objects.
    a.purge_objects(1);
    // One byte was asked for, but objects go whole: blob 2 is dropped and blob 1 stays.
    EXPECT_FALSE(a.object_loaded(BlobObject::type, 2));
    EXPECT_TRUE(a.object_loaded(BlobObject::type, 1));
    a.purge_objects(0);
    EXPECT_FALSE(a.object_loaded(BlobObject::type, 1));
    // purge_objects works on its own database only, unlike the shared budget.
    EXPECT_TRUE(b.object_loaded(BlobObject::type, 1));
}

TEST_F(PexaDataBaseTest, TheFirstDatabaseSetsTheBudget)
{
    // A marker for "not chosen yet". The first database opened replaces it with the default of
    // 2000000, while a value already set, such as the 5 below, is kept.
    PexaDataBase::cache_size = PexaDataBase::cache_size_unset;
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        EXPECT_EQ(PexaDataBase::cache_size, 2000000u);
    }
    PexaDataBase::cache_size = 5;
    PexaDataBase db(&file);
    EXPECT_EQ(PexaDataBase::cache_size, 5u);
}

TEST_F(PexaDataBaseTest, MirrorsAreSeparateCopiesNeverWrittenBack)
{
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        // The first chunk of an empty stream gets id 0, which the rest of the test uses.
        BlobObject* original = blob(db.get_object(BlobObject::type, std::string("m")));
        original->payload = "original";
        original->modified = true;
        release(original);
    }
    BlobObject* kept = nullptr;
    {
        PexaDataBase db(&file);
        // Mirroring a missing chunk gives null, where get_object would have created the chunk.
        EXPECT_EQ(db.mirror_object(BlobObject::type, 5), nullptr);
        BlobObject* mirror = blob(db.mirror_object(BlobObject::type, std::string("m")));
        EXPECT_TRUE(mirror->mirror);
        EXPECT_EQ(mirror->payload, "original");
        EXPECT_FALSE(db.object_loaded(BlobObject::type, 0)) << "a mirror is not the chunk's object";
        mirror->payload = "changed";
        mirror->modified = true;
        // For a mirror this must write nothing, even though it is marked as modified. The check of
        // kept's payload further down would show "changed" otherwise.
        mirror->db_update();
        // Read from the chunk after the first mirror was changed, so it shows what is really
        // stored.
        kept = blob(db.mirror_object(BlobObject::type, 0));
        // A mirror outlives the chunk it was made from, without a chunk.
        BlobObject* spare = blob(db.get_object(BlobObject::type, 9));
        // Marked as modified so that the purge below writes the blob out and gives chunk 9 some
        // content to mirror.
        spare->modified = true;
        release(spare);
        db.purge_objects(0);
        BlobObject* orphan = blob(db.mirror_object(BlobObject::type, 9));
        db.delete_object(BlobObject::type, 9);
        EXPECT_FALSE(db.object_exists(BlobObject::type, 9));
        EXPECT_EQ(orphan->chunk, nullptr);
        EXPECT_EQ(orphan->get_chunk_id(), 0);
        delete orphan;
        // Cuts the mirror loose from the database. From here on the test owns it and deletes it
        // itself.
        db.unlink_mirror(kept);
        EXPECT_EQ(kept->database, nullptr);
        // Reset after spare and orphan are gone, so the 1 expected below stands for the first
        // mirror alone.
        BlobObject::destroyed = 0;
    }
    EXPECT_EQ(BlobObject::destroyed, 1) << "the linked mirror goes with its database";
    EXPECT_EQ(kept->payload, "original");
    delete kept;
    PexaDataBase db(&file);
    BlobObject* original = blob(db.get_object(BlobObject::type, 0));
    EXPECT_EQ(original->payload, "original");
    release(original);
}

TEST_F(PexaDataBaseTest, StreamsOtherThanTheDatabaseLeaveChunksAlone)
{
    PexaMemStream file;
    fill(file, {"target", "source"});
    PexaDataBase db(&file);
    BlobObject* target = blob(db.get_object(BlobObject::type, 1));
    BlobObject* source = blob(db.get_object(BlobObject::type, 2));
    source->other.set(target);
    source->modified = true;

    // Written elsewhere, an object writes its fields only; its link names a chunk of its database.
    PexaMemStream elsewhere;
    // The link needs the writing object to find the database whose chunk it names. A stream that
    // is not a database does not set this itself.
    elsewhere.current_object = source;
    source->write_class(elsewhere);
    // Writing to another stream does not count as saving, so the change is still due for the
    // object's own chunk.
    EXPECT_TRUE(source->modified);
    PexaMemStream plain;
    source->write_class(plain);
    EXPECT_EQ(bytes_of(plain).size(), 6u + 6 + 2) << "without a current object the link is stored as none";

    // Read from that stream into an object of the database, the link resolves there.
    BlobObject* copy = blob(db.get_object(BlobObject::type, 3));
    // Writing left the position at the end; reading has to begin at the start.
    elsewhere.setposition(0, 0);
    db.generate_from_stream(elsewhere, copy);
    EXPECT_EQ(copy->payload, "source");
    // The stream holds only a reference to chunk 1. It resolves to the object already loaded, not
    // to a second copy.
    EXPECT_EQ(copy->other.get(), target);
    EXPECT_EQ(elsewhere.current_object, source) << "the stream's current object is put back";
    // The fields went into the object only. Its own chunk has not been written yet.
    EXPECT_EQ(db.get_chunk(BlobObject::type, 3)->size, 0u);
    release(copy);
    release(source);
    release(target);
}

TEST_F(PexaDataBaseTest, ObjectsStillInUseGoWithTheirDatabase)
{
    PexaMemStream file;
    fill(file, {"one"});
    {
        PexaDataBase db(&file);
        // Deliberately not released: closing the database must write and destroy an object that
        // still has a user.
        BlobObject* held = blob(db.get_object(BlobObject::type, 1));
        held->payload = "written back";
        held->modified = true;
    }
    // One blob was destroyed when fill closed its database, the other with db above.
    EXPECT_EQ(BlobObject::destroyed, 2);
    PexaDataBase db(&file);
    BlobObject* b = blob(db.get_object(BlobObject::type, 1));
    EXPECT_EQ(b->payload, "written back");
    release(b);
}

TEST(PexaDataBaseStatics, RegistryAndBroadcasterAreFreedAtExit)
{
    // The child process starts the test program anew instead of continuing from a fork, so its
    // exit does not depend on threads running in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                // Exit handlers and static destructors run in the reverse of the order in which
                // they were set up. This handler is registered before the builder below, so it
                // runs after the cleanup that came later.
                bool const gone =
                    !PexaDataBase::get_registred_builders() && !PexaDataBase::get_database_broadcaster();
                // A registration made after the registry was freed must be ignored and not bring
                // it back.
                PexaDataBase::register_object(BlobObject::type, &BlobObject::build);
                bool const still_gone = !PexaDataBase::find_builder(BlobObject::type);
                // A database made this late still opens and closes.
                PexaMemStream file;
                {
                    PexaDataBase late(&file);
                }
                // Ends the process at once with the verdict. The exit(1) below gives only a
                // provisional status, so a handler that did not run would show as 1 and a failed
                // check as 3.
                std::_Exit(gone && still_gone ? 0 : 3);
            });
            PexaDataBase::register_object(BlobObject::type, &BlobObject::build);
            PexaMemStream file;
            PexaDataBase db(&file);
            EXPECT_EQ(PexaDataBase::get_database_broadcaster()->listener_count(), 1u);
            std::exit(1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(PexaDataBaseTest, AChainOfLinksDeeperThanAnyResourceGraphIsRefused)
{
    PexaMemStream file;
    {
        // Each blob links the next: loading the first would load them all, one inside the other.
        PexaDataBase db(&file);
        std::vector<BlobObject*> chain;
        // Blobs 0 to 399, each linked to the next one, with 399 as the end of the chain.
        for (long id = 0; id < 400; id++)
        {
            chain.push_back(blob(db.get_object(BlobObject::type, id)));
            chain.back()->payload = std::to_string(id);
            chain.back()->modified = true;
        }
        for (size_t i = 0; i + 1 < chain.size(); i++)
            chain[i]->other.set(chain[i + 1]);
        // The links have taken their own uses, so the test can give back all of its own.
        for (BlobObject* b : chain)
            release(b);
    }
    PexaDataBase db(&file);
    try
    {
        // Reading blob 0 reads its link, which reads blob 1 inside that read, and so on. The depth
        // has to be limited, as 400 nested reads could use up the stack.
        db.get_object(BlobObject::type, 0);
        ADD_FAILURE() << "read";
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(e.id, pxerr_BadFormattedStream);
    }
    // The refusal must also clear away the outermost object, whose reading had already begun.
    EXPECT_FALSE(db.object_loaded(BlobObject::type, 0));
    // The end of the chain is near enough to read.
    BlobObject* near_end = blob(db.get_object(BlobObject::type, 300));
    // From 300 the chain is 100 blobs long, 300 to 399, and must load. The limit therefore lies
    // somewhere between 100 and 400.
    EXPECT_EQ(near_end->payload, "300");
    release(near_end);
}
