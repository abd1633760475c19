/*
 * Checks the chunk container against its file format and its bookkeeping in memory. Most tests
 * open a container over a memory stream, change chunks through it, and then look at raw bytes,
 * chunk offsets and the free-block list. Several close the container first, because closing is
 * what saves the header, and open a second one over the same stream. The refusal tests build files
 * by hand, so that single fields can be falsified. The stream has to outlive the container placed
 * over it, which is why it is declared first.
 */
#include "PexaFormattedStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <optional>

#include "ContainerTestSupport.h"
#include "PexaDBObject.h"
#include "PexaError.h"
#include "PexaTimeCounter.h"

namespace
{

constexpr uint32_t kBlob = pexa_fourcc('B', 'l', 'o', 'b');
constexpr uint32_t kText = pexa_fourcc('T', 'e', 'x', 't');

// Writes v big-endian, the byte order of the container's integers. It overwrites four existing
// bytes and does not grow the vector, so `out` must already reach at + 4.
void put_u32(Bytes& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 24);
    out[at + 1] = uint8_t(v >> 16);
    out[at + 2] = uint8_t(v >> 8);
    out[at + 3] = uint8_t(v);
}

uint32_t get_u32(Bytes const& in, size_t at)
{
    return (uint32_t(in[at]) << 24) | (uint32_t(in[at + 1]) << 16) | (uint32_t(in[at + 2]) << 8) | in[at + 3];
}

// One chunk record of a hand-made header.
struct Record
{
    uint32_t type;
    int32_t id;
    uint32_t offset;
    uint32_t size;
    // Written from version 2 on; a version 1 record ends after the size.
    std::string name;
    uint16_t level = 0;
};

// A container file made by hand: the magic of `version`, `data` from offset 8, then a header
// listing `records`, itself (unless `list_header` is false) and `blocks`.
Bytes build_container(int version, Bytes const& data, std::vector<Record> records,
                      std::vector<std::pair<uint32_t, uint32_t>> const& blocks = {}, bool list_header = true)
{
    // The header follows the data directly: 40 bytes of data put it at 48. Record offsets are
    // absolute, so the first data byte is 8, not 0.
    uint32_t const header_offset = uint32_t(8 + data.size());
    // Lays out one whole header: the type count, then each type with its chunk count and records,
    // then the free blocks. The size is a parameter because the header's record of itself contains
    // it.
    auto serialise = [&](uint32_t header_size) {
        std::vector<Record> all = records;
        if (list_header)
            all.push_back(Record{PexaFormattedStream::header_type, PexaFormattedStream::header_id, header_offset,
                                 header_size, "", 0});
        std::vector<uint32_t> types;
        for (Record const& r : all)
            if (std::find(types.begin(), types.end(), r.type) == types.end())
                types.push_back(r.type);
        PexaMemStream out;
        out << (unsigned int)types.size();
        for (uint32_t t : types)
        {
            out << (unsigned int)t << (unsigned int)std::count_if(all.begin(), all.end(), [t](Record const& r) {
                return r.type == t;
            });
            for (Record const& r : all)
                if (r.type == t)
                {
                    out << int(r.id) << (unsigned int)r.offset << (unsigned int)r.size;
                    if (version >= 2)
                        out << r.name;
                    if (version >= 3)
                        out << (unsigned short)r.level;
                }
        }
        out << (unsigned int)blocks.size();
        for (auto const& b : blocks)
            out << (unsigned int)b.first << (unsigned int)b.second;
        return bytes_of(out);
    };
    // The first pass only measures. Integers have a fixed width, so putting the real size in place
    // of 0 in the second pass does not change the length.
    Bytes header = serialise(0);
    header = serialise(uint32_t(header.size()));
    Bytes file = text_bytes(version == 1 ? "0PFS" : version == 2 ? "0PF2" : "0PF3");
    file.resize(8);
    put_u32(file, 4, header_offset);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), header.begin(), header.end());
    return file;
}

// A compressed chunk's stored form.
Bytes packed(Bytes const& contents, int level = 6)
{
    // compressBound gives the worst case, so even data that grows fits. compress2 replaces size
    // with the length really written, and the resize cuts off the rest.
    uLongf size = compressBound(contents.size());
    Bytes out(4 + size);
    compress2(out.data() + 4, &size, contents.data(), contents.size(), level);
    out.resize(4 + size);
    put_u32(out, 0, uint32_t(contents.size()));
    return out;
}

