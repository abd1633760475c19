/*
 * Answers the version questions with constants and picks the frame tick's path from a test
 * override, the launch flag and the processor count, in that order.
 */
#include "Ky3SysVersion.h"

#include <unistd.h>

std::atomic<bool> Ky3SysVersion::forceCoreImage{false};
std::atomic<bool> Ky3SysVersion::corevideoInitialSwitch{false};

namespace {
std::atomic<int> corevideoOverride{-1};
}

bool Ky3SysVersion::tigerOrHigher()
{
    return true;
}

bool Ky3SysVersion::leopardOrHigher()
{
    return true;
}

bool Ky3SysVersion::qt7OrHigher()
{
    return true;
}

bool Ky3SysVersion::qt713Higher()
{
    return true;
}

bool Ky3SysVersion::qt715()
{
    return false;
}

bool Ky3SysVersion::cpug5orhigher()
{
    // Asked once: the frame tick asks many times a second.
    static const bool several = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return several;
}

bool Ky3SysVersion::corevideoEnabled()
{
    // A forced path outranks forceCoreImage: after an override of 0 the answer is false even with
    // the flag set.
    const int forced = corevideoOverride.load(std::memory_order_relaxed);
    if (forced >= 0)
        return forced == 1;
    if (forceCoreImage.load(std::memory_order_relaxed))
        return true;
    return tigerOrHigher() && cpug5orhigher();
}

bool Ky3SysVersion::coreimageFilter()
{
    return tigerOrHigher();
}

void Ky3SysVersion::overrideCorevideo(int path)
{
    // Values are normalised: -5 becomes -1, and 2 becomes 0.
    corevideoOverride.store(path < 0 ? -1 : (path == 1 ? 1 : 0), std::memory_order_relaxed);
}
