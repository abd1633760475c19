/*
 * Checks positions, sizes and buffering of the streams, first on the memory stream and then on two
 * test media below the shared buffer layer. The first medium keeps its bytes in a vector and
 * counts raw accesses, which shows when the buffer loads, writes back or is bypassed. The second
 * stores just the bytes written, so positions beyond 2 GB can be tried without the memory. Changes
 * may stay in the buffer until a flush, so the tests flush before they look at a medium's own
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaStream.h"

namespace {

// A raw medium in a vector that counts the raw accesses the buffer makes.
class VectorStream : public PexaStream {
public:
  // A short read copies what exists and leaves the rest of the target alone, with no error. The
  // call counts as one access even if it yields nothing.
  void do_read(void* data, unsigned long count) override {
    ++raw_reads;
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // number if the position stood past the end, as it can after a shrink.
    const size_t available = raw_position >= bytes.size() ? 0 : bytes.size() - raw_position;
    const size_t n = std::min<size_t>(count, available);
    std::memcpy(data, bytes.data() + raw_position, n);
    raw_position += n;
  }
  void do_write(const void* data, unsigned long count) override {
    ++raw_writes;
    if (raw_position + count > bytes.size()) bytes.resize(raw_position + count);
    std::memcpy(bytes.data() + raw_position, data, count);
    raw_position += count;
  }
  // Mode 0 counts from the start, mode 1 backwards from the end and mode 2 from the current
  // position. In mode 1 a positive offset therefore moves towards the start: size 10 and offset 2
  // give 8.
  void do_setposition(long offset, short mode) override {
    long target = mode == 0 ? offset : mode == 1 ? static_cast<long>(bytes.size()) - offset : raw_position + offset;
    raw_position = static_cast<size_t>(std::clamp(target, 0L, static_cast<long>(bytes.size())));
  }
  long do_getposition() override { return static_cast<long>(raw_position); }
  unsigned long do_getsize() override { return bytes.size(); }
  void do_setsize(unsigned long size) override { bytes.resize(size); }

  std::vector<unsigned char> bytes;
  size_t raw_position = 0;
  int raw_reads = 0;
  int raw_writes = 0;
};

// Consecutive values make a byte tell its own offset, so a read from the wrong place shows up as
// wrong content. Values wrap after 255.
std::vector<unsigned char> pattern(size_t n, unsigned char start = 0) {
  std::vector<unsigned char> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

}  // namespace

TEST(PexaMemStream, PositioningClampsToTheData) {
  struct Case {
    long size;
    long offset;
    short mode;
    long expected;
  };
  // For example, {4, 1, 1, 3} is one back from the end, 4 - 1 = 3, and {4, 2, 2, 4} goes two on
  // from position 2.
  const Case cases[] = {{4, 10, 0, 4}, {4, -3, 0, 0}, {4, 1, 1, 3}, {4, 9, 1, 0}, {4, 2, 2, 4}, {0, 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.offset << " mode " << c.mode);
    PexaMemStream s;
    s.setsize(static_cast<unsigned long>(c.size));
    // Gives the relative mode a starting point other than 0; with size 0 this seek is itself
    // clamped to 0.
    s.setposition(2, 0);
    s.setposition(c.offset, c.mode);
    EXPECT_EQ(s.getposition(), c.expected);
  }
}

TEST(PexaMemStream, GrowsToExactlyTheBytesWritten) {
  PexaMemStream s;
  // The stream is still empty, so this seek is held at 0 and the int makes the size 4, not 6.
  s.setposition(2, 0);
  s << 7;
  EXPECT_EQ(s.getsize(), 4u);

  PexaMemStream six;
  six.setsize(6);
  EXPECT_EQ(six.getposition(), 0);
  six.setposition(0, 1);
  six << 7;
  EXPECT_EQ(six.getsize(), 10u);
  // The memory block itself is 10 bytes as well, 6 + 4, with no spare room added by the growth.
  EXPECT_EQ(six.memory.getsize(), 10);
}

TEST(PexaMemStream, ReadPastEndFillsOnlyWhatExists) {
  PexaMemStream s;
  const auto data = pattern(3, 1);
  s.write(data.data(), data.size());
  s.setposition(1, 0);
  unsigned char out[5] = {9, 9, 9, 9, 9};
  s.read(out, 5);
  // From position 1 two of the three bytes remain. The other places keep their 9s, and the
  // position stops at the end of the data.
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5), (std::vector<unsigned char>{2, 3, 9, 9, 9}));
  EXPECT_EQ(s.getposition(), 3);
}

TEST(PexaMemStream, ShrinkingKeepsThePositionAndBytes) {
  PexaMemStream s;
  const auto data = pattern(8);
  s.write(data.data(), data.size());
  s.setsize(4);
  // The position is now past the end and stays there; shrinking does not pull it back.
  EXPECT_EQ(s.getposition(), 8);
  const auto* bytes = static_cast<const unsigned char*>(s.lock());
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), pattern(4));
  s.unlock();
  s.setsize(0);
  EXPECT_EQ(s.lock(), nullptr);
  s.unlock();
}

TEST(PexaMemStream, WorksThroughABufferToo) {
  PexaMemStream s;
  // Six bytes is less than the double or the string's characters take, so values have to cross the
  // buffer's edges.
  s.set_buffer_size(6);
  s << 1 << std::string("buffered") << 2.5;
  // The int takes 4 bytes, the string's marker and length 6, its characters 8 and the double 8,
  // together 26.
  EXPECT_EQ(s.getsize(), 4u + 6u + 8u + 8u);
  s.setposition(0, 0);
  int i = 0;
  std::string text;
  double d = 0;
  s >> i >> text >> d;
  EXPECT_EQ(i, 1);
  EXPECT_EQ(text, "buffered");
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(s.bytes_left(), 0);
  s.flush_buffer();
  EXPECT_EQ(s.memory.getsize(), 26);
}

TEST(PexaStream, BufferedWritesAndReadsMatchTheMedium) {
  // Pieces of every size around the buffer's, written then read back at shifting positions.
  for (int buffer_size : {1, 7, 16}) {
    for (size_t piece : {1u, 3u, 16u, 17u, 40u}) {
      SCOPED_TRACE(testing::Message() << "buffer " << buffer_size << " piece " << piece);
      VectorStream s;
      s.set_buffer_size(buffer_size);
      std::vector<unsigned char> expected;
      for (int i = 0; i < 5; ++i) {
        // Chunks start 50 apart, and the longest has 40 bytes, so no two chunks share a value and
        // a swapped or repeated one is noticed.
        const auto chunk = pattern(piece, static_cast<unsigned char>(i * 50));
        s.write(chunk.data(), chunk.size());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
      }
      EXPECT_EQ(s.getsize(), expected.size());
      EXPECT_EQ(s.getposition(), static_cast<long>(expected.size()));
      s.flush_buffer();
      EXPECT_EQ(s.bytes, expected);

      // Overwrite in the middle, then read everything back through the buffer.
      s.setposition(2, 0);
      // The smallest data is five pieces of one byte, which a patch at 2 to 4 just fits, so the
      // overwrite does not change the size. With a buffer of 1 the patch is also larger than the
      // buffer.
      const unsigned char patch[3] = {0xAA, 0xBB, 0xCC};
      s.write(patch, 3);
      std::copy(patch, patch + 3, expected.begin() + 2);
      s.setposition(0, 0);
      std::vector<unsigned char> back(expected.size());
      for (size_t at = 0; at < back.size(); at += piece)
        s.read(back.data() + at, std::min(piece, back.size() - at));
      EXPECT_EQ(back, expected);
      s.flush_buffer();
      EXPECT_EQ(s.bytes, expected);
    }
  }
}

TEST(PexaStream, SmallAccessesInsideTheBufferStayOffTheMedium) {
  VectorStream s;
  s.bytes = pattern(64);
  s.set_buffer_size(32);
  int value = 0;
  s >> value;
  // The count is taken after the first load, so the checks below do not depend on how many raw
  // reads that load needed.
  const int reads_after_load = s.raw_reads;
  s >> value >> value;
  // Reading ended at 12 and the two ints written here cover 4 to 11, all within the 32 bytes
  // already loaded. Neither the seek nor the writes may touch the medium until the flush, which
  // then writes once.
  s.setposition(4, 0);
  s << 1 << 2;
  EXPECT_EQ(s.raw_reads, reads_after_load);
  EXPECT_EQ(s.raw_writes, 0);
  s.flush_buffer();
  EXPECT_EQ(s.raw_writes, 1);
  s.flush_buffer();
  EXPECT_EQ(s.raw_writes, 1);  // clean buffer: nothing more
}

TEST(PexaStream, LargeReadBypassesTheBuffer) {
  VectorStream s;
  s.bytes = pattern(200);
  s.set_buffer_size(8);
  std::vector<unsigned char> back(100);
  s.setposition(10, 0);
  const int before = s.raw_reads;
  s.read(back.data(), back.size());
  // The pattern starts at 10 because the read began at position 10.
  EXPECT_EQ(back, pattern(100, 10));
  EXPECT_EQ(s.raw_reads - before, 2);  // one direct read, one reload after it
  EXPECT_EQ(s.getposition(), 110);
}

TEST(PexaStream, GrowthWithinTheBufferIsSeenBeforeFlushing) {
  VectorStream s;
  s.bytes = pattern(4);
  s.set_buffer_size(16);
  // Ten bytes fit the 16-byte buffer at position 0, so the growth is recorded there and the medium
  // keeps its 4 bytes until the flush.
  s.setsize(10);
  EXPECT_EQ(s.getsize(), 10u);
  EXPECT_EQ(s.bytes.size(), 4u);
  s.flush_buffer();
  EXPECT_EQ(s.bytes.size(), 10u);

  s.setsize(40);  // beyond the buffer: the medium grows at once
  EXPECT_EQ(s.bytes.size(), 40u);
  s.setposition(30, 0);
  s.setsize(20);  // shrinking flushes and reloads at the new end
  EXPECT_EQ(s.getsize(), 20u);
  EXPECT_EQ(s.getposition(), 20);
}

TEST(PexaStream, PositionsOutsideTheDataAreSafe) {
  VectorStream s;
  s.bytes = pattern(10);
  s.set_buffer_size(4);
  s.setposition(-5, 0);
  EXPECT_EQ(s.getposition(), 0);
  s.setposition(20, 0);  // past the end: an empty buffer there
  EXPECT_EQ(s.getposition(), 20);
  EXPECT_EQ(s.bytes_left(), 0);
  int value = 0;
  EXPECT_ANY_THROW(s >> value);
  s.setposition(2, 1);
  EXPECT_EQ(s.getposition(), 8);
  // Two bytes from the end the data is 8, 9, which reads as 0x0809 because the stream's default
  // order puts the high byte first.
  short last = 0;
  s >> last;
  EXPECT_EQ(last, 0x0809);
  EXPECT_EQ(s.getposition(), 10);
}

TEST(PexaStream, ChangingTheBufferSizeFlushesAndRewinds) {
  VectorStream s;
  s.set_buffer_size(8);
  s << 1 << 2;
  // The two ints fill the 8-byte buffer exactly, and a full buffer alone does not cause a write.
  EXPECT_TRUE(s.bytes.empty());
  s.set_buffer_size(4);
  EXPECT_EQ(s.bytes.size(), 8u);
  EXPECT_EQ(s.getposition(), 0);
  // Size 0 removes the buffer, so the read below goes straight to the medium and proves that the
  // flushed bytes arrived there.
  s.set_buffer_size(0);
  EXPECT_EQ(s.buffer, nullptr);
  int first = 0;
  s.setposition(0, 0);
  s >> first;
  EXPECT_EQ(first, 1);
}

namespace {

// A medium larger than 2 GB without the memory: bytes never written read as 0, written ones are
// kept in a map. Like a file's, its raw position is 64-bit and may stand past the end.
class SparseStream : public PexaStream {
public:
  explicit SparseStream(unsigned long size) : size(size) {}

  void do_read(void* data, unsigned long count) override {
    auto* out = static_cast<unsigned char*>(data);
    const unsigned long available = raw_position >= size ? 0 : size - raw_position;
    const unsigned long n = std::min(count, available);
    for (unsigned long i = 0; i < n; ++i) {
      const auto found = bytes.find(raw_position + i);
      out[i] = found == bytes.end() ? 0 : found->second;
    }
    raw_position += n;
    // Records the count asked for, not the count delivered, so an oversized request is noticed
    // even at the end of the data.
    largest_raw_access = std::max(largest_raw_access, count);
  }
  void do_write(const void* data, unsigned long count) override {
    const auto* in = static_cast<const unsigned char*>(data);
    for (unsigned long i = 0; i < count; ++i) bytes[raw_position + i] = in[i];
    raw_position += count;
    // A write past the end extends the size, and the gap before it reads as zeros because the map
    // has no entries there.
    size = std::max(size, raw_position);
    largest_raw_access = std::max(largest_raw_access, count);
  }
  void do_setposition(long offset, short mode) override {
    const long target = mode == 0 ? offset : mode == 1 ? static_cast<long>(size) - offset : static_cast<long>(raw_position) + offset;
    raw_position = static_cast<unsigned long>(std::max(target, 0L));  // past the end, as a file may
  }
  long do_getposition() override { return static_cast<long>(raw_position); }
  unsigned long do_getsize() override { return size; }
  void do_setsize(unsigned long new_size) override { size = new_size; }

  unsigned long size;
  unsigned long raw_position = 0;
  unsigned long largest_raw_access = 0;
  std::map<unsigned long, unsigned char> bytes;
};

constexpr long k2GB = 0x80000000L;  // 2^31, the first position 32 bits cannot hold

}  // namespace

TEST(PexaStream, PositionsAroundTwoGigabytesStayExact) {
  // Cut to 32 bits, the last position, 2^32 + 3, would become 3, and 2^31 would turn negative.
  const long positions[] = {k2GB - 1, k2GB, k2GB + 5, 2 * k2GB + 3};
  for (const int buffer_size : {0, 16}) {
    for (const long at : positions) {
      SCOPED_TRACE(testing::Message() << "buffer " << buffer_size << " position " << at);
      SparseStream s(3 * static_cast<unsigned long>(k2GB));
      s.set_buffer_size(buffer_size);
      s.setposition(at, 0);
      EXPECT_EQ(s.getposition(), at);
      EXPECT_EQ(s.bytes_left(), 3 * k2GB - at);
      // From 2^31 and from 2^31 + 1 or less, a step back of 2 crosses the boundary downwards; the
      // seek from the end below must lead to the same position again, 3 * 2^31 - (3 * 2^31 - at) =
      // at.
      s.setposition(-2, 2);
      EXPECT_EQ(s.getposition(), at - 2);
      s.setposition(3 * k2GB - at, 1);
      EXPECT_EQ(s.getposition(), at);
    }
  }
}

TEST(PexaStream, ValuesAcrossTheTwoGigabyteBoundaryRoundTrip) {
  // Written through the buffer at 2^31 - 1 (the last 32-bit position), 2^31 - 2 and past it.
  for (const long at : {k2GB - 1, k2GB - 2, k2GB + 1}) {
    SCOPED_TRACE(testing::Message() << "position " << at);
    SparseStream s(k2GB + 64);
    s.set_buffer_size(8);
    s.setposition(at, 0);
    s << 0x11223344 << std::string("across");
    // The int takes 4 bytes, the string's marker and length 6 and its text 6. These 16 bytes are
    // twice the buffer, so it has to move on at positions around 2^31.
    EXPECT_EQ(s.getposition(), at + 4 + 6 + 6);
    s.flush_buffer();
    EXPECT_EQ(s.bytes.at(static_cast<unsigned long>(at)), 0x11);
    EXPECT_EQ(s.bytes.at(static_cast<unsigned long>(at) + 3), 0x44);

    // A second stream with the same bytes makes the read come from the medium, not from what the
    // first one still has buffered.
    SparseStream back(0);
    back.bytes = s.bytes;
    back.size = s.size;
    back.set_buffer_size(8);
    back.setposition(at, 0);
    int value = 0;
    std::string text;
    back >> value >> text;
    EXPECT_EQ(value, 0x11223344);
    EXPECT_EQ(text, "across");
    EXPECT_LE(back.largest_raw_access, 8u);  // the buffer never moves more than it holds
  }
}

TEST(PexaStream, PastTheEndBeyondTwoGigabytesHoldsNothing) {
  // A short medium read at a position past 2^31: nothing is left, so typed reads refuse at once
  // instead of believing gigabytes are there.
  SparseStream s(100);
  s.set_buffer_size(16);
  s.setposition(k2GB + 10, 0);
  EXPECT_EQ(s.getposition(), k2GB + 10);
  EXPECT_EQ(s.bytes_left(), 0);
  EXPECT_EQ(s.getsize(), 100u);
  std::string text;
  EXPECT_THROW(s >> text, PexaError);
  // Growing the medium there through the buffer keeps the new end within what was written.
  s.setsize(static_cast<unsigned long>(k2GB) + 12);
  EXPECT_EQ(s.getsize(), static_cast<unsigned long>(k2GB) + 12);
  // The position is still 2^31 + 10, so the short fills the last two bytes of the new size, with
  // its low byte, 7, at + 11.
  s << static_cast<short>(7);
  s.flush_buffer();
  EXPECT_EQ(s.size, static_cast<unsigned long>(k2GB) + 12);
  EXPECT_EQ(s.bytes.at(static_cast<unsigned long>(k2GB) + 11), 7);
}

TEST(PexaStream, PositionsBeyondSixtyFourBitsAreRefusedOrHeld) {
  SparseStream s(10);
  s.set_buffer_size(8);
  const long last = std::numeric_limits<long>::max();
  s.setposition(last, 0);
  EXPECT_EQ(s.getposition(), last);
  // The int would end beyond the largest long, so the write must be refused with id 3 before the
  // position wraps to a negative one.
  try {
    s << 1;
    FAIL() << "a write past the last position succeeded";
  } catch (const PexaError& error) {
    EXPECT_EQ(error.id, 3);
  }
  s.setposition(last, 2);  // relative seeks hold at the ends instead of wrapping
  EXPECT_EQ(s.getposition(), last);
  // The largest long plus the smallest is -1, which is held at 0. Counting back from the end by
  // the smallest long would give 10 + 2^63, which is held at the largest position.
  s.setposition(std::numeric_limits<long>::min(), 2);
  EXPECT_EQ(s.getposition(), 0);
  s.setposition(std::numeric_limits<long>::min(), 1);
  EXPECT_EQ(s.getposition(), last);
  // 2^63 fits an unsigned long but not a position, so such a size is refused.
  EXPECT_THROW(s.setsize(static_cast<unsigned long>(last) + 1), PexaError);
}