// Opens `file` as a container and returns the id of the error thrown, or -1 when it is accepted.
// The stream lives outside the try block, so the handler can still compare its bytes.
int open_error(Bytes const& file)
{
    PexaMemStream s;
    set_bytes(s, file);
    try
    {
        TestContainer c(&s);
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(bytes_of(s), file) << "a refused container is left as it was";
        return e.id;
    }
    return -1;
}

} // namespace

TEST(PexaFormattedStream, EmptyContainerIsOneHeaderThatListsItself)
{
    PexaMemStream s;
    {
        TestContainer c(&s);
        EXPECT_EQ(c.get_file_version(), 3);
        EXPECT_EQ(bytes_of(s), text_bytes(std::string("0PF3") + std::string(4, '\0')));
    }
    Bytes expected = text_bytes("0PF3");
    expected.resize(8);
    put_u32(expected, 4, 8);
    // The 36 bytes are the type count 4, type 4, chunk count 4, id, offset and size 12, an empty
    // name 6, level 2 and the free-block count 4.
    Bytes const header = {0, 0, 0, 1, '0', 'H', 'D', 'R', 0, 0, 0,    1,    '0', 'H', 'I', 'D', 0, 0,
                          0, 8, 0, 0, 0,   36,  0xFF, 0xFF, 0, 0, 0, 0, 0,    0,    0,   0,   0, 0};
    expected.insert(expected.end(), header.begin(), header.end());
    EXPECT_EQ(bytes_of(s), expected);

    // It opens again as an empty container, and closing it unchanged writes nothing.
    {
        TestContainer c(&s);
        // The header's record of itself is in the file but does not show up among the chunks.
        EXPECT_TRUE(c.flat_list.empty());
        EXPECT_FALSE(c.header_dirty);
    }
    EXPECT_EQ(bytes_of(s), expected);
}

TEST(PexaFormattedStream, ChunksByIdAndNameSurviveReopening)
{
    PexaMemStream s;
    {
        TestContainer c(&s);
        c.put(kBlob, 0, text_bytes("zero"));
        c.put(kBlob, 1, text_bytes("one"));
        c.put(kBlob, 3, text_bytes("three"));
        // Ids 0, 1 and 3 are taken, so the lowest free one is 2; a search from 3 gives 4, and a
        // type without chunks starts at 0.
        EXPECT_EQ(c.get_unique_chunkid(kBlob), 2);
        EXPECT_EQ(c.get_unique_chunkid(kBlob, 3), 4);
        EXPECT_EQ(c.get_unique_chunkid(kText), 0);
        long id = 99;
        c.open_chunk(kBlob, "named", &id);
        EXPECT_EQ(id, 2);
        c.write("N", 1);
        // This opens the chunk again without closing it first. It must neither create a second
        // chunk nor drop the byte just written, which is still found after reopening.
        c.open_chunk(kBlob, "named", &id);
        EXPECT_EQ(id, 2) << "an existing name opens its chunk";
        c.close_chunk();
        c.put(kText, -7, text_bytes("negative ids are ids"));
    }
    TestContainer c(&s);
    EXPECT_EQ(c.get(kBlob, 0), text_bytes("zero"));
    EXPECT_EQ(c.get(kBlob, 3), text_bytes("three"));
    EXPECT_EQ(c.get(kText, -7), text_bytes("negative ids are ids"));
    ASSERT_NE(c.get_chunk(kBlob, std::string("named")), nullptr);
    EXPECT_EQ(c.get_chunk(kBlob, std::string("named"))->id, 2);
    EXPECT_EQ(c.get_chunk_name(kBlob, 2), "named");
    EXPECT_EQ(c.get(kBlob, 2), text_bytes("N"));
    EXPECT_EQ(c.get_chunk(kBlob, 5), nullptr);
}

