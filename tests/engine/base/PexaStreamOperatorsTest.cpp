/*
 * Pins the byte layout that the stream operators write and the way they read it back, using a
 * memory stream as the medium. Small helpers run a writer against a fresh stream and copy out its
 * bytes, or load given bytes and rewind for reading. The swap flag chooses the byte order of
 * numbers and length fields: on gives the most significant byte first, off the least. Later tests
 * feed hand-made bytes to the readers, covering two string forms, cut data and impossible lengths,
 * and expect an error instead of a partial value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaUniString.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The bytes are copied while the stream is locked, so the result stays valid after the unlock and
// after the stream is gone.
Bytes contents(PexaMemStream& stream) {
  const auto* data = static_cast<const unsigned char*>(stream.lock());
  Bytes bytes(data, data + stream.getsize());
  stream.unlock();
  return bytes;
}

// The flag has to be set before the writer runs, because it takes effect as the numbers are
// written.
Bytes written(bool swap, const std::function<void(PexaStreamOperators&)>& writer) {
  PexaMemStream stream;
  stream.swap_bytes = swap;
  writer(stream);
  return contents(stream);
}

// Writing leaves the position behind the last byte, so the stream is rewound for the read that
// follows.
void fill(PexaMemStream& stream, const Bytes& bytes) {
  stream.write(bytes.data(), bytes.size());
  stream.setposition(0, 0);
}

// Reading must take the fields in the order in which they were written, since the bytes carry no
// field names or tags.
struct Composite : PexaClassStreamer {
  int number = 0;
  PexaUniString name;
  void read_class(PexaStreamOperators& s) override { s >> number >> name; }
  void write_class(PexaStreamOperators& s) override { s << number << name; }
};

}  // namespace

TEST(PexaStreamOperators, ByteFormsWithTheFlagOnAndOff) {
  struct Case {
    const char* name;
    std::function<void(PexaStreamOperators&)> write;
    Bytes big;
    Bytes little;
  };
  // Text shows what the flag leaves alone. A std::string is two 0xFF bytes, a 4-byte length and
  // the characters, and just the length turns round. A unistring's count turns round too, but its
  // units keep the high byte first in both columns: 'A' is 00 41 and \xE9, sign-extended, is FF
  // E9. A C string has a single length byte, so both columns agree.
  const Case cases[] = {
      {"int 1", [](auto& s) { s << 1; }, {0, 0, 0, 1}, {1, 0, 0, 0}},
      {"unsigned int", [](auto& s) { s << 0x01020304u; }, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {"long is 4 bytes", [](auto& s) { s << -2L; }, {0xFF, 0xFF, 0xFF, 0xFE}, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"unsigned long", [](auto& s) { s << 0x0A0B0C0DUL; }, {10, 11, 12, 13}, {13, 12, 11, 10}},
      {"short", [](auto& s) { s << static_cast<short>(0x1234); }, {0x12, 0x34}, {0x34, 0x12}},
      {"unsigned short", [](auto& s) { s << static_cast<unsigned short>(0xABCD); }, {0xAB, 0xCD}, {0xCD, 0xAB}},
      {"char", [](auto& s) { s << 'x'; }, {'x'}, {'x'}},
      {"unsigned char", [](auto& s) { s << static_cast<unsigned char>(0xFE); }, {0xFE}, {0xFE}},
      {"bool true", [](auto& s) { s << true; }, {0, 1}, {1, 0}},
      {"bool false", [](auto& s) { s << false; }, {0, 0}, {0, 0}},
      {"float 1", [](auto& s) { s << 1.0f; }, {0x3F, 0x80, 0, 0}, {0, 0, 0x80, 0x3F}},
      {"double 1", [](auto& s) { s << 1.0; }, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"std::string", [](auto& s) { s << std::string("abc"); },
       {0xFF, 0xFF, 0, 0, 0, 3, 'a', 'b', 'c'}, {0xFF, 0xFF, 3, 0, 0, 0, 'a', 'b', 'c'}},
      {"std::string pointer", [](auto& s) { const std::string t("a"); s << &t; },
       {0xFF, 0xFF, 0, 0, 0, 1, 'a'}, {0xFF, 0xFF, 1, 0, 0, 0, 'a'}},
      {"C string", [](auto& s) { s << "hi"; }, {2, 'h', 'i'}, {2, 'h', 'i'}},
      {"unistring", [](auto& s) { s << PexaUniString("A\xE9"); },
       {0, 0, 0, 2, 0x00, 0x41, 0xFF, 0xE9}, {2, 0, 0, 0, 0x00, 0x41, 0xFF, 0xE9}},
      {"empty unistring", [](auto& s) { s << PexaUniString(); }, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"streamable object", [](auto& s) { Composite c; c.number = 5; c.name = "z"; s << c; },
       {0, 0, 0, 5, 0, 0, 0, 1, 0, 'z'}, {5, 0, 0, 0, 1, 0, 0, 0, 0, 'z'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(true, c.write), c.big);
    EXPECT_EQ(written(false, c.write), c.little);
  }
}

TEST(PexaStreamOperators, RoundTripOfEveryTypeWithTheFlagOnAndOff) {
  for (bool swap : {true, false}) {
    SCOPED_TRACE(swap);
    PexaMemStream s;
    s.swap_bytes = swap;
    std::string text("long text \xE9");
    PexaUniString uni("uni \xFF");
    Composite object;
    object.number = -9;
    object.name = "obj";
    // The numbers sit where a wrong width or sign shows. 3000000000UL has its top bit set in 4
    // bytes, so sign-extending it into a 64-bit long would change it, while -70000L needs just
    // that extension to come back negative.
    s << 'c' << static_cast<unsigned char>(200) << static_cast<short>(-2) << static_cast<unsigned short>(65000) << -5
      << 4000000000u << -70000L << 3000000000UL << 1.5f << -2.25 << true << text << "cstr" << uni << &uni << object;
    s.setposition(0, 0);

    char c;
    unsigned char uc;
    short sh;
    unsigned short us;
    int i;
    unsigned int ui;
    long l;
    unsigned long ul;
    float f;
    double d;
    bool b;
    std::string t;
    // One length byte allows up to 255 characters, and the terminating NUL makes it 256.
    char cstr[256];
    PexaUniString u1, u2;
    Composite back;
    s >> c >> uc >> sh >> us >> i >> ui >> l >> ul >> f >> d >> b >> t >> cstr >> u1 >> &u2 >> back;
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(uc, 200);
    EXPECT_EQ(sh, -2);
    EXPECT_EQ(us, 65000);
    EXPECT_EQ(i, -5);
    EXPECT_EQ(ui, 4000000000u);
    EXPECT_EQ(l, -70000L);
    EXPECT_EQ(ul, 3000000000UL);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_TRUE(b);
    EXPECT_EQ(t, text);
    EXPECT_STREQ(cstr, "cstr");
    EXPECT_EQ(u1, uni);
    EXPECT_EQ(u2, uni);
    EXPECT_EQ(back.number, -9);
    EXPECT_EQ(back.name, PexaUniString("obj"));
    // Ending exactly at the size proves that the readers consumed as many bytes as the writers
    // produced.
    EXPECT_EQ(s.getposition(), static_cast<long>(s.getsize()));
  }
}

TEST(PexaStreamOperators, ReadingStdStringForms) {
  Bytes old255{0xFF, 'A'};
  // The resize keeps the first two bytes and adds 254 of 'b', giving one length byte and 255
  // characters. The second byte is 'A' and not 0xFF, which is what tells this old form from the
  // long one.
  old255.resize(256, 'b');
  struct Case {
    const char* name;
    Bytes data;
    std::string expected;
    long consumed;
  };
  // The trailing 'X' must stay unread: the long form takes 2 + 4 + 3 = 9 bytes and the old one 1 +
  // 3 = 4. With an embedded NUL the value ends at the NUL, yet all 9 bytes are consumed, so the
  // next read still starts in the right place.
  const Case cases[] = {
      {"long form", {0xFF, 0xFF, 0, 0, 0, 3, 'a', 'b', 'c', 'X'}, "abc", 9},
      {"old form", {3, 'a', 'b', 'c', 'X'}, "abc", 4},
      {"old empty form", {0, 'X'}, "", 1},
      {"old form of 255 bytes", old255, "A" + std::string(254, 'b'), 256},
      {"embedded NUL cuts", {0xFF, 0xFF, 0, 0, 0, 3, 'a', 0, 'c'}, "a", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PexaMemStream s;
    fill(s, c.data);
    std::string value = "previous";
    s >> value;
    EXPECT_EQ(value, c.expected);
    EXPECT_EQ(s.getposition(), c.consumed);
  }
}

TEST(PexaStreamOperators, BoolReadsAnyNonZeroAsTrue) {
  PexaMemStream s;
  // A bool takes two bytes, so these are three values, with the non-zero byte once in the low and
  // once in the high place.
  fill(s, {0, 2, 1, 0, 0, 0});
  bool a = false, b = false, c = true;
  s >> a >> b >> c;
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
  EXPECT_FALSE(c);
}

TEST(PexaStreamOperators, CharPointerWriterStoresAtMost255Bytes) {
  const std::string long_text(300, 'q');
  // Of 300 characters 255 are stored, the most one length byte can tell, which makes 256 bytes
  // with the length.
  const Bytes bytes = written(true, [&](auto& s) { s << long_text.c_str(); });
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(bytes[0], 255);

  PexaMemStream s;
  fill(s, bytes);
  char back[256];
  s >> back;
  EXPECT_EQ(std::string(back), std::string(255, 'q'));
}

// Corrupt or cut data must throw "Bad format" rather than read past the end or allocate
// a size taken from the data.
TEST(PexaStreamOperators, BadInputThrowsBadFormat) {
  struct Case {
    const char* name;
    Bytes data;
    std::function<void(PexaStreamOperators&)> read;
  };
  // The lengths fail in different ways: 0x7FFFFFFF is far more than the one byte left, 0xFFFFFFFE
  // is -2 as a signed number, and two units need 4 bytes where 3 remain.
  const Case cases[] = {
      {"int past end", {0, 0, 1}, [](auto& s) { int v; s >> v; }},
      {"short past end", {0}, [](auto& s) { short v; s >> v; }},
      {"double past end", {0, 0, 0, 0}, [](auto& s) { double v; s >> v; }},
      {"bool on empty", {}, [](auto& s) { bool v; s >> v; }},
      {"char on empty", {}, [](auto& s) { char v; s >> v; }},
      {"string length beyond data", {0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 'a'}, [](auto& s) { std::string v; s >> v; }},
      {"negative string length", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 'b'}, [](auto& s) { std::string v; s >> v; }},
      {"old string form cut", {5, 'a', 'b'}, [](auto& s) { std::string v; s >> v; }},
      {"old 255 form cut", {0xFF, 'a', 'b'}, [](auto& s) { std::string v; s >> v; }},
      {"lone 0xFF", {0xFF}, [](auto& s) { std::string v; s >> v; }},
      {"unit count beyond data", {0x10, 0, 0, 0, 0, 'a'}, [](auto& s) { PexaUniString v; s >> v; }},
      {"odd unit bytes", {0, 0, 0, 2, 0, 'a', 0}, [](auto& s) { PexaUniString v; s >> v; }},
      {"negative unit count", {0xFF, 0xFF, 0xFF, 0xFF}, [](auto& s) { PexaUniString v; s >> v; }},
      {"C string cut", {4, 'a'}, [](auto& s) { char v[256]; s >> v; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PexaMemStream s;
    fill(s, c.data);
    try {
      c.read(s);
      ADD_FAILURE() << "no error";
    } catch (const PexaError& e) {
      EXPECT_EQ(e.id, 4);
    }
  }
}

TEST(PexaStreamOperators, FailedReadLeavesTheStringUntouched) {
  PexaMemStream s;
  // Nine units would need 18 bytes and 2 are left, so the count must be refused before the old
  // value is given up.
  fill(s, {0, 0, 0, 9, 0, 'a'});
  PexaUniString value("keep");
  EXPECT_THROW(s >> value, PexaError);
  EXPECT_EQ(value, PexaUniString("keep"));
}

TEST(PexaStreamOperators, CheckCountRefusesNegativeAndMoreThanIsLeft) {
  PexaMemStream s;
  const unsigned char bytes[12] = {};
  s.write(bytes, sizeof bytes);
  s.setposition(2, 0);  // 10 bytes left
  struct Case {
    long long count;
    unsigned long each;
    // With 10 bytes left, 2 x 5 just fits and 3 x 4 = 12 does not. 1 << 40 has 32 zero low bits,
    // so a count cut to 32 bits would pass as 0. Elements of size 0 need no bytes, whatever their
    // count.
    bool ok;
  } cases[] = {{0, 4, true}, {2, 5, true}, {3, 4, false}, {10, 1, true}, {11, 1, false},
               {-1, 1, false}, {1LL << 40, 1, false}, {1000, 0, true}};
  for (const Case& c : cases) {
    if (c.ok)
      EXPECT_NO_THROW(s.check_count(c.count, c.each)) << c.count << " x " << c.each;
    else
      EXPECT_THROW(s.check_count(c.count, c.each), PexaError) << c.count << " x " << c.each;
  }
  // The check is a question about the data left and must not move the position.
  EXPECT_EQ(s.getposition(), 2);
}
