/*
 * Checks that the version string holds at least one character.
 */
#include <gtest/gtest.h>

#include "VexaloVersion.h"

TEST(Version, HasText) { EXPECT_STRNE(vexalo::versionString(), ""); }