TEST(PexaFormattedStream, RawAccessStaysInsideTheOpenChunk)
{
    PexaMemStream s;
    TestContainer c(&s);
    // No chunk open: nothing is read or written.
    c.write("x", 1);
    EXPECT_EQ(c.getsize(), 0u);
    EXPECT_EQ(c.getposition(), 0);

    c.put(kBlob, 1, text_bytes("abcd"));
    c.put(kBlob, 2, text_bytes("next"));
    c.open_chunk(kBlob, 1);
    struct Case
    {
        long offset;
        short mode;
        long expected;
    } const cases[] = {{10, 0, 4}, {-3, 0, 0}, {1, 1, 3}, {-2, 2, 1}, {-5, 2, 0}, {9, 2, 4}};
    // The cases share one 4-byte chunk and depend on their order. Mode 0 counts from the start,
    // mode 1 back from the end, mode 2 from the current position: 1 in mode 1 gives 4 - 1 = 3, and
    // then -2 in mode 2 gives 1. Results outside the chunk are held to 0 or 4.
    for (Case const& k : cases)
    {
        c.setposition(k.offset, k.mode);
        EXPECT_EQ(c.getposition(), k.expected) << k.offset << " mode " << k.mode;
    }
    // A read that would pass the end reads nothing and does not move.
    char buf[4] = {'-', '-', '-', '-'};
    // Only 2 bytes remain from here, so a read of 3 is dropped whole rather than shortened.
    c.setposition(2, 0);
    c.read(buf, 3);
    EXPECT_EQ(std::string(buf, 4), "----");
    EXPECT_EQ(c.getposition(), 2);
    // A write straddling the end grows the chunk to position + count, no further.
    c.write("WXYZ", 4);
    EXPECT_EQ(c.getsize(), 6u);
    c.close_chunk();
    EXPECT_EQ(c.get(kBlob, 1), text_bytes("abWXYZ"));
    EXPECT_EQ(c.get(kBlob, 2), text_bytes("next"));
    // A typed read past the chunk's end is refused like one past any stream's end.
    c.open_chunk(kBlob, 2);
    // The first int uses up all four bytes of "next", so the second has nothing left.
    int value = 0;
    c >> value;
    EXPECT_THROW(c >> value, PexaError);
}

TEST(PexaFormattedStream, ResizingFollowsTheAllocationPolicy)
{
    PexaMemStream s;
    TestContainer c(&s);
    // Three chunks of 100 bytes start at 8, 108 and 208 and end at 308. Deleting the middle one
    // leaves a free block of 100 at 108.
    Bytes const a = noise(100, 1), b = noise(100, 2), big = noise(40000, 3);
    c.put(kBlob, 1, a);
    c.put(kBlob, 2, b);
    c.put(kBlob, 3, noise(100, 4));
    EXPECT_EQ(c.offset_of(kBlob, 1), 8u) << "the first chunk with data goes to 8";
    EXPECT_EQ(c.offset_of(kBlob, 2), 108u);
    EXPECT_EQ(c.offset_of(kBlob, 3), 208u);
    c.delete_chunk(kBlob, 2);
    ASSERT_EQ(c.free_blocks.size(), 1u);

    // Into the free block right after it: the chunk stays.
    c.open_chunk(kBlob, 1);
    // The chunk grows from 8..108 to 8..158 and takes 50 of the 100 free bytes behind it.
    c.setsize(150);
    c.close_chunk();
    EXPECT_EQ(c.offset_of(kBlob, 1), 8u);
    ASSERT_EQ(c.free_blocks.size(), 1u);
    EXPECT_EQ(c.free_blocks[0].offset, 158u);
    EXPECT_EQ(c.free_blocks[0].size, 50u);

    // Beyond that block and no other free block holds it: to the end, its old place freed.
    Bytes grown = a;
    grown.resize(150);
    grown.resize(40000, 7);
    // Chunk 3 ends at 308, so that is the new place. The 150 bytes given up at 8 join the 50 free
    // ones at 158 into one block of 200.
    c.put(kBlob, 1, grown);
    EXPECT_EQ(c.offset_of(kBlob, 1), 308u);
    ASSERT_EQ(c.free_blocks.size(), 1u);
    EXPECT_EQ(c.free_blocks[0].offset, 8u);
    EXPECT_EQ(c.free_blocks[0].size, 200u);
    EXPECT_EQ(c.get(kBlob, 1), grown) << "moved in 16 KB pieces, front to back";

    // A new chunk takes the largest free block that holds it.
    c.put(kBlob, 4, noise(120, 5));
    EXPECT_EQ(c.offset_of(kBlob, 4), 8u);
    EXPECT_EQ(c.free_blocks[0].offset, 128u);

    // The last chunk grows where it is, and the file with it.
    c.put(kBlob, 1, big);
    EXPECT_EQ(c.offset_of(kBlob, 1), 308u);
    EXPECT_EQ(s.getsize(), 308u + big.size());

    // A middle chunk that grows beyond every free block moves to the end with its data.
    c.open_chunk(kBlob, 3);
    // Chunk 1 sits directly behind chunk 3, and the free block of 80 at 128 is too small for 150
    // bytes, so only the end is left, at 308 + 40000. The first 100 bytes must arrive unchanged.
    c.setsize(150);
    c.close_chunk();
    EXPECT_EQ(c.offset_of(kBlob, 3), 308u + big.size());
    Bytes moved = noise(100, 4);
    Bytes const now = c.get(kBlob, 3);
    ASSERT_EQ(now.size(), 150u);
    EXPECT_TRUE(std::equal(moved.begin(), moved.end(), now.begin()));
    EXPECT_EQ(c.get(kBlob, 1), big);
    for (PexaFSBlock const& f : c.free_blocks)
        EXPECT_LT(f.offset, c.offset_of(kBlob, 3)) << "no free block after the last chunk";

    // Cut to 0, a chunk loses its place.
    c.open_chunk(kBlob, 4);
    // Offset 0 can stand for "no data" because the first 8 bytes of the file belong to the magic
    // and the header offset.
    c.setsize(0);
    c.close_chunk();
    EXPECT_EQ(c.offset_of(kBlob, 4), 0u);
}

