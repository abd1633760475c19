#include "Ky3SysVersion.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(Ky3SysVersion, AnswersAsACurrentSystem)
{
    EXPECT_TRUE(Ky3SysVersion::tigerOrHigher());
    EXPECT_TRUE(Ky3SysVersion::leopardOrHigher());
    EXPECT_TRUE(Ky3SysVersion::qt7OrHigher());
    EXPECT_TRUE(Ky3SysVersion::qt713Higher());
    EXPECT_FALSE(Ky3SysVersion::qt715());
    EXPECT_TRUE(Ky3SysVersion::coreimageFilter());
    EXPECT_EQ(Ky3SysVersion::cpug5orhigher(), sysconf(_SC_NPROCESSORS_ONLN) > 1);
}

TEST(Ky3SysVersion, PathChoice)
{
    Ky3SysVersion::forceCoreImage = false;
    EXPECT_EQ(Ky3SysVersion::corevideoEnabled(), Ky3SysVersion::cpug5orhigher());
    Ky3SysVersion::forceCoreImage = true;
    EXPECT_TRUE(Ky3SysVersion::corevideoEnabled()) << "Shift at launch takes the display-link path anywhere";
    Ky3SysVersion::overrideCorevideo(0);
    EXPECT_FALSE(Ky3SysVersion::corevideoEnabled());
    Ky3SysVersion::forceCoreImage = false;
    Ky3SysVersion::overrideCorevideo(1);
    EXPECT_TRUE(Ky3SysVersion::corevideoEnabled());
    Ky3SysVersion::overrideCorevideo(-1);
    EXPECT_EQ(Ky3SysVersion::corevideoEnabled(), Ky3SysVersion::cpug5orhigher());
}
