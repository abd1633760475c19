/*
 * Checks the zlib wrapper: round trips at levels 0 to 9, failures on short buffers and damaged
 * input, and the running checksum. The size argument goes in as the room available and comes back
 * as the bytes produced. Input is generated from a fixed seed, so runs are repeatable.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "PexaCompression.h"

namespace {

// Blocks of 64 bytes, half repeating letters a to g and half noise, so the data has parts that
// shrink and parts that do not.
std::vector<unsigned char> sample(size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    v[i] = static_cast<unsigned char>((i % 64 < 32) ? 'a' + (i % 7) : (x >> 24));
  }
  return v;
}

std::vector<unsigned char> packed(std::vector<unsigned char> source, unsigned short level) {
  // Leaves room for data that grows: 5000 bytes get 5000 + 50 + 64 = 5114.
  std::vector<unsigned char> out(source.size() + source.size() / 100 + 64);
  long size = static_cast<long>(out.size());
  EXPECT_EQ(PexaCompression::compress(source.data(), static_cast<long>(source.size()), out.data(), size, level), 0);
  out.resize(static_cast<size_t>(size));
  return out;
}

}  // namespace

TEST(PexaCompression, RoundTripsAtEveryLevel) {
  const auto source = sample(5000);
  for (unsigned short level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    auto compressed = packed(source, level);
    std::vector<unsigned char> back(source.size());
    long size = static_cast<long>(back.size());
    EXPECT_EQ(PexaCompression::uncompress(compressed.data(), static_cast<long>(compressed.size()), back.data(), size), 0);
    EXPECT_EQ(size, static_cast<long>(source.size()));
    EXPECT_EQ(back, source);
  }
}

TEST(PexaCompression, TooLittleRoomToCompressIsAnError) {
  auto source = sample(5000);
  // The sample holds about 2500 bytes of noise, which cannot be packed into 100.
  std::vector<unsigned char> out(100);
  long size = static_cast<long>(out.size());
  EXPECT_EQ(PexaCompression::compress(source.data(), 5000, out.data(), size, 6), Z_DATA_ERROR);
}

TEST(PexaCompression, UncompressFailsUnlessTheWholeStreamInflated) {
  const auto source = sample(5000);
  auto compressed = packed(source, 6);
  struct Case {
    const char* name;
    long input;
    long room;
  };
  // The last case drops two bytes of the four-byte checksum that ends a zlib stream. The data may
  // all have come out by then, yet the call must still fail.
  const Case cases[] = {
      {"room too small", static_cast<long>(compressed.size()), 4000},
      {"input cut", static_cast<long>(compressed.size()) / 2, 5000},
      {"input cut before the checksum", static_cast<long>(compressed.size()) - 2, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> back(static_cast<size_t>(c.room));
    long size = c.room;
    EXPECT_NE(PexaCompression::uncompress(compressed.data(), c.input, back.data(), size), 0);
    EXPECT_LE(size, c.room);
  }

  // 0x55 is not a valid start of a zlib stream, since its low four bits do not name the deflate
  // method.
  std::vector<unsigned char> garbage(100, 0x55);
  std::vector<unsigned char> back(100);
  long size = 100;
  EXPECT_NE(PexaCompression::uncompress(garbage.data(), 100, back.data(), size), 0);
}

TEST(PexaCompression, Adler32ContinuesFromTheGivenValue) {
  const std::string text = "Wikipedia";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  EXPECT_EQ(PexaCompression::adler32(1, bytes, text.size()), 0x11E60398u);
  // 1 is Adler-32's starting value. Feeding the result for the first four bytes into the call for
  // the other five must equal one call over all nine.
  const unsigned long half = PexaCompression::adler32(1, bytes, 4);
  EXPECT_EQ(PexaCompression::adler32(half, bytes + 4, text.size() - 4), 0x11E60398u);
}