TEST(PexaFormattedStream, FreeBlocksJoinAndNeverFollowTheLastChunk)
{
    PexaMemStream s;
    TestContainer c(&s);
    // The chunks start at 8, 18, 28, 38 and 48. Deleting 2 and 4 leaves two blocks that do not
    // touch; deleting 3 between them makes one from 18 to 48.
    for (long id = 1; id <= 5; id++)
        c.put(kBlob, id, noise(10, uint32_t(id)));
    c.delete_chunk(kBlob, 2);
    c.delete_chunk(kBlob, 4);
    ASSERT_EQ(c.free_blocks.size(), 2u);
    c.delete_chunk(kBlob, 3);
    ASSERT_EQ(c.free_blocks.size(), 1u) << "neighbours join";
    EXPECT_EQ(c.free_blocks[0].offset, 18u);
    EXPECT_EQ(c.free_blocks[0].size, 30u);
    // Chunk 5 was the last, so its space and the free block before it both drop off the end, and
    // the data now ends at 18 with chunk 1.
    c.delete_chunk(kBlob, 5);
    EXPECT_TRUE(c.free_blocks.empty()) << "the end of the file is never free space";
    c.delete_chunk(kBlob, 1);
    EXPECT_TRUE(c.flat_list.empty());
    EXPECT_EQ(c.get_chunk_type_node(kBlob), nullptr) << "a type without chunks goes";
}

