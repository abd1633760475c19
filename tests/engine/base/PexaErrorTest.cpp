/*
 * Checks the fixed texts PexaError gives for its numeric ids and the fields an error keeps when
 * copied or thrown. Ids 0 to 54 select a table entry, and ids outside that range, negative ones
 * included, give an empty string instead of null.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "PexaError.h"

TEST(PexaError, TableTexts) {
  struct Case {
    pxt_ErrorId id;
    const char* text;
  };
  const Case cases[] = {{0, "Null"},         {4, "Bad format"},       {5, "OS Error"},        {15, "OS error"},
                        {43, "Empty DB Chunk"}, {44, "*Check String Field!*"}, {51, "Compression Error"},
                        {54, "Can't change video mode"}};
  for (const Case& c : cases) EXPECT_STREQ(PexaError::errortype_to_string(c.id), c.text) << c.id;

  std::set<std::string> distinct;
  for (int id = 0; id < PexaError::error_count; ++id) {
    ASSERT_NE(PexaError::error_strings[id], nullptr);
    EXPECT_NE(std::string(PexaError::error_strings[id]), "") << id;
    distinct.insert(PexaError::error_strings[id]);
  }
  // One text per id, with no duplicates: ids 5 and 15 differ only in the case of one letter, and
  // the comparison respects case.
  EXPECT_EQ(distinct.size(), 55u);
}

TEST(PexaError, IdOutsideTableGivesEmptyText) {
  for (pxt_ErrorId id : {-1, 55, 1000, INT32_MIN}) EXPECT_STREQ(PexaError::errortype_to_string(id), "") << id;
}

TEST(PexaError, CopyKeepsEveryField) {
  const PexaError original(26, 7, "first", 42, "second");
  const PexaError copy(original);
  EXPECT_EQ(copy.id, 26);
  EXPECT_EQ(copy.code, 7);
  EXPECT_EQ(copy.first_text, "first");
  EXPECT_EQ(copy.second_text, "second");
  EXPECT_EQ(copy.line, 42);
  try {
    throw PexaError(4);
  } catch (const PexaError& e) {
    EXPECT_EQ(e.id, 4);
    EXPECT_EQ(e.code, 0);
    EXPECT_TRUE(e.first_text.empty());
  }
}
