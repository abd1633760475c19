// The memory stream's typed operators work in place through the stream's window; every other way
// of looking at or changing the stream must see exactly what a stream without a window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

// Derived classes get no window unless they ask: this one is the model the window must match.
class PlainMemStream : public PexaMemStream {};

// Counts the values that reach `write`; with `window` set, the typed operators bypass it.
class CountingMemStream : public PexaMemStream {
public:
  explicit CountingMemStream(bool window) { window_in_derived = window; }
  void write(const void* data, unsigned long count) override {
    ++writes;
    PexaMemStream::write(data, count);
  }
  int writes = 0;
};

std::vector<unsigned char> contents(PexaMemStream& s) {
  const auto* bytes = static_cast<const unsigned char*>(s.lock());
  std::vector<unsigned char> out(bytes, bytes + s.memory.getsize());
  s.unlock();
  return out;
}

// Runs `read` on both streams: both throw "Bad format", or both give the same value.
template <typename T>
void read_both(PexaMemStream& direct, PexaMemStream& plain) {
  T a{}, b{};
  bool a_threw = false, b_threw = false;
  try {
    direct >> a;
  } catch (const PexaError&) {
    a_threw = true;
  }
  try {
    plain >> b;
  } catch (const PexaError&) {
    b_threw = true;
  }
  EXPECT_EQ(a_threw, b_threw);
  if (!a_threw && !b_threw) {
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(T)), 0);
  }
}

}  // namespace

TEST(PexaMemStreamWindow, EveryOperationSeesWhatTheTypedOperatorsDid) {
  PexaMemStream direct;
  PlainMemStream plain;
  // References kept across the run: resizing the block through them must move the window.
  PexaMoveableMem& direct_block = direct.get_memory();
  PexaMoveableMem& plain_block = plain.get_memory();
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int step = 0; step < 4000; ++step) {
    const uint32_t op = next(16);
    SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
    switch (op) {
      case 0:
      case 1: {
        const int v = static_cast<int>(next(1u << 30)) - (1 << 29);
        direct << v;
        plain << v;
        break;
      }
      case 2: {
        const double v = next(1000) * 0.25;
        direct << v << static_cast<short>(v);
        plain << v << static_cast<short>(v);
        break;
      }
      case 3: {
        const bool flag = next(2) != 0;
        direct << static_cast<unsigned char>(op) << flag << 1.5f;
        plain << static_cast<unsigned char>(op) << flag << 1.5f;
        break;
      }
      case 4:
        read_both<int>(direct, plain);
        break;
      case 5:
        read_both<double>(direct, plain);
        read_both<bool>(direct, plain);
        break;
      case 6:
        read_both<char>(direct, plain);
        read_both<unsigned short>(direct, plain);
        break;
      case 7: {
        const long offset = static_cast<long>(next(64));
        const short mode = static_cast<short>(next(3));
        direct.setposition(offset - (mode == 2 ? 32 : 0), mode);
        plain.setposition(offset - (mode == 2 ? 32 : 0), mode);
        break;
      }
      case 8: {
        const unsigned long size = next(80);
        direct.setsize(size);
        plain.setsize(size);
        break;
      }
      case 9: {
        const long size = static_cast<long>(next(300));
        direct_block.setsize(size);
        plain_block.setsize(size);
        break;
      }
      case 10: {
        const std::string text(next(40), 'x');
        direct << text;
        plain << text;
        break;
      }
      case 11: {
        unsigned char a[16] = {}, b[16] = {};
        const unsigned long n = next(17);
        direct.read(a, n);
        plain.read(b, n);
        EXPECT_EQ(std::memcmp(a, b, sizeof(a)), 0);
        break;
      }
      case 12:
        EXPECT_EQ(direct.bytes_left(), plain.bytes_left());
        EXPECT_EQ(direct_block.getsize(), plain_block.getsize());
        EXPECT_EQ(contents(direct), contents(plain));
        break;
      case 13: {
        // Producers fill the locked block after setting the size (of a stream without a buffer,
        // where the block is the whole stream).
        if (direct.buffer) break;
        direct.setsize(direct.getsize() + 4);
        plain.setsize(plain.getsize() + 4);
        std::memcpy(static_cast<unsigned char*>(direct.lock()) + direct.getsize() - 4, "abcd", 4);
        std::memcpy(static_cast<unsigned char*>(plain.lock()) + plain.getsize() - 4, "abcd", 4);
        direct.unlock();
        plain.unlock();
        break;
      }
      case 14:
        if (next(8) == 0) {
          // A buffer turns the window off while it lasts.
          direct.set_buffer_size(next(2) * 8);
          plain.set_buffer_size(direct.buffer_size);
          direct.flush_buffer();
          plain.flush_buffer();
        }
        break;
      default:
        // Long runs of values, past the spare room of the block.
        for (int i = 0; i < 100; ++i) {
          direct << i << static_cast<short>(i);
          plain << i << static_cast<short>(i);
        }
        break;
    }
    ASSERT_EQ(direct.getposition(), plain.getposition());
    ASSERT_EQ(direct.getsize(), plain.getsize());
  }
  direct.set_buffer_size(0);
  plain.set_buffer_size(0);
  EXPECT_EQ(contents(direct), contents(plain));
}