TEST(PexaFormattedStream, DefragmentingFillsHolesWithinItsTimeBudget)
{
    // Leaves chunks 1, 3 and 4 at 8, 68 and 78 with a hole of 50 bytes at 18. A pair destroys its
    // second member first, so the container goes before the stream it still writes its header to.
    auto layout = [] {
        auto* s = new PexaMemStream();
        auto* c = new TestContainer(s);
        c->put(kBlob, 1, noise(10, 1));
        c->put(kBlob, 2, noise(50, 2));
        c->put(kBlob, 3, noise(10, 3));
        c->put(kBlob, 4, noise(10, 4));
        c->delete_chunk(kBlob, 2);
        return std::pair<std::unique_ptr<PexaMemStream>, std::unique_ptr<TestContainer>>(s, c);
    };
    {
        auto [s, c] = layout();
        c->compress_seconds = 0;
        c->compress();
        EXPECT_EQ(c->offset_of(kBlob, 4), 78u) << "no budget, no moves";
        c->compress_seconds = 4;
        // Chunks are taken from the end: chunk 4 goes to 18, then chunk 3 to 28. Both fit in the
        // hole, and the data ends at 38.
        c->compress();
        EXPECT_EQ(c->offset_of(kBlob, 1), 8u);
        EXPECT_EQ(c->offset_of(kBlob, 4), 18u);
        EXPECT_EQ(c->offset_of(kBlob, 3), 28u);
        EXPECT_TRUE(c->free_blocks.empty());
        EXPECT_EQ(c->get(kBlob, 3), noise(10, 3));
        EXPECT_EQ(c->get(kBlob, 4), noise(10, 4));
    }
    {
        // A clock that jumps five seconds at every look stops the walk after the first move.
        static uint32_t now = 0;
        // The trap is set through a static function, not on the container, so it would outlast
        // this test unless the old one is put back.
        PexaMillisecTrap saved = PexaTimeCounter::get_millisecs_trap();
        PexaTimeCounter::set_millisecs_trap([] { return now += 5000; });
        auto [s, c] = layout();
        c->compress();
        PexaTimeCounter::set_millisecs_trap(saved);
        EXPECT_EQ(c->offset_of(kBlob, 4), 18u);
        EXPECT_EQ(c->offset_of(kBlob, 3), 68u);
    }
    {
        // Closing a changed container defragments it before the header is saved at the end.
        auto [s, c] = layout();
        // Destroying the container closes it, while the stream stays alive in `s` for the second
        // one.
        c.reset();
        TestContainer again(s.get());
        EXPECT_EQ(again.offset_of(kBlob, 3), 28u);
        EXPECT_TRUE(again.free_blocks.empty());
        EXPECT_EQ(get_u32(bytes_of(*s), 4), 38u) << "the header follows the data";
        EXPECT_EQ(again.get(kBlob, 1), noise(10, 1));
    }
}

TEST(PexaFormattedStream, ANameMapsToTheLastChunkGivenIt)
{
    PexaMemStream s;
    {
        TestContainer c(&s);
        c.put(kBlob, 1, text_bytes("first"));
        c.put(kBlob, 2, text_bytes("second"));
        c.set_chunk_name(kBlob, 1, "twin");
        c.set_chunk_name(kBlob, 2, "twin");
        EXPECT_EQ(c.get_chunk(kBlob, std::string("twin"))->id, 2);
    }
    TestContainer c(&s);
    EXPECT_EQ(c.get_chunk(kBlob, std::string("twin"))->id, 2) << "the one read last";
    // Chunk 1 has kept its name all along, so the lookup has to fall back to it when chunk 2 goes.
    c.delete_chunk(kBlob, 2);
    ASSERT_NE(c.get_chunk(kBlob, std::string("twin")), nullptr);
    EXPECT_EQ(c.get_chunk(kBlob, std::string("twin"))->id, 1) << "then the other";
    c.set_chunk_name(kBlob, 1, "renamed");
    EXPECT_EQ(c.get_chunk(kBlob, std::string("twin")), nullptr);
    EXPECT_EQ(c.get_chunk(kBlob, std::string("renamed"))->id, 1);
}

TEST(PexaFormattedStream, CompressedChunksAreRewrittenOnlyWhenChanged)
{
    PexaMemStream s;
    Bytes const contents(10000, 'a');
    {
        TestContainer c(&s);
        c.set_chunk_compression(kBlob, 1, 6);
        c.put(kBlob, 1, contents);
        PexaFSChunk const* chunk = c.get_chunk(kBlob, 1);
        EXPECT_EQ(chunk->compression, 6);
        EXPECT_LT(chunk->size, 200u);
        Bytes const file = bytes_of(s);
        EXPECT_EQ(get_u32(file, chunk->offset), 10000u) << "the uncompressed size, then zlib";
        EXPECT_EQ(file[chunk->offset + 4], 0x78);
    }
    Bytes const saved = bytes_of(s);
    {
        TestContainer c(&s);
        EXPECT_EQ(c.get(kBlob, 1), contents);
    }
    EXPECT_EQ(bytes_of(s), saved) << "read and closed unchanged, nothing is rewritten";

    // Switching compression stores the chunk in its new form at once.
    TestContainer c(&s);
    c.set_chunk_compression(kBlob, 1, 0);
    // This pointer is read again after the next change of compression, so the container has to
    // update the chunk object in place rather than replace it.
    PexaFSChunk const* chunk = c.get_chunk(kBlob, 1);
    // At level 0 the stored form is the bare contents, without the four size bytes in front.
    EXPECT_EQ(chunk->size, 10000u);
    EXPECT_EQ(bytes_of(s)[chunk->offset], 'a');
    c.set_chunk_compression(kBlob, 1, 9);
    EXPECT_LT(chunk->size, 200u);
    EXPECT_EQ(bytes_of(s)[chunk->offset + 4], 0x78);
    EXPECT_EQ(c.get(kBlob, 1), contents);
    EXPECT_THROW(c.set_chunk_compression(kBlob, 1, 10), PexaError);

    // Contents deflate cannot shrink still fit when they are written back.
    Bytes const incompressible = noise(400000, 9);
    // Such data leaves deflate slightly longer than it went in, and the size prefix adds four
    // bytes more, so the stored chunk needs more room than its contents.
    c.set_chunk_compression(kBlob, 2, 9);
    c.put(kBlob, 2, incompressible);
    EXPECT_EQ(c.get(kBlob, 2), incompressible);
    // Emptied contents leave a chunk without data.
    c.put(kBlob, 2, Bytes());
    // An emptied chunk has no size prefix either, and must still read back as empty rather than as
    // damaged.
    EXPECT_EQ(c.get_chunk(kBlob, 2)->size, 0u);
    EXPECT_TRUE(c.get(kBlob, 2).empty());
}

