// Helpers of the filters that work on whole rows of a pixel run.
#pragma once

#include <algorithm>
#include <cstdint>

namespace Ky3PureFPixFilterRuns {

// The rows of a run that filters walk row by row: rows, fewer when count
// holds fewer whole rows of rowLength pixels; 0 without rows.
inline int wholeRows(uint32_t count, int rowLength, int rows)
{
    if (rowLength <= 0 || rows <= 0)
        return 0;
    return static_cast<int>(std::min<int64_t>(rows, count / static_cast<uint32_t>(rowLength)));
}

// The alpha factor k = truncate(255 x level) + 1 of the alpha scalings
// (A x k) >> 8, from 1 (level 0 or less, or NaN) to 256 (level 1 or more).
inline uint32_t alphaFactor(float level)
{
    const double x = level != level ? 0.0 : std::clamp(255.0 * static_cast<double>(level), 0.0, 255.0);
    return static_cast<uint32_t>(x) + 1;
}

}  // namespace Ky3PureFPixFilterRuns
