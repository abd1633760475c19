// Passes per second of a worker loop, measured over about one second: each
// pass adds the milliseconds since the previous one; once they add up to
// 1000 ms the loop's rate is written out and the count starts again.
#pragma once

#include <algorithm>

struct Ky3ThreadPassStats {
    double total = 0.0;    // milliseconds of the passes counted
    double count = 0.0;    // passes counted
    double longest = 0.0;  // the longest of them

    // Adds one pass. When the total reaches 1000 ms, sets fps to the passes
    // per second and, when given, lowerFps to 1000 divided by the longest
    // pass (kept when no pass took time), starts again and answers true.
    bool add(double milliseconds, double& fps, double* lowerFps = nullptr)
    {
        total += milliseconds;
        count += 1.0;
        longest = std::max(longest, milliseconds);
        if (total < 1000.0)
            return false;
        fps = 1000.0 / total * count;
        if (lowerFps != nullptr && longest > 0.0)
            *lowerFps = 1000.0 / longest;
        total = count = longest = 0.0;
        return true;
    }
};