TEST(PexaFormattedStream, SavedContextsKeepTheOpenChunkAndItsBufferedContents)
{
    PexaMemStream s;
    TestContainer c(&s);
    c.set_chunk_compression(kBlob, 1, 6);
    c.open_chunk(kBlob, 1);
    c.write("hello", 5);
    PexaDBObject object;
    PexaDBObject* const marker = &object;
    c.current_object = marker;
    // Saves the open chunk, its position 5 and current_object together. The lines up to the
    // restore change all three.
    c.store_stream_context();
    c.current_object = nullptr;
    c.put(kText, 1, text_bytes("other"));
    // Reopening the saved chunk meanwhile finds its unsaved contents.
    c.open_chunk(kBlob, 1);
    EXPECT_EQ(c.getsize(), 5u);
    // Deleting it would leave the later restore with no chunk to return to.
    EXPECT_THROW(c.delete_chunk(kBlob, 1), PexaError) << "a chunk held by a saved context stays";
    c.open_chunk(kText, 1);
    c.restore_stream_context();
    EXPECT_EQ(c.current_object, marker);
    EXPECT_EQ(c.get_current_chunk(), c.get_chunk(kBlob, 1));
    EXPECT_EQ(c.getposition(), 5);
    c.write(" world", 6);
    c.close_chunk();
    // `object` is declared after the container and so destroyed before it; clearing the pointer
    // keeps it from dangling while the container closes.
    c.current_object = nullptr;
    EXPECT_EQ(c.get(kBlob, 1), text_bytes("hello world"));
    EXPECT_EQ(c.get(kText, 1), text_bytes("other"));
    EXPECT_EQ(c.get_chunk(kBlob, 1)->buffered, nullptr);
}

TEST(PexaFormattedStream, ImportExportAndDuplicateCopyWholeContents)
{
    PexaMemStream s;
    TestContainer c(&s);
    Bytes const contents = noise(5000, 4);
    PexaMemStream from;
    from.write("skip", 4);
    from.write(contents.data(), contents.size());
    // Import starts at the source's position, so "skip" must not reach the chunk. The count of
    // 1000000 exceeds the 5000 bytes left, and the copy stops at the end of the source.
    from.setposition(4, 0);
    c.set_chunk_compression(kBlob, 1, 6);
    c.put(kBlob, 9, text_bytes("left open"));
    c.open_chunk(kBlob, 9);
    c.setposition(4, 0);
    c.import_chunk(&from, 1000000, kBlob, 1);
    EXPECT_EQ(c.getposition(), 4) << "the open chunk is kept";
    c.close_chunk();
    EXPECT_EQ(c.get(kBlob, 1), contents);

    PexaMemStream to;
    // Export writes from the target's position on, so these three bytes must survive in front.
    to.write("pre", 3);
    c.export_chunk(kBlob, 1, &to);
    Bytes expected = text_bytes("pre");
    expected.insert(expected.end(), contents.begin(), contents.end());
    EXPECT_EQ(bytes_of(to), expected);
    c.export_chunk(kBlob, 77, &to);
    EXPECT_EQ(c.get_chunk(kBlob, 77), nullptr) << "exporting a missing chunk creates nothing";

    c.duplicate_chunk(kBlob, 1, kText, 5);
    EXPECT_EQ(c.get_chunk(kText, 5)->compression, 6);
    EXPECT_EQ(c.get(kText, 5), contents);
}

