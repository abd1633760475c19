// The pool of drawing buffers in a headless shared context, with the program
// clock trapped: which request gets which buffer, what the time step
// releases, and the pixels a buffer reads back.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GPUCanvasTestSupport.h"
#include "Ky3PBuffer.h"
#include "PexaTimeCounter.h"

namespace {

// Stands in for the program's clock in milliseconds. It moves only when a test adds to it, so ages
// can be hit to the millisecond.
uint32_t clockNow = 100000;
uint32_t trappedClock()
{
    return clockNow;
}

// Keeps track of the buffers a test holds, because the pool's cleanup leaves those alone. Tests
// take and return buffers through alloc and giveBack so that this record stays right.
class PBufferPool : public ::testing::Test {
protected:
    PBufferPool() : gl(8, 8)
    {
        // Read before the test's own trap is set, so that the destructor can put the earlier one
        // back.
        previousTrap = PexaTimeCounter::get_millisecs_trap();
        PexaTimeCounter::set_millisecs_trap(trappedClock);
        clockNow = 100000;
    }
    ~PBufferPool() override
    {
        // The body runs before the members are destroyed, so the GL contexts still exist while the
        // buffers are deleted.
        for (Ky3PBuffer* buffer : handedOut)
            delete buffer;  // given back by no canvas: deleted here
        Ky3PBuffer::cleanup();
        EXPECT_EQ(gl.errors(), 0u);
        PexaTimeCounter::set_millisecs_trap(previousTrap);
    }
    PexaGLContext* context() { return &gl.sharedHandle; }
    Ky3PBuffer* alloc(int w, int h, bool rectangle)
    {
        Ky3PBuffer* buffer = Ky3PBuffer::allocBufferFromPool(context(), w, h, rectangle);
        handedOut.push_back(buffer);
        return buffer;
    }
    void giveBack(Ky3PBuffer* buffer)
    {
        // Struck from the record first: the pool owns the buffer from here on, and leaving it
        // listed would have it deleted a second time.
        std::erase(handedOut, buffer);
        Ky3PBuffer::freeBufferFromPool(buffer);
    }
    // A buffer is counted in one of three places: handed out, free for reuse, or temporary.
    void counts(std::size_t allocated, std::size_t free, std::size_t temp)
    {
        EXPECT_EQ(Ky3PBuffer::allocatedCount(), allocated);
        EXPECT_EQ(Ky3PBuffer::freeCount(), free);
        EXPECT_EQ(Ky3PBuffer::tempCount(), temp);
    }

