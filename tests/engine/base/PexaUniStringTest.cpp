/*
 * Checks how a string of 16-bit units is built from bytes, compared, resized and copied. Bytes are
 * sign-extended into units, and that decides both the stored values and the sort order. An empty
 * string holds a null pointer and length 0, and copies have units of their own.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "PexaUniString.h"

namespace {

std::u16string units(const PexaUniString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.ustring), static_cast<size_t>(s.length));
}

}  // namespace

TEST(PexaUniString, WideningSignExtendsAndNarrowingRestoresTheByte) {
  const PexaUniString s("A\xE9");
  ASSERT_EQ(s.length, 2);
  EXPECT_EQ(s.ustring[0], 0x0041);
  EXPECT_EQ(s.ustring[1], 0xFFE9);
  EXPECT_EQ(static_cast<unsigned char>(s.ustring[1] & 0xFF), 0xE9);
}

TEST(PexaUniString, StdStringStopsAtEmbeddedNul) {
  // The explicit length 5 keeps the NUL and "cd" in the std::string; without it the literal would
  // already end at "ab".
  const std::string text("ab\0cd", 5);
  EXPECT_EQ(PexaUniString(text), PexaUniString("ab"));
  PexaUniString assigned("xyz");
  assigned = text;
  EXPECT_EQ(assigned, PexaUniString("ab"));
  EXPECT_EQ(PexaUniString(std::string()).length, 0);
  EXPECT_EQ(PexaUniString("").ustring, nullptr);
}

TEST(PexaUniString, Ordering) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Units compare as unsigned: "\x80" becomes 0xFF80 and sorts after 0x007F, where a signed
  // comparison would put it first.
  const Case cases[] = {{"", "a"}, {"ab", "abc"}, {"abc", "abd"}, {"A", "\xE9"}, {"Z", "a"}, {"\x7F", "\x80"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_TRUE(PexaUniString(c.lower) < PexaUniString(c.higher));
    EXPECT_FALSE(PexaUniString(c.higher) < PexaUniString(c.lower));
    EXPECT_NE(PexaUniString(c.lower), PexaUniString(c.higher));
  }
  EXPECT_EQ(PexaUniString(), PexaUniString(""));
  EXPECT_FALSE(PexaUniString("abc") < PexaUniString("abc"));

  std::map<PexaUniString, int> keyed{{PexaUniString("b"), 2}, {PexaUniString("a"), 1}, {PexaUniString(""), 0}};
  int expected = 0;
  for (const auto& [key, value] : keyed) EXPECT_EQ(value, expected++);
}

TEST(PexaUniString, SetLengthKeepsPrefixAndZeroFrees) {
  PexaUniString s("abc");
  s.set_length(5);
  ASSERT_EQ(s.length, 5);
  // Just the old prefix is compared, as the two added units have no promised value here.
  EXPECT_EQ(units(s).substr(0, 3), u"abc");
  s.set_length(2);
  EXPECT_EQ(s, PexaUniString("ab"));
  s.set_length(0);
  EXPECT_EQ(s.length, 0);
  EXPECT_EQ(s.ustring, nullptr);
}

TEST(PexaUniString, AppendAndAssign) {
  PexaUniString s("ab");
  s += PexaUniString();
  EXPECT_EQ(s, PexaUniString("ab"));
  // The source is the string being grown, so its units must still be readable when the copy is
  // made.
  s += s;
  EXPECT_EQ(s, PexaUniString("abab"));
  s += PexaUniString("c");
  EXPECT_EQ(s, PexaUniString("ababc"));

  PexaUniString copy(s);
  copy.ustring[0] = 'z';
  EXPECT_EQ(s, PexaUniString("ababc"));  // copies own their units
  copy = copy;
  EXPECT_EQ(copy, PexaUniString("zbabc"));
  copy.assign("q");
  EXPECT_EQ(copy, PexaUniString("q"));
  copy = PexaUniString();
  EXPECT_EQ(copy.ustring, nullptr);
}