TEST(PexaFormattedStream, WriteHeaderLeavesAWholeFileBehind)
{
    PexaMemStream s;
    TestContainer c(&s);
    c.put(kBlob, 1, text_bytes("first"));
    // Saves the header at 13, behind the five data bytes, while the container stays open.
    c.write_header();
    EXPECT_FALSE(c.header_dirty);
    {
        // A copy lets a second container read the file as it stands, without two containers
        // sharing one stream.
        PexaMemStream copy;
        set_bytes(copy, bytes_of(s));
        TestContainer reader(&copy);
        EXPECT_EQ(reader.get(kBlob, 1), text_bytes("first"));
        EXPECT_EQ(reader.get_chunk(PexaFormattedStream::header_type, PexaFormattedStream::header_id), nullptr);
    }
    // The container goes on: a new chunk takes the header's place at the end.
    c.put(kBlob, 2, text_bytes("second"));
    // The header is not counted as data, so the data still ends at 13 and the new chunk overwrites
    // the header there. Another header has to be saved afterwards.
    EXPECT_EQ(c.offset_of(kBlob, 2), 13u);
}

TEST(PexaFormattedStream, OlderVersionsReadAndAreSavedAsVersionThree)
{
    for (int version : {1, 2})
    {
        SCOPED_TRACE(version);
        Bytes const data = text_bytes("payload");
        PexaMemStream s;
        set_bytes(s, build_container(version, data, {Record{kBlob, 5, 8, 7, version >= 2 ? "old" : "", 0}}));
        {
            TestContainer c(&s);
            EXPECT_EQ(c.get_file_version(), version);
            EXPECT_EQ(c.get(kBlob, 5), data);
            EXPECT_EQ(c.get_chunk_name(kBlob, 5), version >= 2 ? "old" : "");
            EXPECT_EQ(c.get_chunk(kBlob, 5)->compression, 0);
            // The rename is the change that makes closing save a header, and saving replaces the
            // old magic with that of version 3.
            c.set_chunk_name(kBlob, 5, "renamed");
        }
        Bytes const file = bytes_of(s);
        EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), text_bytes("0PF3"));
        TestContainer c(&s);
        EXPECT_EQ(c.get_file_version(), 3);
        EXPECT_EQ(c.get_chunk_name(kBlob, 5), "renamed");
        EXPECT_EQ(c.get(kBlob, 5), data);
    }
}

