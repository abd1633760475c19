#include "Ky3SysVersion.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

// How often the processors online were asked of the system.
std::atomic<int> processorQueries{0};

}  // namespace

// The system's sysconf, counted: the link wraps the name (see CMakeLists.txt),
// so the code linked into this binary, the program's included, calls this one,
// while the shared libraries and a sanitizer's run-time, which asks sysconf
// before it is ready for any code it instruments, call the C library's own.
extern "C" long __real_sysconf(int name);
extern "C" long __wrap_sysconf(int name)
{
    if (name == _SC_NPROCESSORS_ONLN)
        ++processorQueries;
    return __real_sysconf(name);
}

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

namespace {

// The program's first answer of a process, in a process of its own (the
// answer is kept from then on): the counter sees the one query it makes, so
// that the count below can rise.
void countTheFirstAnswer()
{
    const int before = processorQueries.load();
    Ky3SysVersion::cpug5orhigher();
    const int counted = processorQueries.load() - before;
    std::fprintf(stderr, "queries counted: %d\n", counted);
    std::exit(counted == 1 ? 0 : 1);
}

}  // namespace

// The frame tick asks on every tick: the processors are counted once only,
// and the count sees that one.
TEST(Ky3SysVersion, TheProcessorsAreCountedOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(countTheFirstAnswer(), testing::ExitedWithCode(0), "queries counted: 1");
    Ky3SysVersion::forceCoreImage = false;
    Ky3SysVersion::overrideCorevideo(-1);
    const bool first = Ky3SysVersion::cpug5orhigher();
    const int before = processorQueries.load();
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(Ky3SysVersion::cpug5orhigher(), first);
        EXPECT_EQ(Ky3SysVersion::corevideoEnabled(), first);
    }
    EXPECT_EQ(processorQueries.load(), before);
}
