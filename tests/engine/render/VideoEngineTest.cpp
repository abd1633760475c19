// The generic video engine and offscreen buffer: link messages, buffer bookkeeping and fills.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PexaARGBColor.h"
#include "PexaOffscreenBuffer.h"
#include "PexaRect.h"
#include "PexaVideoEngine.h"

namespace
{
// Keeps the message numbers in order of arrival, so that a test can compare a whole sequence at
// once; the parameter is dropped.
class Journal : public PexaListener
{
public:
    void listen_to_message(long message, void*) override { messages.push_back(message); }
    std::vector<long> messages;
};

// Makes the deselect call visible. The log is held by reference and must outlive the engine.
// Entries can come only while the derived object exists, since a virtual call made from the base
// destructor no longer reaches this override.
class JournalVideoEngine : public PexaVideoEngine
{
public:
    explicit JournalVideoEngine(std::vector<std::string>& j) : log(j) {}
    void deselect_renderer() override { log.push_back("deselect"); }
    std::vector<std::string>& log;
};

// Pixels on the heap, each row padded by 8 sentinel bytes.
class HeapBuffer : public PexaOffscreenBuffer
{
public:
    // Any format other than pxob_16Bits counts as 4 bytes per pixel. The 0xEE prefill covers
    // pixels as well as padding, so whatever a fill leaves alone stays recognisable.
    HeapBuffer(PexaVideoEngine* engine, long w, long h, pxt_OffscreenBufferPixelFormat format)
        : PexaOffscreenBuffer(engine, w, h, format), row_bytes(w * (format == pxob_16Bits ? 2 : 4) + 8),
          bytes(static_cast<size_t>(row_bytes * h), 0xEE)
    {
    }
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    // Lends a pointer into bytes, which remains the owner. The row value includes the padding, so
    // code that steps by pixel width alone would drift 8 bytes further off with each row.
    void get_pixmap(void*& pixels, long& row) override
    {
        pixels = bytes.data();
        row = row_bytes;
    }
    void draw(PexaWindow*, long, long) override {}

    uint16_t pixel16(long x, long y) const
    {
        uint16_t v;
        // Copying the bytes avoids reading the byte array through a pointer of another type, and
        // works at any alignment.
        std::memcpy(&v, &bytes[static_cast<size_t>(y * row_bytes + x * 2)], 2);
        return v;
    }
    uint32_t pixel32(long x, long y) const
    {
        uint32_t v;
        std::memcpy(&v, &bytes[static_cast<size_t>(y * row_bytes + x * 4)], 4);
        return v;
    }
    uint32_t word(long y, long byte_offset) const
    {
        uint32_t v;
        std::memcpy(&v, &bytes[static_cast<size_t>(y * row_bytes + byte_offset)], 4);
        return v;
    }

    // Must stay declared before bytes: members are initialised in declaration order, and the size
    // of bytes is computed from this value.
    long row_bytes;
    std::vector<uint8_t> bytes;
    int locks = 0;
    int unlocks = 0;
};
} // namespace

TEST(PexaVideoEngine, UnlinkDeselectsAndDeletionIsAnnounced)
{
    std::vector<std::string> log;
    // Declared outside the inner block so that it is still alive to hear the messages sent while
    // the engine is destroyed.
    Journal journal;
    {
        JournalVideoEngine engine(log);
        engine.addlistener(&journal);
        engine.unlink();
        EXPECT_EQ(journal.messages, std::vector<long>{kPexaMsgVideoEngineUnlinked});
        EXPECT_EQ(log, std::vector<std::string>{"deselect"});
        // Cleared so that the last check sees only what follows. Destruction announces the unlink
        // again, although unlink was already called, and then the two deletion messages.
        journal.messages.clear();
        // Starts out non-empty, so the empty result proves that get_bounds wrote to it.
        PexaRect bounds{1, 2, 3, 4};
        engine.get_bounds(bounds);
        EXPECT_TRUE(bounds.empty());
        EXPECT_EQ(engine.get_current_video_mode(), nullptr);
        EXPECT_EQ(engine.create_offscreen_buffer(4, 4, pxob_32Bits), nullptr);
    }
    EXPECT_EQ(journal.messages,
              (std::vector<long>{kPexaMsgVideoEngineUnlinked, kPexaMsgVideoEngineDeleted, kPexaMsgEngineDeleted}));
}

TEST(PexaVideoEngine, BuffersJoinAndLeaveTheirEngine)
{
    PexaVideoEngine engine;
    auto* a = new HeapBuffer(&engine, 2, 2, pxob_32Bits);
    auto* b = new HeapBuffer(&engine, 2, 2, pxob_16Bits);
    auto* c = new HeapBuffer(&engine, 2, 2, pxob_16Bits);
    EXPECT_EQ(engine.offscreen_buffers, (std::list<PexaOffscreenBuffer*>{a, b, c}));
    Journal journal;
    b->addlistener(&journal);
    // Deleting the middle buffer shows that it removes itself and leaves the order of the others
    // intact.
    delete b;
    EXPECT_EQ(journal.messages, std::vector<long>{kPexaMsgOffscreenBufferDeleted});
    EXPECT_EQ(engine.offscreen_buffers, (std::list<PexaOffscreenBuffer*>{a, c}));
    // The test neither deletes nor touches a and c after this call.
    engine.delete_offscreen_buffers();
    EXPECT_TRUE(engine.offscreen_buffers.empty());
}

