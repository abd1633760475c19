/*
 * Exercises a resizable memory block whose bytes are reached through lock and released with
 * unlock, and the overlapping copy helper. Each lock is paired with an unlock before the next
 * resize, since resizing may move the bytes and leave an earlier pointer stale. setsize sets an
 * exact size, up or down, while grow_to only enlarges.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "PexaMoveableMem.h"

TEST(PexaMoveableMem, ResizeKeepsContentsAndZeroReleases) {
  PexaMoveableMem block(4);
  EXPECT_EQ(block.retarget->id, 3);
  std::memcpy(block.lock(), "abcd", 4);
  block.unlock();
  block.setsize(8);
  EXPECT_EQ(block.getsize(), 8);
  EXPECT_EQ(std::string(static_cast<const char*>(block.lock()), 4), "abcd");
  EXPECT_EQ(block.lock_count, 1);
  block.unlock();
  block.setsize(2);
  EXPECT_EQ(std::string(static_cast<const char*>(block.lock()), 2), "ab");
  block.unlock();
  block.setsize(0);
  EXPECT_EQ(block.getsize(), 0);
  EXPECT_EQ(block.lock(), nullptr);
  block.unlock();
  EXPECT_EQ(PexaMoveableMem(0).getsize(), 0);
}

TEST(PexaMoveableMem, ImpossibleSizesThrowAndLeaveTheBlockEmpty) {
  // One size is negative; the other, 2 to the power 40, is beyond any 32-bit count. The failed
  // resize also gives up the 16 bytes held before, hence the size 0 and the null lock.
  for (long size : {-1L, 1L << 40}) {
    PexaMoveableMem block(16);
    EXPECT_THROW(block.setsize(size), std::bad_alloc) << size;
    EXPECT_EQ(block.getsize(), 0);
    EXPECT_EQ(block.lock(), nullptr);
    block.unlock();
  }
  EXPECT_THROW(PexaMoveableMem(-5), std::bad_alloc);
}

TEST(PexaMemTools, CopyAllowsOverlapAndIgnoresShortLengths) {
  char text[] = "abcdef";
  // The source comes first: "abcd" moves two places right over itself. A plain forward byte copy
  // would give "ababab" instead.
  PexaMemTools::copy(text, text + 2, 4);
  EXPECT_STREQ(text, "ababcd");
  PexaMemTools::copy(text + 2, text, 4);
  EXPECT_STREQ(text, "abcdcd");
  PexaMemTools::copy(text + 3, text, 0);
  PexaMemTools::copy(text + 3, text, -4);
  EXPECT_STREQ(text, "abcdcd");
}

TEST(PexaMoveableMem, GrowToKeepsBytesAndReportsExactSize) {
  PexaMoveableMem block;
  for (long n = 1; n <= 5000; ++n) {
    block.grow_to(n);
    ASSERT_EQ(block.getsize(), n);
    // Only the newest byte is set on each pass, so the check after the loop catches older bytes
    // lost while growing. Values wrap at 256: n = 37 gives 259, stored as 3.
    static_cast<unsigned char*>(block.lock())[n - 1] = static_cast<unsigned char>(n * 7);
    block.unlock();
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(block.lock());
  for (long n = 1; n <= 5000; ++n) ASSERT_EQ(bytes[n - 1], static_cast<unsigned char>(n * 7));
  block.unlock();
  block.grow_to(10);  // never shrinks
  EXPECT_EQ(block.getsize(), 5000);
  block.setsize(3);  // an exact resize still shrinks
  EXPECT_EQ(block.getsize(), 3);
}