TEST(PexaFormattedStream, MalformedContainersAreRefusedBeforeAnythingIsRead)
{
    Bytes const data = noise(40, 3);
    // The chunks meet exactly at 28 and the second ends exactly at the header, at 48, so this file
    // also shows which boundaries are allowed. It has to pass first, or the patched copies could
    // be refused for some other reason.
    Bytes const good = build_container(3, data, {Record{kBlob, 1, 8, 20, "", 0}, Record{kBlob, 2, 28, 20, "", 0}});
    ASSERT_EQ(open_error(good), -1);

    struct Case
    {
        char const* what;
        Bytes file;
        int error;
    };
    // Replaces one 32-bit field in a copy of the valid file: 4 is the header offset, `header` the
    // type count, header + 8 the first type's chunk count.
    auto patched = [&](size_t at, uint32_t value) {
        Bytes out = good;
        put_u32(out, at, value);
        return out;
    };
    uint32_t const header = 8 + uint32_t(data.size());
    Bytes magic_only = text_bytes("0PF3");
    Bytes orphan_data = text_bytes("0PF3");
    orphan_data.resize(20);
    // Error 27 means the first four bytes are missing or no known magic; 26 means damage found
    // behind a known magic. The ranges collide by a few bytes: 8..28 meets 20..40, and 40..60 runs
    // into the header at 48.
    std::vector<Case> const cases = {
        {"unknown magic", [&] { Bytes b = good; b[3] = 'X'; return b; }(), 27},
        {"too short for a magic", text_bytes("0PF"), 27},
        {"no header offset", magic_only, 26},
        {"header offset beyond the file", patched(4, uint32_t(good.size() + 10)), 26},
        {"header offset inside the magic", patched(4, 2), 26},
        {"data but no header", orphan_data, 26},
        {"type count beyond the file", patched(header, 0x7FFFFFFF), 26},
        {"chunk count beyond the file", patched(header + 8, 0x10000000), 26},
        {"chunk past the end of the file", build_container(3, data, {Record{kBlob, 1, 8, 4000, "", 0}}), 26},
        {"chunk over the magic", build_container(3, data, {Record{kBlob, 1, 2, 20, "", 0}}), 26},
        {"chunks overlapping", build_container(3, data, {Record{kBlob, 1, 8, 20, "", 0}, Record{kText, 1, 20, 20, "", 0}}),
         26},
        {"chunk over the header", build_container(3, data, {Record{kBlob, 1, 40, 20, "", 0}}), 26},
        {"free block over a chunk", build_container(3, data, {Record{kBlob, 1, 8, 20, "", 0}}, {{20, 10}}), 26},
        {"one id twice", build_container(3, data, {Record{kBlob, 1, 8, 20, "", 0}, Record{kBlob, 1, 28, 20, "", 0}}),
         26},
        {"compression level beyond 9", build_container(3, data, {Record{kBlob, 1, 8, 20, "", 12}}), 26},
        {"header not listed in itself (accepted)",
         [&] {
             Bytes b = build_container(3, data, {Record{kBlob, 1, 8, 20, "", 0}}, {}, false);
             return b;
         }(),
         -1},
        {"name longer than the file", [&] {
             Bytes b = build_container(3, data, {Record{kBlob, 1, 8, 20, "name", 0}});
             // The name's 32-bit length follows the record's id, offset, size and FF FF.
             put_u32(b, header + 8 + 14, 0x00FFFFFF);
             return b;
         }(),
         26},
    };
    for (Case const& k : cases)
        EXPECT_EQ(open_error(k.file), k.error) << k.what;
}

TEST(PexaFormattedStream, CompressedChunksThatDoNotInflateWholeAreRefused)
{
    Bytes const contents = noise(3000, 5);
    Bytes const good = packed(contents);
    // Changes the size prefix and leaves the zlib stream intact, so the claimed size is the one
    // thing that is false.
    auto lying = [&](uint32_t stored) {
        Bytes b = good;
        put_u32(b, 0, stored);
        return b;
    };
    Bytes truncated(good.begin(), good.end() - 10);
    Bytes corrupt = good;
    // Byte 40 lies past the four size bytes and the two-byte zlib header, so the stream still
    // begins correctly.
    corrupt[40] ^= 0x55;
    struct Case
    {
        char const* what;
        Bytes chunk;
        bool good;
    } const cases[] = {
        {"whole", good, true},
        {"stored size above what inflates", lying(3001), false},
        {"stored size below what inflates", lying(2999), false},
        {"stored size beyond any inflation", lying(0x7FFFFFFF), false},
        {"negative stored size", lying(0x80000000), false},
        {"cut short", truncated, false},
        {"corrupt", corrupt, false},
        {"no room for a size", Bytes{0, 0, 1}, false},
    };
    for (Case const& k : cases)
    {
        SCOPED_TRACE(k.what);
        PexaMemStream s;
        set_bytes(s, build_container(3, k.chunk, {Record{kBlob, 1, 8, uint32_t(k.chunk.size()), "", 6}}));
        // The record gives the chunk's real stored size, so the container itself opens in each
        // case and the refusal comes from open_chunk.
        TestContainer c(&s);
        if (k.good)
        {
            EXPECT_EQ(c.get(kBlob, 1), contents);
            continue;
        }
        try
        {
            c.open_chunk(kBlob, 1);
            ADD_FAILURE() << "opened";
        }
        catch (PexaError const& e)
        {
            EXPECT_EQ(e.id, pxerr_BadFormattedStream);
        }
        // A failed open must leave no chunk current, or later reads and writes would go to
        // contents that were never inflated.
        EXPECT_EQ(c.get_current_chunk(), nullptr);
    }
}