TEST(PexaVideoEngine, ABufferMayOutliveItsEngine)
{
    auto* engine = new PexaVideoEngine();
    // Lives on the stack, so its destructor runs at the closing brace, after the engine is gone.
    // The null video_engine checked below tells it that there is no list left to leave.
    HeapBuffer buffer(engine, 2, 2, pxob_32Bits);
    delete engine;
    EXPECT_EQ(buffer.video_engine, nullptr);
    // Leaving the list of a deleted engine would touch freed memory; the sanitizer watches.
}

TEST(PexaOffscreenBuffer, FillPacksTheColourForEachFormat)
{
    struct Case
    {
        PexaRGBColor color;
        pxt_OffscreenBufferPixelFormat format;
        uint32_t pattern;
    };
    // In 16 bits a channel keeps its top five bits and the pixel is repeated in both halves of the
    // word: red gives 31 << 10 = 0x7C00, hence 0x7C007C00. Blue 0x0800 is the smallest value that
    // still yields 1. In 32 bits the top byte of each channel is kept, so 0x5678 becomes 0x56.
    const Case cases[] = {
        {PexaRGBColor(0xFFFF, 0, 0), pxob_16Bits, 0x7C007C00u},
        {PexaRGBColor(0, 0xFFFF, 0), pxob_16Bits, 0x03E003E0u},
        {PexaRGBColor(0, 0, 0x0800), pxob_16Bits, 0x00010001u},
        {PexaRGBColor(0x1234, 0x5678, 0x9ABC), pxob_32Bits, 0x0012569Au},
        {PexaRGBColor(0xFFFF, 0xFFFF, 0xFFFF), pxob_32Bits, 0x00FFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PexaOffscreenBuffer::fill_pattern(c.color, c.format), c.pattern);

    HeapBuffer red16(nullptr, 4, 3, pxob_16Bits);
    PexaRGBColor red(0xFFFF, 0, 0);
    red16.fill(red, nullptr);
    EXPECT_EQ(red16.locks, 1);
    EXPECT_EQ(red16.unlocks, 1);
    for (long y = 0; y < 3; ++y)
    {
        EXPECT_EQ(red16.word(y, 0), 0x7C007C00u);
        EXPECT_EQ(red16.word(y, 4), 0x7C007C00u);
        // Four 16-bit pixels take 8 bytes, so offset 8 is the first padding word.
        EXPECT_EQ(red16.word(y, 8), 0xEEEEEEEEu) << "the row padding stays";
    }

    HeapBuffer blue32(nullptr, 3, 2, pxob_32Bits);
    PexaRGBColor blue(0, 0, 0xFFFF);
    blue32.fill(blue, nullptr);
    EXPECT_EQ(blue32.pixel32(0, 0), 0x000000FFu);
    EXPECT_EQ(blue32.pixel32(2, 1), 0x000000FFu);
    EXPECT_EQ(blue32.word(1, 12), 0xEEEEEEEEu);
}

TEST(PexaOffscreenBuffer, FillIsClippedToTheBuffer)
{
    const uint16_t red = 0x7C00;
    const uint16_t untouched = 0xEEEE;
    struct Case
    {
        const char* name;
        PexaRect rect;
        // The rectangle's right and bottom edges are exclusive while these bounds are inclusive:
        // {1, 1, 4, 2} fills x 1 to 3 on row 1. The pair 1, 0 can match no pixel.
        long first_x, last_x, first_y, last_y; // filled span, inclusive; first > last: none
    };
    const Case cases[] = {
        {"inside, odd width", {1, 1, 4, 2}, 1, 3, 1, 1},
        {"over the left and top", {-3, -2, 2, 1}, 0, 1, 0, 0},
        {"over the right and bottom", {4, 2, 20, 20}, 4, 4, 2, 2},
        {"wholly outside", {6, 0, 9, 3}, 1, 0, 1, 0},
        {"above", {0, -5, 5, 0}, 1, 0, 1, 0},
        {"inverted", {3, 2, 1, 1}, 1, 0, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HeapBuffer buffer(nullptr, 5, 3, pxob_16Bits);
        PexaRGBColor color(0xFFFF, 0, 0);
        PexaRect rect = c.rect;
        buffer.fill(color, &rect);
        // Locking stays balanced, with one lock and one unlock, even when clipping leaves nothing
        // to fill.
        EXPECT_EQ(buffer.locks, 1);
        EXPECT_EQ(buffer.unlocks, 1);
        for (long y = 0; y < 3; ++y)
            for (long x = 0; x < 5; ++x)
            {
                const bool inside = x >= c.first_x && x <= c.last_x && y >= c.first_y && y <= c.last_y;
                EXPECT_EQ(buffer.pixel16(x, y), inside ? red : untouched) << x << ", " << y;
            }
    }
}