TEST(PexaMemStreamWindow, DerivedStreamsSeeEveryValueUnlessTheyAskForTheWindow) {
  CountingMemStream counted(false);
  counted << 1 << 2.0 << static_cast<short>(3) << true;
  EXPECT_EQ(counted.writes, 4);

  CountingMemStream windowed(true);
  windowed << 1 << 2.0 << static_cast<short>(3) << true;
  EXPECT_EQ(windowed.writes, 1);  // the first value makes the block, the rest go in place

  for (CountingMemStream* s : {&counted, &windowed}) {
    EXPECT_EQ(s->getsize(), 16u);
    s->setposition(0, 0);
    int i = 0;
    double d = 0;
    short h = 0;
    bool b = false;
    *s >> i >> d >> h >> b;
    EXPECT_EQ(i, 1);
    EXPECT_EQ(d, 2.0);
    EXPECT_EQ(h, 3);
    EXPECT_TRUE(b);
    EXPECT_THROW(*s >> i, PexaError);
  }
}

TEST(PexaMemStreamWindow, WritesInTheMiddleRunPastTheEndAndReadBack) {
  PexaMemStream s;
  s << 1 << 2;
  s.setposition(6, 0);
  s << 0x01020304 << 0x05060708;
  EXPECT_EQ(s.getsize(), 14u);
  EXPECT_EQ(s.getposition(), 14);
  EXPECT_EQ(s.bytes_left(), 0);
  const std::vector<unsigned char> expected{0, 0, 0, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(contents(s), expected);
  s.setposition(2, 0);
  int value = 0;
  s >> value;
  EXPECT_EQ(value, 0x00010000);
  s.setposition(4, 1);
  s >> value;
  EXPECT_EQ(value, 0x05060708);
  EXPECT_THROW(s >> value, PexaError);
  EXPECT_EQ(s.getposition(), 14);
}

// Bytes that a resize or a write past the end brings into the stream read as zeros, whatever the
// block held there before: values written through the window and cut off, or another block's
// data that the heap hands back. These are the shortest sequences on which two streams with the
// same history showed different bytes.
TEST(PexaMemStreamWindow, BytesBroughtInByGrowingReadAsZero) {
  struct Case {
    const char* name;
    void (*run)(PexaMemStream&);
    std::vector<unsigned char> expected;
  };
  const Case cases[] = {
      {"stream cut and grown again",
       [](PexaMemStream& s) {
         s << 0x11111111 << 0x22222222 << 0x33333333;
         s.setsize(2);
         s.setsize(8);
       },
       {0x11, 0x11, 0, 0, 0, 0, 0, 0}},
      {"block cut and grown again",
       [](PexaMemStream& s) {
         s << 0x11111111 << 0x22222222;
         s.get_memory().setsize(3);
         s.get_memory().setsize(6);
       },
       {0x11, 0x11, 0x11, 0, 0, 0}},
      {"block grown under the window",
       [](PexaMemStream& s) {
         s << static_cast<short>(0x4142);
         s.get_memory().setsize(5);
       },
       {0x41, 0x42, 0, 0, 0}},
      {"write at a position the cut left past the end",
       [](PexaMemStream& s) {
         s << 0x11111111 << 0x22222222;
         s.setsize(1);
         s << static_cast<short>(0x0707);
       },
       {0x11, 0, 0, 0, 0, 0, 0, 0, 0x07, 0x07}},
      {"a fresh block",
       [](PexaMemStream& s) {
         // A block of the same size freed just before is likely to come back from the heap.
         delete new std::vector<unsigned char>(12, 0xEE);
         s.setsize(12);
         s.setposition(10, 0);
         s << static_cast<unsigned char>(1);
       },
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PexaMemStream s;
    c.run(s);
    EXPECT_EQ(contents(s), c.expected);
    // What the typed operators read back agrees with the bytes.
    s.setposition(0, 0);
    for (unsigned char byte : c.expected) {
      unsigned char read = 0xAA;
      s >> read;
      EXPECT_EQ(read, byte);
    }
  }
}

// Offsets and counts at the limits of their types land at an end of the block or are refused,
// never outside it.
TEST(PexaMemStreamWindow, ExtremeOffsetsAndCountsStayInsideTheBlock) {
  constexpr long kMax = std::numeric_limits<long>::max();
  constexpr long kMin = std::numeric_limits<long>::min();
  const struct {
    long offset;
    short mode;
    long expected;
  } seeks[] = {
      {kMax, 0, 8}, {kMin, 0, 0}, {kMax, 1, 0}, {kMin, 1, 8}, {kMax, 2, 8}, {kMin, 2, 0}, {-9, 1, 8},
  };
  for (const auto& seek : seeks) {
    SCOPED_TRACE(testing::Message() << seek.offset << " mode " << seek.mode);
    PexaMemStream s;
    s << 1 << 2;
    s.setposition(4, 0);
    s.setposition(seek.offset, seek.mode);
    EXPECT_EQ(s.getposition(), seek.expected);
    s << static_cast<short>(0x0102);
    EXPECT_EQ(s.getsize(), std::max(8ul, static_cast<unsigned long>(seek.expected) + 2));
  }

  PexaMemStream s;
  s << 0x01020304;
  s.setposition(2, 0);
  const unsigned char byte = 9;
  EXPECT_THROW(s.write(&byte, std::numeric_limits<unsigned long>::max()), std::bad_alloc);
  EXPECT_THROW(s.write(&byte, std::numeric_limits<unsigned long>::max() - 1), std::bad_alloc);
  EXPECT_EQ(contents(s), (std::vector<unsigned char>{1, 2, 3, 4}));
  EXPECT_EQ(s.getposition(), 2);
  unsigned char rest[2] = {};
  s.read(rest, std::numeric_limits<unsigned long>::max());
  EXPECT_EQ(rest[0], 3);
  EXPECT_EQ(rest[1], 4);
  EXPECT_EQ(s.getposition(), 4);
}

// A stream grown in many small steps, by writes or by setting its size, keeps every byte (the
// new ones zero) and moves its block only a logarithmic number of times, so that building a
// large stream costs linear time.
TEST(PexaMemStreamWindow, GrowingInStepsKeepsTheBytesAndMovesTheBlockRarely) {
  constexpr int kSteps = 1000;
  constexpr unsigned long kStep = 16384;
  for (bool by_size : {false, true}) {
    SCOPED_TRACE(by_size ? "by size" : "by writes");
    PexaMemStream s;
    std::vector<unsigned char> chunk(kStep);
    int moves = 0;
    int32_t capacity = 0;
    for (int i = 0; i < kSteps; ++i) {
      std::fill(chunk.begin(), chunk.end(), static_cast<unsigned char>(i));
      if (by_size) {
        s.setsize(s.getsize() + kStep);
        // Every other step is left as the zeros it grew by.
        if (i % 2 == 0) {
          s.setposition(static_cast<long>(i * kStep), 0);
          s.write(chunk.data(), kStep);
        }
      } else {
        s.write(chunk.data(), kStep);
      }
      if (s.get_memory().retarget->capacity != capacity) {
        capacity = s.get_memory().retarget->capacity;
        ++moves;
      }
    }
    ASSERT_EQ(s.getsize(), kSteps * kStep);
    EXPECT_LE(moves, 20);
    const auto* bytes = static_cast<const unsigned char*>(s.lock());
    int wrong = 0;
    for (int i = 0; i < kSteps; ++i) {
      const unsigned char expected = by_size && i % 2 == 1 ? 0 : static_cast<unsigned char>(i);
      for (unsigned long k = 0; k < kStep; k += 1021)
        if (bytes[i * kStep + k] != expected) ++wrong;
    }
    s.unlock();
    EXPECT_EQ(wrong, 0);
  }
}