    gputest::SharedGL gl;
    std::vector<Ky3PBuffer*> handedOut;
    PexaMillisecTrap previousTrap = nullptr;
};

TEST_F(PBufferPool, RequestsAndTimeSteps)
{
    ASSERT_TRUE(gl.valid());
    const int largest = Ky3PBuffer::abilitiesOf(context()).largestSide;
    ASSERT_TRUE(Ky3PBuffer::abilitiesOf(context()).usable);
    // Keeps the fixed sizes used below, at most 32, clear of the clamping, which has a case of its
    // own.
    ASSERT_GE(largest, 64);
    struct Case {
        std::string name;
        std::function<void()> run;
    };
    const std::vector<Case> cases = {
        {"a buffer given back serves an equal request; the other texture kind makes a new one",
         [&] {
             Ky3PBuffer* first = alloc(32, 16, true);
             ASSERT_NE(first, nullptr);
             EXPECT_EQ(first->width, 32);
             EXPECT_EQ(first->height, 16);
             giveBack(first);
             counts(0, 1, 0);
             // The same pointer comes back, and the counts show it moving from free to handed out
             // rather than being made anew.
             EXPECT_EQ(alloc(32, 16, true), first);
             counts(1, 0, 0);
             giveBack(first);
             Ky3PBuffer* other = alloc(32, 16, false);
             EXPECT_NE(other, first);
             EXPECT_FALSE(other->rectangle);
             counts(1, 1, 0);
             // One row more is already another size: only an equal size matches, not a free buffer
             // that is nearly large enough.
             EXPECT_NE(alloc(32, 17, true), first);
         }},
        {"a free buffer goes at the first step more than 10,000 ms later, not at exactly 10,000",
         [&] {
             Ky3PBuffer* buffer = alloc(8, 8, true);
             // The age counts from the moment of giving back. Were it counted from the allocation,
             // the buffer would be 60,000 ms old at the first step and already gone.
             clockNow += 50000;  // time handed out does not count
             giveBack(buffer);
             clockNow += 10000;
             Ky3PBuffer::spend_time();
             counts(0, 1, 0);
             clockNow += 1;
             Ky3PBuffer::spend_time();
             counts(0, 0, 0);
         }},
        {"buffers handed out are never released",
         [&] {
             alloc(8, 8, true);
             clockNow += 1000000;
             Ky3PBuffer::spend_time();
             counts(1, 0, 0);
         }},
        {"two idle free buffers need two steps",
         [&] {
             Ky3PBuffer* a = alloc(8, 8, true);
             // The first buffer is still out, so an equal request has to make a second one.
             Ky3PBuffer* b = alloc(8, 8, true);
             giveBack(a);
             giveBack(b);
             // Both are now over the limit, yet a step releases at most one free buffer, which
             // spreads the deletions over several steps.
             clockNow += 10001;
             Ky3PBuffer::spend_time();
             counts(0, 1, 0);
             Ky3PBuffer::spend_time();
             counts(0, 0, 0);
         }},
        {"a temporary request borrows a free 2D buffer of that size and leaves it free",
         [&] {
             Ky3PBuffer* plain = alloc(16, 8, false);
             giveBack(plain);
             EXPECT_EQ(Ky3PBuffer::reserveTempBuffer(context(), 16, 8), plain);
             // The borrowed buffer still counts as free, and no temporary one was made.
             counts(0, 1, 0);
             // A rectangle buffer is not borrowed: a temporary one is made.
             Ky3PBuffer* rect = alloc(24, 8, true);
             giveBack(rect);
             Ky3PBuffer* temp = Ky3PBuffer::reserveTempBuffer(context(), 24, 8);
             EXPECT_NE(temp, rect);
             EXPECT_TRUE(temp->rectangle);
             // The two free ones are plain and rect. The next request of this size finds the
             // temporary buffer again, so the counts stay.
             counts(0, 2, 1);
             EXPECT_EQ(Ky3PBuffer::reserveTempBuffer(context(), 24, 8), temp);
             counts(0, 2, 1);
         }},
        {"one step releases one idle temporary and one idle free buffer; using one keeps it",
         [&] {
             Ky3PBuffer::reserveTempBuffer(context(), 8, 8);
             Ky3PBuffer* kept = Ky3PBuffer::reserveTempBuffer(context(), 8, 16);
             Ky3PBuffer* a = alloc(8, 4, true);
             Ky3PBuffer* b = alloc(8, 4, true);
             giveBack(a);
             giveBack(b);
             counts(0, 2, 2);
             clockNow += 10001;
             EXPECT_EQ(Ky3PBuffer::reserveTempBuffer(context(), 8, 16), kept);  // stamped anew
             // The 8 x 8 temporary and one of a and b go together in this step; the second step
             // takes the other free buffer. The one just asked for has age 0 and stays until the
             // clock has moved another 10,001 ms.
             Ky3PBuffer::spend_time();
             counts(0, 1, 1);
             Ky3PBuffer::spend_time();
             counts(0, 0, 1);
             clockNow += 10001;
             Ky3PBuffer::spend_time();
             counts(0, 0, 0);
         }},
        {"requests are clamped before they are matched; no side is 0",
         [&] {
             Ky3PBuffer* huge = alloc(largest + 100, 0, true);
             EXPECT_EQ(huge->width, largest);
             EXPECT_EQ(huge->height, 1);
             giveBack(huge);
             // A different request, but it clamps to the same largest x 1, so the free buffer
             // matches. Matching on the raw numbers would make a new one.
             EXPECT_EQ(alloc(largest * 2, -5, true), huge);
             Ky3PBuffer* temp = Ky3PBuffer::reserveTempBuffer(context(), 0, 0);
             EXPECT_EQ(temp->width, 1);
             EXPECT_EQ(temp->height, 1);
         }},
        {"cleanup frees the free and temporary buffers and keeps those handed out",
         [&] {
             Ky3PBuffer* a = alloc(8, 8, true);
             // Stays handed out, and so outlasts the cleanup below; the loop after the cases
             // deletes it.
             alloc(8, 8, true);
             giveBack(a);
             Ky3PBuffer::reserveTempBuffer(context(), 4, 4);
             counts(1, 1, 1);
             Ky3PBuffer::cleanup();
             counts(1, 0, 0);
         }},
        {"giving back null or a buffer not handed out does nothing",
         [&] {
             Ky3PBuffer::freeBufferFromPool(nullptr);
             Ky3PBuffer* temp = Ky3PBuffer::reserveTempBuffer(context(), 4, 4);
             // A temporary buffer is not on the handed-out list, so it stays temporary and does
             // not join the free ones.
             Ky3PBuffer::freeBufferFromPool(temp);
             Ky3PBuffer* a = alloc(8, 8, true);
             giveBack(a);
             // Given back twice, the buffer must still be listed once; listed twice, it could be
             // handed to two holders.
             Ky3PBuffer::freeBufferFromPool(a);
             counts(0, 1, 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        // The cases share one pool, so each has to leave it empty. The record is cleared after the
        // deletions, or the fixture's destructor would delete the same buffers again. The clock
        // runs on, since only time differences matter.
        for (Ky3PBuffer* buffer : handedOut)
            delete buffer;
        handedOut.clear();
        Ky3PBuffer::cleanup();
        counts(0, 0, 0);
        EXPECT_EQ(gl.errors(), 0u);
    }
}

// Errors are reported as one line naming what failed and where; a buffer
// whose frame buffer is incomplete is not begun and leaves the view current.
TEST_F(PBufferPool, ErrorsAreReportedAndAnIncompleteBufferIsNotBegun)
{
    ASSERT_TRUE(gl.valid());
    testing::internal::CaptureStderr();
    Ky3PBuffer::checkCGLErrorImplementation(nullptr, "quiet.cpp", 1);
    Ky3PBuffer::checkCGLErrorImplementation("frame buffer unsupported", "pool.cpp", 42);
    // The whole output is compared, so the call with a null message must have printed nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vexalo - CGL Error: frame buffer unsupported at pool.cpp:42\n");

    Ky3PBuffer* buffer = alloc(4, 4, true);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->complete);
    // A GL error left by a pass is reported by end under its name.
    ASSERT_TRUE(buffer->begin());
    // Not a valid capability, so GL records an error for end to find.
    glEnable(0x7fff);
    testing::internal::CaptureStderr();
    buffer->end();
    std::string log = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests that the text starts this way. The source line reported after
    // the file name is left open.
    EXPECT_EQ(log.rfind("Vexalo - CGL Error: GL_INVALID_ENUM at ", 0), 0u) << log;
    EXPECT_NE(log.find("Ky3PBuffer.cpp:"), std::string::npos) << log;
    EXPECT_TRUE(gl.view.is_current());

    // Set by hand to stand for a frame buffer the driver refused. begin must then answer false and
    // leave begun unset, so no end follows it.
    buffer->complete = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(buffer->begin());
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Vexalo - CGL Error: frame buffer incomplete", 0), 0u) << log;
    EXPECT_FALSE(buffer->begun);
    EXPECT_TRUE(gl.view.is_current());
    // Room for four rows of 4 pixels, each rounded up to 8 words, filled with a value that any
    // write would disturb.
    std::vector<uint32_t> words(8 * 4, 7u);
    buffer->readPixels(words.data(), false);  // not begun: nothing is read
    EXPECT_EQ(words, std::vector<uint32_t>(8 * 4, 7u));
}

// Rows of 10 pixels read with a row length of 16; the first pixel of each row
// differs, so the flip shows.
TEST_F(PBufferPool, ReadsWordsWithRowsRoundedUpToEightPixelsAndFlipsOnRequest)
{
    ASSERT_TRUE(gl.valid());
    Ky3PBuffer* buffer = alloc(10, 3, true);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(buffer->begin());
    glViewport(0, 0, 10, 3);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel with y upwards, so the rectangle from y = 2 to 3 covers the top row.
    glOrtho(0, 10, 0, 3, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    glColor4f(1, 0, 0, 0.5f);
    glRecti(0, 0, 1, 1);  // bottom row, first pixel: red, alpha 128
    glColor4f(0, 1, 0, 1);
    glRecti(0, 2, 1, 3);  // top row, first pixel: green
    const uint32_t guard = 0x12345678u;
    // 10 pixels round up to a row length of 16, so the rows start at words 0, 16 and 32. The extra
    // word at 48 catches a write past the last row.
    std::vector<uint32_t> words(16 * 3 + 1, guard);
    buffer->readPixels(words.data(), false);
    // Without the flip the bottom row comes first, as GL stores it. Alpha 0.5 is read back as
    // 0x80.
    EXPECT_EQ(words[0], 0x80ff0000u);
    EXPECT_EQ(words[1], 0xff0000ffu);
    EXPECT_EQ(words[9], 0xff0000ffu);
    EXPECT_EQ(words[10], guard);  // beyond the width: not written
    EXPECT_EQ(words[16], 0xff0000ffu);
    EXPECT_EQ(words[32], 0xff00ff00u);
    EXPECT_EQ(words[48], guard);
    std::vector<uint32_t> flipped(16 * 3, guard);
    buffer->readPixels(flipped.data(), true);
    EXPECT_EQ(flipped[0], 0xff00ff00u);
    EXPECT_EQ(flipped[32], 0x80ff0000u);
    // Word 25 is the last pixel of the middle row, which the flip leaves in place.
    EXPECT_EQ(flipped[16 + 9], 0xff0000ffu);
    buffer->end();
    EXPECT_TRUE(gl.view.is_current());
}

}  // namespace
